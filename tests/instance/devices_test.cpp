// Finding, naming and selecting cameras, and what a camera tells about
// itself: limits, serial number, serial-ROM bytes.
#include "common/test_support.h"
#include "instance_fixture.h"

#include <cstring>
#include <cwchar>

namespace insttest {
namespace {

using Devices = InstanceTest;

// A caller's table, filled with a marker so that untouched entries show.
struct NameTable {
    // Every byte starts as 'x', so entries the call never writes keep it.
    NameTable() { std::memset(names, 'x', sizeof names); }
    char names[CKymlor::kMaxCameras][256];
};

// With no camera EnumDevice returns 0 and empties the first ten names but leaves entry 10 alone;
// the wide form empties its ten entries the same way.
TEST_F(Devices, NoCameraGivesNoDevicesAndTenEmptyNames)
{
    // As an application without cameras starts; the reset covers a
    // simulator that an earlier test in this process already started.
    test_support::setEnv("KYMLOR_SIM", "none");
    // The environment variable is set before start, which also resets the simulator to no camera.
    CKymlor& k = start("none");
    NameTable table;
    EXPECT_EQ(k.EnumDevice(table.names), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(table.names[i], "") << i;
    EXPECT_EQ(table.names[10][0], 'x');

    wchar_t wide[10][256];
    std::wmemset(&wide[0][0], L'x', 10 * 256);
    EXPECT_EQ(k.EnumDeviceW(wide), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(wide[i][0], L'\0') << i;

    // A failing GetDeviceName leaves the caller's buffer as it was; drainErrors then finds exactly
    // one ERR_NO_DEVICE, so EnumDevice recorded nothing.
    char name[32] = "untouched";
    EXPECT_EQ(k.GetDeviceName(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(drainErrors(k), (std::vector<uint32_t>{ERR_NO_DEVICE}));
    // Nothing to select, nothing to prepare.
    EXPECT_EQ(k.SetDeviceNumber(0), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_NO_DEVICE));
    // PrepareCapture records ERR_NO_DEVICE as well, one code per failing call.
    EXPECT_FALSE(k.PrepareCapture());
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_NO_DEVICE));
}

// With one camera, start opens it as device 0 without SetDeviceNumber; that is why Sensor is not
// null.
TEST_F(Devices, OneCameraIsSelectedByItselfAndNamed)
{
    CKymlor& k = start("31E0");
    ASSERT_NE(k.Core(), nullptr);
    EXPECT_NE(k.Core()->Sensor(), nullptr) << "camera 0 was not opened";
    EXPECT_EQ(k.DeviceNumber(), 0);

    NameTable table;
    EXPECT_EQ(k.EnumDevice(table.names), 1);
    EXPECT_STREQ(table.names[0], "Kymlor7700QZ-USB3-T2_01");
    EXPECT_STREQ(table.names[1], "");

    // 24 characters is exactly the 23-character name plus its zero.
    char name[24];
    EXPECT_EQ(k.GetDeviceName(0, name, sizeof name), 1);
    EXPECT_STREQ(name, "Kymlor7700QZ-USB3-T2_01");

    wchar_t wide[24];
    EXPECT_EQ(k.GetDeviceNameW(0, wide, 24), 1);
    EXPECT_STREQ(std::wstring(wide).c_str(), L"Kymlor7700QZ-USB3-T2_01");
    EXPECT_TRUE(drainErrors(k).empty());
}

// With two cameras no sensor is opened until SetDeviceNumber; names are listed by index and the
// remaining eight entries are emptied.
TEST_F(Devices, TwoCamerasAreListedAndNeitherIsOpenedUntilChosen)
{
    CKymlor& k = start("31E0,31E0");
    EXPECT_EQ(k.Core()->Sensor(), nullptr);

    NameTable table;
    EXPECT_EQ(k.EnumDevice(table.names), 2);
    EXPECT_STREQ(table.names[0], "Kymlor7700QZ-USB3-T2_01");
    EXPECT_STREQ(table.names[1], "Kymlor7700QZ-USB3-T2_02");
    for (int i = 2; i < 10; ++i)
        EXPECT_STREQ(table.names[i], "");

    char name[24];
    EXPECT_EQ(k.GetDeviceName(1, name, sizeof name), 1);
    EXPECT_STREQ(name, "Kymlor7700QZ-USB3-T2_02");

    ASSERT_EQ(k.SetDeviceNumber(1), 1);
    EXPECT_EQ(k.DeviceNumber(), 1);
    EXPECT_EQ(k.Core()->GetCameraNumber(), 1);
    // An index past the last camera fails with ERR_NO_DEVICE and keeps device 1 selected.
    EXPECT_EQ(k.SetDeviceNumber(2), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_NO_DEVICE));
    EXPECT_EQ(k.DeviceNumber(), 1);
}

TEST_F(Devices, ChosenMonochromeCameraNeverDeliversDemosaicedColour)
{
    // With two cameras nothing is open while the settings load, so the
    // stored colour mode could only be checked once the camera is chosen.
    CKymlor& k = start("31E0,31E0");
    ASSERT_EQ(k.SetDeviceNumber(1), 1);
    // The stored mode, 16, only comes into effect once a camera is chosen; this camera refuses 24
    // with ERR_INVALID_PARAM.
    EXPECT_EQ(k.GetColorMode(), 16);
    EXPECT_EQ(k.SetColorMode(24), 0) << "the 7700QZ is monochrome";
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
    ASSERT_EQ(k.SetColorMode(8), 1);
    // Switching cameras keeps a mode the new camera supports, here 8.
    ASSERT_EQ(k.SetDeviceNumber(0), 1);
    EXPECT_EQ(k.GetColorMode(), 8) << "a mode the camera has stays as chosen";
}

TEST_F(Devices, NameBufferMustHoldTheWholeName)
{
    CKymlor& k = start("31E0");
    char name[32];
    std::memset(name, 'x', sizeof name);
    // A narrow buffer shorter than name plus zero fails with ERR_INVALID_PARAM and is not written:
    // size 18 leaves the first byte 'x', and 23 still fails; 24 succeeds.
    EXPECT_EQ(k.GetDeviceName(0, name, 18), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
    EXPECT_EQ(name[0], 'x');
    EXPECT_EQ(k.GetDeviceName(0, name, 23), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));

    EXPECT_EQ(k.GetDeviceName(0, name, 24), 1);
    EXPECT_EQ(std::strlen(name), 23u);

    // An index outside the listed cameras, 32 or -1, gives ERR_NO_DEVICE rather than a size error.
    EXPECT_EQ(k.GetDeviceName(32, name, 24), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_NO_DEVICE));
    EXPECT_EQ(k.GetDeviceName(-1, name, 24), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_NO_DEVICE));

