// Per-camera settings in the registry: first use, the defaults of missing
// keys and values, the colour code a camera can actually deliver, the value
// types, and saves from two processes at once.
#include "common/test_support.h"
#include "settings/RegistrySettings.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace settings;
using platform::kRegOk;
using platform::RegAccess;
using platform::RegistryKey;

// A std::string copy of the root, so key paths can be built with +.
const std::string kRoot = kRootKey;
const std::string kCamera0 = kRoot + "\\Camera_00";

class RegistrySettings : public ::testing::Test {
protected:
    // The store is removed before and after each test, so every test starts with no keys at all.
    void SetUp() override { removeStore(); }
    void TearDown() override { removeStore(); }

    static void removeStore()
    {
        const std::string path = platform::registryFilePath();
        // When the registry has no file path, the store to remove is named by the KYMLOR_REGISTRY
        // environment variable.
        test_support::removeSettings(path.empty() ? test_support::getEnv("KYMLOR_REGISTRY") : path);
    }

    // Creates the key if needed, writes each value and flushes, so later reads through a new key
    // handle see them.
    static void writeDwords(const std::string& key, std::initializer_list<std::pair<const char*, uint32_t>> values)
    {
        RegistryKey k;
        ASSERT_EQ(RegistryKey::createCurrentUser(key.c_str(), k), kRegOk);
        for (const auto& [name, value] : values)
            ASSERT_EQ(k.setDword(name, value), kRegOk);
        ASSERT_EQ(k.flush(), kRegOk);
    }

    static uint32_t dword(const std::string& key, const char* name)
    {
        RegistryKey k;
        // 0xDEADBEEF is what comes back when the key cannot be opened.
        uint32_t value = 0xDEADBEEF;
        if (RegistryKey::openCurrentUser(key.c_str(), RegAccess::Read, k) == kRegOk)
            k.queryDword(name, value);
        return value;
    }
};

TEST_F(RegistrySettings, FirstUseCreatesTheDefaultKeys)
{
    const ColorCapabilities mono{true, true, false};
    CaptureWindow window{1, 2, 3, 4, 5, 6, 7};
    // With no store yet, the load returns false and leaves the window as passed in. It still
    // creates the default keys checked below.
    EXPECT_FALSE(loadCaptureWindow(0, mono, window));
    EXPECT_EQ(window, (CaptureWindow{1, 2, 3, 4, 5, 6, 7}));

    const std::string size0 = kCamera0 + "\\Size_00";
    EXPECT_EQ(dword(size0, "TH"), 2048u);
    EXPECT_EQ(dword(size0, "TV"), 2048u);
    EXPECT_EQ(dword(size0, "EH"), 2048u);
    EXPECT_EQ(dword(size0, "EV"), 2048u);
    EXPECT_EQ(dword(size0, "EHS"), 0u);
    EXPECT_EQ(dword(size0, "EVS"), 0u);
    EXPECT_EQ(dword(size0, "Buf"), 4u);
    EXPECT_EQ(dword(kCamera0, "Size"), 0u);
    // Color 1 is the default code for these capabilities: 8-bit and wide, not colour.
    EXPECT_EQ(dword(kCamera0, "Color"), 1u);
    EXPECT_EQ(dword(kCamera0, "SubSample"), 0u);
    EXPECT_EQ(dword(kCamera0, "WaitTime"), 1u);
    EXPECT_EQ(dword(kCamera0, "Clock"), 0u);

    // From now on the stored entry is read; the keys are not made again.
    writeDwords(size0, {{"EH", 1024}, {"EHS", 512}});
    // The second load reads the stored values, including the EH and EHS just changed. Fields run
    // TH, TV, EH, EV, EHS, EVS, Buf.
    EXPECT_TRUE(loadCaptureWindow(0, mono, window));
    EXPECT_EQ(window, (CaptureWindow{2048, 2048, 1024, 2048, 512, 0, 4}));
    StreamSettings stream;
    EXPECT_TRUE(loadStreamSettings(0, mono, stream));
    // StreamSettings fields are colour code, SubSample, WaitTime and Clock, matching the defaults
    // written on first use.
    EXPECT_EQ(stream, (StreamSettings{1, 0, 1, 0}));

    // Another camera number finds the root and gets no keys of its own.
    EXPECT_FALSE(loadCaptureWindow(1, mono, window));
    RegistryKey camera1;
    EXPECT_NE(RegistryKey::openCurrentUser((kRoot + "\\Camera_01").c_str(), RegAccess::Read, camera1), kRegOk);
}

