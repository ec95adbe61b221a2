// mmconv: converts MultiMate documents to text, laid-out text, HTML,
// OpenDocument, DOCX, Markdown and the filter's trace. See usage() for the
// command line.
//
// Every input is converted on its own (its own file, Document and
// generator; the filter keeps no global state), so -j runs conversions on
// several threads and gives the same bytes as a sequential run. Output
// files appear only when complete, so that a failure never leaves a
// half-written file (file_output.h); an output that would replace its own
// input is refused. Standard output gets the results in the order of the
// inputs, written through its file descriptor.
//
// Outputs are written while the document is read (text and trace in
// constant memory, see vw_host/convert_direct.h): to the output file, or to
// standard output when the files are converted one at a time. The formats
// that need librevenge come from a module loaded on demand (office.h). Parallel
// conversions to standard output keep each result until the earlier ones
// are out.
//
// Inputs that cannot be read in place (standard input, pipes) are read into
// memory first (input.h). A document is converted as far as it can be
// read; the damage that the host saw while reading it (document_facts.h)
// is reported once per file, and --info reports the facts of each file
// without converting it (info.h).
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file_output.h"
#include "info.h"
#include "input.h"
#include "office.h"
#include "vw_host/convert_direct.h"
#include "vw_host/document.h"
#include "vw_host/document_facts.h"
#include "vw_host/formats.h"
#include "vw_host/host_file.h"
#include "vw_host/html_sink.h"
#include "vw_host/output.h"

#ifndef VW_VERSION
#define VW_VERSION "unknown"
#endif