    // The wide form counts characters: the name and its zero need 24.
    wchar_t wide[24];
    // The wide form reports a short buffer as ERR_OPERATION_FAILED, not ERR_INVALID_PARAM like the
    // narrow form.
    EXPECT_EQ(k.GetDeviceNameW(0, wide, 23), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_OPERATION_FAILED));
}

TEST_F(Devices, CameraInfoFillsWhatTheRecordSizeAllows)
{
    CKymlor& k = start("31E0");
    CKymlorV3U2Base& core = *k.Core();

    KymlorCameraInfo info;
    std::memset(&info, 0xAB, sizeof info);
    // The record's size field sets how much is filled: 35 is refused with ERR_BUFFER and nothing
    // is written; 36 fills through exposureMax; 56 adds the exposure limits in seconds.
    info.size = 35;
    EXPECT_EQ(k.GetCameraInfo(&info), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_BUFFER));
    EXPECT_EQ(static_cast<uint32_t>(info.maxWidth), 0xABABABABu);

    info.size = 36;
    ASSERT_EQ(k.GetCameraInfo(&info), 1);
    EXPECT_EQ(info.maxWidth, 2048);
    EXPECT_EQ(info.maxHeight, 2048);
    EXPECT_EQ(info.gainMin, core.GetGainMin());
    EXPECT_EQ(info.gainMax, core.GetGainMax());
    EXPECT_EQ(info.colorGainMin, core.GetColorGainMin());
    EXPECT_EQ(info.colorGainMax, core.GetColorGainMax());
    EXPECT_EQ(info.exposureMin, core.GetExposureTimeMin());
    EXPECT_EQ(info.exposureMax, core.GetExposureTimeMax());
    // Every byte past the first 36 must still hold the 0xAB marker after a size-36 call.
    uint8_t untouched[sizeof info - 36];
    std::memset(untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&info) + 36, untouched, sizeof untouched), 0);

    info.size = 56;
    ASSERT_EQ(k.GetCameraInfo(&info), 1);
    // reserved keeps the marker even at size 56.
    EXPECT_EQ(static_cast<uint32_t>(info.reserved), 0xABABABABu);
    double low = 0.0, high = 0.0;
    core.GetRealExposureMin(&low);
    core.GetRealExposureMax(&high);
    EXPECT_EQ(info.exposureMinSeconds, low);
    EXPECT_EQ(info.exposureMaxSeconds, high);

    // A null record fails with ERR_INVALID_PARAM.
    EXPECT_EQ(k.GetCameraInfo(nullptr), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
}

TEST_F(Devices, SerialNumberComesFromTheRom)
{
    CKymlor& k = start("31E0");
    char serial[32] = {};
    ASSERT_EQ(k.ReadSerialNumberA(serial, sizeof serial), 1);
    EXPECT_EQ(std::string(serial), serials.at(0));

    wchar_t wide[32] = {};
    ASSERT_EQ(k.ReadSerialNumberW(wide, 32), 1);
    EXPECT_EQ(std::wstring(wide), std::wstring(serials.at(0).begin(), serials.at(0).end()));

    // A size of 31 is refused although 32 works; the wide call with exactly the serial's length
    // has no room for the zero and fails with ERR_OPERATION_FAILED.
    EXPECT_EQ(k.ReadSerialNumberA(serial, 31), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
    // The wide copy must fit the caller's characters with its zero.
    EXPECT_EQ(k.ReadSerialNumberW(wide, static_cast<int32_t>(serials[0].size())), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_OPERATION_FAILED));
}

