// The handle registry: ring order, the lookup walk, removal, handle values,
// and shared ownership of instances by calls in progress.
#include "api/registry.h"
#include "imaging/ParallelRows.h"
#include "instance/Kymlor.h"
#include "sim/SimControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

using Ring = CTRing<CSDKDATA>;

CSDKDATA record(int32_t handle)
{
    return CSDKDATA{handle, nullptr, nullptr, nullptr};
}

// Handles in next-link order starting at the current record, after checking
// that previous links mirror next links and the ring closes after Count().
std::vector<int32_t> order(const Ring& ring)
{
    std::vector<int32_t> handles;
    const CSDKDATA* start = ring.Current();
    const CSDKDATA* node = start;
    for (int32_t i = 0; i < ring.Count(); ++i) {
        EXPECT_EQ(node->next->previous, node);
        handles.push_back(node->handle);
        node = node->next;
    }
    EXPECT_EQ(node, start);
    return handles;
}

// Inserting 1..5: each new record goes in front of the current one and
// becomes current, so the ring reads 5 4 3 2 1 from the current record.
class FiveRecordRing : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int32_t h = 1; h <= 5; ++h)
            ring.Insert(record(h));
    }
    Ring ring;
};

TEST(Ring, EmptyRingFindsNothing)
{
    Ring ring;
    EXPECT_EQ(ring.Find(1), nullptr);
    EXPECT_EQ(ring.Current(), nullptr);
    EXPECT_FALSE(ring.Remove(1));
}

TEST(Ring, SoleRecordLinksToItself)
{
    Ring ring;
    CSDKDATA* node = ring.Insert(record(7));
    EXPECT_EQ(node->next, node);
    EXPECT_EQ(node->previous, node);
    EXPECT_EQ(ring.Find(7), node);
    EXPECT_EQ(ring.Find(8), nullptr);
    EXPECT_EQ(ring.Current(), node);
    EXPECT_TRUE(ring.Remove(7));
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.Current(), nullptr);
}

TEST_F(FiveRecordRing, InsertionGoesInFrontOfCurrent)
{
    EXPECT_EQ(ring.Count(), 5);
    EXPECT_EQ(order(ring), (std::vector<int32_t>{5, 4, 3, 2, 1}));
}

TEST_F(FiveRecordRing, LookupMovesCurrentToTheFoundRecord)
{
    ASSERT_NE(ring.Find(1), nullptr);
    EXPECT_EQ(ring.Current()->handle, 1);
    EXPECT_EQ(order(ring), (std::vector<int32_t>{1, 5, 4, 3, 2}));
    ASSERT_NE(ring.Find(3), nullptr);
    EXPECT_EQ(ring.Current()->handle, 3);
    // The current record is found without moving.
    ASSERT_NE(ring.Find(3), nullptr);
    EXPECT_EQ(ring.Current()->handle, 3);
}

TEST_F(FiveRecordRing, FailedLookupStopsAtTheRecordBeforeItsStart)
{
    ASSERT_NE(ring.Find(3), nullptr);
    EXPECT_EQ(ring.Find(99), nullptr);
    EXPECT_EQ(ring.Current()->handle, 4);
    EXPECT_EQ(ring.Count(), 5);
}

TEST_F(FiveRecordRing, InsertAfterLookupLandsBeforeTheFoundRecord)
{
    ASSERT_NE(ring.Find(2), nullptr);
    ring.Insert(record(6));
    EXPECT_EQ(order(ring), (std::vector<int32_t>{6, 2, 1, 5, 4, 3}));
}

TEST_F(FiveRecordRing, RemovalLinksNeighboursAndMakesSuccessorCurrent)
{
    EXPECT_TRUE(ring.Remove(3));
    EXPECT_EQ(ring.Count(), 4);
    EXPECT_EQ(ring.Current()->handle, 2);
    EXPECT_EQ(order(ring), (std::vector<int32_t>{2, 1, 5, 4}));
    EXPECT_FALSE(ring.Remove(3));
    EXPECT_EQ(ring.Find(3), nullptr);
    for (int32_t h : {1, 2, 4, 5})
        EXPECT_TRUE(ring.Remove(h)) << h;
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.Current(), nullptr);
}