// A library built for another model gives its own frame as the first entry.
TEST_F(RegistrySettings, FirstUseStoresTheModelsFrame)
{
    const ColorCapabilities colour{true, true, true};
    const CaptureWindow frame{1440, 1080, 1440, 1080, 0, 0, 4};
    CaptureWindow window = frame;
    // Passing the model's frame as the fourth argument stores it as the first size entry. The
    // first call still returns false, and the second reads the frame back.
    EXPECT_FALSE(loadCaptureWindow(0, colour, window, frame));
    EXPECT_TRUE(loadCaptureWindow(0, colour, window));
    EXPECT_EQ(window, frame);
}

TEST_F(RegistrySettings, CaptureWindowFollowsTheStoredSizeIndex)
{
    const ColorCapabilities caps;
    CaptureWindow window;
    // This first load only creates the default keys; its result does not matter here.
    loadCaptureWindow(0, caps, window);
    writeDwords(kCamera0 + "\\Size_01", {{"TH", 2048}, {"TV", 2048}, {"EH", 640}, {"EV", 480},
                                         {"EHS", 8}, {"EVS", 16}, {"Buf", 2}});
    writeDwords(kCamera0, {{"Size", 1}});
    // The camera's Size value picks the Size_NN subkey, so Size 1 reads Size_01.
    EXPECT_TRUE(loadCaptureWindow(0, caps, window));
    EXPECT_EQ(window, (CaptureWindow{2048, 2048, 640, 480, 8, 16, 2}));

    writeDwords(kCamera0, {{"Size", 5}});
    window = CaptureWindow{};
    // Size 5 names a subkey that does not exist, so the load fails and the window keeps its
    // values.
    EXPECT_FALSE(loadCaptureWindow(0, caps, window));
    EXPECT_EQ(window, CaptureWindow{});
}