namespace {

using vw::host::Format;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDamaged = 3;

void usage(FILE *to) {
    std::fputs(
        "Usage: mmconv [options] FILE...\n"
        "       mmconv --info [--json] [-j N] FILE...\n"
        "Converts MultiMate documents. FILE \"-\" is standard input; standard\n"
        "input, pipes and devices are read into memory first (256 MiB at most).\n"
        "\n"
        "  -t FORMAT     text, layout, html, odt, fodt, docx, md, raw or trace;\n"
        "                without -t the format follows the extension of -o's OUT\n"
        "                (.txt .prn .html .htm .odt .fodt .docx .md .raw .trace),\n"
        "                and is text without -o\n"
        "  -o OUT        write the output of the one FILE to OUT (\"-\": standard output)\n"
        "  --outdir DIR  write the output of each FILE into DIR, named after FILE\n"
        "                with the format's extension (DIR is made when missing)\n"
        "  -j N          convert N files at once (default 1)\n"
        "  --info        convert nothing: print one line per FILE telling whether it\n"
        "                is a MultiMate document, its pages, paragraphs, characters\n"
        "                and format lines, and whether it is damaged\n"
        "  --json        with --info: one JSON object per line (JSON Lines)\n"
        "  -h, --help    show this help\n"
        "  --version     show the version\n"
        "\n"
        "Without -o or --outdir the output goes to standard output, in the order\n"
        "of the files; odt and docx are not written to a terminal. A damaged\n"
        "document is converted as far as it can be read and reported on standard\n"
        "error as \"FILE: damaged: ...\".\n"
        "\n"
        "Exit status: 0 when every file was converted (with --info: read), 1 when\n"
        "any failed (the others are still converted), 2 for a usage error, 3 when\n"
        "every file was converted but some were damaged.\n",
        to);
}

int usage_error(const std::string &message) {
    std::fprintf(stderr, "mmconv: %s\nTry 'mmconv --help'.\n", message.c_str());
    return kExitUsage;
}

struct Options {
    std::optional<Format> format;
    std::string output;   // -o
    std::string outdir;   // --outdir
    int jobs = 1;
    bool info = false;    // --info
    bool json = false;    // --json
    std::vector<std::string> inputs;
};

// Where one input's output goes: standard output when `path` is empty.
struct Job {
    std::string input;
    std::string path;
    std::string refusal;  // set when the job must not run
};

struct Result {
    bool done = false;
    bool ok = false;
    bool damaged = false;  // converted as far as it could be read
    std::string data;     // for standard output, when it is kept
    std::string message;  // for standard error
};

mode_t file_mode = 0644;

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Converts the document in `document` (named `input`) into `out`: text,
// layout, html, docx, md and trace here (the page's or the package's title
// is the file's name without its extension), the other formats through the
// office module.
void convert_into(const std::string &input, vw::host::HostFile &document, Format format,
                  vw::host::Output &out) {
    if (vw::host::needs_office_bridge(format)) {
        mmconv::convert_office(document, format, out);
        return;
    }
    std::string title = input == "-" ? "" : std::filesystem::path(input).stem().string();
    if (format == Format::html)
        vw::host::write_html(document, out, title);
    else
        vw::host::convert_direct(document, format, out, title);
}

// Converts one job. Standard output is written at once when `direct`,
// else kept in the result.
Result run(const Job &job, Format format, bool direct) {
    Result result;
    if (!job.refusal.empty()) {
        result.message = job.input + ": " + job.refusal;
        return result;
    }
    try {
        auto document = mmconv::open_input(job.input);
        if (!job.path.empty()) {
            mmconv::FileOutput out(job.path, file_mode);
            try {
                convert_into(job.input, *document, format, out);
                out.commit();
            } catch (const vw::host::OutputError &e) {
                result.message = job.path + ": " + e.what();
                return result;
            }
        } else if (direct) {
            vw::host::FdOutput out(STDOUT_FILENO);
            try {
                convert_into(job.input, *document, format, out);
            } catch (const vw::host::OutputError &e) {
                result.message = std::string("mmconv: standard output: ") + std::strerror(e.error_number());
                return result;
            }
        } else {
            vw::host::StringOutput out(result.data);
            convert_into(job.input, *document, format, out);
        }
        result.ok = true;
        if (const vw::host::DocumentFacts &facts = document->facts(); facts.damaged()) {
            result.damaged = true;
            result.message = job.input + ": damaged: " + vw::host::describe(facts.damage);
        }
    } catch (const vw::host::Error &e) {
        result.message = job.input + ": " + e.what();
    } catch (const std::bad_alloc &) {
        result.message = job.input + ": out of memory";
    } catch (const std::exception &e) {
        result.message = job.input + ": " + e.what();
    }
    if (!result.ok)
        result.data.clear();
    return result;
}

// Reads one file for --info: its line goes to standard output, a failure
// to standard error (and as a JSON line, with --json).
Result run_info(const Job &job, bool json) {
    Result result;
    std::string error;
    try {
        auto document = mmconv::open_input(job.input);
        result.data = mmconv::info_line(job.input, vw::host::read_document_facts(*document), json);
        result.ok = true;
        return result;
    } catch (const std::bad_alloc &) {
        error = "out of memory";
    } catch (const std::exception &e) {
        error = e.what();
    }
    result.message = job.input + ": " + error;
    if (json)
        result.data = mmconv::info_error_line(job.input, error);
    return result;
}

// Runs the jobs on `threads` threads and hands out their results in input
// order as soon as all earlier ones are done. One thread at a time hands
// out (it writes standard output and standard error outside the lock), so
// that the others go on converting meanwhile instead of waiting for it.
class Batch {
public:
    // `info`: --info's lines (`json` for JSON Lines) instead of conversions.
    Batch(std::vector<Job> jobs, Format format, bool progress, bool info = false, bool json = false)
        : jobs_(std::move(jobs)), results_(jobs_.size()), format_(format), progress_(progress), info_(info),
          json_(json) {}

