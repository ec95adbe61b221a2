// Writes the sample documents into a directory:
//
//   letter.mm  a two-page letter: a centred, enlarged and bold heading,
//              underlined and bold words, tabs and a decimal-tab column of
//              figures, an indented quotation, superscripts and subscripts,
//              accented characters, a hyphen and a space that do not break,
//              and a second format line on the second page
//   report.mm  a three-page report: a tab table, double underline, shadow,
//              strikeout, typed mode, characters entered by number, a
//              hanging indent and font changes
//   box.mm     a table and a box drawn with line-drawing characters:
//              single and double lines, corners, junctions and shades
//
// Usage: make_samples DIR. The documents are made with the project's
// document builder, so the same program always writes the same bytes; the
// test suite checks that the committed samples are what it writes.
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "doc_builder.h"

using namespace vw::test;

namespace {

// CP437 letters.
constexpr int e_acute = 130, e_grave = 138, u_diaeresis = 129, n_tilde = 164, c_cedilla = 135,
              u_circumflex = 150, o_diaeresis = 148, a_grave = 133;

Text &size(Text &t, char digit) { return t.code(kFontHeight).code(digit); }

std::vector<uint8_t> letter() {
    DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = {10, 20, 30, 40, 50}, .margin = 65});

    Text p1;
    // Heading: centred, larger, bold.
    p1.code(kCentre);
    size(p1, '2').code(kBold).chars("HARBOUR TRADING COMPANY").code(kBold);
    size(p1, '4').para();
    p1.code(kCentre).chars("12 Quay Street, Portsmouth").para();
    p1.para();
    p1.chars("Mrs. Anne Dupr").code(e_acute).para();
    p1.chars("Rue des Fl").code(e_grave).chars("ches 4, Gen").code(e_grave).chars("ve").para();
    p1.para();
    p1.chars("Dear Mrs. Dupr").code(e_acute).chars(",").para();
    p1.para();
    p1.chars("Thank you for your letter. We have ");
    p1.attr(kUnderlined).chars("checked").attr(kPlain);
    p1.chars(" the figures of the last quarter and they are ");
    p1.code(kBold).chars("very good").code(kBold);
    p1.chars(". The order you asked about is listed below.").para();
    p1.para();
    // A tab table, then a column of figures aligned on the decimal point.
    p1.chars("Item").code(kTabMark).code(kTabMark).chars("Amount").para();
    p1.chars("Paper").code(kTabMark).code(kDecimalTab).chars("12.50").para();
    p1.chars("Ink").code(kTabMark).code(kDecimalTab).chars("7.25").para();
    p1.chars("Toner").code(kTabMark).code(kDecimalTab).chars("129.99").para();
    p1.chars("Total").code(kTabMark).code(kDecimalTab).code(kBold).chars("149.74").code(kBold).para();
    p1.para();
    p1.chars("As our founder wrote:").para();
    // An indented quotation: the indent code at the start of the paragraph.
    p1.code(kIndent).chars("A ship in harbour is safe, but that is not what ships are built "
                           "for; the sea is where they earn their keep.")
        .para();
    p1.para();
    p1.chars("Our 25").code(kSuperOrEnd).chars("th").code(kSubOrEnd);
    p1.chars(" year begins on the 1").code(kSuperOrEnd).chars("st").code(kSubOrEnd);
    p1.chars(" of May; the tanks hold H").code(kSubOrEnd).chars("2").code(kSuperOrEnd).chars("O only.").para();

    Text p2;
    p2.chars("Menu of the anniversary dinner: caf").code(e_acute).chars(", cr").code(e_grave);
    p2.chars("me br").code(u_circumflex).chars("l").code(e_acute).chars("e, M").code(u_diaeresis);
    p2.chars("ller's pastries, a ni").code(n_tilde).chars("o's choice and a fa").code(c_cedilla);
    p2.chars("ade of K").code(o_diaeresis).chars("lsch ").code(a_grave).chars(" volont").code(e_acute);
    p2.chars(".").para();
    p2.chars("A well").code(kHardHyphen).chars("known guest brings 10").code(kHardSpace).chars("kg of cheese.");
    p2.para();
    // The second format line: double spacing, a narrower line, other stops.
    p2.format({.spacing = '2', .stops = {8, 16, 24}, .margin = 50});
    p2.chars("Yours sincerely,").para();
    p2.code(kTabMark).code(kTabMark).chars("J. Smith").para();
    p2.code(kTabMark).code(kTabMark).chars("Director").para();

    doc.page(1, p1);
    doc.page(2, p2);
    return doc.build().bytes;
}

