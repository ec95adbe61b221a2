// Many documents read at once on many threads, each with its own record and
// reader, must give exactly what reading them one after another gives: the
// filter keeps no state outside the record and its reader. Run under
// ThreadSanitizer by scripts/ci-sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "doc_builder.h"
#include "sample_documents.h"
#include "session.h"

using namespace vw::test;

namespace {

using Lines = std::vector<std::string>;

// Documents of random page text, so that the threads do not all read the
// same few files.
std::vector<uint8_t> random_document(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255), small(0, 9);
    static constexpr int kCodes[] = {174, 175, 254, 26, 29, 178, 23, 24, 25, 199, 197, 19, 158, 230, 247};
    DocBuilder doc;
    doc.default_format({.spacing = '1', .stops = {4 + small(random), 20, 30}, .margin = 50 + small(random)});
    int pages = 1 + small(random);
    for (int number = 1; number <= pages; ++number) {
        Text t;
        int pairs = 20 + 30 * small(random);
        for (int i = 0; i < pairs; ++i) {
            int roll = small(random);
            if (roll < 6)
                t.code('a' + byte(random) % 26, roll == 0 ? kUnderlined : kPlain);
            else if (roll < 9)
                t.code(kCodes[byte(random) % std::size(kCodes)]);
            else
                t.code(byte(random), static_cast<uint8_t>(byte(random)));
        }
        doc.page(number, t.para());
    }
    return doc.build().bytes;
}

std::vector<std::vector<uint8_t>> documents() {
    std::vector<std::vector<uint8_t>> all;
    for (const auto &doc : sample_documents())
        all.push_back(doc.bytes);
    for (unsigned seed = 1; seed <= 24; ++seed)
        all.push_back(random_document(seed));
    return all;
}

// One VwStreamRead per paragraph, to the end of the document.
Lines read_stepwise(Session &session) {
    session.sink.set_break_answer([](int) { return 1; });
    Lines all;
    for (;;) {
        Lines part = session.read();
        all.insert(all.end(), part.begin(), part.end());
        if (part.empty() || part.back() == "BREAK 2")
            return all;
    }
}

// Everything the tests compare for one document: the whole read in one
// call, the read paragraph by paragraph, and the read resumed from a place
// recorded halfway and restored after reading on to the end.
struct Result {
    Lines whole, stepwise, resumed;
    bool operator==(const Result &) const = default;
};

Result read_document(const std::vector<uint8_t> &bytes) {
    Result result;
    result.whole = trace_of(bytes);
    Session session(bytes);
    if (session.open() != 0)
        return result;
    session.sink.set_break_answer([](int) { return 1; });
    std::vector<VevuSave> places;
    for (;;) {
        places.push_back(session.tell());
        Lines part = session.read();
        result.stepwise.insert(result.stepwise.end(), part.begin(), part.end());
        if (part.empty() || part.back() == "BREAK 2")
            break;
    }
    session.seek(places[places.size() / 2]);
    result.resumed = read_stepwise(session);
    return result;
}

// Two documents read alternately, one call at a time, on the same thread.
std::pair<Lines, Lines> read_interleaved(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    Session first(a), second(b);
    Lines lines_a, lines_b;
    bool open_a = first.open() == 0, open_b = second.open() == 0;
    first.sink.set_break_answer([](int) { return 1; });
    second.sink.set_break_answer([](int) { return 1; });
    while (open_a || open_b) {
        for (auto [session, lines, open] : {std::tuple{&first, &lines_a, &open_a},
                                            std::tuple{&second, &lines_b, &open_b}}) {
            if (!*open)
                continue;
            Lines part = session->read();
            lines->insert(lines->end(), part.begin(), part.end());
            if (part.empty() || part.back() == "BREAK 2")
                *open = false;
        }
    }
    return {lines_a, lines_b};
}

TEST(Threads, ConcurrentReadsMatchSequentialOnes) {
    const auto docs = documents();
    std::vector<Result> expected;
    for (const auto &bytes : docs)
        expected.push_back(read_document(bytes));
    // A document that is read at all gives output; a check on empty results
    // would prove nothing.
    ASSERT_FALSE(expected.front().stepwise.empty());

    constexpr size_t kThreads = 8;
    constexpr size_t kRounds = 2;
    std::vector<std::vector<Result>> got(kThreads, std::vector<Result>(docs.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at a different document, so that different
            // documents are being read at the same moment.
            for (size_t round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < docs.size(); ++i) {
                    size_t d = (i + t * 5 + round) % docs.size();
                    got[t][d] = read_document(docs[d]);
                }
        });
    }
    for (auto &thread : threads)
        thread.join();

    for (size_t t = 0; t < kThreads; ++t)
        for (size_t d = 0; d < docs.size(); ++d)
            EXPECT_EQ(got[t][d], expected[d]) << "thread " << t << ", document " << d;
}

TEST(Threads, InterleavedReadsOnManyThreadsMatchSequentialOnes) {
    const auto docs = documents();
    std::vector<Lines> expected;
    for (const auto &bytes : docs)
        expected.push_back(read_document(bytes).stepwise);

    constexpr size_t kThreads = 6;
    std::vector<std::vector<std::pair<Lines, Lines>>> got(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < docs.size(); ++i)
                got[t].push_back(read_interleaved(docs[i], docs[(i + t + 1) % docs.size()]));
        });
    }
    for (auto &thread : threads)
        thread.join();

    for (size_t t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < docs.size(); ++i) {
            EXPECT_EQ(got[t][i].first, expected[i]) << "thread " << t << ", document " << i;
            EXPECT_EQ(got[t][i].second, expected[(i + t + 1) % docs.size()])
                << "thread " << t << ", document " << (i + t + 1) % docs.size();
        }
}

}  // namespace
