#include "office_module.h"

#include "vw_host/convert.h"
#include "vw_host/host_file.h"

extern "C" [[gnu::visibility("default")]] void mmconv_office_convert(const char *path, int format,
                                                                     vw::host::Output *out) {
    auto file = vw::host::DiskFile::open(path);
    vw::host::convert(*file, static_cast<vw::host::Format>(format), *out);
}

// The entry point has the type that the executable looks it up as.
[[maybe_unused]] static constexpr mmconv::OfficeConvert kChecked = &mmconv_office_convert;
