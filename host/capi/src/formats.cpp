#include "formats.h"

#include "paragraph_writer.h"
#include "vw_host/text_sink.h"
#include "vw_host/trace_sink.h"

#ifdef VWC_HAVE_OFFICE
#include "vw_host/convert.h"
#endif

namespace vw::capi {

namespace {

bool written_here(host::Format format) {
#ifdef VWC_HAVE_OFFICE
    (void)format;
    return true;
#else
    // Without the office bridge, the formats that the core writes here.
    return format == host::Format::text || format == host::Format::trace;
#endif
}

std::vector<ApiFormat> make_formats() {
    std::vector<ApiFormat> formats;
    for (host::Format f : host::all_formats())
        formats.push_back({std::string(host::name_of(f)), std::string(host::extension_of(f)), f, written_here(f)});
    formats.push_back({"paragraphs", ".jsonl", std::nullopt, true});
    return formats;
}

}  // namespace

const std::vector<ApiFormat> &api_formats() {
    static const std::vector<ApiFormat> formats = make_formats();
    return formats;
}

const ApiFormat *api_format_named(std::string_view name) {
    for (const ApiFormat &f : api_formats())
        if (f.name == name)
            return &f;
    return nullptr;
}

void write_format(const ApiFormat &format, host::HostFile &file, host::Output &out) {
    if (!format.host) {
        write_paragraphs(file, out);
        return;
    }
    // The converter's own paths, so that the bytes are the converter's.
#ifdef VWC_HAVE_OFFICE
    host::convert(file, *format.host, out);
#else
    if (*format.host == host::Format::trace)
        host::write_trace(file, out);
    else
        host::write_text(file, out);
#endif
}

}  // namespace vw::capi
