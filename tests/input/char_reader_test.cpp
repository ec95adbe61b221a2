// The buffered reader: refill, position, seek, the in-line byte operations,
// get_int, and readers over further files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/byte_reader.h"
#include "mock_file.h"
#include "reader_state.h"

using namespace vw::test;

namespace {

using Kind = FileCall::Kind;

// Bytes that differ from their neighbours and from block to block.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i * 131 + 17 + i / 256);
    return out;
}

FileCall tell_call() { return FileCall(Kind::tell); }
FileCall seek_call(int whence, int64_t offset) { return FileCall(Kind::seek, whence, offset); }
FileCall read_call() { return FileCall(Kind::read, VW_CHAR_BLOCK); }


// A reader over a MockFile.
struct Over {
    explicit Over(std::vector<uint8_t> bytes)
        : file(std::move(bytes)), r(VwBlockToChar(file.block())) {}
    ~Over() {
        if (r != nullptr)
            VwCharToBlock(r);
    }
    Over(const Over &) = delete;
    Over &operator=(const Over &) = delete;

    int get() { return vw::get_byte(r); }
    void unget() { vw::unget_byte(r); }
    uint32_t tell() { return VwCharTell(r); }
    // Reads n bytes and checks them against the file's data from `from`.
    ::testing::AssertionResult read_matching(size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i) {
            int b = get();
            if (b != file.data[i])
                return ::testing::AssertionFailure()
                       << "byte " << i << ": got " << b << ", want " << int(file.data[i]);
            if (tell() != i + 1)
                return ::testing::AssertionFailure()
                       << "position after byte " << i << ": " << tell();
        }
        return ::testing::AssertionSuccess();
    }

    MockFile file;
    CharFile *r;
};

// ---- A new reader, the first refill, the end of the file ------------------

TEST(NewReader, StartsAtZeroWithoutAHostCall) {
    Over o(pattern(100));
    ASSERT_NE(o.r, nullptr);
    EXPECT_EQ(o.tell(), 0u);
    EXPECT_EQ(o.r->block_file, o.file.block());
    EXPECT_TRUE(o.file.log.empty());
}

struct HostStart {
    uint32_t position;
    bool seek_expected;
};

void PrintTo(const HostStart &c, std::ostream *os) { *os << "host at " << c.position; }

class FirstRefill : public ::testing::TestWithParam<HostStart> {};

