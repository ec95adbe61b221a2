// Writes the starting corpora of the fuzz targets.
//
//   vw_fuzz_seeds DIR    writes DIR/fuzz_read, DIR/fuzz_resume, DIR/fuzz_input
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "seed_inputs.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    int written = 0;
    for (const char *target : vw::fuzz::kTargets) {
        fs::path dir = fs::path(argv[1]) / target;
        // Creates DIR itself when missing and accepts an existing directory, so a rerun overwrites
        // seeds of the same name and leaves other files there.
        fs::create_directories(dir);
        for (const auto &[name, bytes] : vw::fuzz::seed_inputs(target)) {
            // Binary mode keeps a 0x0A byte from being written as two bytes on Windows.
            std::ofstream out(dir / name, std::ios::binary);
            out.write(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            // Catches a failed open too: the stream is then already in a failed state and the
            // write does nothing.
            if (!out)
                throw std::runtime_error("cannot write " + (dir / name).string());
            ++written;
        }
    }
    std::printf("%d seeds in %s\n", written, argv[1]);
    return 0;
}
