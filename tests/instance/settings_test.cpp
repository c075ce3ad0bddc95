// What the instance keeps in the settings file: the keys of first use, the
// groups loaded and saved when cameras are selected and released, the colour
// mode made one the camera offers.
#include "common/test_support.h"
#include "instance_fixture.h"

#include "instance/FilterId.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace insttest {
namespace {

// A camera without 8-bit monochrome output.
class NoEightBitCore : public CKymlorUSB3T2SimpleSdk {
public:
    int32_t Supports8BitModes() override { return 0; }
};

class NoEightBitInstance : public CKymlor {
protected:
    std::unique_ptr<CKymlorUSB3T2SimpleSdk> MakeCore() override { return std::make_unique<NoEightBitCore>(); }
};

// An instance whose camera core cannot be made.
class CorelessInstance : public CKymlor {
protected:
    std::unique_ptr<CKymlorUSB3T2SimpleSdk> MakeCore() override { return nullptr; }
};

uint32_t dword(const std::string& sub, const char* name)
{
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(readDword(sub, name, value)) << sub << " " << name;
    return value;
}

using Settings = InstanceTest;

TEST_F(Settings, FirstUseCreatesTheDefaultKeys)
{
    ASSERT_FALSE(hasKey(""));
    CKymlor& k = start("31E0");
    for (const auto& [name, value] : std::vector<std::pair<const char*, uint32_t>>{
             {"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 2048}, {"EHS", 0}, {"EVS", 0}, {"Buf", 4}})
        EXPECT_EQ(dword("Camera_00\\Size_00", name), value) << name;
    EXPECT_EQ(dword("Camera_00", "Size"), 0u);
    EXPECT_EQ(dword("Camera_00", "SubSample"), 0u);
    EXPECT_EQ(dword("Camera_00", "WaitTime"), 1u);
    EXPECT_EQ(dword("Camera_00", "Clock"), 0u);
    // The keys are made before a camera is opened, when the core answers
    // for a colour camera; loading makes the code one this monochrome
    // camera offers: 16 bits.
    EXPECT_EQ(dword("Camera_00", "Color"), 2u);
    EXPECT_EQ(k.GetColorMode(), 16);

    // Missing groups take their defaults.
    int32_t success = 0;
    EXPECT_EQ(k.GetFilterValue(FilterId::Gamma, &success), 100);
    EXPECT_EQ(k.GetFilterValue(FilterId::BayerMode, &success), 1);
    EXPECT_EQ(k.GetFilterValue(FilterId::GrayGainR, &success), 128);
}

TEST_F(Settings, ReleaseSavesTheGroupsWithExposureInSeconds)
{
    CKymlor& k = start("31E0");
    ASSERT_EQ(k.SetFilterValue(FilterId::GlobalGain, 100), 1);
    ASSERT_EQ(k.SetExposureTimeEx(0.5), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::Brightness, -12), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::GrayOffsetB, 17), 1);
    ASSERT_EQ(k.SetMirrorV(1), 1);
    ASSERT_EQ(k.SetAutoIris(1), 1);
    instance.reset();

    // The global gain sets the four colour gains as well.
    for (const char* name : {"Global", "ColorG1", "ColorR", "ColorB", "ColorG2"})
        EXPECT_EQ(dword("Camera_00\\Gain", name), 100u) << name;
    EXPECT_EQ(dword("Camera_00\\Gain", "Exposure"), 5000u);
    EXPECT_EQ(dword("Camera_00\\Gain", "V_Mirror"), 1u);
    EXPECT_EQ(dword("Camera_00\\Gain", "AutoIris"), 1u);
    EXPECT_EQ(static_cast<int32_t>(dword("Camera_00\\Filter", "Brightness")), -12);
    EXPECT_EQ(dword("Camera_00\\Gray", "OffsetB1"), 17u);

    platform::RegistryKey gain;
    ASSERT_EQ(platform::RegistryKey::openCurrentUser(keyPath("Camera_00\\Gain").c_str(), platform::RegAccess::Read,
                                                     gain),
              platform::kRegOk);
    uint32_t type = 0;
    uint32_t size = 0;
    ASSERT_EQ(gain.queryValue("ExposureEx", &type, nullptr, &size), platform::kRegOk);
    EXPECT_EQ(type, platform::kRegBinary);
    EXPECT_EQ(size, 8u);
    double seconds = 0.0;
    ASSERT_EQ(gain.queryBinary("ExposureEx", &seconds, sizeof seconds), platform::kRegOk);
    EXPECT_EQ(seconds, 0.5);

    // A new instance takes the values back to the camera.
    CKymlor& again = start("31E0");
    int32_t success = 0;
    EXPECT_EQ(again.GetFilterValue(FilterId::GlobalGain, &success), 100);
    EXPECT_EQ(again.GetFilterValue(FilterId::Brightness, &success), -12);
    EXPECT_EQ(again.GetRealExposureTime(&success), 500000);
    EXPECT_EQ(again.GetMirrorV(), 1);
}

TEST_F(Settings, FilterKeyWithoutGammaKeepsTheGammaHeld)
{
    writeDwords("Camera_01\\Filter", {{"Brightness", 5}, {"Contrast", 0}, {"Hue", 0}, {"Saturation", 0},
                                      {"Sharpness", 0}, {"R_Gain", 100}, {"G_Gain", 100}, {"B_Gain", 100},
                                      {"BayerMode", 1}});
    CKymlor& k = start("31E0,31E0");
    ASSERT_EQ(k.SetFilterValue(FilterId::Gamma, 150), 1);
    ASSERT_EQ(k.SetDeviceNumber(1), 1);
    int32_t success = 0;
    EXPECT_EQ(k.GetFilterValue(FilterId::Brightness, &success), 5);
    EXPECT_EQ(k.GetFilterValue(FilterId::Gamma, &success), 150);
}

TEST_F(Settings, SwitchingCamerasSavesBeforeItLoads)
{
    CKymlor& k = start("31E0,31E0");
    ASSERT_EQ(k.SetDeviceNumber(0), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::Brightness, 7), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::GlobalGain, 90), 1);
    ASSERT_EQ(k.SetDeviceNumber(1), 1);
    EXPECT_EQ(dword("Camera_00\\Filter", "Brightness"), 7u);
    EXPECT_EQ(dword("Camera_00\\Gain", "Global"), 90u);
    int32_t success = 0;
    EXPECT_EQ(k.GetFilterValue(FilterId::Brightness, &success), 0);

