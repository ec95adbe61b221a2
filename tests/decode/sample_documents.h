// Multi-page documents that use every feature of page text, for the tests
// of the whole calling order.
#pragma once

#include "doc_builder.h"

namespace vw::test::decode {

// Seven pages, some placed out of file order (a backward seek, a forward
// seek, pages that follow on directly), with format lines at the start and
// in the middle of pages, tabs, decimal tabs, indents, centring, attribute
// toggles and the attribute byte, line drawing, typed mode, font and height
// changes, characters by number, pages that end in mid-sentence with
// attributes on, an empty page and a last page cut off by the end of the file.
Built rich_document();

// 56 pages, so that the pages from the fifty-first on are found through
// their table entries; they are listed in the reverse of their file order.
Built long_document();

// A document with a 130-slot table.
Built small_table_document();

}  // namespace vw::test::decode