    // Returns the exit status.
    int run_all(int threads) {
        size_t count = std::min<size_t>(static_cast<size_t>(threads), jobs_.size());
        // One at a time, each result is the next in order: it goes to
        // standard output as it is made.
        direct_ = count <= 1;
        if (direct_) {
            work();
        } else {
            std::vector<std::thread> pool;
            for (size_t i = 0; i < count; ++i)
                pool.emplace_back([this] { work(); });
            for (std::thread &t : pool)
                t.join();
        }
        if (progress_)
            std::fputs("\r\033[K", stderr);
        return !all_ok_ ? kExitFailed : any_damaged_ ? kExitDamaged : kExitOk;
    }

private:
    void work() {
        for (size_t i = next_job_++; i < jobs_.size(); i = next_job_++) {
            Result result = info_ ? run_info(jobs_[i], json_) : run(jobs_[i], format_, direct_);
            std::unique_lock<std::mutex> lock(mutex_);
            results_[i] = std::move(result);
            results_[i].done = true;
            ++finished_;
            if (handing_out_)
                continue;  // the thread that hands out takes this one too
            handing_out_ = true;
            while (next_out_ < results_.size() && results_[next_out_].done) {
                Result r = std::move(results_[next_out_]);
                ++next_out_;
                lock.unlock();
                hand_out(r);
                lock.lock();
            }
            if (progress_)
                show_progress();
            handing_out_ = false;
        }
    }

    // Writes one result; only the thread that hands out calls it.
    void hand_out(const Result &r) {
        if (!r.message.empty()) {
            if (progress_)
                std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, "%s\n", r.message.c_str());
        }
        if (!r.ok)
            all_ok_ = false;
        if (r.damaged)
            any_damaged_ = true;
        if (!r.data.empty()) {
            if (int error = vw::host::write_fully(STDOUT_FILENO, r.data.data(), r.data.size()); error != 0) {
                std::fprintf(stderr, "mmconv: standard output: %s\n", std::strerror(error));
                all_ok_ = false;
            }
        }
    }

    // At most ten times a second, and when all are done.
    void show_progress() {
        auto now = std::chrono::steady_clock::now();
        if (finished_ != jobs_.size() && now - last_progress_ < std::chrono::milliseconds(100))
            return;
        last_progress_ = now;
        std::fprintf(stderr, "\rmmconv: %zu of %zu done", finished_, jobs_.size());
        std::fflush(stderr);
    }

    std::vector<Job> jobs_;
    std::vector<Result> results_;
    Format format_;
    bool progress_;
    bool info_;
    bool json_;
    bool direct_ = false;
    std::atomic<size_t> next_job_{0};
    std::mutex mutex_;
    bool handing_out_ = false;
    size_t next_out_ = 0;
    size_t finished_ = 0;
    std::atomic<bool> all_ok_{true};
    std::atomic<bool> any_damaged_{false};
    std::chrono::steady_clock::time_point last_progress_{};
};

