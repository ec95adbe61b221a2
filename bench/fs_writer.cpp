// The file system's own cost of a batch: what a converter cannot do with
// less. For each input, on N threads: read the input whole, create its
// output, write bytes given beforehand, close. No conversion at all.
//
//   fs_writer -j N OUTDIR PAYLOAD_DIR INPUT...
//
// The payload of INPUT is PAYLOAD_DIR/<INPUT's base name without its
// extension><the payload file's extension>, one payload file per input,
// read into memory before the clock starts (the outputs of a converter,
// so that the same bytes are written). Prints the seconds that the batch
// took, from the first read to the last close.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Job {
    std::string input;
    std::string output;
    std::string payload;
};

bool read_whole(const std::string &path, std::vector<char> &into) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    into.clear();
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        into.insert(into.end(), buffer, buffer + n);
    ::close(fd);
    return n == 0;
}

bool write_one(const Job &job, std::vector<char> &input) {
    if (!read_whole(job.input, input))
        return false;
    int fd = ::open(job.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < job.payload.size()) {
        ssize_t n = ::write(fd, job.payload.data() + done, job.payload.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5 || std::string(argv[1]) != "-j") {
        std::fprintf(stderr, "usage: %s -j N OUTDIR PAYLOAD_DIR INPUT...\n", argv[0]);
        return 2;
    }
    int threads = std::atoi(argv[2]);
    fs::path outdir = argv[3];
    fs::path payload_dir = argv[4];
    std::map<std::string, fs::path> payloads;
    for (const auto &entry : fs::directory_iterator(payload_dir))
        payloads.emplace(entry.path().stem().string(), entry.path());
    std::vector<Job> jobs;
    for (int i = 5; i < argc; ++i) {
        fs::path input = argv[i];
        auto found = payloads.find(input.stem().string());
        if (found == payloads.end()) {
            std::fprintf(stderr, "%s: no payload in %s\n", argv[i], argv[4]);
            return 1;
        }
        const fs::path &payload = found->second;
        std::ifstream in(payload, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        jobs.push_back({input.string(), (outdir / payload.filename()).string(), std::move(bytes)});
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < std::max(1, threads); ++t)
        workers.emplace_back([&] {
            std::vector<char> input;
            for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
                if (!write_one(jobs[i], input))
                    failed = true;
        });
    for (std::thread &w : workers)
        w.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) {
        std::fprintf(stderr, "fs_writer: a file could not be read or written\n");
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}
