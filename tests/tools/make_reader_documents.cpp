// Writes documents for the tests with outside readers:
//
//   make_reader_documents DIR COUNT
//
// DIR/gen-000.mm ... : COUNT random documents of every construct that the
// writers treat (attributes, heights, typed mode, tabs and decimal tabs,
// centring, indents, format lines, hard hyphens and spaces, pages), with
// text of printable ASCII, where every character that Markdown reads as
// syntax turns up, and of the upper half of CP437; the same COUNT always
// gives the same documents.
// DIR/syntax.mm: one paragraph for each thing that Markdown would read as
// syntax if it came through unescaped, in plain text.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "doc_builder.h"

using namespace vw::test;

namespace {

int below(std::mt19937 &rng, int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

FormatLine random_format(std::mt19937 &rng) {
    FormatLine line;
    const char spacings[] = "12";
    line.spacing = spacings[below(rng, 2)];
    line.margin = 40 + below(rng, 26);
    for (int column = 4 + below(rng, 6); column < line.margin; column += 4 + below(rng, 12))
        line.stops.push_back(column);
    return line;
}

Text random_text(std::mt19937 &rng, int pairs) {
    const int switches[] = {kBold, kDoubleUnderline, kShadow, kStrikeout, kSuperOrEnd, kSubOrEnd, kTypedMode};
    Text text;
    for (int i = 0; i < pairs; ++i) {
        int r = below(rng, 100);
        if (r < 55) {
            text.code(' ' + below(rng, 95));
        } else if (r < 63) {
            text.code(' ');
        } else if (r < 68) {
            text.code(128 + below(rng, 128));
        } else if (r < 74) {
            text.code(kTabMark);
        } else if (r < 76) {
            text.code(kDecimalTab).chars(std::to_string(below(rng, 1000)) + "." + std::to_string(below(rng, 100)));
        } else if (r < 83) {
            text.para();
        } else if (r < 84) {
            text.code(kCentre);
        } else if (r < 85) {
            text.code(kIndent);
        } else if (r < 86) {
            text.code(kFontHeight).code('0' + below(rng, 10));
        } else if (r < 87) {
            text.code(below(rng, 2) ? kHardHyphen : kHardSpace);
        } else if (r < 88) {
            text.format(random_format(rng));
        } else if (r < 92) {
            text.attr(below(rng, 2) ? kUnderlined : kPlain);
        } else {
            text.code(switches[below(rng, static_cast<int>(std::size(switches)))]);
        }
    }
    return text;
}

std::vector<uint8_t> random_document(std::mt19937 &rng) {
    DocBuilder doc;
    doc.default_format(random_format(rng));
    int pages = 1 + below(rng, 3);
    for (int p = 0; p < pages; ++p)
        doc.page(p + 1, random_text(rng, 50 + below(rng, 400)).para());
    return doc.build().bytes;
}

std::vector<uint8_t> syntax_document() {
    const char *lines[] = {
        "# not a heading", "###### nor this", "> not a quote", "- not a list", "* nor this", "+ nor this",
        "1. not a numbered list", "2) nor this", "---", "***", "___", "===", "- - -", "```", "~~~ nor a fence",
        "<div>not html</div>", "<!-- not a comment -->", "<?php nor this ?>", "[not a link](http://example.com)",
        "![not an image](image.png)", "<http://not.an/autolink>", "[not][a reference]",
        "*not emphasis* _nor this_", "**not strong** __nor this__", "~~not struck~~", "`not code`",
        "a | b | c", "|---|---|", "\\*escaped\\* in the document", "&amp; &copy; &#65; stay as typed",
        ":smile: :+1: stay words", "$x + y$ and ^up^ ~down~", "[^1] and {.class}", "- [ ] not a task",
        "a line that ends in a backslash \\", "two  spaces  inside", "Term", ": not a definition",
        "word_with_underscores and 2*3*4", "5 < 6 > 4", "#hashtag", "1986. A year, not an item",
    };
    Text text;
    for (const char *line : lines)
        text.chars(line).para();
    DocBuilder doc;
    doc.default_format({.stops = {}, .margin = 65});
    doc.page(1, text);
    return doc.build().bytes;
}

void write(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_reader_documents: %s: cannot write\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("Usage: make_reader_documents DIR COUNT\n", stderr);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int count = std::atoi(argv[2]);
    std::mt19937 rng(2024);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "gen-%03d.mm", i);
        write(dir / name, random_document(rng));
    }
    write(dir / "syntax.mm", syntax_document());
    return 0;
}
