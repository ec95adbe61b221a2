#include "seed_inputs.h"

#include <algorithm>
#include <random>

#include "doc_builder.h"
#include "sample_documents.h"

namespace vw::fuzz {

namespace {

Bytes with(Bytes bytes, const Bytes &tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// fuzz_input: a file and a script (see fuzz_input.cpp). The calm script
// reads, seeks, puts back and asks the position with a host that behaves;
// the hostile one is random bytes, so the host misbehaves as often as not.
Bytes input_seed(const Bytes &file, std::mt19937 &random, bool hostile) {
    Bytes out = {static_cast<uint8_t>(file.size() & 0xFF), static_cast<uint8_t>(file.size() >> 8)};
    out.insert(out.end(), file.begin(), file.end());
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 600; ++i) {
        int roll = byte(random);
        if (hostile) {
            out.push_back(static_cast<uint8_t>(roll));
        } else if (roll < 200) {
            out.push_back(0);  // get_byte; a host routine reading it behaves
        } else {
            int op = roll % 7;
            out.push_back(static_cast<uint8_t>(op));
            if (op == 5)  // a seek: its whence and offset
                for (int k = 0; k < 3; ++k)
                    out.push_back(static_cast<uint8_t>(byte(random)));
        }
    }
    return out;
}

// The most work a small file can ask for: the longest page list, every page
// over the same text of short paragraphs, and a ruler with fifty stops that
// goes out again before each paragraph.
Bytes heavy_document() {
    std::vector<int> stops;
    for (int column = 2; column < 102; column += 2)
        stops.push_back(column);
    vw::test::DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = stops, .margin = 110});
    vw::test::Text text;
    for (int i = 0; i < 50; ++i)
        text.code('a' + i % 26).para();
    for (int number = 1; number <= 250; ++number)
        doc.page(number, text, {.at = 256});
    return doc.build().bytes;
}

}  // namespace

std::vector<std::pair<std::string, Bytes>> seed_inputs(const std::string &target) {
    std::vector<std::pair<std::string, Bytes>> seeds;
    std::mt19937 random(20240601);
    auto documents = vw::test::sample_documents();
    documents.push_back({"heavy", heavy_document(), true});
    for (const auto &doc : documents) {
        if (target == "fuzz_read") {
            // The document, then the break answer.
            seeds.emplace_back(doc.name + "-each", with(doc.bytes, {1}));
            seeds.emplace_back(doc.name + "-whole", with(doc.bytes, {0}));
        } else if (target == "fuzz_resume") {
            // Document, break pattern, the places to restore, their count.
            seeds.emplace_back(doc.name + "-a", with(doc.bytes, {0xFF, 0, 3, 1, 7, 2, 5}));
            seeds.emplace_back(doc.name + "-b", with(doc.bytes, {0x5A, 9, 4, 4, 0, 4}));
        } else if (target == "fuzz_input") {
            // The document's head as the file.
            Bytes head(doc.bytes.begin(),
                       doc.bytes.begin() + static_cast<long>(std::min<size_t>(doc.bytes.size(), 4500)));
            seeds.emplace_back(doc.name + "-calm", input_seed(head, random, false));
            seeds.emplace_back(doc.name + "-hostile", input_seed(head, random, true));
        }
    }
    return seeds;
}

}  // namespace vw::fuzz
