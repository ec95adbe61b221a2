// The same layout checks as the C translation unit, seen through a C++
// compiler: the headers must give both languages one layout.
#include "headers_c.c"

static_assert(__cplusplus >= 202002L, "checked as C++20");