std::vector<uint8_t> report() {
    DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = {12, 24, 36, 48}, .margin = 60});

    Text p1;
    p1.code(kCentre).code(kDoubleUnderline).chars("Annual Report").code(kDoubleUnderline).para();
    p1.para();
    p1.code(kShadow).chars("Summary").code(kShadow).para();
    p1.chars("Sales rose in every region. The plan to close the ");
    p1.code(kStrikeout).chars("northern").code(kStrikeout);
    p1.chars(" depot was dropped.").para();
    p1.para();
    p1.chars("Region").code(kTabMark).chars("Q1").code(kTabMark).chars("Q2").code(kTabMark).chars("Q3").para();
    p1.chars("North").code(kTabMark).chars("120").code(kTabMark).chars("135").code(kTabMark).chars("150").para();
    p1.chars("South").code(kTabMark).chars("98").code(kTabMark).chars("101").code(kTabMark).chars("117").para();

    Text p2;
    size(p2, '3').code(kBold).chars("Costs").code(kBold);
    size(p2, '4').para();
    p2.chars("Prices are given in pounds (").code(kByNumber).chars("156").chars(") and yen (");
    p2.code(kByNumber).chars("157").chars(").").para();
    // Typed mode: characters of their own kind, kept apart by the host.
    p2.chars("Account code: ").code(kTypedMode).chars("AC-7734").code(kTypedMode).chars(" (as typed).").para();
    // A hanging indent: the indent code within the line.
    p2.chars("Note:").code(kIndent).chars("costs include freight, insurance and the handling "
                                          "charges of the port authority.")
        .para();

    Text p3;
    size(p3, '8').chars("Prepared by the finance office; figures are unaudited.");
    size(p3, '4').para();
    p3.chars("End of report.").para();

    doc.page(1, p1);
    doc.page(2, p2);
    doc.page(3, p3);
    return doc.build().bytes;
}

// Line codes: arms up 1, down 2, right 4, left 8; 16 double vertical, 32
// double horizontal.
constexpr int kUp = 1, kDown = 2, kRight = 4, kLeft = 8, kDoubleV = 16, kDoubleH = 32;

Text &line(Text &t, int code) { return t.code(code, kLineDrawing); }

// One row of a box: `left`, then for each column `width` times `fill` and
// `join` between the columns, then `right`.
void box_row(Text &t, int left, int fill, int join, int right, int columns, int width, int doubled) {
    line(t, left | doubled);
    for (int c = 0; c < columns; ++c) {
        if (c != 0)
            line(t, join | doubled);
        for (int i = 0; i < width; ++i)
            line(t, fill | doubled);
    }
    line(t, right | doubled);
    t.para();
}

// One row of text: each cell between vertical lines, padded to `width`.
void box_text(Text &t, std::initializer_list<std::string_view> cells, int width, int doubled) {
    line(t, kUp | kDown | doubled);
    for (std::string_view cell : cells) {
        t.chars(" ").chars(cell);
        for (int i = static_cast<int>(cell.size()) + 1; i < width; ++i)
            t.chars(" ");
        line(t, kUp | kDown | doubled);
    }
    t.para();
}

std::vector<uint8_t> box() {
    DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = {}, .margin = 65});

    constexpr int kHorizontal = kLeft | kRight;
    Text p;
    p.chars("A table drawn with single lines:").para();
    box_row(p, kDown | kRight, kHorizontal, kDown | kLeft | kRight, kDown | kLeft, 2, 16, 0);
    box_text(p, {"Department", "Opening hours"}, 16, 0);
    box_row(p, kUp | kDown | kRight, kHorizontal, kUp | kDown | kLeft | kRight, kUp | kDown | kLeft, 2, 16, 0);
    box_text(p, {"Shipping", "8-17"}, 16, 0);
    box_text(p, {"Accounts", "9-16"}, 16, 0);
    box_row(p, kUp | kRight, kHorizontal, kUp | kLeft | kRight, kUp | kLeft, 2, 16, 0);
    p.para();
    p.chars("A box drawn with double lines:").para();
    int both = kDoubleV | kDoubleH;
    box_row(p, kDown | kRight, kHorizontal, 0, kDown | kLeft, 1, 33, both);
    box_text(p, {"Head office, 12 Quay Street"}, 33, both);
    box_row(p, kUp | kRight, kHorizontal, 0, kUp | kLeft, 1, 33, both);
    p.para();
    p.chars("Double verticals with single horizontals: ");
    for (int code : {kDown | kRight | kDoubleV, kHorizontal, kDown | kLeft | kDoubleV})
        line(p, code);
    p.para();
    p.chars("Shades, dense to light: ");
    for (int shade : {129, 130, 132, 136})
        line(p, shade).code(shade, kLineDrawing);
    p.para();

    doc.page(1, p);
    return doc.build().bytes;
}

bool write(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_samples DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = write(dir + "/letter.mm", letter()) && write(dir + "/report.mm", report()) &&
              write(dir + "/box.mm", box());
    return ok ? 0 : 1;
}