// The host's position is never assumed: the refill asks, and seeks to 0 only
// when the host stands elsewhere.
TEST_P(FirstRefill, DeliversByteZeroWhereverTheHostStands) {
    Over o(pattern(3000));
    o.file.position = GetParam().position;
    EXPECT_EQ(o.get(), o.file.data[0]);
    std::vector<FileCall> expected = {tell_call()};
    if (GetParam().seek_expected)
        expected.push_back(seek_call(0, 0));
    expected.push_back(read_call());
    EXPECT_EQ(o.file.log, expected);
    EXPECT_EQ(o.tell(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Positions, FirstRefill,
                         ::testing::Values(HostStart{0, false}, HostStart{500, true},
                                           HostStart{2048, true}, HostStart{100000, true}));

TEST(Refill, SeeksAnywayWhenTellFails) {
    Over o(pattern(10));
    o.file.failing = {Kind::tell};
    EXPECT_EQ(o.get(), o.file.data[0]);
    EXPECT_EQ(o.file.log, (std::vector<FileCall>{tell_call(), seek_call(0, 0), read_call()}));
}

TEST(Refill, FailedReadCountsAsTheEnd) {
    Over o(pattern(10));
    o.file.failing = {Kind::read};
    EXPECT_EQ(o.get(), -1);
    EXPECT_EQ(o.r->length, 0u);
    EXPECT_EQ(o.tell(), 1u);
}

TEST(Refill, EmptyFile) {
    Over o({});
    EXPECT_EQ(o.get(), -1);
    EXPECT_EQ(o.tell(), 1u);
    EXPECT_EQ(o.file.count(Kind::read), 1u);
}

TEST(Refill, FileOfExactlyOneBlock) {
    Over o(pattern(VW_CHAR_BLOCK));
    EXPECT_EQ(o.get(), o.file.data[0]);
    EXPECT_EQ(o.r->count, VW_CHAR_BLOCK - 1);
    EXPECT_EQ(o.r->length, uint32_t{VW_CHAR_BLOCK});
    EXPECT_TRUE(o.read_matching(1, VW_CHAR_BLOCK - 1));
    EXPECT_EQ(o.file.count(Kind::read), 1u);
    EXPECT_EQ(o.get(), -1) << "the 2049th byte";
    EXPECT_EQ(o.file.count(Kind::read), 2u);
    // The host already stands at 2048: no seek before the second read.
    EXPECT_EQ(o.file.log,
              (std::vector<FileCall>{tell_call(), read_call(), tell_call(), read_call()}));
    EXPECT_EQ(o.tell(), uint32_t{VW_CHAR_BLOCK} + 1);
}

class EndOfFile : public ::testing::TestWithParam<size_t> {};

// After k end-of-file results the position is the end plus k, each result
// asks the host again, and each unget_byte takes one back.
TEST_P(EndOfFile, PositionCountsTheReadsPastTheEnd) {
    const size_t size = GetParam();
    Over o(pattern(size));
    ASSERT_TRUE(o.read_matching(0, size));
    constexpr uint32_t k = 5;
    for (uint32_t i = 1; i <= k; ++i) {
        const size_t reads = o.file.count(Kind::read);
        EXPECT_EQ(o.get(), -1);
        EXPECT_EQ(o.tell(), size + i);
        EXPECT_EQ(o.file.count(Kind::read), reads + 1) << "each result asks the host";
    }
    const uint8_t *const cursor = o.r->cursor;
    for (uint32_t i = 1; i <= k; ++i) {
        o.unget();
        EXPECT_EQ(o.tell(), size + k - i);
        EXPECT_EQ(o.r->cursor, cursor) << "the cursor moves only when count becomes positive";
    }
    if (size > 0) {
        // One more puts back the file's last byte, still in the buffer.
        const size_t calls = o.file.log.size();
        o.unget();
        EXPECT_EQ(o.tell(), size - 1);
        EXPECT_EQ(o.get(), o.file.data[size - 1]);
        EXPECT_EQ(o.file.log.size(), calls);
    }
    // Back at the end: the next byte goes to the host again.
    const size_t reads = o.file.count(Kind::read);
    EXPECT_EQ(o.get(), -1);
    EXPECT_EQ(o.file.count(Kind::read), reads + 1);
    EXPECT_EQ(o.tell(), size + 1);
    if (size > 0) {
        ASSERT_EQ(VwCharSeek(o.r, static_cast<int32_t>(size - 1), 0), 0);
        EXPECT_EQ(o.get(), o.file.data[size - 1]);
        EXPECT_EQ(o.get(), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EndOfFile, ::testing::Values(0, 1, 10, 2047, 2048, 2049, 5000));

class LongEndRun : public ::testing::TestWithParam<uint32_t> {};

// Far more end-of-file results in a row than the 16-bit count can hold: the
// result stays -1, the position keeps counting, and no byte left in the
// buffer from the last block is ever delivered again.
TEST_P(LongEndRun, NeverWrapsAndNeverDeliversStaleBytes) {
    const uint32_t run = GetParam();
    Over o(pattern(10));
    ASSERT_TRUE(o.read_matching(0, 10));
    uint32_t wrong_results = 0, wrong_positions = 0;
    for (uint32_t i = 1; i <= run; ++i) {
        wrong_results += o.get() != -1;
        wrong_positions += o.tell() != 10 + i;
    }
    EXPECT_EQ(wrong_results, 0u);
    EXPECT_EQ(wrong_positions, 0u);
    EXPECT_EQ(o.tell(), 10 + run);

    // Put back, read again, once and in pairs: still the end, still counted.
    o.unget();
    EXPECT_EQ(o.tell(), 10 + run - 1);
    EXPECT_EQ(o.get(), -1);
    EXPECT_EQ(o.tell(), 10 + run);
    o.unget();
    o.unget();
    EXPECT_EQ(o.tell(), 10 + run - 2);
    EXPECT_EQ(o.get(), -1);
    EXPECT_EQ(o.get(), -1);
    EXPECT_EQ(o.tell(), 10 + run);

    // A seek ends the run: the reader reads the file again.
    ASSERT_EQ(VwCharSeek(o.r, 3, 0), 0);
    EXPECT_TRUE(o.read_matching(3, 7));
    EXPECT_EQ(o.get(), -1);
}

INSTANTIATE_TEST_SUITE_P(Runs, LongEndRun,
                         ::testing::Values(16384u, 16385u, 16386u, 32767u, 32768u, 32769u, 40000u,
                                           70000u));

// ---- unget_byte ----------------------------------------------------------

TEST(UngetByte, PutsBackTheByteJustDeliveredWithoutAHostCall) {
    Over o(pattern(3000));
    // The first byte of the file, the first of a later block, and one inside.
    for (size_t at : {size_t{0}, size_t{VW_CHAR_BLOCK}, size_t{2500}}) {
        SCOPED_TRACE("byte " + std::to_string(at));
        ASSERT_TRUE(o.read_matching(o.tell(), at - o.tell()));
        EXPECT_EQ(o.get(), o.file.data[at]);
        const size_t calls = o.file.log.size();
        o.unget();
        EXPECT_EQ(o.tell(), at);
        EXPECT_EQ(o.get(), o.file.data[at]);
        EXPECT_EQ(o.file.log.size(), calls) << "the put-back byte comes from the buffer";
        EXPECT_EQ(o.tell(), at + 1);
    }
}

// ---- VwCharSeek ------------------------------------------------------------

struct SeekCase {
    uint32_t target;
    bool inside;  // within the block held: no host call
};

void PrintTo(const SeekCase &c, std::ostream *os) { *os << "target " << c.target; }

class SeekAbsolute : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekAbsolute, InsideTheBlockCostsNoHostCall) {
    const SeekCase c = GetParam();
    Over o(pattern(3000));
    ASSERT_TRUE(o.read_matching(0, 10));  // holds bytes 0 to 2047
    o.file.log.clear();

    EXPECT_EQ(VwCharSeek(o.r, static_cast<int32_t>(c.target), 0), 0);
    EXPECT_EQ(o.tell(), c.target);
    if (c.inside) {
        EXPECT_TRUE(o.file.log.empty());
        EXPECT_EQ(o.r->count, static_cast<int16_t>(VW_CHAR_BLOCK - c.target));
        EXPECT_EQ(o.r->cursor, o.r->buffer + c.target);
    } else {
        EXPECT_EQ(o.file.log, std::vector<FileCall>{seek_call(0, static_cast<int32_t>(c.target))});
        EXPECT_EQ(o.r->length, 0u);
        EXPECT_EQ(o.r->count, 0);
        EXPECT_EQ(o.r->base, c.target);
    }
    if (c.target < o.file.data.size())
        EXPECT_TRUE(o.read_matching(c.target, 1));
    else
        EXPECT_EQ(o.get(), -1);
}

INSTANTIATE_TEST_SUITE_P(Targets, SeekAbsolute,
                         ::testing::Values(SeekCase{0, true}, SeekCase{5, true}, SeekCase{10, true},
                                           SeekCase{11, true}, SeekCase{2047, true},
                                           SeekCase{2048, false}, SeekCase{2999, false},
                                           SeekCase{3000, false}, SeekCase{5000, false}));

TEST(Seek, ToBaseIsInsideInEveryBlock) {
    Over o(pattern(3000));
    for (uint32_t base : {0u, uint32_t{VW_CHAR_BLOCK}}) {
        ASSERT_TRUE(o.read_matching(o.tell(), base + 100 - o.tell()));
        ASSERT_EQ(o.r->base, base);
        const size_t calls = o.file.log.size();
        EXPECT_EQ(VwCharSeek(o.r, static_cast<int32_t>(base), 0), 0);
        EXPECT_EQ(o.file.log.size(), calls);
        EXPECT_EQ(o.r->count, static_cast<int16_t>(o.r->length));
        EXPECT_EQ(o.r->cursor, o.r->buffer);
        EXPECT_TRUE(o.read_matching(base, 1));
    }
}

// base + length lies outside the block even when it is the very position the
// reader stands at after delivering the whole block.
TEST(Seek, ToTheEndOfTheBlockIsOutside) {
    Over o(pattern(3000));
    ASSERT_TRUE(o.read_matching(0, VW_CHAR_BLOCK));
    ASSERT_EQ(o.r->count, 0);
    o.file.log.clear();
    EXPECT_EQ(VwCharSeek(o.r, VW_CHAR_BLOCK, 0), 0);
    EXPECT_EQ(o.file.log, std::vector<FileCall>{seek_call(0, VW_CHAR_BLOCK)});
    EXPECT_EQ(o.r->length, 0u);
    EXPECT_EQ(o.r->count, 0);
    EXPECT_EQ(o.r->base, uint32_t{VW_CHAR_BLOCK});
    EXPECT_TRUE(o.read_matching(VW_CHAR_BLOCK, 3000 - VW_CHAR_BLOCK));
}

class SeekOtherWhence : public ::testing::TestWithParam<int16_t> {};

// Only 1 and 2 have a meaning of their own; any other whence is absolute.
TEST_P(SeekOtherWhence, ActsAsFromTheStart) {
    Over o(pattern(3000));
    ASSERT_TRUE(o.read_matching(0, 10));
    o.file.log.clear();
    EXPECT_EQ(VwCharSeek(o.r, 1500, GetParam()), 0);
    EXPECT_EQ(o.tell(), 1500u);
    EXPECT_TRUE(o.file.log.empty());
    EXPECT_EQ(VwCharSeek(o.r, 2500, GetParam()), 0);
    EXPECT_EQ(o.file.log, std::vector<FileCall>{seek_call(0, 2500)});
    EXPECT_TRUE(o.read_matching(2500, 1));
}

INSTANTIATE_TEST_SUITE_P(Whence, SeekOtherWhence,
                         ::testing::Values(int16_t{0}, int16_t{3}, int16_t{4}, int16_t{-1},
                                           int16_t{-2}, int16_t{257}, int16_t{258}, int16_t{32767},
                                           int16_t{-32768}));

struct RelativeCase {
    uint32_t from;
    int32_t offset;
    uint32_t target;
    bool host_seek;
};

void PrintTo(const RelativeCase &c, std::ostream *os) { *os << c.from << " + " << c.offset; }

class SeekRelative : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(SeekRelative, AddsTheCurrentPositionIn32Bits) {
    const RelativeCase c = GetParam();
    Over o(pattern(5000));
    ASSERT_TRUE(o.read_matching(0, c.from));
    o.file.log.clear();
    EXPECT_EQ(VwCharSeek(o.r, c.offset, 1), 0);
    EXPECT_EQ(o.tell(), c.target);
    EXPECT_EQ(o.file.count(Kind::seek), c.host_seek ? 1u : 0u);
    if (c.host_seek) {
        EXPECT_EQ(o.file.log, std::vector<FileCall>{seek_call(0, static_cast<int32_t>(c.target))});
    }
    EXPECT_TRUE(o.read_matching(c.target, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, SeekRelative,
    ::testing::Values(RelativeCase{10, 100, 110, false}, RelativeCase{10, -1, 9, false},
                      RelativeCase{10, -10, 0, false}, RelativeCase{10, 0, 10, false},
                      RelativeCase{10, 2038, 2048, true}, RelativeCase{2500, -1000, 1500, true},
                      RelativeCase{2500, -452, 2048, false}, RelativeCase{2500, 2000, 4500, true}));

struct FromEndCase {
    int32_t offset;
    uint32_t target;
    bool host_seek;  // a seek with whence 0 after the host's answer
};

void PrintTo(const FromEndCase &c, std::ostream *os) { *os << "end + " << c.offset; }

class SeekFromEnd : public ::testing::TestWithParam<FromEndCase> {};

TEST_P(SeekFromEnd, AsksTheHostForTheEnd) {
    const FromEndCase c = GetParam();
    Over o(pattern(3000));
    ASSERT_TRUE(o.read_matching(0, 10));
    o.file.log.clear();
    EXPECT_EQ(VwCharSeek(o.r, c.offset, 2), 0);
    std::vector<FileCall> expected = {seek_call(2, c.offset), tell_call()};
    if (c.host_seek)
        expected.push_back(seek_call(0, static_cast<int32_t>(c.target)));
    EXPECT_EQ(o.file.log, expected);
    EXPECT_EQ(o.tell(), c.target);
    if (c.target < 3000)
        EXPECT_TRUE(o.read_matching(c.target, 1));
    else
        EXPECT_EQ(o.get(), -1);
}

INSTANTIATE_TEST_SUITE_P(Offsets, SeekFromEnd,
                         ::testing::Values(FromEndCase{-10, 2990, true}, FromEndCase{0, 3000, true},
                                           FromEndCase{-2990, 10, false},
                                           FromEndCase{-3000, 0, false},
                                           FromEndCase{100, 3100, true}));

class SeekFromEndFailure : public ::testing::TestWithParam<Kind> {};

TEST_P(SeekFromEndFailure, LeavesTheReaderAsItWas) {
    Over o(pattern(3000));
    ASSERT_TRUE(o.read_matching(0, 10));
    o.file.failing = {GetParam()};
    const auto before = reader_state(*o.r);
    EXPECT_EQ(VwCharSeek(o.r, -10, 2), -1);
    EXPECT_EQ(reader_state(*o.r), before);
    o.file.failing.clear();
    EXPECT_TRUE(o.read_matching(10, 1));
}

INSTANTIATE_TEST_SUITE_P(Failing, SeekFromEndFailure, ::testing::Values(Kind::seek, Kind::tell));

// A failed host seek leaves the reader empty at the target, and the next
// refill tries again to put the host there before reading.
TEST(Seek, OutsideWithAFailingHostSeek) {
    Over o(pattern(3000));
    ASSERT_TRUE(o.read_matching(0, 10));
    o.file.failing = {Kind::seek};
    EXPECT_EQ(VwCharSeek(o.r, 2500, 0), -1);
    EXPECT_EQ(o.r->length, 0u);
    EXPECT_EQ(o.r->count, 0);
    EXPECT_EQ(o.r->base, 2500u);
    EXPECT_EQ(o.tell(), 2500u);
    o.file.failing.clear();
    o.file.log.clear();
    EXPECT_TRUE(o.read_matching(2500, 1));
    EXPECT_EQ(o.file.log, (std::vector<FileCall>{tell_call(), seek_call(0, 2500), read_call()}));
}

// ---- Hosts that read little, or claim too much ----------------------------

class ShortReads : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ShortReads, StillDeliverEveryByteInOrder) {
    Over o(pattern(5000));
    o.file.short_read = GetParam();
    EXPECT_TRUE(o.read_matching(0, 5000));
    EXPECT_EQ(o.get(), -1);
    EXPECT_EQ(o.tell(), 5001u);
    EXPECT_EQ(o.file.count(Kind::seek), 0u) << "the host always stood where the next block starts";
    ASSERT_EQ(VwCharSeek(o.r, 1234, 0), 0);
    EXPECT_TRUE(o.read_matching(1234, 5000 - 1234));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortReads, ::testing::Values(1u, 7u, 1000u, 2047u));

BlockReadRtn honest_read = nullptr;
int32_t boasting_read(BlockFile *file, void *dest, uint32_t count, uint32_t *bytes_read) {
    int32_t status = honest_read(file, dest, count, bytes_read);
    if (status == 0 && *bytes_read != 0)
        *bytes_read = count + 3000;
    return status;
}

// A host that claims more bytes than it was asked for is taken at 2048: the
// reader never looks past its buffer, and the next block starts at 2048.
TEST(Refill, ClampsAClaimBeyondTheBlock) {
    Over o(pattern(5000));
    honest_read = o.file.block()->read;
    o.file.block()->read = &boasting_read;
    EXPECT_EQ(o.get(), o.file.data[0]);
    EXPECT_EQ(o.r->length, uint32_t{VW_CHAR_BLOCK});
    EXPECT_TRUE(o.read_matching(1, VW_CHAR_BLOCK - 1));
    EXPECT_TRUE(o.read_matching(VW_CHAR_BLOCK, VW_CHAR_BLOCK));
    EXPECT_EQ(o.r->base, uint32_t{VW_CHAR_BLOCK});
}

// ---- get_int -----------------------------------------------------------------

struct IntCase {
    std::vector<uint8_t> bytes;
    int32_t value;
};

void PrintTo(const IntCase &c, std::ostream *os) {
    *os << c.bytes.size() << " bytes -> " << c.value;
}

class GetInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(GetInt, ReadsALittleEndianSignedWord) {
    Over o(GetParam().bytes);
    std::unique_ptr<VevuProc, void (*)(VevuProc *)> proc(VwAllocProc(), &VwFreeProc);
    ASSERT_NE(proc, nullptr);
    proc->char_file = o.r;
    EXPECT_EQ(get_int(proc.get()), GetParam().value);
    EXPECT_EQ(o.tell(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Words, GetInt,
                         ::testing::Values(IntCase{{0x34, 0x12}, 4660}, IntCase{{0xFE, 0xFF}, -2},
                                           IntCase{{0x34}, -204}, IntCase{{}, -1},
                                           IntCase{{0x00, 0x80}, -32768},
                                           IntCase{{0xFF, 0x7F}, 32767}, IntCase{{0, 0}, 0},
                                           IntCase{{0x01, 0x00, 0x99}, 1}));

TEST(GetInt, ReadsThroughTheRecordsCurrentReader) {
    Over a(std::vector<uint8_t>{0x01, 0x00, 0x02, 0x00}), b(std::vector<uint8_t>{0x10, 0x00});
    std::unique_ptr<VevuProc, void (*)(VevuProc *)> proc(VwAllocProc(), &VwFreeProc);
    ASSERT_NE(proc, nullptr);
    proc->char_file = a.r;
    EXPECT_EQ(get_int(proc.get()), 1);
    proc->char_file = b.r;
    EXPECT_EQ(get_int(proc.get()), 16);
    proc->char_file = a.r;
    EXPECT_EQ(get_int(proc.get()), 2);
}

// ---- VwCharBlockOpen / VwCharBlockClose -----------------------------------

class CharBlockOpen : public ::testing::Test {
protected:
    void SetUp() override {
        parent.serve_opens();
        parent.opened_data = pattern(3000);
        reader = VwBlockToChar(parent.block());
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override { VwCharToBlock(reader); }
    MockFile parent;
    CharFile *reader = nullptr;
};

TEST_F(CharBlockOpen, OpensThroughTheReadersFileAndReadsTheNewOne) {
    for (int code : {1, 9}) {
        SCOPED_TRACE("accepted with code " + std::to_string(code));
        const size_t opened_before = parent.opened.size();
        (code == 1 ? parent.accept_names_code1 : parent.accept_names_code9) = {"other.doc"};
        const char *name = code == 1 ? "other.doc" : "c:\\letters\\other.doc";
        const auto reader_before = reader_state(*reader);

        CharFile *opened = VwCharBlockOpen(reader, name, 7);
        ASSERT_NE(opened, VW_BAD_CHARFILE);
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(parent.opened.size(), opened_before + 1);
        MockFile *child = parent.opened.back();
        EXPECT_EQ(opened->block_file, child->block());
        EXPECT_EQ(VwCharTell(opened), 0u);
        EXPECT_TRUE(child->log.empty());
        EXPECT_EQ(reader_state(*reader), reader_before);

        for (size_t i = 0; i < 3000; i += 997) {
            ASSERT_EQ(VwCharSeek(opened, static_cast<int32_t>(i), 0), 0);
            EXPECT_EQ(vw::get_byte(opened), parent.opened_data[i]);
        }
        EXPECT_EQ(child->closed, 0);
        EXPECT_EQ(VwCharBlockClose(opened), 0);
        EXPECT_EQ(child->closed, 1);
        EXPECT_EQ(child->log.back(), FileCall(Kind::close));
        EXPECT_EQ(parent.closed, 0);
        parent.accept_names_code1.clear();
        parent.accept_names_code9.clear();
    }
}

TEST_F(CharBlockOpen, FailsWhenTheHostOpensNothing) {
    EXPECT_EQ(VwCharBlockOpen(reader, "dir/missing.doc", 0), VW_BAD_CHARFILE);
    EXPECT_EQ(parent.log, (std::vector<FileCall>{FileCall(Kind::open, 1, 0, "dir/missing.doc"),
                                                 FileCall(Kind::open, 9, 0, "missing.doc")}));
    EXPECT_TRUE(parent.opened.empty());
    parent.log.clear();
    EXPECT_EQ(VwCharBlockOpen(reader, "", 0), VW_BAD_CHARFILE);
    EXPECT_TRUE(parent.log.empty());
}

}  // namespace
