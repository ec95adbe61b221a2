// Documents read with their calls interleaved, each with its own record and
// reader, give the same lines as each read alone.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "sample_documents.h"
#include "trace_util.h"

namespace vw::test::decode {
namespace {

struct Reading {
    explicit Reading(const Built &built) : session(built.bytes) {}
    Session session;
    Lines lines;
    bool done = false;
};

TEST(Interleave, EachDocumentReadsAsAlone) {
    const std::vector<Built> documents = {rich_document(), long_document(), small_table_document()};
    std::vector<Lines> alone;
    for (const Built &built : documents) {
        Session s(built.bytes);
        ASSERT_EQ(s.open(), 0);
        alone.push_back(joined(read_by_paragraph(s)));
    }

    for (uint32_t seed : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<std::unique_ptr<Reading>> readings;
        for (const Built &built : documents) {
            readings.push_back(std::make_unique<Reading>(built));
            ASSERT_EQ(readings.back()->session.open(), 0);
        }
        // Seed 0 takes the documents in turn; the others pick at random.
        std::mt19937 pick(seed);
        size_t turn = 0;
        size_t left = readings.size();
        while (left > 0) {
            size_t i = seed == 0 ? turn++ % readings.size() : pick() % readings.size();
            Reading &r = *readings[i];
            if (r.done)
                continue;
            r.session.tell();
            Lines lines = read_paragraph(r.session);
            r.done = !lines.empty() && lines.back() == "BREAK 2";
            r.lines.insert(r.lines.end(), lines.begin(), lines.end());
            if (r.done)
                --left;
        }
        for (size_t i = 0; i < readings.size(); ++i)
            EXPECT_EQ(readings[i]->lines, alone[i]) << "document " << i;
    }
}

}  // namespace
}  // namespace vw::test::decode
