// The one entry point of mmconv-office.so (office.h). It opens the file
// and converts it like vw::host::convert, exceptions included: the module
// is built with the executable, by the same compiler, so that C++ objects
// and exceptions cross between them. Nothing else of the module is visible.
#pragma once

#include "vw_host/output.h"

namespace mmconv {

// (path, vw::host::Format as int, output)
using OfficeConvert = void (*)(const char *, int, vw::host::Output *);
constexpr const char *kOfficeConvertName = "mmconv_office_convert";

}  // namespace mmconv
