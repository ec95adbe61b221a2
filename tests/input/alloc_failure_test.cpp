// The input layer when memory runs out.
#include <gtest/gtest.h>

#include "failing_alloc.h"
#include "mock_file.h"

using namespace vw::test;

namespace {

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (!allocation_failures_work())
            GTEST_SKIP() << "the allocator is replaced by a tool; no failure can be forced";
    }
};

TEST_F(OutOfMemory, BlockToCharGivesNullWithoutAHostCall) {
    MockFile file(std::vector<uint8_t>(10, 1));
    fail_next_allocation_of(sizeof(CharFile));
    EXPECT_EQ(VwBlockToChar(file.block()), nullptr);
    EXPECT_FALSE(allocation_failure_pending());
    EXPECT_TRUE(file.log.empty());
}

// The file just opened has no other owner: it is closed, not leaked.
TEST_F(OutOfMemory, CharBlockOpenClosesTheFileItOpened) {
    MockFile parent;
    parent.serve_opens();
    parent.accept_names_code1 = {"other.doc"};
    CharFile *reader = VwBlockToChar(parent.block());
    ASSERT_NE(reader, nullptr);

    fail_next_allocation_of(sizeof(CharFile));
    EXPECT_EQ(VwCharBlockOpen(reader, "other.doc", 0), VW_BAD_CHARFILE);
    EXPECT_FALSE(allocation_failure_pending());
    ASSERT_EQ(parent.opened.size(), 1u);
    EXPECT_EQ(parent.opened[0]->closed, 1);
    EXPECT_EQ(parent.opened[0]->log, std::vector<FileCall>{FileCall(FileCall::close)});
    EXPECT_EQ(parent.closed, 0) << "the reader's own file stays open";
    VwCharToBlock(reader);
}

}  // namespace
