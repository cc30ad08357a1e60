// Strict readers of the tables the commands print as CSV (RFC 4180, CR LF)
// and JSON (an array of flat objects), so that the tests read the output
// back as a program would and refuse what such a program would refuse.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rosterix::testing {

// A row of CSV: its fields.
using CsvRow = std::vector<std::string>;

// The rows of CSV text, the header first; nullopt when the text is not
// well-formed: a bare LF, a quote inside an unquoted field, an unended
// quoted field, rows of different lengths, or no CR LF after the last row.
inline std::optional<std::vector<CsvRow>> parseCsv(const std::string& text) {
    std::vector<CsvRow> rows;
    CsvRow row;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) return std::nullopt;
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"') return std::nullopt;
                field += text[i++];
            }
        }
        if (i >= text.size()) return std::nullopt;
        if (text[i] == ',') {
            row.push_back(field);
            field.clear();
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            row.push_back(field);
            field.clear();
            if (!rows.empty() && row.size() != rows[0].size()) return std::nullopt;
            rows.push_back(row);
            row.clear();
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return rows;
}

// A value of a JSON object: a string, a number (kept as its digits) or null.
struct JsonValue {
    enum Kind { String, Number, Null } kind = Null;
    std::string text;
    bool operator==(const JsonValue&) const = default;
};
inline JsonValue jsonString(std::string text) { return {JsonValue::String, std::move(text)}; }
inline JsonValue jsonNumber(std::string digits) { return {JsonValue::Number, std::move(digits)}; }
inline JsonValue jsonNull() { return {}; }

// The keys of an object in their order, and their values.
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

// The objects of a JSON array of flat objects (strings, integers, null) and
// a line end after it; nullopt for anything else, or for what follows it.
inline std::optional<std::vector<JsonObject>> parseJsonRows(const std::string& text) {
    size_t i = 0;
    auto blank = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) ++i;
    };
    auto take = [&](char c) {
        blank();
        if (i >= text.size() || text[i] != c) return false;
        ++i;
        return true;
    };
    auto string = [&](std::string& out) {
        if (!take('"')) return false;
        for (; i < text.size() && text[i] != '"'; ++i) {
            const auto byte = static_cast<uint8_t>(text[i]);
            if (byte < 0x20) return false;
            if (text[i] != '\\') {
                out += text[i];
                continue;
            }
            if (++i >= text.size()) return false;
            switch (text[i]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    if (i + 4 >= text.size()) return false;
                    const unsigned long code = std::stoul(text.substr(i + 1, 4), nullptr, 16);
                    if (code >= 0x80) return false;  // the writer escapes only control bytes
                    out += static_cast<char>(code);
                    i += 4;
                    break;
                }
                default: return false;
            }
        }
        return take('"');
    };
    auto value = [&](JsonValue& out) {
        blank();
        if (i < text.size() && text[i] == '"') {
            out.kind = JsonValue::String;
            return string(out.text);
        }
        if (text.compare(i, 4, "null") == 0) {
            i += 4;
            out.kind = JsonValue::Null;
            return true;
        }
        const size_t start = i;
        if (i < text.size() && text[i] == '-') ++i;
        const size_t digits = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits || (i - digits > 1 && text[digits] == '0')) return false;
        out.kind = JsonValue::Number;
        out.text = text.substr(start, i - start);
        return true;
    };
    std::vector<JsonObject> objects;
    if (!take('[')) return std::nullopt;
    blank();
    if (i < text.size() && text[i] == ']') {
        ++i;
    } else {
        do {
            if (!take('{')) return std::nullopt;
            JsonObject object;
            do {
                std::pair<std::string, JsonValue> member;
                if (!string(member.first) || !take(':') || !value(member.second)) return std::nullopt;
                for (const auto& [key, v] : object) {
                    if (key == member.first) return std::nullopt;
                }
                object.push_back(member);
            } while (take(','));
            if (!take('}')) return std::nullopt;
            objects.push_back(object);
        } while (take(','));
        if (!take(']')) return std::nullopt;
    }
    if (text.substr(i) != "\n") return std::nullopt;
    return objects;
}

}  // namespace rosterix::testing
