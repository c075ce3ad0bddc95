// Controller behaviour that depends on what the driver answers: device
// names, short replies, transfers that complete at once or never start.
#include <set>

#include "fake_backend.h"
#include "usb_fixture.h"

using namespace usbtest;

namespace {

class DeviceNameTest : public ControllerTest {};

TEST_F(DeviceNameTest, NamesFollowProductAndInstanceNumber)
{
    // Indexes 0 to 6 follow plug order; 3020 sits at 0, 1, 5 and 6, so index 6 is its fourth
    // camera and ends _03, while index 4 (31E0) is expected to have no name.
    plugCameras("3020,3020,3130,3042,31E0,3020,3020");
    struct Case {
        int32_t index;
        const char* name; // null: no name
    };
    const Case cases[] = {
        {0, "Kymlor-1310MQ-USB3-T2_00"}, {1, "Kymlor-1310MQ-USB3-T2_01"}, {2, "Bexlan-LinkCL3-U3I_00"},
        {3, "Kymlor-2050MF-USB3-T2_00"}, {4, nullptr},                    {6, "Kymlor-1310MQ-USB3-T2_03"},
    };
    for (const Case& c : cases) {
        // A failing call must leave this preset untouched, so a call that fails yet writes the
        // string is caught.
        std::string name = "unchanged";
        EXPECT_EQ(camera_->GetDeviceName(c.index, name), c.name != nullptr) << c.index;
        EXPECT_EQ(name, c.name ? c.name : "unchanged") << c.index;
    }
    // After the unplug index 0 gives no name, and 32 and -1 lie outside the 32 entries the device
    // table holds.
    ASSERT_TRUE(sim::SimControl::unplug(serials_[0]));
    std::string name;
    EXPECT_FALSE(camera_->GetDeviceName(0, name));
    EXPECT_FALSE(camera_->GetDeviceName(32, name));
    EXPECT_FALSE(camera_->GetDeviceName(-1, name));
}

TEST_F(DeviceNameTest, EveryNamedProductHasADistinctName)
{
    // Fourteen different products, each plugged once, so every name ends _00 and the set shows
    // that no two names coincide.
    plugCameras("3020,3030,3040,3042,3050,3090,30B0,30C0,30F0,3100,3110,3120,3130,3140");
    std::set<std::string> names;
    for (int32_t i = 0; i < 14; ++i) {
        std::string name;
        ASSERT_TRUE(camera_->GetDeviceName(i, name)) << i;
        EXPECT_EQ(name.substr(name.size() - 3), "_00");
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 14u);
}

// One path that is both listed and openable, so enumeration finds exactly one device. scope_ is
// declared before camera_, so the fake is installed before the camera exists, and TearDown drops
// the camera before scope_ restores the simulator.
class ScriptedControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope_.backend.paths = {path_};
        scope_.backend.openable = {path_};
        camera_ = std::make_unique<CBexCy3Cam>();
        ASSERT_EQ(camera_->EnumerateDevices(), 1);
        ASSERT_TRUE(camera_->SelectDevice(0));
    }
    void TearDown() override { camera_.reset(); }

    const std::string path_ = "\\\\?\\usb#vid_04b4&pid_3260#S#{328184c5-93e6-49b7-94b8-2ada13aabb39}";
    FakeBackendScope scope_;
    std::unique_ptr<CBexCy3Cam> camera_;
};

TEST_F(ScriptedControllerTest, ShortSensorRepliesAreZeroExtended)
{
    struct Case {
        uint32_t replyBytes;
        bool ok;
        uint32_t value;
    };
    // The reply fills 0x11, 0x22, 0x33, 0x44, ... and the value is read little-endian from the
    // bytes returned: 2 bytes give 0x2211, and 0 bytes fail and keep the 0xDEAD preset.
    const Case cases[] = {{4, true, 0x44332211}, {2, true, 0x2211}, {1, true, 0x11}, {0, false, 0xDEAD}};
    for (const Case& c : cases) {
        // Captures c by reference and is replaced on each pass, so it always answers with the
        // current case's length.
        scope_.backend.controlReply = [&](uint8_t, uint8_t* data) {
            for (uint8_t i = 0; i < 64; ++i)
                data[i] = static_cast<uint8_t>(0x11 * (i + 1));
            return c.replyBytes;
        };
        uint32_t value = 0xDEAD;
        EXPECT_EQ(camera_->ReadSensorRegister(0x10, &value), c.ok) << c.replyBytes;
        EXPECT_EQ(value, c.value) << c.replyBytes;
    }
}

TEST_F(ScriptedControllerTest, IncompleteBlocksAreNotTaken)
{
    scope_.backend.controlReply = [](uint8_t, uint8_t* data) {
        data[0] = 0x77;
        return 63u;
    };
    uint8_t info[64] = {};
    // 63 bytes is one short of the 64-byte block, so these three reads fail and keep their
    // outputs, even though 0x77 was written to the first byte.
    EXPECT_FALSE(camera_->ReadDeviceInfo(info));
    EXPECT_EQ(info[0], 0);
    uint8_t status = 0;
    EXPECT_FALSE(camera_->ReadReadyStatus(&status));
    EXPECT_EQ(status, 0);
    uint8_t bytes[4] = {};
    EXPECT_FALSE(camera_->I2cRead(0x20, bytes, 64));
    uint32_t timing = 5;
    // The timing read accepts the same short reply and stores 0 over the preset 5.
    EXPECT_TRUE(camera_->ReadTimingRegister(1, &timing));
    EXPECT_EQ(timing, 0u);
}

TEST_F(ScriptedControllerTest, DirectTransferCompletingAtOnce)
{
    ASSERT_TRUE(camera_->AllocateBounceBuffer());
    ASSERT_TRUE(camera_->OpenStreamHandle());
    // The fake now completes inside ioControl with 64 bytes of 0x5A, so even a zero time-out
    // succeeds and the start status stays 0.
    scope_.backend.directBytes = 64;
    uint8_t data[64] = {};
    uint32_t count = 0;
    EXPECT_TRUE(camera_->DirectReadWithTimeout(camera_->GetStreamHandle(), data, 64, 0x81, &count, 0));
    EXPECT_EQ(camera_->GetStartStatus(), 0u);
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(data[63], 0x5A);
}

TEST_F(ScriptedControllerTest, DirectTransferThatCannotStartFailsWithoutWaiting)
{
    ASSERT_TRUE(camera_->AllocateBounceBuffer());
    ASSERT_TRUE(camera_->OpenStreamHandle());
    // The fake now fails before completing anything. Even with an infinite time-out the call must
    // return, keep that error as its start status and zero the count preset to 7.
    scope_.backend.startError = platform::kErrorGenFailure;
    uint8_t data[64] = {};
    uint32_t count = 7;
    EXPECT_FALSE(camera_->DirectReadWithTimeout(camera_->GetStreamHandle(), data, 64, 0x81, &count,
                                                platform::kInfinite));
    EXPECT_EQ(camera_->GetStartStatus(), platform::kErrorGenFailure);
    EXPECT_EQ(count, 0u);
}

} // namespace
