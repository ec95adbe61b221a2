// Memory exhaustion at libvw_convert's boundary: with every allocation in
// turn made to fail, each call returns VWC_E_MEMORY (or succeeds, when the
// failure was absorbed) and no exception escapes, which would end the
// process here.
//
// Like the filter's own allocation test, this binary replaces malloc and
// calloc with the counting allocator (counting_alloc.h): the library's
// calls, operator new's included, reach it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "counting_alloc.h"
#include "doc_builder.h"
#include "vw_convert.h"

namespace {

struct Outcome {
    vwc_status open = VWC_OK;
    vwc_status convert = VWC_OK;
    std::string open_message, convert_message;
    size_t size = 0;
};

// Opens `bytes` and converts them to `format` with the `failing`-th
// allocation failing (0: none); `count` gets the number of allocations.
Outcome attempt(const std::vector<uint8_t> &bytes, const char *format, int failing, int &count) {
    Outcome o;
    vwc_document *doc = vwc_document_new();  // outside: its failure is a null, tested apart
    vw::test::arm_allocations(failing);
    o.open = vwc_document_open_memory(doc, bytes.data(), bytes.size());
    int counted = vw::test::disarm_allocations();
    o.open_message = vwc_document_message(doc);
    if (o.open == VWC_OK) {
        vwc_buffer *buffer = nullptr;
        int64_t characters = 0;
        vw::test::arm_allocations(failing > counted ? failing - counted : -1);
        // "facts": the reading of the facts in place of a conversion.
        if (std::strcmp(format, "facts") == 0)
            o.convert = vwc_document_fact(doc, "characters", &characters);
        else
            o.convert = vwc_convert_to_buffer(doc, format, &buffer);
        counted += vw::test::disarm_allocations();
        o.size = static_cast<size_t>(characters);
        o.convert_message = vwc_document_message(doc);
        if (buffer != nullptr)
            o.size = vwc_buffer_size(buffer);
        vwc_buffer_free(buffer);
    }
    count = counted;
    vwc_document_free(doc);
    return o;
}

TEST(CapiAllocFailure, EveryAllocationFailureIsReportedAsMemory) {
    using namespace vw::test;
    DocBuilder builder;
    builder.page(1, Text().chars("First").para().code(kBold).chars("second").para());
    std::vector<uint8_t> bytes = builder.build().bytes;
    for (const char *format : {"text", "trace", "paragraphs", "facts"}) {
        SCOPED_TRACE(format);
        int total = 0;
        Outcome clean = attempt(bytes, format, 0, total);
        ASSERT_EQ(clean.open, VWC_OK);
        ASSERT_EQ(clean.convert, VWC_OK);
        ASSERT_GT(total, 0);
        for (int n = 1; n <= total; ++n) {
            SCOPED_TRACE(n);
            int ignored = 0;
            Outcome o = attempt(bytes, format, n, ignored);
            if (o.open != VWC_OK) {
                EXPECT_EQ(o.open, VWC_E_MEMORY);
                EXPECT_EQ(o.open_message, "out of memory");
                continue;
            }
            if (o.convert != VWC_OK) {
                EXPECT_EQ(o.convert, VWC_E_MEMORY);
                EXPECT_EQ(o.convert_message, "out of memory");
            } else {
                EXPECT_EQ(o.size, clean.size);
            }
        }
    }
}

TEST(CapiAllocFailure, ANewDocumentIsNullWithoutMemory) {
    // Under valgrind operator new has an allocator of its own, which this
    // malloc does not see.
    if (vw::test::with_allocations(0, [] { vwc_document_free(vwc_document_new()); }) == 0)
        GTEST_SKIP() << "operator new does not reach this binary's malloc";
    vwc_document *doc = nullptr;
    vw::test::with_allocations(1, [&] { doc = vwc_document_new(); });
    EXPECT_EQ(doc, nullptr);
}

}  // namespace