TEST_F(FiveRecordRing, HoldsDoesNotMoveTheRing)
{
    EXPECT_TRUE(ring.Holds(1));
    EXPECT_FALSE(ring.Holds(6));
    EXPECT_EQ(ring.Current()->handle, 5);
}

TEST(HandleValue, FirstDrawOfAThreadFollowsTheRuntimeGenerator)
{
    // The generator's first value from the default seed is 41; the tick count
    // is read in between, so the value lies between two readings.
    std::thread([] {
        const uint32_t before = platform::tickCount();
        const uint32_t value = api::drawHandleValue(3);
        const uint32_t after = platform::tickCount();
        EXPECT_LE(value - 41u - 3u - before, after - before);
    }).join();
}

TEST(Chain, HandlesAreNonZeroAndDistinct)
{
    // Handles, not cameras: no camera to open keeps fifty instances quick
    // under the thread sanitizer.
    sim::SimControl::reset("none");
    CSdkChain chain;
    std::set<int32_t> handles;
    for (int i = 0; i < 50; ++i) {
        const int32_t h = api::createHandle(chain, nullptr);
        ASSERT_NE(h, 0);
        EXPECT_TRUE(handles.insert(h).second);
    }
    EXPECT_EQ(chain.Count(), 50);
    for (int32_t h : handles)
        EXPECT_EQ(api::releaseHandle(chain, h), 1);
    EXPECT_EQ(chain.Count(), 0);
    sim::SimControl::reset("31E0");
}

TEST(Chain, ReleaseWaitsForCallsInProgressBeforeDestroying)
{
    CSdkChain chain;
    const int32_t h = api::createHandle(chain, nullptr);
    std::shared_ptr<CKymlor> inCall = api::findInstance(chain, h);
    std::weak_ptr<CKymlor> watch = inCall;
    ASSERT_TRUE(inCall);
    EXPECT_EQ(api::releaseHandle(chain, h), 1);
    EXPECT_EQ(api::releaseHandle(chain, h), 0);
    EXPECT_EQ(api::findInstance(chain, h), nullptr);
    EXPECT_FALSE(watch.expired());
    inCall.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(Chain, ReleasingTheLastHandleEndsTheImageHelpers)
{
    CSdkChain chain;
    const int32_t first = api::createHandle(chain, nullptr);
    const int32_t second = api::createHandle(chain, nullptr);
    imaging::SetPipelineThreads(2);
    imaging::ParallelRows(0, 64, 1, [](int32_t, int32_t) {});
    imaging::SetPipelineThreads(0);
    ASSERT_GE(imaging::PipelineWorkers(), 1);
    EXPECT_EQ(api::releaseHandle(chain, first), 1);
    EXPECT_GE(imaging::PipelineWorkers(), 1);
    EXPECT_EQ(api::releaseHandle(chain, second), 1);
    EXPECT_EQ(imaging::PipelineWorkers(), 0);
}

TEST(Chain, RecordWithoutInstanceIsNotFound)
{
    CSdkChain chain;
    chain.Insert(record(42));
    EXPECT_EQ(api::findInstance(chain, 42), nullptr);
    EXPECT_EQ(api::releaseHandle(chain, 42), 1);
    EXPECT_EQ(api::releaseHandle(chain, 42), 0);
}

TEST(Chain, ConcurrentCreateLookupAndRelease)
{
    // The registry is under test, not the camera: instances without a camera
    // to open, and a couple of hundred of them, keep the test quick under the
    // thread sanitizer, where each instance costs a fraction of a second.
    sim::SimControl::reset("none");
    CSdkChain chain;
    const int32_t shared = api::createHandle(chain, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const int32_t own[2] = {api::createHandle(chain, nullptr), api::createHandle(chain, nullptr)};
                if (own[0] == 0 || own[1] == 0 || own[0] == own[1])
                    ++failures;
                if (!api::findInstance(chain, shared) || !api::findInstance(chain, own[0]))
                    ++failures;
                // No second release here: every thread draws the same value
                // sequence, so a value just released may already be another
                // thread's new handle (a second release is checked on one thread above).
                if (api::releaseHandle(chain, own[0]) != 1)
                    ++failures;
                if (!api::findInstance(chain, own[1]) || api::releaseHandle(chain, own[1]) != 1)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(chain.Count(), 1);
    EXPECT_EQ(api::releaseHandle(chain, shared), 1);
    sim::SimControl::reset("31E0");
}

} // namespace
