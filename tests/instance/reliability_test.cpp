// One instance driven from several threads at once, and stops that meet a
// transfer the camera never finishes. Run under the thread sanitizer as well
// as plainly: the sanitizer lane is what finds a race these tests provoke.
#include "instance_fixture.h"
#include "ramp_scene.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace insttest {
namespace {

using ramptest::eventually;

// A transfer time-out far beyond any stop's wait: a stop that waited it out
// would show as a stop that did not return.
constexpr uint32_t kPendingTransferMs = 180000;

class Reliability : public InstanceTest {
protected:
    void SetUp() override
    {
        InstanceTest::SetUp();
        test_support::setEnv("KYMLOR_SIM_SCENE", "ramp");
    }
    void TearDown() override
    {
        InstanceTest::TearDown();
        sim::SimControl::reset("none");
    }

    // An instance on the cameras with a window of `rows` full-width rows.
    CKymlor& open(const std::string& cameras, int32_t rows)
    {
        CKymlor& k = start(cameras);
        EXPECT_EQ(k.SetDeviceNumber(0), 1);
        EXPECT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, rows), 1);
        EXPECT_EQ(k.SetColorMode(8), 1);
        EXPECT_EQ(k.SetWaitTime(1), 1);
        drainErrors(k);
        return k;
    }

    // Runs `stop` on a thread of its own; true when it returned within a
    // third of the transfer time-out (a stop that waits out the transfer
    // does not).
    static bool returnsPromptly(const std::function<void()>& stop)
    {
        auto done = std::async(std::launch::async, stop);
        return done.wait_for(std::chrono::milliseconds(kPendingTransferMs / 3)) == std::future_status::ready;
    }
};

// ---- A stop with a frame-data read pending ----

enum class Stop { StopPreview, Close, Release };

struct StopCase {
    const char* name;
    bool trigger;
    Stop stop;
};

