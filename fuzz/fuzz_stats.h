// The largest work ratios a fuzz run has seen, printed whenever one grows so
// that the last such line of a run's log holds the run's maxima.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vw::fuzz {

inline void note_work(const char *target, uint64_t output_calls, uint64_t bytes_read,
                      uint64_t host_calls, size_t input_size) {
    static double max_output = 0, max_bytes = 0, max_host = 0;
    double size = input_size == 0 ? 1.0 : static_cast<double>(input_size);
    double output = static_cast<double>(output_calls) / size;
    double bytes = static_cast<double>(bytes_read) / size;
    double host = static_cast<double>(host_calls) / size;
    if (output <= max_output && bytes <= max_bytes && host <= max_host)
        return;
    if (output > max_output)
        max_output = output;
    if (bytes > max_bytes)
        max_bytes = bytes;
    if (host > max_host)
        max_host = host;
    std::fprintf(stderr,
                 "work-ratio %s: output calls/input byte %.2f, host bytes read/input byte %.2f, "
                 "host calls/input byte %.2f\n",
                 target, max_output, max_bytes, max_host);
}

}  // namespace vw::fuzz
