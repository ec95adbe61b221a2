// The starting inputs of each fuzz target, made from the sample documents
// (tests/hardening/sample_documents.h) in the target's input layout. The
// seed generator writes them out; the replay tests of the ordinary suite run
// the targets over them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vw::fuzz {

using Bytes = std::vector<uint8_t>;

inline const char *const kTargets[] = {"fuzz_read", "fuzz_resume", "fuzz_input"};

// Named inputs for `target`, one of kTargets.
std::vector<std::pair<std::string, Bytes>> seed_inputs(const std::string &target);

}  // namespace vw::fuzz