TEST_F(Devices, BlankSerialRomLeavesTheBufferAlone)
{
    CKymlor& k = start("31E0");
    // Byte 0x1040 is the first serial byte, as the loop in the next test shows. With 0xFF there
    // the read succeeds, writes nothing and records no error.
    ASSERT_TRUE(sim::SimControl::writeEeprom(serials.at(0), 0x1040, 0xFF));
    char serial[40] = "unchanged";
    EXPECT_EQ(k.ReadSerialNumberA(serial, sizeof serial), 1);
    EXPECT_STREQ(serial, "unchanged");
    EXPECT_TRUE(drainErrors(k).empty());
}

TEST_F(Devices, SerialNumberStopsAtThirtyOneCharacters)
{
    CKymlor& k = start("31E0");
    // 32 letters fill the serial bytes from 0x1040; a size-32 read returns 31 characters and its
    // zero, and byte 32 keeps the 'x'.
    for (uint16_t i = 0; i < 32; ++i)
        ASSERT_TRUE(sim::SimControl::writeEeprom(serials.at(0), static_cast<uint16_t>(0x1040 + i), 'A' + i % 26));
    char serial[64];
    std::memset(serial, 'x', sizeof serial);
    ASSERT_EQ(k.ReadSerialNumberA(serial, 32), 1);
    EXPECT_EQ(std::strlen(serial), 31u);
    EXPECT_EQ(serial[32], 'x');
}

TEST_F(Devices, SromBytesUseTwelveAddressBits)
{
    CKymlor& k = start("31E0");
    // Only the low 12 address bits and the low byte of the value are used: 0x5234 and 0x1A7 store
    // 0xA7 at 0x0234, and reading at 0xF234 returns the same byte.
    ASSERT_EQ(k.WriteSromID(0x5234, 0x1A7), 1);
    uint8_t stored = 0;
    ASSERT_TRUE(sim::SimControl::readEeprom(serials.at(0), 0x0234, stored));
    EXPECT_EQ(stored, 0xA7);

    int32_t success = 0;
    EXPECT_EQ(k.ReadSromID(0xF234, &success), 0xA7);
    EXPECT_EQ(success, 1);
    EXPECT_TRUE(drainErrors(k).empty());
}

// Without a camera both ROM calls fail without recording an error; each one instead posts
// WM_CAMERA_ERROR with ERR_NOT_READY to the notification window, two messages in all.
TEST_F(Devices, SromWithoutCameraPostsNotReadyWithoutRecording)
{
    HWND window = platform::createMessageWindow();
    CKymlor& k = start("none", window);
    int32_t success = 1;
    EXPECT_EQ(k.ReadSromID(0x10, &success), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(k.WriteSromID(0x10, 1), 0);
    EXPECT_EQ(k.PopError(), 0u);
    for (int i = 0; i < 2; ++i) {
        platform::WindowMessage m{};
        ASSERT_TRUE(platform::peekMessage(m, window, WM_CAMERA_ERROR, WM_CAMERA_ERROR, true));
        EXPECT_EQ(m.lParam, ERR_NOT_READY);
    }
    // The instance is released before its notification window is destroyed.
    instance.reset();
    platform::destroyWindow(window);
}

TEST_F(Devices, PlugAndUnplugReachTheNotificationWindow)
{
    HWND window = platform::createMessageWindow();
    start("31E0", window);
    // Plugging a camera posts message 0x0219 with wParam 0x8000 to the window; unplugging posts it
    // with 0x8004, both with lParam 0.
    const std::string added = sim::SimControl::plug(kProduct);
    platform::WindowMessage m{};
    ASSERT_TRUE(platform::peekMessage(m, window, 0x0219, 0x0219, true));
    EXPECT_EQ(m.wParam, 0x8000u);
    EXPECT_EQ(m.lParam, 0);

    ASSERT_TRUE(sim::SimControl::unplug(added));
    ASSERT_TRUE(platform::peekMessage(m, window, 0x0219, 0x0219, true));
    EXPECT_EQ(m.wParam, 0x8004u);
    EXPECT_EQ(m.lParam, 0);

    // Released instances stop listening.
    instance.reset();
    sim::SimControl::replug(added);
    EXPECT_FALSE(platform::peekMessage(m, window, 0x0219, 0x0219, true));
    platform::destroyWindow(window);
}

// Changing camera while preview runs fails with ERR_NOT_READY and leaves the core on camera 0;
// after StopPreview the same change succeeds.
TEST_F(Devices, SelectionWhilePreviewRunsIsRefused)
{
    CKymlor& k = start("31E0,31E0");
    ASSERT_EQ(k.SetDeviceNumber(0), 1);
    ASSERT_EQ(k.StartPreview(), 1);
    EXPECT_EQ(k.SetDeviceNumber(1), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_NOT_READY));
    EXPECT_EQ(k.Core()->GetCameraNumber(), 0);
    EXPECT_EQ(k.StopPreview(), 1);
    EXPECT_EQ(k.SetDeviceNumber(1), 1);
}

} // namespace
} // namespace insttest
