// Writes the starting corpora of the fuzz targets, from the sample
// documents that DocBuilder makes, each in the input layout of its target.
//
//   vw_fuzz_seeds DIR    writes DIR/fuzz_read, DIR/fuzz_resume, DIR/fuzz_input
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sample_documents.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

void write(const fs::path &dir, const std::string &name, const Bytes &bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + (dir / name).string());
}

Bytes with(Bytes bytes, const Bytes &tail) {
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// fuzz_input: a file of `file` bytes and a script of operations (see
// fuzz_input.cpp): mostly reads, with seeks, get_int, put-backs and moves,
// and host behaviour bytes that the routines draw in between.
Bytes input_seed(const Bytes &file, std::mt19937 &random, bool hostile) {
    Bytes out = {static_cast<uint8_t>(file.size() & 0xFF), static_cast<uint8_t>(file.size() >> 8)};
    out.insert(out.end(), file.begin(), file.end());
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 600; ++i) {
        int roll = byte(random);
        if (!hostile) {
            // Ops 0 to 6 with host bytes that read 0: ordinary behaviour.
            out.push_back(static_cast<uint8_t>(roll < 200 ? 0 : roll % 7));
            if (roll % 7 == 5 && roll >= 200) {
                out.push_back(static_cast<uint8_t>(byte(random)));
                out.push_back(static_cast<uint8_t>(byte(random)));
                out.push_back(static_cast<uint8_t>(byte(random)));
            }
        } else {
            out.push_back(static_cast<uint8_t>(roll));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    std::mt19937 random(20240601);
    int written = 0;
    for (const auto &doc : vw::test::sample_documents()) {
        // fuzz_read: the document and the break answer.
        write(root / "fuzz_read", doc.name + "-each", with(doc.bytes, {1}));
        write(root / "fuzz_read", doc.name + "-whole", with(doc.bytes, {0}));
        // fuzz_resume: document, break pattern, restore choices, their count.
        write(root / "fuzz_resume", doc.name + "-a", with(doc.bytes, {0xFF, 0, 3, 1, 7, 2, 5}));
        write(root / "fuzz_resume", doc.name + "-b", with(doc.bytes, {0x5A, 9, 4, 4, 0, 4}));
        // fuzz_input: the document's head as the file.
        Bytes head(doc.bytes.begin(),
                   doc.bytes.begin() + static_cast<long>(std::min<size_t>(doc.bytes.size(), 4500)));
        write(root / "fuzz_input", doc.name + "-calm", input_seed(head, random, false));
        write(root / "fuzz_input", doc.name + "-hostile", input_seed(head, random, true));
        written += 6;
    }
    std::printf("%d seeds in %s\n", written, root.c_str());
    return 0;
}
