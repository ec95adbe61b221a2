// The filter interface when memory runs out.
#include <gtest/gtest.h>

#include <memory>

#include "failing_alloc.h"
#include "mock_file.h"
#include "record_probe.h"

using namespace vw::test;

namespace {

// A skip in SetUp keeps the test body from running, so each body may count on an armed failure
// being delivered. The probe disarms itself, so each test starts with nothing armed.
class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (!allocation_failures_work())
            GTEST_SKIP() << "the allocator is replaced by a tool; no failure can be forced";
    }
};

TEST_F(OutOfMemory, AllocProcGivesNull) {
    fail_next_allocation_of(sizeof(VevuProc));
    EXPECT_EQ(VwAllocProc(), nullptr);
    // The failure matches an exact byte count, so a cleared flag proves that a malloc or calloc of
    // precisely sizeof(VevuProc) bytes was made.
    EXPECT_FALSE(allocation_failure_pending());
}

TEST_F(OutOfMemory, SUAllocGivesNull) {
    fail_next_allocation_of(12345);
    EXPECT_EQ(SUAlloc(12345, 0), nullptr);
    EXPECT_FALSE(allocation_failure_pending());
}

// No reader: null is stored for the host to see, and the routines are reset
// all the same.
TEST_F(OutOfMemory, LocalUpStoresNullAndStillResetsTheRoutines) {
    MockFile file(std::vector<uint8_t>(10, 1));
    std::unique_ptr<VevuProc, void (*)(VevuProc *)> proc(VwAllocProc(), &VwFreeProc);
    ASSERT_NE(proc, nullptr);
    fill_pattern(proc.get());
    for (int id = 1; id <= SO_ID_LAST; ++id)
        VwSetSoRtn(static_cast<int16_t>(id), recorders()[static_cast<size_t>(id - 1)], proc.get());

    // A non-null start value, so that null afterwards shows a store by VwLocalUp.
    CharFile *reader = reinterpret_cast<CharFile *>(&file);
    // Armed only now, after VwAllocProc, so that the reader's allocation is the one to meet it.
    fail_next_allocation_of(sizeof(CharFile));
    VwLocalUp(file.block(), &reader, proc.get());
    EXPECT_FALSE(allocation_failure_pending());
    EXPECT_EQ(reader, nullptr);
    for (int slot = 0; slot < SO_SLOT_COUNT; ++slot)
        EXPECT_EQ(slot_routine(proc.get(), slot), dummy()) << "slot " << slot;
    EXPECT_TRUE(file.log.empty());
}

}  // namespace
