// A varied set of documents made with DocBuilder: every kind of page text
// the decoder acts on, page tables of both sizes, more than fifty pages,
// pages out of order, odd and broken lengths, and files the filter rejects.
// The hardening tests read them, and the fuzz seed generator starts the
// fuzzers' corpora from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vw::test {

struct SampleDocument {
    std::string name;
    std::vector<uint8_t> bytes;
    bool readable;  // whether VwStreamOpen accepts it
};

std::vector<SampleDocument> sample_documents();

}  // namespace vw::test