class PendingReadStop : public Reliability, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PendingReadStop, AbortsTheTransferInsteadOfWaitingItOut)
{
    const StopCase& c = GetParam();
    // 2 MiB frames: four pieces, of which the camera sends two.
    CKymlor& k = open("31E0", 1024);
    if (c.trigger) {
        ASSERT_EQ(k.Trigger(nullptr, nullptr, 0, 0), 1);
        k.Core()->SetTransferTimeout(kPendingTransferMs);
        ASSERT_TRUE(sim::SimControl::injectFault(serials[0], sim::Fault::StallMidFrame, 1000));
        ASSERT_TRUE(eventually([&] { return k.Core()->IsCapturing(); }));
        ASSERT_TRUE(sim::SimControl::fireTrigger(serials[0]));
    } else {
        ASSERT_EQ(k.StartPreview(), 1);
        k.Core()->SetTransferTimeout(kPendingTransferMs);
        ASSERT_TRUE(sim::SimControl::injectFault(serials[0], sim::Fault::StallMidFrame, 1000));
    }
    // Let the read reach the stalled half of the frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const bool prompt = returnsPromptly([&] {
        switch (c.stop) {
        case Stop::StopPreview: k.StopPreview(); break;
        case Stop::Close: k.Close(); break;
        case Stop::Release: instance.reset(); break;
        }
    });
    ASSERT_TRUE(prompt);
    if (instance) {
        EXPECT_EQ(k.CaptureState(), CKymlor::kStateIdle);
        EXPECT_FALSE(k.Core()->IsCapturing());
        // The camera works again once it sends whole frames.
        sim::SimControl::clearFaults(serials[0]);
        std::vector<uint8_t> frame(2048u * 1024u);
        EXPECT_EQ(k.SnapShot(frame.data(), int32_t(frame.size()), 0), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, PendingReadStop,
                         ::testing::Values(StopCase{"PreviewStopPreview", false, Stop::StopPreview},
                                           StopCase{"PreviewClose", false, Stop::Close},
                                           StopCase{"PreviewRelease", false, Stop::Release},
                                           StopCase{"TriggerStopPreview", true, Stop::StopPreview},
                                           StopCase{"TriggerClose", true, Stop::Close},
                                           StopCase{"TriggerRelease", true, Stop::Release}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// ---- A stop while another thread keeps taking snapshots ----

class StarvedStop : public Reliability, public ::testing::WithParamInterface<Stop> {};

TEST_P(StarvedStop, ReturnsWhileSnapshotsOnASilentCameraGoOnBackToBack)
{
    CKymlor& k = open("31E0", 16);
    // A camera that sends no frame (a cable pulled at the camera's end):
    // after a trigger session each snapshot waits 6 s for its frame.
    ASSERT_EQ(k.Trigger(nullptr, nullptr, 0, 0), 1);
    ASSERT_EQ(k.StopPreview(), 1);
    ASSERT_TRUE(sim::SimControl::injectFault(serials[0], sim::Fault::MissingHeader, 1000000));
    std::atomic<bool> done{false};
    std::atomic<int32_t> snapshots{0};
    // Two threads, so that one always queues for the lock the other holds.
    std::vector<std::thread> snappers;
    for (int t = 0; t < 2; ++t) {
        snappers.emplace_back([&] {
            std::vector<uint8_t> frame(2048u * 16u);
            while (!done.load()) {
                k.SnapShot(frame.data(), int32_t(frame.size()), 0);
                snapshots.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(eventually([&] { return k.Core()->IsCapturing(); })) << round;
        const int32_t before = snapshots.load();
        const auto start = std::chrono::steady_clock::now();
        if (GetParam() == Stop::Close)
            k.Close();
        else
            k.StopPreview();
        const auto took = std::chrono::steady_clock::now() - start;
        // Far below one snapshot's wait: a stop that queued behind the next
        // snapshot would take all of it.
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << "round " << round << ": "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        EXPECT_TRUE(eventually([&] { return snapshots.load() > before; })) << "the waiting snapshot ended";
    }
    done.store(true);
    sim::SimControl::clearFaults(serials[0]);
    k.StopPreview();
    for (std::thread& t : snappers)
        t.join();
    std::vector<uint32_t> codes = drainErrors(k);
    EXPECT_FALSE(codes.empty());
    for (uint32_t code : codes)
        EXPECT_EQ(code, static_cast<uint32_t>(ERR_CAPTURE));
}

INSTANTIATE_TEST_SUITE_P(Stops, StarvedStop, ::testing::Values(Stop::StopPreview, Stop::Close),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return info.param == Stop::Close ? "Close" : "StopPreview";
                         });

// ---- Calls on one instance from several threads ----

// Runs each body on a thread of its own, `rounds` times, all at once.
void runTogether(int32_t rounds, const std::vector<std::function<void(int32_t)>>& bodies)
{
    std::atomic<int32_t> ready{0};
    std::vector<std::thread> threads;
    for (const auto& body : bodies) {
        threads.emplace_back([&, body] {
            ready.fetch_add(1);
            while (ready.load() < int32_t(bodies.size()))
                std::this_thread::yield();
            for (int32_t i = 0; i < rounds; ++i)
                body(i);
        });
    }
    for (std::thread& t : threads)
        t.join();
}

TEST_F(Reliability, CloseWhileAnotherThreadSelectsTheCamera)
{
    CKymlor& k = open("31E0,31E0", 16);
    runTogether(60, {
                        [&](int32_t i) { k.SetDeviceNumber(i % 2); },
                        [&](int32_t) {
                            k.StartPreview();
                            k.Close();
                        },
                    });
    ASSERT_EQ(k.SetDeviceNumber(1), 1);
    std::vector<uint8_t> frame(2048u * 16u);
    EXPECT_EQ(k.SnapShot(frame.data(), int32_t(frame.size()), 0), 1);
}

TEST_F(Reliability, MirrorChangesWhileTriggeredFramesAreArmed)
{
    CKymlor& k = open("31E0", 16);
    ASSERT_EQ(k.Trigger(nullptr, nullptr, 0, 0), 1);
    runTogether(200, {
                         [&](int32_t i) {
                             k.SetMirrorH(i % 2);
                             k.SetMirrorV((i / 2) % 2);
                         },
                         [&](int32_t) {
                             sim::SimControl::fireTrigger(serials[0]);
                             std::this_thread::yield();
                         },
                     });
    ASSERT_EQ(k.StopPreview(), 1);
    EXPECT_EQ(k.CaptureState(), CKymlor::kStateIdle);
}

TEST_F(Reliability, EveryKindOfCallAtOnceOnOneInstance)
{
    CKymlor& k = open("31E0,31E0", 16);
    const std::string unplugged = serials[1];
    std::vector<uint8_t> snapshot(2048u * 2048u * 2u);
    std::vector<uint8_t> delivered(2048u * 2048u * 2u);
    runTogether(
        40, {
                // Starts and stops of every capture path.
                [&](int32_t i) {
                    switch (i % 5) {
                    case 0: k.StartPreview(); break;
                    case 1: k.CallBackPreview(nullptr, delivered.data(), int32_t(delivered.size()), 0); break;
                    case 2: k.Trigger(nullptr, delivered.data(), int32_t(delivered.size()), 1); break;
                    case 3: k.Capture(); break;
                    default: k.SnapShot(snapshot.data(), int32_t(snapshot.size()), i % 2); break;
                    }
                    k.StopPreview();
                },
                [&](int32_t i) {
                    if (i % 4 == 0)
                        k.Close();
                    else
                        k.SnapShot(snapshot.data(), int32_t(snapshot.size()), 0);
                },
                // Window and colour mode.
                [&](int32_t i) {
                    k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, i % 2 ? 16 : 32);
                    k.SetColorMode(i % 3 ? 8 : 16);
                    k.Width();
                    k.Height();
                },
                // Mirrors, exposure and gain.
                [&](int32_t i) {
                    k.SetMirrorH(i % 2);
                    k.SetMirrorV((i + 1) % 2);
                    k.SetExposureTimeEx(0.0005 * (i % 4 + 1));
                    int32_t ok = 0;
                    k.GetRealExposureTime(&ok);
                    k.GetFilterValue(0, &ok);
                },
                // Device selection, unplug and re-plug, triggers.
                [&](int32_t i) {
                    k.SetDeviceNumber(i % 2);
                    if (i % 3 == 0) {
                        sim::SimControl::unplug(unplugged);
                        sim::SimControl::fireTrigger(serials[0]);
                        sim::SimControl::replug(unplugged);
                    }
                    sim::SimControl::fireTrigger(serials[0]);
                },
            });
    // Everything ends, and the instance still works.
    ASSERT_EQ(k.StopPreview(), 1);
    ASSERT_EQ(k.SetDeviceNumber(0), 1);
    ASSERT_EQ(k.SetColorMode(8), 1);
    ASSERT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 16), 1);
    EXPECT_EQ(k.SnapShot(snapshot.data(), k.Width() * k.Height(), 0), 1);
}

} // namespace
} // namespace insttest