std::vector<Job> plan(const Options &options, Format format) {
    std::vector<Job> jobs;
    std::map<std::string, std::string> claimed;  // output path -> input
    for (const std::string &input : options.inputs) {
        Job job{input, {}, {}};
        if (!options.output.empty() && options.output != "-") {
            job.path = options.output;
        } else if (!options.outdir.empty()) {
            std::filesystem::path name = std::filesystem::path(input).filename();
            name.replace_extension(std::string(vw::host::extension_of(format)));
            job.path = (std::filesystem::path(options.outdir) / name).string();
        }
        // The look-up of every output here, before the conversions start,
        // costs little and leaves the names in the kernel's cache: made by
        // the workers, each missing name's look-up would wait for the
        // directory that the others are adding their files to.
        if (!job.path.empty()) {
            auto [it, fresh] = claimed.try_emplace(job.path, input);
            if (same_file(job.path, input))
                job.refusal = "the output " + job.path + " would replace the input";
            else if (!fresh)
                job.refusal = "the output " + job.path + " is already that of " + it->second;
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace

int main(int argc, char **argv) {
    enum { kOutdir = 1000, kVersion, kInfo, kJson };
    static const option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {"outdir", required_argument, nullptr, kOutdir},
        {"info", no_argument, nullptr, kInfo},
        {"json", no_argument, nullptr, kJson},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, ":o:t:j:h", long_options, nullptr)) != -1) {
        switch (opt) {
        case 'h':
            usage(stdout);
            return kExitOk;
        case kVersion:
            std::printf("mmconv (voduv_oduz) %s\n", VW_VERSION);
            return kExitOk;
        case 'o':
            options.output = optarg;
            if (options.output.empty())
                return usage_error("-o needs a file name");
            break;
        case kOutdir:
            options.outdir = optarg;
            if (options.outdir.empty())
                return usage_error("--outdir needs a directory");
            break;
        case kInfo:
            options.info = true;
            break;
        case kJson:
            options.json = true;
            break;
        case 't':
            options.format = vw::host::format_named(optarg);
            if (!options.format)
                return usage_error(std::string("unknown format '") + optarg +
                                   "' (text, layout, html, odt, fodt, docx, md, raw or trace)");
            break;
        case 'j': {
            char *end = nullptr;
            errno = 0;
            long n = std::strtol(optarg, &end, 10);
            if (errno != 0 || end == optarg || *end != '\0' || n < 1 || n > 256)
                return usage_error(std::string("-j needs a number from 1 to 256, not '") + optarg + "'");
            options.jobs = static_cast<int>(n);
            break;
        }
        case ':':
            return usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: {
            std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
            return usage_error("unknown option '" + name + "'");
        }
        }
    }
    for (int i = optind; i < argc; ++i)
        options.inputs.emplace_back(argv[i]);

    if (options.inputs.empty())
        return usage_error("no FILE given");
    if (options.json && !options.info)
        return usage_error("--json goes with --info");
    if (options.info) {
        if (options.format || !options.output.empty() || !options.outdir.empty())
            return usage_error("--info converts nothing: -t, -o and --outdir do not go with it");
        std::fflush(stdout);
        Batch batch(plan(options, Format::text), Format::text, false, true, options.json);
        return batch.run_all(options.jobs);
    }
    if (!options.output.empty() && !options.outdir.empty())
        return usage_error("-o and --outdir exclude each other");
    if (!options.output.empty() && options.inputs.size() > 1)
        return usage_error("-o takes one FILE; use --outdir for several");
    bool to_file = !options.output.empty() && options.output != "-";
    if (struct stat st {}; to_file && ::stat(options.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return usage_error(options.output + ": is a directory (--outdir writes into a directory)");
    Format format = Format::text;
    if (options.format) {
        format = *options.format;
        auto by_name = to_file ? vw::host::format_of_path(options.output) : std::nullopt;
        if (by_name && *by_name != format)
            std::fprintf(stderr, "mmconv: warning: %s is written as %s, though its extension says %s\n",
                         options.output.c_str(), std::string(vw::host::name_of(format)).c_str(),
                         std::string(vw::host::name_of(*by_name)).c_str());
    } else if (to_file) {
        auto by_name = vw::host::format_of_path(options.output);
        if (!by_name)
            return usage_error("cannot tell the format from '" + options.output + "'; give -t");
        format = *by_name;
    }

    if (!options.outdir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.outdir, error);
        if (error) {
            std::fprintf(stderr, "mmconv: %s: cannot make the directory: %s\n", options.outdir.c_str(),
                         error.message().c_str());
            return kExitFailed;
        }
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    file_mode = 0666 & ~mask;

    bool to_stdout = !to_file && options.outdir.empty();
    if (to_stdout && vw::host::is_binary(format) && ::isatty(STDOUT_FILENO) != 0)
        return usage_error(std::string(vw::host::name_of(format)) +
                           " is binary and not written to a terminal; give -o FILE or redirect standard output");

    std::fflush(stdout);
    Batch batch(plan(options, format), format, ::isatty(STDERR_FILENO) != 0);
    return batch.run_all(options.jobs);
}
