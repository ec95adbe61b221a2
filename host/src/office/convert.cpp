#include "vw_host/convert.h"

#include <libodfgen/libodfgen.hxx>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge/librevenge.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vw_host/document.h"
#include "vw_host/office_sink.h"
#include "vw_host/trace_sink.h"

namespace vw::host {

namespace {

struct FormatName {
    Format format;
    std::string_view name;
    std::string_view extension;
};

constexpr FormatName kFormats[] = {
    {Format::text, "text", ".txt"},  {Format::html, "html", ".html"},
    {Format::odt, "odt", ".odt"},    {Format::fodt, "fodt", ".fodt"},
    {Format::raw, "raw", ".raw"},    {Format::trace, "trace", ".trace"},
};

// ---- XML for libodfgen --------------------------------------------------------

void escape_into(std::string &out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += c;
            break;
        case '\t':
        case '\n':
        case '\r':
            if (attribute) {
                out += "&#";
                out += std::to_string(static_cast<int>(c));
                out += ';';
            } else {
                out += c;
            }
            break;
        default:
            out += c;
        }
    }
}

// Writes one XML stream of the ODF generator into a string; an element
// without content is closed at once ("<a/>").
class XmlCollector final : public OdfDocumentHandler {
public:
    void startDocument() override { xml_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }
    void endDocument() override {
        close_start();
        xml_ += '\n';
    }
    void startElement(const char *name, const librevenge::RVNGPropertyList &attributes) override {
        close_start();
        xml_ += '<';
        xml_ += name;
        librevenge::RVNGPropertyList::Iter it(attributes);
        for (it.rewind(); it.next();) {
            if (it.child() != nullptr)
                continue;
            xml_ += ' ';
            xml_ += it.key();
            xml_ += "=\"";
            escape_into(xml_, it()->getStr().cstr(), true);
            xml_ += '"';
        }
        start_open_ = true;
    }
    void endElement(const char *name) override {
        if (start_open_) {
            xml_ += "/>";
            start_open_ = false;
            return;
        }
        xml_ += "</";
        xml_ += name;
        xml_ += '>';
    }
    void characters(const librevenge::RVNGString &text) override {
        close_start();
        escape_into(xml_, text.cstr(), false);
    }
    std::string take() { return std::move(xml_); }

private:
    void close_start() {
        if (start_open_) {
            xml_ += '>';
            start_open_ = false;
        }
    }
    std::string xml_;
    bool start_open_ = false;
};

// ---- The zip package ------------------------------------------------------------

// The time stamp of every entry: 2000-01-01 12:00 UTC, a date that DOS
// time stamps can hold in every time zone.
constexpr time_t kEntryTime = 946728000;

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string zip_package(const std::vector<std::pair<std::string, std::string>> &entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr)
        throw std::bad_alloc();
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(buffer);
        throw ZipError("cannot make the package");
    }
    bool first = true;
    for (const auto &[name, data] : entries) {
        zip_source_t *entry = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_int64_t index = entry ? zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (entry)
                zip_source_free(entry);
            zip_discard(archive);
            zip_source_free(buffer);
            throw ZipError("cannot add " + name + " to the package");
        }
        auto at = static_cast<zip_uint64_t>(index);
        // The mimetype entry comes first and is stored as it stands, so
        // that the package's kind can be read at a fixed offset.
        zip_set_file_compression(archive, at, first ? ZIP_CM_STORE : ZIP_CM_DEFLATE, first ? 0 : 9);
        zip_file_set_mtime(archive, at, kEntryTime, 0);
        first = false;
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw ZipError("cannot write the package");
    }
    std::string bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            zip_int64_t got = zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
            bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (bytes.empty())
        throw ZipError("cannot write the package");
    return bytes;
}

// ---- Generators -------------------------------------------------------------------

void run_into(HostFile &file, librevenge::RVNGTextInterface &generator) {
    OfficeSink sink(generator);
    Document doc(file, sink);
    doc.read_to_end();
    sink.finish();
}

