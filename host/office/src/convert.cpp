#include "vw_host/convert.h"

#include <libodfgen/libodfgen.hxx>
#include <librevenge-generators/librevenge-generators.h>
#include <librevenge/librevenge.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "vw_host/convert_direct.h"
#include "vw_host/document.h"
#include "vw_host/office_sink.h"
#include "vw_host/package.h"

namespace vw::host {

namespace {

// ---- XML for libodfgen --------------------------------------------------------

// Writes `text` with the characters that XML reserves escaped; what lies
// between them goes out in one piece.
void escape_into(Output &out, std::string_view text, bool attribute) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view replacement;
        switch (text[i]) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"':
            if (attribute)
                replacement = "&quot;";
            break;
        case '\t':
            if (attribute)
                replacement = "&#9;";
            break;
        case '\n':
            if (attribute)
                replacement = "&#10;";
            break;
        case '\r':
            if (attribute)
                replacement = "&#13;";
            break;
        default:
            break;
        }
        if (replacement.empty())
            continue;
        out.put(text.substr(run, i - run));
        out.put(replacement);
        run = i + 1;
    }
    out.put(text.substr(run));
}

// Writes one XML stream of the ODF generator to an Output; an element
// without content is closed at once ("<a/>").
class XmlCollector final : public OdfDocumentHandler {
public:
    explicit XmlCollector(Output &out) : out_(out) {}

    void startDocument() override { out_.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"); }
    void endDocument() override {
        close_start();
        out_.put('\n');
    }
    void startElement(const char *name, const librevenge::RVNGPropertyList &attributes) override {
        close_start();
        out_.put('<');
        out_.put(name);
        librevenge::RVNGPropertyList::Iter it(attributes);
        for (it.rewind(); it.next();) {
            if (it.child() != nullptr)
                continue;
            out_.put(' ');
            out_.put(it.key());
            out_.put("=\"");
            escape_into(out_, it()->getStr().cstr(), true);
            out_.put('"');
        }
        start_open_ = true;
    }
    void endElement(const char *name) override {
        if (start_open_) {
            out_.put("/>");
            start_open_ = false;
            return;
        }
        out_.put("</");
        out_.put(name);
        out_.put('>');
    }
    void characters(const librevenge::RVNGString &text) override {
        close_start();
        escape_into(out_, std::string_view(text.cstr(), static_cast<size_t>(text.size())), false);
    }

private:
    void close_start() {
        if (start_open_) {
            out_.put('>');
            start_open_ = false;
        }
    }
    Output &out_;
    bool start_open_ = false;
};

// ---- Generators -------------------------------------------------------------------

void run_into(HostFile &file, librevenge::RVNGTextInterface &generator) {
    OfficeSink sink(generator);
    Document doc(file, sink);
    doc.read_to_end();
    sink.finish();
}

void write_odt(HostFile &file, Output &out) {
    Package package;
    package.add_stored("mimetype", "application/vnd.oasis.opendocument.text");
    Package::Entry &manifest = package.add("META-INF/manifest.xml");
    Package::Entry &content = package.add("content.xml");
    Package::Entry &styles = package.add("styles.xml");
    Package::Entry &meta = package.add("meta.xml");
    Package::Entry &settings = package.add("settings.xml");
    {
        // Each stream is compressed as the generator writes it; the
        // generator's model of the whole document goes before the package
        // is written.
        XmlCollector content_xml(content), styles_xml(styles), meta_xml(meta), settings_xml(settings),
            manifest_xml(manifest);
        OdtGenerator generator;
        generator.addDocumentHandler(&content_xml, ODF_CONTENT_XML);
        generator.addDocumentHandler(&styles_xml, ODF_STYLES_XML);
        generator.addDocumentHandler(&meta_xml, ODF_META_XML);
        generator.addDocumentHandler(&settings_xml, ODF_SETTINGS_XML);
        generator.addDocumentHandler(&manifest_xml, ODF_MANIFEST_XML);
        run_into(file, generator);
    }
    package.write(out);
}

void write_fodt(HostFile &file, Output &out) {
    XmlCollector flat(out);
    OdtGenerator generator;
    generator.addDocumentHandler(&flat, ODF_FLAT_XML);
    run_into(file, generator);
}

// The raw generator prints its listing to the C stdout stream. While it
// runs, stdout (a variable in the GNU C library) names a stream that
// writes to the Output; one listing is made at a time.
std::mutex raw_listing_lock;

// The stream's writes; Output::put throws nothing, so that nothing crosses
// the C library.
ssize_t write_to_output(void *out, const char *data, size_t size) {
    static_cast<Output *>(out)->put(std::string_view(data, size));
    return static_cast<ssize_t>(size);
}

void write_raw(HostFile &file, Output &out) {
    std::lock_guard<std::mutex> lock(raw_listing_lock);
    cookie_io_functions_t io{nullptr, &write_to_output, nullptr, nullptr};
    FILE *stream = fopencookie(&out, "w", io);
    if (stream == nullptr)
        throw std::bad_alloc();
    std::fflush(stdout);
    FILE *saved = stdout;
    stdout = stream;
    try {
        librevenge::RVNGRawTextGenerator generator(false);
        run_into(file, generator);
    } catch (...) {
        stdout = saved;
        std::fclose(stream);
        throw;
    }
    stdout = saved;
    std::fclose(stream);
}

}  // namespace

void convert(HostFile &file, Format format, Output &out) {
    switch (format) {
    case Format::odt: write_odt(file, out); break;
    case Format::fodt: write_fodt(file, out); break;
    case Format::raw: write_raw(file, out); break;
    default: convert_direct(file, format, out); return;
    }
    out.flush();
}

std::string convert(HostFile &file, Format format) {
    std::string bytes;
    StringOutput out(bytes);
    convert(file, format, out);
    return bytes;
}

std::string convert_with_text_generator(HostFile &file) {
    librevenge::RVNGString document;
    {
        librevenge::RVNGTextTextGenerator generator(document);
        run_into(file, generator);
    }
    return std::string(document.cstr(), static_cast<size_t>(document.size()));
}

}  // namespace vw::host
