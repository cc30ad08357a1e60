// The one writer of the commands' rows: text aligned by screen columns, CSV
// and JSON that read back to the cells given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/commands/RowWriter.h"
#include "tests/core/TableParse.h"

namespace rosterix::testing {
namespace {

using commands::Cell;
using commands::Column;
using commands::Rows;
using commands::TextLayout;
using commands::writeRows;

struct Captured : CommandOutput {
    void data(const char* bytes, size_t length) override { out.append(bytes, length); }
    void message(const char* line) override { err += std::string(line) + "\n"; }
    std::string out, err;
};

// A row of the table below: id, name (nothing when null), count.
struct Entry {
    long long id;
    const char* name;
    long long count;
};

const Column Columns[] = {{"id", true}, {"name", false, 6}, {"count", true}};

std::string written(const std::vector<Entry>& entries, ListFormat format, TextLayout layout = {}, int* calls = nullptr) {
    Captured out;
    const bool ok = writeRows(
        Columns, 3, format, layout,
        [&](Rows& rows) {
            if (calls != nullptr) ++*calls;
            for (const Entry& e : entries) rows.add({Cell(e.id), Cell(e.name), Cell(e.count)});
            return true;
        },
        out);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.err, "");
    return out.out;
}

// "ü" is two bytes and one column, "東" three bytes and two columns, the
// combining acute accent two bytes and no column: every row stays straight.
const std::vector<Entry> Mixed = {
    {1, "J\xC3\xBCrgen M\xC3\xBCller", 7},
    {22, "\xE6\x9D\xB1\xE4\xBA\xAC", -3},
    {333, "Jose\xCC\x81", 12345},
    {4, nullptr, 0},
    {5, "a, \"b\"\\", 1},
};

TEST(RowWriterTest, TextColumnsGoByScreenColumns) {
    int calls = 0;
    EXPECT_EQ(written(Mixed, ListFormat::Text, {2, 0}, &calls),
              " id  name           count\n"
              "  1  J\xC3\xBCrgen M\xC3\xBCller      7\n"
              " 22  \xE6\x9D\xB1\xE4\xBA\xAC              -3\n"
              "333  Jose\xCC\x81           12345\n"
              "  4                     0\n"
              "  5  a, \"b\"\\            1\n");
    EXPECT_EQ(calls, 1) << "text keeps the cells it measured and writes them";
    EXPECT_EQ(commands::screenColumns("J\xC3\xBC\xE6\x9D\xB1" "e\xCC\x81", 9), 5u);
    // Either side of the first combining mark (U+02FF, U+0300), a Greek
    // letter of code page 437 (U+0393) and a box line (U+2502).
    EXPECT_EQ(commands::screenColumns("\xCB\xBF" "a\xCC\x80", 5), 2u);
    EXPECT_EQ(commands::screenColumns("\xCE\x93\xE2\x94\x82", 5), 2u);

    // A line width: the name gives way with an ellipsis, a wide letter
    // whole or not at all, and never below what it keeps; the numbers are
    // never cut. Where even the cut name leaves the line too wide, nothing
    // is cut.
    const std::vector<Entry> names = {{1, "J\xC3\xBCrgen M\xC3\xBCller", 7},
                                      {2, "\xE6\x9D\xB1\xE4\xBA\xAC\xE4\xBA\xAC\xE4\xBA\xAC", 8}};
    EXPECT_EQ(written(names, ListFormat::Text, {1, 15}),
              "id name   count\n"
              " 1 J\xC3\xBCrge\xE2\x80\xA6     7\n"
              " 2 \xE6\x9D\xB1\xE4\xBA\xAC\xE2\x80\xA6      8\n");
    EXPECT_EQ(written(names, ListFormat::Text, {1, 14}), written(names, ListFormat::Text, {1, 0}));
    EXPECT_EQ(written({{1, "Jo", 1234567890123}}, ListFormat::Text, {1, 8}),
              "id name         count\n"
              " 1 Jo   1234567890123\n");
    EXPECT_EQ(written({}, ListFormat::Text), "id  name  count\n");
}

TEST(RowWriterTest, CsvAndJsonReadBackToTheCells) {
    int calls = 0;
    const auto csv = parseCsv(written(Mixed, ListFormat::Csv, {}, &calls));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(csv.has_value());
    EXPECT_EQ(*csv, (std::vector<CsvRow>{{"id", "name", "count"},
                                         {"1", "J\xC3\xBCrgen M\xC3\xBCller", "7"},
                                         {"22", "\xE6\x9D\xB1\xE4\xBA\xAC", "-3"},
                                         {"333", "Jose\xCC\x81", "12345"},
                                         {"4", "", "0"},
                                         {"5", "a, \"b\"\\", "1"}}));

    // A control byte from a caller that did not make its text safe still
    // gives JSON that reads.
    std::vector<Entry> entries = Mixed;
    entries.push_back({6, "tab\there\x01", 2});
    const auto json = parseJsonRows(written(entries, ListFormat::Json));
    ASSERT_TRUE(json.has_value());
    ASSERT_EQ(json->size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        EXPECT_EQ((*json)[i], (JsonObject{{"id", jsonNumber(std::to_string(e.id))},
                                          {"name", e.name != nullptr ? jsonString(e.name) : jsonNull()},
                                          {"count", jsonNumber(std::to_string(e.count))}}));
    }
    EXPECT_EQ(written({}, ListFormat::Json), "[]\n");
    EXPECT_EQ(written({}, ListFormat::Csv), "id,name,count\r\n");
}

// More rows than the writer keeps: they are read a second time, and the
// text is the same as if they had been kept.
TEST(RowWriterTest, TextOfMoreRowsThanAreKeptReadsThemAgain) {
    constexpr size_t Count = 40000;
    std::vector<std::string> names;
    for (size_t i = 0; i < Count; ++i) names.push_back("user " + std::to_string(i * 7919 % 100003) + " \xC3\xBC");
    // Each name is one column narrower than its bytes ("ü").
    auto expected = [&] {
        size_t wide = 4;
        for (const std::string& name : names) wide = std::max(wide, name.size() - 1);
        std::string text = "   id  name" + std::string(wide - 4 + 2, ' ') + "count\n";
        for (size_t i = 0; i < Count; ++i) {
            const std::string id = std::to_string(i);
            const std::string count = std::to_string(i % 97);
            const std::string& name = names[i];
            text += std::string(5 - id.size(), ' ') + id + "  " + name + std::string(wide - (name.size() - 1) + 2, ' ') +
                    std::string(5 - count.size(), ' ') + count + "\n";
        }
        return text;
    };
    auto text = [&](int& calls) {
        Captured out;
        EXPECT_TRUE(writeRows(
            Columns, 3, ListFormat::Text, {2, 0},
            [&](Rows& table) {
                ++calls;
                for (size_t i = 0; i < Count; ++i) {
                    table.add({Cell(static_cast<long long>(i)), Cell(names[i].c_str()), Cell(i % 97)});
                }
                return true;
            },
            out));
        return out.out;
    };
    int calls = 0;
    EXPECT_EQ(text(calls), expected());
    EXPECT_EQ(calls, 1) << "40000 rows of some 25 bytes are kept";
    // Some 70 bytes more a row: past what is kept.
    for (std::string& name : names) name += std::string(70, 'x');
    calls = 0;
    EXPECT_EQ(text(calls), expected());
    EXPECT_EQ(calls, 2);
}

TEST(RowWriterTest, ASourceThatFailsEndsTheTable) {
    for (ListFormat format : {ListFormat::Text, ListFormat::Csv, ListFormat::Json}) {
        Captured out;
        int calls = 0;
        EXPECT_FALSE(writeRows(
            Columns, 3, format, {},
            [&](Rows&) {
                ++calls;
                return false;
            },
            out));
        EXPECT_EQ(calls, 1) << "a failed measure writes no rows";
    }
}

}  // namespace
}  // namespace rosterix::testing
