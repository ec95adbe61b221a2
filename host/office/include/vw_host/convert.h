// Whole-document conversion to every output format of the converter: the
// core's own text, layout, html, docx, md and trace (convert_direct.h) and
// the formats that librevenge and libodfgen make:
//
//   odt   an OpenDocument text package: the streams of libodfgen's
//         generator in a zip whose first entry "mimetype" is stored
//         uncompressed, then META-INF/manifest.xml, content.xml,
//         styles.xml, meta.xml and settings.xml, each compressed as it is
//         generated; every entry carries the same fixed time stamp, so that
//         the same document always gives the same bytes
//   fodt  the same document as one flat OpenDocument XML file
//   raw   librevenge's raw listing of the calls made on the generator
#pragma once

#include <string>

#include "vw_host/formats.h"
#include "vw_host/host_file.h"
#include "vw_host/output.h"

namespace vw::host {

// Reads the whole document in `file` and writes it in `format` to `out`,
// then flushes `out`. Text, layout, html, docx, md and trace are the
// core's (convert_direct, with no title); they and raw go to `out` as the
// filter delivers them (a DOCX's entries compressed as they are written);
// odt and fodt are held whole by libodfgen, which writes them at the end.
// Throws Error for the document and OutputError for `out` (what was
// written before a failure is then left as it stands). Safe to call from
// several threads at once, each with its own file and output.
void convert(HostFile &file, Format format, Output &out);
// The same, returned as a string.
std::string convert(HostFile &file, Format format);

// The text that librevenge's own text generator makes of the document
// through OfficeSink: the reference that the direct text path must equal.
std::string convert_with_text_generator(HostFile &file);

}  // namespace vw::host