TEST(ColorCode, DefaultAndSanitisingFollowTheCameraCapabilities)
{
    struct Case {
        ColorCapabilities caps;
        int32_t defaultCode;
        int32_t stored[6];  // what codes 0..5 load as
    };
    // Capabilities are given in the order 8-bit, wide, colour. Codes 4 and 5 always load
    // unchanged, and code 3 survives only where 8-bit is supported. Sanitising is not always a
    // fallback to the default: with no 8-bit but wide and colour, codes 0 and 3 become 1 while the
    // default is 2, and with no capabilities at all everything but 4 and 5 becomes 0.
    const Case cases[] = {
        // 8-bit, wide, colour
        {{true, true, true}, 2, {0, 1, 2, 3, 4, 5}},
        {{true, true, false}, 1, {0, 1, 1, 3, 4, 5}},
        {{true, false, false}, 0, {0, 0, 0, 3, 4, 5}},
        {{true, false, true}, 2, {0, 2, 2, 3, 4, 5}},
        {{false, true, true}, 2, {1, 1, 2, 1, 4, 5}},
        {{false, false, true}, 2, {2, 2, 2, 2, 4, 5}},
        {{false, true, false}, 1, {1, 1, 1, 1, 4, 5}},
        {{false, false, false}, 2, {0, 0, 0, 0, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "8bit " << c.caps.supports8Bit << " wide " << c.caps.supportsWide
                                        << " colour " << c.caps.isColor);
        EXPECT_EQ(defaultColorCode(c.caps), c.defaultCode);
        for (int32_t code = 0; code < 6; ++code)
            EXPECT_EQ(sanitizeColorCode(code, c.caps), c.stored[code]) << "code " << code;
    }
}

TEST_F(RegistrySettings, StoredColorIsMadeOneTheCameraDelivers)
{
    writeDwords(kCamera0, {{"Color", 3}, {"SubSample", 0}, {"WaitTime", 25}, {"Clock", 1}});
    StreamSettings stream;
    // No 8-bit monochrome: 1 with wide modes, else 2.
    EXPECT_TRUE(loadStreamSettings(0, ColorCapabilities{false, true, true}, stream));
    EXPECT_EQ(stream, (StreamSettings{1, 0, 25, 1}));
    EXPECT_TRUE(loadStreamSettings(0, ColorCapabilities{false, false, true}, stream));
    EXPECT_EQ(stream.colorMode, 2);

    // Codes no camera has and a negative wait are passed over.
    writeDwords(kCamera0, {{"Color", 6}, {"WaitTime", 0xFFFFFFFFu}});
    stream = StreamSettings{4, 0, 30, 0};
    EXPECT_TRUE(loadStreamSettings(0, ColorCapabilities{true, true, true}, stream));
    // Color 6 and a WaitTime that is -1 as int32 keep the held 4 and 30. Clock still loads its
    // stored 1.
    EXPECT_EQ(stream, (StreamSettings{4, 0, 30, 1}));

    // Camera 1 has no key, so the load returns false and the held settings stay untouched.
    EXPECT_FALSE(loadStreamSettings(1, ColorCapabilities{}, stream));
    EXPECT_EQ(stream, (StreamSettings{4, 0, 30, 1}));
}

TEST_F(RegistrySettings, FilterKeyWithoutGammaKeepsTheHeldGamma)
{
    writeDwords(kCamera0 + "\\Filter", {{"Brightness", static_cast<uint32_t>(-20)}, {"Contrast", 5},
                                        {"Hue", 7}, {"Saturation", 9}, {"Sharpness", 3}, {"R_Gain", 110},
                                        {"G_Gain", 120}, {"B_Gain", 130}, {"BayerMode", 2}});
    FilterSettings filter;
    filter.gamma = 77;
    filter.bayerGainAuto = 1;
    // The stored DWORD of -20 reads back as -20, so Brightness is taken as signed. bayerGainAuto
    // is not read from the key and keeps 1.
    EXPECT_TRUE(loadFilterSettings(0, filter));
    EXPECT_EQ(filter.gamma, 77);
    EXPECT_EQ(filter.brightness, -20);
    EXPECT_EQ(filter.contrast, 5);
    EXPECT_EQ(filter.hue, 7);
    EXPECT_EQ(filter.saturation, 9);
    EXPECT_EQ(filter.sharpness, 3);
    EXPECT_EQ(filter.bayerGainR, 110);
    EXPECT_EQ(filter.bayerGainG, 120);
    EXPECT_EQ(filter.bayerGainB, 130);
    EXPECT_EQ(filter.bayerMode, 2);
    EXPECT_EQ(filter.bayerGainAuto, 1);
}

TEST_F(RegistrySettings, FilterValuesOutsideTheirRangeAreIgnored)
{
    writeDwords(kCamera0 + "\\Filter", {{"Brightness", 256}, {"Sharpness", 31}, {"Gamma", 201},
                                        {"BayerMode", 4}, {"R_Gain", 401}, {"Hue", static_cast<uint32_t>(-360)}});
    FilterSettings filter;
    filter.brightness = 1;
    filter.sharpness = 2;
    filter.gamma = 3;
    filter.bayerMode = 1;
    filter.bayerGainR = 100;
    // Values one past the limits (256, 31, 201, 4, 401) are ignored and the held values stay. Hue
    // -360 is accepted. The per-camera round trip below keeps -255, 30, 200, 3, 400 and 360.
    EXPECT_TRUE(loadFilterSettings(0, filter));
    EXPECT_EQ(filter.brightness, 1);
    EXPECT_EQ(filter.sharpness, 2);
    EXPECT_EQ(filter.gamma, 3);
    EXPECT_EQ(filter.bayerMode, 1);
    EXPECT_EQ(filter.bayerGainR, 100);
    EXPECT_EQ(filter.hue, -360);
}

TEST_F(RegistrySettings, MissingGroupKeysGiveTheirDefaults)
{
    FilterSettings filter;
    filter.gamma = 50;
    filter.brightness = 9;
    filter.bayerGainAuto = 1;
    filter.bayerGainAutoOnce[0] = filter.bayerGainAutoOnce[1] = 1;
    filter.dotFilter = 1;
    // A missing Filter key returns false and resets every stored field to its default. Gains and
    // gamma become 100, bayer mode becomes 1, and the auto-gain flags return to 0.
    EXPECT_FALSE(loadFilterSettings(0, filter));
    FilterSettings expected;
    expected.bayerGainR = expected.bayerGainG = expected.bayerGainB = expected.gamma = 100;
    expected.bayerMode = 1;
    expected.dotFilter = 1;  // not a stored setting
    EXPECT_EQ(filter, expected);

    GraySettings gray;
    gray.mode = 2;
    EXPECT_FALSE(loadGraySettings(0, gray));
    // Gray defaults are mode 0, eight values of 128 and a final 0.
    EXPECT_EQ(gray, (GraySettings{0, 128, 128, 128, 128, 128, 128, 128, 128, 0}));

    CoreAnalogValues core{10, 11, 12, 13, 14, 15, 1, 0, 16, 0.25};
    AnalogSettings analog;
    analog.autoIris = 2;
    analog.gainMode = 1;
    // A missing Gain key fills the analog values from the core values, in the order global, G1, R,
    // B, G2, exposure, V mirror, H mirror, black level, seconds. autoIris and gainMode return to
    // 0.
    EXPECT_FALSE(loadAnalogSettings(0, core, analog));
    AnalogSettings fromCore;
    fromCore.globalGain = 10;
    fromCore.colorGainG1 = 11;
    fromCore.colorGainR = 12;
    fromCore.colorGainB = 13;
    fromCore.colorGainG2 = 14;
    fromCore.exposure = 15;
    fromCore.mirrorV = 1;
    fromCore.blackLevel = 16;
    fromCore.exposureSeconds = 0.25;
    EXPECT_EQ(analog, fromCore);
}

TEST_F(RegistrySettings, GainValuesShareOneHoldingVariable)
{
    // Global, ColorR, Exposure, H_Mirror and BlackLevel are missing: each
    // takes the value read before it, Global the starting 0.
    writeDwords(kCamera0 + "\\Gain", {{"ColorG1", 7}, {"ColorB", 9}, {"ColorG2", 3}, {"V_Mirror", 1},
                                      {"AutoIris", 2}, {"GainMode", 5}});
    AnalogSettings analog;
    analog.exposureSeconds = 0.5;
    // Once the Gain key exists, the core values are not used.
    EXPECT_TRUE(loadAnalogSettings(0, CoreAnalogValues{100, 100, 100, 100, 100, 100, 0, 0, 100, 1.0}, analog));
    EXPECT_EQ(analog.globalGain, 0);
    EXPECT_EQ(analog.colorGainG1, 7);
    EXPECT_EQ(analog.colorGainR, 7);
    EXPECT_EQ(analog.colorGainB, 9);
    EXPECT_EQ(analog.colorGainG2, 3);
    EXPECT_EQ(analog.exposure, 3);
    EXPECT_EQ(analog.mirrorV, 1);
    EXPECT_EQ(analog.mirrorH, 1);
    EXPECT_EQ(analog.autoIris, 2);
    EXPECT_EQ(analog.gainMode, 5);
    // BlackLevel is read after GainMode, so it takes GainMode's 5.
    EXPECT_EQ(analog.blackLevel, 5);
    // Without ExposureEx the seconds become 0, overriding both the held 0.5 and the core 1.0.
    EXPECT_EQ(analog.exposureSeconds, 0.0);
}

TEST_F(RegistrySettings, ExposureExIsEightBytesOfBinary)
{
    AnalogSettings analog;
    analog.exposureSeconds = 0.5;
    ASSERT_TRUE(saveAnalogSettings(0, analog));

    RegistryKey gain;
    ASSERT_EQ(RegistryKey::openCurrentUser((kCamera0 + "\\Gain").c_str(), RegAccess::Read, gain), kRegOk);
    uint32_t type = 0;
    uint8_t bytes[16] = {};
    uint32_t size = sizeof bytes;
    ASSERT_EQ(gain.queryValue("ExposureEx", &type, bytes, &size), kRegOk);
    // The exposure in seconds is stored as a binary value of exactly 8 bytes, not as a DWORD.
    EXPECT_EQ(type, platform::kRegBinary);
    ASSERT_EQ(size, 8u);
    const uint8_t half[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};  // 0.5, IEEE double, little-endian
    EXPECT_EQ(0, std::memcmp(bytes, half, 8));

    // Anything but 8 bytes of a usable time reads as missing.
    RegistryKey writable;
    ASSERT_EQ(RegistryKey::createCurrentUser((kCamera0 + "\\Gain").c_str(), writable), kRegOk);
    const uint8_t nan[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
    // A 4-byte value and the 8 bytes named nan each load as missing, which gives 0.0 instead of
    // the held 2.0.
    for (const auto& [data, length] : {std::pair{half, 4u}, std::pair{nan, 8u}}) {
        ASSERT_EQ(writable.setBinary("ExposureEx", data, length), kRegOk);
        AnalogSettings loaded;
        loaded.exposureSeconds = 2.0;
        EXPECT_TRUE(loadAnalogSettings(0, CoreAnalogValues{}, loaded));
        EXPECT_EQ(loaded.exposureSeconds, 0.0);
    }
}

TEST_F(RegistrySettings, GroupsReadBackPerCameraNumber)
{
    // Each camera number gets its own Gain key, so the values for 0 and 1 differ in every field
    // and both must come back exactly.
    const AnalogSettings analog0{100, 101, 102, 103, 104, 5000, 1, 0, 2, 1, 64, 0.125, 0, 0, 1, 0};
    const AnalogSettings analog1{200, 201, 202, 203, 204, 7000, 0, 1, 0, 0, 32, 3.5, 0, 0, 1, 0};
    FilterSettings filter0;
    filter0.brightness = -255;
    filter0.contrast = 127;
    filter0.hue = 360;
    filter0.saturation = -3;
    filter0.sharpness = 30;
    filter0.bayerGainR = 400;
    filter0.bayerGainG = 0;
    filter0.bayerGainB = 1;
    filter0.gamma = 200;
    filter0.bayerMode = 3;
    const GraySettings gray0{2, 1, 2, 3, 255, -255, 5, 6, 255, 0};
    ASSERT_TRUE(saveAnalogSettings(0, analog0));
    ASSERT_TRUE(saveAnalogSettings(1, analog1));
    ASSERT_TRUE(saveFilterSettings(0, filter0));
    ASSERT_TRUE(saveGraySettings(0, gray0));

    AnalogSettings loaded;
    EXPECT_TRUE(loadAnalogSettings(0, CoreAnalogValues{}, loaded));
    EXPECT_EQ(loaded, analog0);
    EXPECT_TRUE(loadAnalogSettings(1, CoreAnalogValues{}, loaded));
    EXPECT_EQ(loaded, analog1);
    FilterSettings filter;
    EXPECT_TRUE(loadFilterSettings(0, filter));
    EXPECT_EQ(filter, filter0);
    GraySettings gray;
    EXPECT_TRUE(loadGraySettings(0, gray));
    EXPECT_EQ(gray, gray0);
    // Camera 1 saved no gray group, so its load returns false.
    EXPECT_FALSE(loadGraySettings(1, gray));

    // Camera numbers are refused at -1 and at kMaxCameraKeys.
    EXPECT_FALSE(saveAnalogSettings(-1, analog0));
    EXPECT_FALSE(saveAnalogSettings(kMaxCameraKeys, analog0));
}

TEST_F(RegistrySettings, StreamFormatOfTheDialogReadsBack)
{
    StreamFormat format;
    format.sizes = {CaptureWindow{}, CaptureWindow{2048, 2048, 640, 480, 0, 0, 4},
                    CaptureWindow{2048, 2048, 1024, 768, 512, 640, 3}};
    format.size = 2;
    format.stream = StreamSettings{5, 0, 12, 2};
    // A single save stores the list of sizes, the selected index and the stream settings under
    // camera 3.
    ASSERT_TRUE(saveStreamSettings(3, format));

    StreamFormat read;
    ASSERT_TRUE(loadStreamFormat(3, ColorCapabilities{true, true, true}, read));
    EXPECT_EQ(read.sizes, format.sizes);
    EXPECT_EQ(read.size, 2);
    EXPECT_EQ(read.stream, format.stream);

    CaptureWindow window;
    EXPECT_TRUE(loadCaptureWindow(3, ColorCapabilities{}, window));
    // loadCaptureWindow returns the entry the stored index selects, here sizes[2].
    EXPECT_EQ(window, format.sizes[2]);
}

TEST_F(RegistrySettings, CaptureWindowBySizeLooksOnlyUnderTheRootKey)
{
    CaptureWindow window;
    // With no store, nothing is found.
    EXPECT_FALSE(findCaptureWindowBySize(2048, 2048, window));  // no root key

    loadCaptureWindow(0, ColorCapabilities{}, window);  // Camera_00\Size_00 is 2048 x 2048
    // Camera keys are not searched; only Size_NN directly under the root counts.
    EXPECT_FALSE(findCaptureWindowBySize(2048, 2048, window));

    writeDwords(kRoot + "\\Size_00", {{"TH", 2048}, {"TV", 2048}, {"EH", 640}, {"EV", 480},
                                      {"EHS", 0}, {"EVS", 0}, {"Buf", 4}});
    // Size_01 lacks TH, TV, EHS, EVS and Buf, so it is skipped, yet the search goes on to Size_02.
    // The missing Size_03 ends the list, so Size_04 is never reached.
    writeDwords(kRoot + "\\Size_01", {{"EH", 800}, {"EV", 600}});  // incomplete: passed over
    writeDwords(kRoot + "\\Size_02", {{"TH", 2048}, {"TV", 2048}, {"EH", 800}, {"EV", 600},
                                      {"EHS", 100}, {"EVS", 200}, {"Buf", 2}});
    writeDwords(kRoot + "\\Size_04", {{"TH", 2048}, {"TV", 2048}, {"EH", 1024}, {"EV", 1024},
                                      {"EHS", 0}, {"EVS", 0}, {"Buf", 4}});  // after the gap: not listed

    ASSERT_TRUE(findCaptureWindowBySize(800, 600, window));
    EXPECT_EQ(window, (CaptureWindow{2048, 2048, 800, 600, 100, 200, 2}));
    ASSERT_TRUE(findCaptureWindowBySize(640, 480, window));
    EXPECT_EQ(window.ehs, 0);
    EXPECT_FALSE(findCaptureWindowBySize(1024, 1024, window));
    // Width and height are matched in order: 600 x 800 does not match the 800 x 600 entry.
    EXPECT_FALSE(findCaptureWindowBySize(600, 800, window));
}

#ifdef KYMLOR_CONCURRENT_SAVER
TEST_F(RegistrySettings, TwoProcessesSavingAtOnceLoseNothing)
{
    // Each process saves the Gain group of 30 camera numbers of its own, one
    // save per number; every number of both must be in the file afterwards.
    auto run = [](int first, int& status) {
        // The helper exits with 0 only when each of its 30 saves succeeded. The threads only let
        // both processes run at the same time.
        status = test_support::run({KYMLOR_CONCURRENT_SAVER, {std::to_string(first), "30"}});
    };
    int status0 = -1;
    int status1 = -1;
    std::thread a(run, 0, std::ref(status0));
    std::thread b(run, 30, std::ref(status1));
    a.join();
    b.join();
    ASSERT_EQ(status0, 0);
    ASSERT_EQ(status1, 0);

    // Both ranges of camera numbers must read back. camera / 8.0 is exact in a double, so the
    // seconds can be compared with EXPECT_EQ.
    for (int32_t camera = 0; camera < 60; ++camera) {
        AnalogSettings analog;
        ASSERT_TRUE(loadAnalogSettings(camera, CoreAnalogValues{}, analog)) << "camera " << camera;
        EXPECT_EQ(analog.globalGain, camera);
        EXPECT_EQ(analog.exposure, camera * 10);
        EXPECT_EQ(analog.exposureSeconds, camera / 8.0);
    }
}
#endif

}  // namespace
