// The two banner builders.
#include "console/Banner.h"

#include "console/Cp437.h"
#include "host/ColorCodes.h"

namespace rosterix {

namespace {

// Joins the texts and colour codes into a title and an authorship line, centres each, and sets a
// rule below them. Both public builders go through here, so the plain and the coloured banner
// cannot differ in wording or layout.
String buildBanner(const BannerTexts& texts, bool colored) {
    // Appending the zero byte changes nothing, so the plain banner gets no codes.
    auto code = [colored](int color) { return colored ? static_cast<char>(color) : '\0'; };
    String title;
    title.append(code(ColorAccent))
        .append(texts.name)
        .append(code(ColorPlain))
        .append(" version ")
        .append(code(ColorKey))
        .append(texts.version)
        .append(code(ColorPlain))
        .append(". ")
        .append(texts.note)
        .append(".");
    title.justify(JustifyCentre, BannerWidth);

    // No plain code ends this line: the accent colour lasts until the frame code in front of the
    // rule replaces it.
    String authorship;
    authorship.append(code(ColorAccent))
        .append("Written by ")
        .append(texts.author)
        .append(", ")
        .append(texts.year)
        .append(".");
    authorship.justify(JustifyCentre, BannerWidth);

    String banner;
    banner.append(title)
        .append("\n")
        .append(authorship)
        .append("\n")
        .append(code(ColorFrame))
        .append(String(Cp437Line, BannerWidth));
    return banner;
}

}  // namespace

String plainBanner(const BannerTexts& texts) { return buildBanner(texts, false); }

String colorBanner(const BannerTexts& texts) { return buildBanner(texts, true); }

}  // namespace rosterix