    // Selecting the same camera again keeps what was changed since: it is
    // saved before it is read back.
    ASSERT_EQ(k.SetFilterValue(FilterId::Brightness, 9), 1);
    ASSERT_EQ(k.SetDeviceNumber(1), 1);
    EXPECT_EQ(k.GetFilterValue(FilterId::Brightness, &success), 9);

    ASSERT_EQ(k.SetDeviceNumber(0), 1);
    EXPECT_EQ(k.GetFilterValue(FilterId::Brightness, &success), 7);
    EXPECT_EQ(k.GetFilterValue(FilterId::GlobalGain, &success), 90);
}

TEST_F(Settings, StoredColourCodeIsMadeOneTheCameraOffers)
{
    writeDwords("Camera_00", {{"Size", 0}, {"Color", 3}, {"SubSample", 0}, {"WaitTime", 1}, {"Clock", 0}});
    writeDwords("Camera_00\\Size_00", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 2048},
                                       {"EHS", 0}, {"EVS", 0}, {"Buf", 4}});
    serials = sim::SimControl::reset("31E0");
    instance = std::make_unique<NoEightBitInstance>();
    instance->Initialize(nullptr);
    // No 8-bit modes, wide modes offered: code 1.
    EXPECT_EQ(instance->GetColorMode(), 16);
    EXPECT_EQ(instance->SetColorMode(8), 0);
    EXPECT_EQ(instance->PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
}

TEST_F(Settings, FailedInitialisationLeavesStoredSettingsAlone)
{
    writeDwords("Camera_00\\Filter", {{"Brightness", 42}});
    serials = sim::SimControl::reset("31E0");
    instance = std::make_unique<CorelessInstance>();
    EXPECT_FALSE(instance->Initialize(nullptr));
    EXPECT_EQ(instance->PopError(), static_cast<uint32_t>(ERR_BUFFER));
    instance.reset();
    EXPECT_EQ(dword("Camera_00\\Filter", "Brightness"), 42u);
    EXPECT_FALSE(hasKey("Camera_00\\Gain"));
}

TEST_F(Settings, InstanceWithoutACameraLeavesTheCamerasGainsAndExposure)
{
    // Released before any camera was there: the camera's own defaults, not
    // the zeros of a core that answered for no camera, are what the next
    // instance with the camera starts from.
    start("none");
    instance.reset();
    EXPECT_FALSE(hasKey("Camera_00\\Gain"));
    CKymlor& k = start("31E0");
    int32_t success = 0;
    EXPECT_GT(k.GetFilterValue(FilterId::GlobalGain, &success), 0);
    EXPECT_GT(k.GetRealExposureTime(&success), 0);

    // Stored gains stay as they were as well.
    ASSERT_EQ(k.SetFilterValue(FilterId::GlobalGain, 77), 1);
    instance.reset();
    start("none");
    instance.reset();
    EXPECT_EQ(dword("Camera_00\\Gain", "Global"), 77u);
}

#ifdef KYMLOR_INSTANCE_SAVER
TEST_F(Settings, TwoProcessesReleasingAtOnceKeepBothCameras)
{
    // Each process selects a camera of its own and releases its instance
    // five times; both cameras' last values must be in the file afterwards.
    auto run = [](int camera, int& status) {
        status = test_support::run({KYMLOR_INSTANCE_SAVER, {std::to_string(camera), "5"}});
    };
    int status0 = -1;
    int status1 = -1;
    std::thread a(run, 0, std::ref(status0));
    std::thread b(run, 1, std::ref(status1));
    a.join();
    b.join();
    ASSERT_EQ(status0, 0);
    ASSERT_EQ(status1, 0);
    for (const char* camera : {"Camera_00", "Camera_01"}) {
        EXPECT_EQ(dword(std::string(camera) + "\\Filter", "Brightness"), 5u) << camera;
        EXPECT_TRUE(hasKey(std::string(camera) + "\\Gain")) << camera;
        EXPECT_TRUE(hasKey(std::string(camera) + "\\Gray")) << camera;
    }
}
#endif

} // namespace
} // namespace insttest
