// Runs one fuzz target without libFuzzer, over its seed inputs and over the
// inputs of past findings kept in FINDINGS_DIR/TARGET/, so that every check
// of the target (resume equality, reader invariants, work bound) also holds
// in the ordinary suite and in the sanitizer and valgrind builds. A broken
// check aborts, which fails the test.
//
//   hardening_replay_TARGET TARGET FINDINGS_DIR [FILE...]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "seed_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

void run_file(const fs::path &path, int &runs) {
    std::ifstream in(path, std::ios::binary);
    vw::fuzz::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s\n", path.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++runs;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET FINDINGS_DIR [FILE...]\n", argv[0]);
        return 2;
    }
    int runs = 0;
    for (const auto &[name, bytes] : vw::fuzz::seed_inputs(argv[1])) {
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++runs;
    }
    fs::path findings = fs::path(argv[2]) / argv[1];
    if (fs::is_directory(findings))
        for (const auto &entry : fs::directory_iterator(findings))
            if (entry.is_regular_file())
                run_file(entry.path(), runs);
    for (int i = 3; i < argc; ++i)
        run_file(argv[i], runs);
    std::printf("%s: %d inputs, every check held\n", argv[1], runs);
    return runs > 0 ? 0 : 1;
}
