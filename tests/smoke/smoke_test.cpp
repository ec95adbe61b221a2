#include <gtest/gtest.h>

#include "doc_builder.h"
#include "session.h"

using namespace vw::test;

TEST(Smoke, OnePageDocument) {
    DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = {5}, .margin = 10});
    doc.page(1, Text().chars("AB").para());
    auto lines = trace_of(doc.build().bytes);
    std::vector<std::string> expected = {
        "CHAR_HEIGHT 24", "FONT 0", "PARA_MARGINS 0 1440", "PARA_INDENTS 0 0 0",
        "PARA_SPACING 2 240 0 0", "TABS_BEGIN", "TAB_STOP 1 46 0 720", "TABS_END",
        "PARA_ALIGN 1", "CHAR 65", "CHAR 66", "BREAK 1", "BREAK 2"};
    EXPECT_EQ(lines, expected);
}
