// The answers to the host's information queries and the identification
// record. Every answer is written into a canary buffer one byte past its
// start, so a write before, beyond or instead of the answer shows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <regex>
#include <string>

#include "voduv_oduz.h"

namespace {

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kAt = 1;  // an odd address: the answer needs no alignment

struct Answer {
    std::array<uint8_t, 32> buf;
    Answer() { buf.fill(kCanary); }
    void *at() { return buf.data() + kAt; }
    // True when every byte outside [kAt, kAt + n) still holds the canary.
    bool untouched_outside(size_t n) const {
        for (size_t i = 0; i < buf.size(); ++i)
            if ((i < kAt || i >= kAt + n) && buf[i] != kCanary)
                return false;
        return true;
    }
    uint16_t u16() const {
        uint16_t v;
        std::memcpy(&v, buf.data() + kAt, sizeof v);
        return v;
    }
    uint32_t u32() const {
        uint32_t v;
        std::memcpy(&v, buf.data() + kAt, sizeof v);
        return v;
    }
    std::string text() const { return reinterpret_cast<const char *>(buf.data() + kAt); }
};

struct WordQuery {
    uint16_t query;
    uint16_t value;
};

class GetInfoWord : public ::testing::TestWithParam<WordQuery> {};

TEST_P(GetInfoWord, WritesExactlyOneNativeWord) {
    const WordQuery q = GetParam();
    // The third argument is not read: any value gives the same answer.
    for (int32_t third : {0, -1, 0x7FFFFFFF}) {
        Answer a;
        EXPECT_EQ(VwGetInfo(a.at(), q.query, third), 1);
        EXPECT_EQ(a.u16(), q.value);
        EXPECT_TRUE(a.untouched_outside(2)) << "query " << q.query << " wrote beyond 2 bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Queries, GetInfoWord,
                         ::testing::Values(WordQuery{1, 24}, WordQuery{2, 1004}, WordQuery{3, 64},
                                           WordQuery{4, 400}, WordQuery{5, 440}, WordQuery{6, 1},
                                           WordQuery{7, 0x0411}, WordQuery{10, 0},
                                           WordQuery{11, 0}),
                         [](const auto &param_info) {
                             return "query" + std::to_string(param_info.param.query);
                         });

TEST(GetInfo, SizesMatchTheHeaders) {
    Answer save, offset;
    ASSERT_EQ(VwGetInfo(save.at(), 1, 0), 1);
    ASSERT_EQ(VwGetInfo(offset.at(), 2, 0), 1);
    EXPECT_EQ(save.u16(), sizeof(VevuSave));
    EXPECT_EQ(offset.u16(), offsetof(VevuProc, so_routines));
}

TEST(GetInfo, Query7ListsTheFileIdOfTheOneIdentificationRecord) {
    static_assert(sizeof VwVevuOverlayId / sizeof VwVevuOverlayId[0] == 1);
    Answer a;
    ASSERT_EQ(VwGetInfo(a.at(), 7, 0), 1);
    EXPECT_EQ(a.u16(), VwVevuOverlayId[0].file_id);
    EXPECT_TRUE(a.untouched_outside(2));
}

TEST(GetInfo, Query12IsTheByteOrderMarkerInNativeOrder) {
    Answer a;
    ASSERT_EQ(VwGetInfo(a.at(), 12, 0), 1);
    EXPECT_EQ(a.u32(), 0x12345678u);
    const uint32_t marker = 0x12345678u;
    EXPECT_EQ(std::memcmp(a.buf.data() + kAt, &marker, 4), 0);
    EXPECT_TRUE(a.untouched_outside(4));
}

TEST(GetInfo, Query8IsTheBuildDate) {
    Answer a;
    ASSERT_EQ(VwGetInfo(a.at(), 8, 0), 1);
    EXPECT_EQ(a.buf[kAt + 11], 0) << "12 bytes with the NUL";
    EXPECT_TRUE(a.untouched_outside(12));
    const std::string date = a.text();
    // "Mmm dd yyyy", a blank before a single-digit day.
    const std::regex form("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                          "( [1-9]|[12][0-9]|3[01]) [0-9]{4}");
    EXPECT_TRUE(std::regex_match(date, form)) << '"' << date << '"';
}

TEST(GetInfo, Query9IsTheBuildTime) {
    Answer a;
    ASSERT_EQ(VwGetInfo(a.at(), 9, 0), 1);
    EXPECT_EQ(a.buf[kAt + 8], 0) << "9 bytes with the NUL";
    EXPECT_TRUE(a.untouched_outside(9));
    const std::string time = a.text();
    const std::regex form("([01][0-9]|2[0-3]):[0-5][0-9]:([0-5][0-9]|60)");
    EXPECT_TRUE(std::regex_match(time, form)) << '"' << time << '"';
}

class GetInfoUnknown : public ::testing::TestWithParam<uint16_t> {};

// Numbers whose low byte is a known query (256 + n) catch a query number
// that is cut to 8 bits.
TEST_P(GetInfoUnknown, AnswersNothingAndWritesNothing) {
    Answer a;
    EXPECT_EQ(VwGetInfo(a.at(), GetParam(), 0), 0);
    EXPECT_TRUE(a.untouched_outside(0));
}

INSTANTIATE_TEST_SUITE_P(Queries, GetInfoUnknown,
                         ::testing::Values(0, 13, 14, 100, 255, 256, 257, 258, 263, 268, 0x8001,
                                           0xFFFF));

TEST(IdentificationRecord, NamesTheOneDocumentKind) {
    const VwOverlayId &id = VwVevuOverlayId[0];
    EXPECT_EQ(id.file_id, 0x0411);
    EXPECT_EQ(id.reserved, 120);
    const std::string name = "MultiMate Note";
    EXPECT_EQ(std::string(id.name), name);
    // The rest of the 41-byte name is NUL-filled.
    for (size_t i = name.size(); i < sizeof id.name; ++i)
        EXPECT_EQ(id.name[i], '\0') << "byte " << i;
}

}  // namespace
