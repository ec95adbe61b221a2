// The wrappers over the host's file routines, and opening a further file
// through an open one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mock_file.h"

using namespace vw::test;

namespace {

using Kind = FileCall::Kind;

FileCall open_call(int code, std::string name) { return {Kind::open, code, 0, std::move(name)}; }

// ---- VwBlockOpen -----------------------------------------------------------

class BlockOpen : public ::testing::Test {
protected:
    void SetUp() override { parent.serve_opens(); }
    MockFile parent;
};

TEST_F(BlockOpen, EmptyNameFailsWithoutAskingTheHost) {
    parent.accept_names_code1 = {""};
    parent.accept_names_code9 = {""};
    EXPECT_EQ(VwBlockOpen(parent.block(), "", 0), VW_BAD_BLOCKFILE);
    EXPECT_TRUE(parent.log.empty());
    EXPECT_TRUE(parent.opened.empty());
}

TEST_F(BlockOpen, FirstAttemptPassesTheNameUnchanged) {
    const std::string name = "c:\\docs/letters:memo.doc";
    parent.accept_names_code1 = {name};
    parent.accept_names_code9 = {"memo.doc"};
    BlockFile *opened = VwBlockOpen(parent.block(), name.c_str(), 0xBEEF);
    ASSERT_EQ(parent.opened.size(), 1u);
    EXPECT_EQ(opened, parent.opened[0]->block());
    EXPECT_EQ(parent.log, std::vector<FileCall>{open_call(1, name)});
}

struct BaseNameCase {
    const char *name;
    const char *base;
};

void PrintTo(const BaseNameCase &c, std::ostream *os) {
    *os << '"' << c.name << "\" -> \"" << c.base << '"';
}

class BlockOpenBaseName : public BlockOpen, public ::testing::WithParamInterface<BaseNameCase> {};

// The first attempt fails, so the base name is offered with code 9: the part
// after the last backslash, slash or colon, whichever comes last.
TEST_P(BlockOpenBaseName, SecondAttemptCarriesTheBaseName) {
    const BaseNameCase c = GetParam();
    EXPECT_EQ(VwBlockOpen(parent.block(), c.name, 0), VW_BAD_BLOCKFILE);
    EXPECT_EQ(parent.log, (std::vector<FileCall>{open_call(1, c.name), open_call(9, c.base)}));

    // The same name succeeds when the host knows the base name.
    parent.log.clear();
    parent.accept_names_code9 = {c.base};
    BlockFile *opened = VwBlockOpen(parent.block(), c.name, 0);
    ASSERT_EQ(parent.opened.size(), 1u);
    EXPECT_EQ(opened, parent.opened[0]->block());
    EXPECT_EQ(parent.log, (std::vector<FileCall>{open_call(1, c.name), open_call(9, c.base)}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, BlockOpenBaseName,
    ::testing::Values(BaseNameCase{"a\\b/c:d", "d"}, BaseNameCase{"a:b\\c/d", "d"},
                      BaseNameCase{"a/b:c\\d", "d"}, BaseNameCase{"C:", ""},
                      BaseNameCase{"plain.doc", "plain.doc"}, BaseNameCase{"dir/", ""},
                      BaseNameCase{"/x", "x"}, BaseNameCase{"\\x", "x"}, BaseNameCase{":x", "x"},
                      BaseNameCase{"/", ""}, BaseNameCase{"c:\\dir\\sub\\file.doc", "file.doc"},
                      BaseNameCase{"x", "x"}));

struct LongNameCase {
    std::string dir;
    size_t base_length;
    bool second_attempt;
};

void PrintTo(const LongNameCase &c, std::ostream *os) {
    *os << c.dir.size() << "-char directory, " << c.base_length << "-char base name";
}

class BlockOpenLongName : public BlockOpen, public ::testing::WithParamInterface<LongNameCase> {};

// A base name of more than 255 characters does not fit the record; it is
// not cut short (that could name another file), the open just fails.
TEST_P(BlockOpenLongName, SecondAttemptOnlyWhenTheBaseNameFits) {
    const LongNameCase c = GetParam();
    const std::string base(c.base_length, 'n');
    const std::string name = c.dir + base;
    parent.accept_names_code9 = {base, base.substr(0, 255)};
    BlockFile *opened = VwBlockOpen(parent.block(), name.c_str(), 0);
    std::vector<FileCall> expected = {open_call(1, name)};
    if (c.second_attempt) {
        expected.push_back(open_call(9, base));
        ASSERT_EQ(parent.opened.size(), 1u);
        EXPECT_EQ(opened, parent.opened[0]->block());
    } else {
        EXPECT_EQ(opened, VW_BAD_BLOCKFILE);
        EXPECT_TRUE(parent.opened.empty());
    }
    EXPECT_EQ(parent.log, expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BlockOpenLongName,
                         ::testing::Values(LongNameCase{"", 255, true},
                                           LongNameCase{"", 256, false},
                                           LongNameCase{"d:\\dir\\", 255, true},
                                           LongNameCase{"d:\\dir\\", 256, false},
                                           LongNameCase{"d:\\dir\\", 1000, false},
                                           LongNameCase{std::string(400, 'p') + "/", 1, true}));

// What the host's open routine receives, seen without MockFile in between.
struct OpenProbe {
    BlockFile head{};
    std::vector<int32_t> codes, modes;
    std::vector<const BlockFile *> record_files;
    std::vector<std::string> names;
};
OpenProbe *probe = nullptr;

int32_t probe_open(BlockFile **new_file, int32_t code, const void *name, int32_t mode) {
    probe->codes.push_back(code);
    probe->modes.push_back(mode);
    if (code == 9) {
        const auto *request = static_cast<const BlockOpenName *>(name);
        probe->record_files.push_back(request->block_file);
        probe->names.emplace_back(request->name);
        *new_file = &probe->head;
        return 0;
    }
    probe->names.emplace_back(static_cast<const char *>(name));
    return 5;  // any nonzero value is a failure
}

TEST(BlockOpenHost, OpenGetsModeOneAndARecordNamingTheCallingFile) {
    OpenProbe p;
    probe = &p;
    p.head.open = &probe_open;
    EXPECT_EQ(VwBlockOpen(&p.head, "x/y.doc", 0), &p.head);
    EXPECT_EQ(p.codes, (std::vector<int32_t>{1, 9}));
    EXPECT_EQ(p.modes, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(p.names, (std::vector<std::string>{"x/y.doc", "y.doc"}));
    EXPECT_EQ(p.record_files, std::vector<const BlockFile *>{&p.head});
    probe = nullptr;
}

// ---- VwBlockClose, VwBlockRead, VwBlockSeek, VwBlockTell -------------------

TEST(BlockClose, CallsCloseOnceAndAlwaysSucceeds) {
    for (bool close_fails : {false, true}) {
        MockFile file;
        if (close_fails)
            file.failing = {Kind::close};
        EXPECT_EQ(VwBlockClose(file.block()), 0);
        EXPECT_EQ(file.log, std::vector<FileCall>{FileCall(Kind::close)});
        EXPECT_EQ(file.closed, 1);
    }
}

TEST(BlockRead, PassesTheCountUnchangedAndReportsBytesRead) {
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    MockFile file(data);
    std::vector<uint8_t> dest(65535, 0);
    uint16_t got = 0;
    EXPECT_EQ(VwBlockRead(file.block(), dest.data(), 65535, &got), 0);
    EXPECT_EQ(file.log, std::vector<FileCall>{FileCall(Kind::read, 65535)});
    EXPECT_EQ(got, 65535);
    EXPECT_TRUE(std::equal(dest.begin(), dest.end(), data.begin()));

    // The rest of the file: fewer bytes than asked.
    EXPECT_EQ(VwBlockRead(file.block(), dest.data(), 65535, &got), 0);
    EXPECT_EQ(got, 70000 - 65535);
    EXPECT_EQ(dest[0], data[65535]);
    // At the end: a success with 0 bytes.
    EXPECT_EQ(VwBlockRead(file.block(), dest.data(), 10, &got), 0);
    EXPECT_EQ(got, 0);
}

uint32_t claimed_bytes = 0;
int32_t claiming_read(BlockFile *, void *, uint32_t, uint32_t *bytes_read) {
    *bytes_read = claimed_bytes;
    return 0;
}

TEST(BlockRead, HandsBackOnlyTheLow16BitsOfBytesRead) {
    BlockFile file{};
    file.read = &claiming_read;
    uint8_t dest[4];
    for (uint32_t claimed : {0x00012345u, 0x00010000u, 0xFFFFFFFFu, 0x0000FFFFu}) {
        claimed_bytes = claimed;
        uint16_t got = 0xAAAA;
        EXPECT_EQ(VwBlockRead(&file, dest, 4, &got), 0);
        EXPECT_EQ(got, static_cast<uint16_t>(claimed & 0xFFFF)) << std::hex << claimed;
    }
}

TEST(BlockRead, FailureGivesMinusOne) {
    MockFile file(std::vector<uint8_t>(10, 1));
    file.failing = {Kind::read};
    uint8_t dest[10];
    uint16_t got = 0;
    EXPECT_EQ(VwBlockRead(file.block(), dest, 10, &got), -1);
}

struct SeekCase {
    int32_t offset;
    uint16_t whence;
};

void PrintTo(const SeekCase &c, std::ostream *os) {
    *os << "offset " << c.offset << ", whence " << c.whence;
}

class BlockSeek : public ::testing::TestWithParam<SeekCase> {};

// The host's routine takes whence first: the wrapper swaps its arguments and
// widens whence without a sign.
TEST_P(BlockSeek, SwapsTheArgumentsForTheHost) {
    const SeekCase c = GetParam();
    MockFile file(std::vector<uint8_t>(500, 0));
    file.position = 200;
    EXPECT_EQ(VwBlockSeek(file.block(), c.offset, c.whence), 0);
    EXPECT_EQ(file.log, std::vector<FileCall>{FileCall(Kind::seek, c.whence, c.offset)});

    file.log.clear();
    file.failing = {Kind::seek};
    EXPECT_EQ(VwBlockSeek(file.block(), c.offset, c.whence), -1);
    EXPECT_EQ(file.log, std::vector<FileCall>{FileCall(Kind::seek, c.whence, c.offset)});
}

INSTANTIATE_TEST_SUITE_P(Arguments, BlockSeek,
                         ::testing::Values(SeekCase{100, 2}, SeekCase{-100, 2}, SeekCase{7, 0},
                                           SeekCase{-5, 1}, SeekCase{3, 0xFFFF},
                                           SeekCase{0, 0x8000}));

TEST(BlockSeek, MovesTheHostFile) {
    MockFile file(std::vector<uint8_t>(500, 0));
    EXPECT_EQ(VwBlockSeek(file.block(), -100, 2), 0);
    EXPECT_EQ(file.position, 400u);
    EXPECT_EQ(VwBlockTell(file.block()), 400u);
}

TEST(BlockTell, ReportsThePositionOrAllBitsOnFailure) {
    MockFile file(std::vector<uint8_t>(10, 0));
    file.position = 0x12345678u;
    EXPECT_EQ(VwBlockTell(file.block()), 0x12345678u);
    EXPECT_EQ(file.log, std::vector<FileCall>{FileCall(Kind::tell)});
    file.failing = {Kind::tell};
    EXPECT_EQ(VwBlockTell(file.block()), 0xFFFFFFFFu);
}

}  // namespace