std::string to_odt(HostFile &file) {
    XmlCollector content, styles, meta, settings, manifest;
    OdtGenerator generator;
    generator.addDocumentHandler(&content, ODF_CONTENT_XML);
    generator.addDocumentHandler(&styles, ODF_STYLES_XML);
    generator.addDocumentHandler(&meta, ODF_META_XML);
    generator.addDocumentHandler(&settings, ODF_SETTINGS_XML);
    generator.addDocumentHandler(&manifest, ODF_MANIFEST_XML);
    run_into(file, generator);
    return zip_package({
        {"mimetype", "application/vnd.oasis.opendocument.text"},
        {"META-INF/manifest.xml", manifest.take()},
        {"content.xml", content.take()},
        {"styles.xml", styles.take()},
        {"meta.xml", meta.take()},
        {"settings.xml", settings.take()},
    });
}

std::string to_fodt(HostFile &file) {
    XmlCollector flat;
    OdtGenerator generator;
    generator.addDocumentHandler(&flat, ODF_FLAT_XML);
    run_into(file, generator);
    return flat.take();
}

void replace_all(std::string &text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string to_html(HostFile &file) {
    librevenge::RVNGString document;
    librevenge::RVNGHTMLTextGenerator generator(document);
    run_into(file, generator);
    std::string html = document.cstr();
    // The generator writes HTML that only an HTML parser takes: an open
    // <meta> and the entity &nbsp;, which XML does not define.
    size_t meta = html.find("<meta ");
    if (meta != std::string::npos) {
        size_t end = html.find('>', meta);
        if (end != std::string::npos && html[end - 1] != '/') {
            size_t cut = end;
            while (cut > meta && html[cut - 1] == ' ')
                --cut;
            html.replace(cut, end - cut + 1, " />");
        }
    }
    replace_all(html, "&nbsp;", "&#160;");
    return html;
}

std::string to_text(HostFile &file) {
    librevenge::RVNGString document;
    librevenge::RVNGTextTextGenerator generator(document);
    run_into(file, generator);
    return document.cstr();
}

// The raw generator prints its listing to the C stdout stream. While it
// runs, stdout (a variable in the GNU C library) names a memory stream; one
// listing is made at a time.
std::mutex raw_listing_lock;

std::string to_raw(HostFile &file) {
    std::lock_guard<std::mutex> lock(raw_listing_lock);
    char *data = nullptr;
    size_t size = 0;
    FILE *capture = open_memstream(&data, &size);
    if (capture == nullptr)
        throw std::bad_alloc();
    std::fflush(stdout);
    FILE *saved = stdout;
    stdout = capture;
    std::string listing;
    try {
        librevenge::RVNGRawTextGenerator generator(false);
        run_into(file, generator);
    } catch (...) {
        stdout = saved;
        std::fclose(capture);
        std::free(data);
        throw;
    }
    stdout = saved;
    std::fclose(capture);
    listing.assign(data != nullptr ? data : "", size);
    std::free(data);
    return listing;
}

std::string to_trace(HostFile &file) {
    TraceSink sink;
    Document doc(file, sink);
    doc.read_to_end();
    return sink.text();
}

}  // namespace

std::optional<Format> format_named(std::string_view name) {
    for (const FormatName &f : kFormats)
        if (f.name == name)
            return f.format;
    return std::nullopt;
}

std::string_view name_of(Format format) {
    for (const FormatName &f : kFormats)
        if (f.format == format)
            return f.name;
    return {};
}

std::optional<Format> format_of_path(std::string_view path) {
    size_t slash = path.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string ext;
    for (char c : base.substr(dot))
        ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (ext == ".htm")
        return Format::html;
    for (const FormatName &f : kFormats)
        if (f.extension == ext)
            return f.format;
    return std::nullopt;
}

std::string_view extension_of(Format format) {
    for (const FormatName &f : kFormats)
        if (f.format == format)
            return f.extension;
    return {};
}

std::string convert(HostFile &file, Format format) {
    switch (format) {
    case Format::text: return to_text(file);
    case Format::html: return to_html(file);
    case Format::odt: return to_odt(file);
    case Format::fodt: return to_fodt(file);
    case Format::raw: return to_raw(file);
    case Format::trace: return to_trace(file);
    }
    return {};
}

}  // namespace vw::host
