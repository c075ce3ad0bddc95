// The row bands of ParallelRows and the pool of helper threads behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "imaging/ParallelRows.h"

using namespace imaging;

namespace {

// Restores the default thread limit after each test.
class ParallelRowsTest : public ::testing::Test {
protected:
    void TearDown() override { SetPipelineThreads(0); }
};

// The bands of one call, sorted by their first row.
std::vector<std::pair<int32_t, int32_t>> bandsOf(int32_t begin, int32_t end, int32_t minRows,
                                                 int32_t bandsPerThread = 1)
{
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> bands;
    ParallelRows(
        begin, end, minRows,
        [&](int32_t first, int32_t last) {
            std::lock_guard guard(lock);
            bands.emplace_back(first, last);
        },
        bandsPerThread);
    std::sort(bands.begin(), bands.end());
    return bands;
}

TEST_F(ParallelRowsTest, BandsCoverEveryRowOnceAndDependOnlyOnTheLimit)
{
    struct Case {
        int32_t begin, end, minRows, threads, bandsPerThread;
    };
    for (const Case c : {Case{0, 2048, 64, 4, 1}, Case{2, 2046, 64, 3, 1}, Case{0, 100, 64, 4, 1}, Case{5, 6, 1, 8, 1},
                         Case{0, 1000, 1, 16, 1}, Case{0, 0, 1, 4, 1}, Case{2, 2046, 64, 2, 4}, Case{0, 300, 64, 3, 4},
                         Case{0, 2048, 64, 1, 4}}) {
        SetPipelineThreads(c.threads);
        const auto bands = bandsOf(c.begin, c.end, c.minRows, c.bandsPerThread);
        int32_t next = c.begin;
        for (const auto& [first, last] : bands) {
            EXPECT_EQ(first, next) << c.begin << ".." << c.end;
            EXPECT_LT(first, last);
            next = last;
        }
        EXPECT_EQ(next, c.end);
        const int32_t rows = c.end - c.begin;
        // A limit of one thread runs the range as one band.
        const int32_t most = c.threads == 1 ? 1 : c.threads * c.bandsPerThread;
        if (rows >= c.minRows) {
            EXPECT_EQ(static_cast<int32_t>(bands.size()), std::min(most, rows / c.minRows));
        }
        // The same call cuts the same bands, whichever threads take them.
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(bandsOf(c.begin, c.end, c.minRows, c.bandsPerThread), bands);
    }
}

TEST_F(ParallelRowsTest, HelpersLastFromOneCallToTheNext)
{
    StopPipelineWorkers();
    SetPipelineThreads(4);
    std::mutex lock;
    std::set<std::thread::id> seen;
    for (int i = 0; i < 50; ++i) {
        ParallelRows(0, 400, 1, [&](int32_t, int32_t) {
            std::lock_guard guard(lock);
            seen.insert(std::this_thread::get_id());
        });
    }
    EXPECT_GE(PipelineWorkers(), 1);
    EXPECT_LE(PipelineWorkers(), 3);
    // The caller and at most three helpers, not new threads every call.
    EXPECT_LE(seen.size(), 4u);
}

TEST_F(ParallelRowsTest, StoppedHelpersEndAndComeBackOnDemand)
{
    SetPipelineThreads(3);
    std::atomic<int32_t> rows{0};
    auto count = [&](int32_t first, int32_t last) { rows += last - first; };
    ParallelRows(0, 300, 1, count);
    StopPipelineWorkers();
    EXPECT_EQ(PipelineWorkers(), 0);
    ParallelRows(0, 300, 1, count);
    EXPECT_EQ(rows.load(), 600);
    EXPECT_GE(PipelineWorkers(), 1);
}

TEST_F(ParallelRowsTest, CallersOnSeveralThreadsEachGetAllTheirRows)
{
    SetPipelineThreads(4);
    constexpr int kCallers = 4;
    std::vector<std::vector<int32_t>> hits(kCallers, std::vector<int32_t>(997, 0));
    std::vector<std::thread> callers;
    std::atomic<bool> stop{false};
    // A stop in the middle must not cost any caller a band.
    std::thread stopper([&] {
        while (!stop.load()) {
            StopPipelineWorkers();
            std::this_thread::yield();
        }
    });
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int i = 0; i < 100; ++i)
                ParallelRows(0, 997, 8, [&](int32_t first, int32_t last) {
                    for (int32_t y = first; y < last; ++y)
                        ++hits[c][y];
                });
        });
    }
    for (auto& t : callers)
        t.join();
    stop.store(true);
    stopper.join();
    for (int c = 0; c < kCallers; ++c)
        for (int32_t y = 0; y < 997; ++y)
            ASSERT_EQ(hits[c][y], 100) << "caller " << c << " row " << y;
}

#ifndef _WIN32
TEST_F(ParallelRowsTest, ChildOfForkRunsItsBandsAndExits)
{
    SetPipelineThreads(4);
    ParallelRows(0, 400, 1, [](int32_t, int32_t) {});
    ASSERT_GE(PipelineWorkers(), 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's helpers do not exist here: the rows must all be done
        // anyway, and neither a stop nor the exit (static destruction) may
        // wait for them.
        std::vector<int32_t> hits(400, 0);
        ParallelRows(0, 400, 1, [&](int32_t first, int32_t last) {
            for (int32_t y = first; y < last; ++y)
                ++hits[y];
        });
        StopPipelineWorkers();
        const bool ok = std::all_of(hits.begin(), hits.end(), [](int32_t h) { return h == 1; });
#ifdef __SANITIZE_ADDRESS__
        // LeakSanitizer's check at exit locks the allocator, whose locks a
        // parent thread may have held at the fork, and can then hang in the
        // child: with AddressSanitizer the child ends without it (the other
        // builds still run its static destruction).
        ::_exit(ok ? 0 : 1);
#else
        std::exit(ok ? 0 : 1);
#endif
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
