// Writes the documents of the Python tests into a directory:
//
//   hardening/NAME.mm   the hardening set (sample_documents.h): every kind
//                       of page text, and files the filter rejects
//   batch/doc-NNNN.mm   COUNT generated documents of one to four pages,
//                       varied by their number: attributes, tabs, centring,
//                       indents, typed mode, format lines
//
// Usage: make_documents DIR COUNT. The same arguments always give the same
// bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doc_builder.h"
#include "sample_documents.h"

using namespace vw::test;

namespace {

bool write(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> generated(int serial) {
    static const char *const kWords[] = {"archive", "ledger", "minutes", "council", "harbour", "tenant",
                                         "deed", "parcel", "invoice", "witness", "clause", "estate"};
    DocBuilder doc;
    doc.default_format({.spacing = serial % 3 == 0 ? '2' : '1', .stops = {10, 20, 35}, .margin = 60 + serial % 6});
    int pages = 1 + serial % 4;
    for (int page = 1; page <= pages; ++page) {
        Text t;
        if (serial % 5 == 0)
            t.code(kCentre);
        t.code(kBold).chars("Record " + std::to_string(serial) + " page " + std::to_string(page)).code(kBold).para();
        int paragraphs = 3 + (serial + page) % 7;
        for (int p = 0; p < paragraphs; ++p) {
            if ((serial + p) % 4 == 1)
                t.code(kIndent);
            for (int w = 0; w < 4 + (serial * 7 + p) % 9; ++w) {
                const char *word = kWords[(serial + page * 3 + p * 5 + w) % 12];
                if ((w + p) % 6 == 2)
                    t.attr(kUnderlined).chars(word).attr(kPlain);
                else
                    t.chars(word);
                t.chars(" ");
            }
            if (p % 3 == 2)
                t.code(kTabMark).code(kDecimalTab).chars(std::to_string(serial * 13 % 1000) + ".50");
            if (p == 4 && serial % 7 == 3)
                t.format({.spacing = '1', .stops = {8, 16}, .margin = 50});
            if (p == 5 && serial % 2 == 0)
                t.code(kTypedMode).chars("typed").code(kTypedMode);
            t.para();
        }
        doc.page(page, t);
    }
    return doc.build().bytes;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR COUNT\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    int count = std::atoi(argv[2]);
    std::filesystem::create_directories(dir / "hardening");
    std::filesystem::create_directories(dir / "batch");
    bool ok = true;
    for (const SampleDocument &d : sample_documents())
        ok = ok && write(dir / "hardening" / (d.name + ".mm"), d.bytes);
    for (int i = 0; ok && i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc-%04d.mm", i);
        ok = write(dir / "batch" / name, generated(i));
    }
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the documents\n", argv[1]);
        return 1;
    }
    return 0;
}
