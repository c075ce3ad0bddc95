// Black-box checks of a library built for one camera model: only the
// exported functions, against the simulated camera of that model. One
// program is linked with each model's library; KYMLOR_SIM names the product
// whose row of the table below applies, and the library must ask for that
// product (its one camera is found and carries the model's name).
//
// The rows are written from the models' descriptions, not from the
// library's own tables, so that a wrong size, name or capability in the
// library shows here.
#include "KymlorPosix.h"
#include "KymlorSdk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What Kymlor_GetTemperatureEx does.
enum class Cooler {
    None,
    Switch,   // switched on and off
    AlwaysOn, // runs whenever it answers; switching it off is refused
};

enum class Thermometer {
    None,      // ERR_NOT_SUPPORTED
    Reads,     // a plausible value
    NoSample,  // supported, but fails: the camera has gathered no sample yet
};

struct ModelRow {
    uint16_t productId;
    const char* model;     // the name in the library's file, settings and device names
    int32_t width;         // full sensor
    int32_t height;
    bool colour;           // colour modes (24, 32, 48, 64 bits) accepted
    bool eightBit;         // 8-bit modes (8, 32 bits) accepted
    bool exposure;         // an exposure time with a range
    bool gain;             // a global gain with a range
    Cooler cooler;         // Peltier cooling
    Thermometer thermometer;
    // The camera takes a new exposure with its next frame, not at once.
    bool exposureAtNextFrame;
    // A check that fails on this model for a reason already reported: the
    // check still runs and must keep failing (a pass asks for the mark to go).
    const char* knownFailure;
    const char* knownReason;
};

// One model of each family.
using T = Thermometer;
using C = Cooler;

// One model of each family. ModelF's thermometer is sampled only while its
// cooler runs; the G1467x's cooler has no switch of its own.
// clang-format off
const ModelRow kModels[] = {
    // id     model          width  height colour 8-bit  expo.  gain   cooler       thermometer  next   known failure
    {0x31E0, "7700QZ",       2048,  2048,  false, true,  true,  true,  C::None,     T::Reads,    false, nullptr, nullptr},
    {0x3030, "MT9P001",      2592,  1944,  true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3050, "ICX274",       1600,  1200,  true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3090, "ModelM",       2336,  1752,  true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3130, "ModelP",       1920,  1080,  true,  true,  false, false, C::None,     T::None,     false, nullptr, nullptr},
    {0x3140, "ModelE",       1280,  1024,  true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3150, "ModelB",       640,   512,   false, true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3180, "ModelD",       1280,  1024,  false, false, true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3190, "ModelN",       512,   32768, false, true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3200, "ModelF",       640,   512,   true,  true,  true,  false, C::Switch,   T::NoSample, true,  nullptr, nullptr},
    {0x3220, "G1467x",       320,   256,   true,  true,  true,  true,  C::AlwaysOn, T::Reads,    false, nullptr, nullptr},
    {0x3270, "IMX990_3270",  1280,  1024,  false, true,  true,  true,  C::Switch,   T::Reads,    false, nullptr, nullptr},
    {0x32C0, "VODU9701",     1280,  1024,  false, true,  true,  true,  C::None,     T::Reads,    false, nullptr, nullptr},
    {0x32D0, "ModelL",       4096,  4096,  true,  true,  true,  false, C::None,     T::Reads,    false, nullptr, nullptr},
    {0x3300, "IMX273",       1440,  1080,  true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3310, "ModelT",       19568, 12588, true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3320, "ModelR",       2592,  2056,  true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
    {0x3360, "IMX675",       2592,  3920,  true,  true,  true,  true,  C::None,     T::None,     false, nullptr, nullptr},
};
// clang-format on

const ModelRow* rowOfEnvironment()
{
    const char* sim = std::getenv("KYMLOR_SIM");
    if (sim == nullptr)
        return nullptr;
    const unsigned long id = std::strtoul(sim, nullptr, 16);
    for (const ModelRow& row : kModels) {
        if (row.productId == id)
            return &row;
    }
    return nullptr;
}

// Runs a check whose outcome `ok` is known to be false on this model: it
// must stay false until the fault is mended.
bool knownToFail(const ModelRow& row, const char* check)
{
    return row.knownFailure != nullptr && std::string(row.knownFailure) == check;
}

void expectCheck(const ModelRow& row, const char* check, bool ok, const std::string& detail)
{
    if (knownToFail(row, check)) {
        EXPECT_FALSE(ok) << check << " passes now on " << row.model << ": remove its known-failure mark";
        if (!ok)
            std::printf("KNOWN FAILURE %s on %s: %s (%s)\n", check, row.model, row.knownReason, detail.c_str());
        return;
    }
    EXPECT_TRUE(ok) << check << " on " << row.model << ": " << detail;
}

// Bytes of an image of the current window in the current colour mode, rows
// padded to four bytes.
size_t imageBytes(int handle)
{
    const size_t width = static_cast<size_t>(Kymlor_Width(handle));
    const size_t height = static_cast<size_t>(Kymlor_Height(handle));
    const size_t bytes = static_cast<size_t>(Kymlor_GetColorMode(handle)) / 8;
    return ((width * bytes + 3) & ~size_t{3}) * height;
}

class ModelCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        row_ = rowOfEnvironment();
        ASSERT_NE(row_, nullptr) << "KYMLOR_SIM names no model of this program's table";
        // Each check starts from the settings a new user has.
        if (const char* store = std::getenv("KYMLOR_REGISTRY"))
            std::remove(store);
        window_ = KymlorPosix_CreateMessageWindow();
        ASSERT_NE(window_, nullptr);
        handle_ = Kymlor_Initialize(window_);
        ASSERT_NE(handle_, 0);
    }

    void TearDown() override
    {
        if (handle_ != 0) {
            EXPECT_EQ(Kymlor_Release(handle_), 1);
        }
        if (window_ != nullptr)
            KymlorPosix_DestroyWindow(window_);
    }

    // Waits for the next frame message; its record, or null.
    const KymlorFrameInfo* nextFrame()
    {
        KymlorMessage message;
        while (KymlorPosix_WaitMessage(&message, window_, 10000)) {
            if (message.message == WM_CAMERA_FRAME)
                return reinterpret_cast<const KymlorFrameInfo*>(message.wParam);
        }
        return nullptr;
    }

    const ModelRow* row_ = nullptr;
    HWND window_ = nullptr;
    int handle_ = 0;
};

TEST_F(ModelCheck, OpensItsOneCameraUnderTheModelsName)
{
    char table[10][256] = {};
    EXPECT_EQ(Kymlor_EnumDevice(handle_, table), 1);
    EXPECT_EQ(std::string(table[0]), "Kymlor" + std::string(row_->model) + "-USB3-T2_01");

    KymlorCameraInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(Kymlor_GetCameraInfo(handle_, &info), 1);
    EXPECT_EQ(info.maxWidth, row_->width);
    EXPECT_EQ(info.maxHeight, row_->height);

    // The camera starts with a window inside its frame.
    int th = 0, ehs = -1, eh = 0, tv = 0, evs = -1, ev = 0;
    ASSERT_EQ(Kymlor_GetCaptureWindowEx(handle_, &th, &ehs, &eh, &tv, &evs, &ev), 1);
    EXPECT_EQ(th, row_->width);
    EXPECT_EQ(tv, row_->height);
    EXPECT_GT(eh, 0);
    EXPECT_GT(ev, 0);
    EXPECT_LE(ehs + eh, row_->width);
    EXPECT_LE(evs + ev, row_->height);
}

TEST_F(ModelCheck, SnapshotDeliversTheWindowInEachMonochromeMode)
{
    for (const int bits : {8, 16}) {
        if (bits == 8 && !row_->eightBit)
            continue;
        SCOPED_TRACE(bits);
        ASSERT_EQ(Kymlor_SetColorMode(handle_, bits), 1);
        std::vector<unsigned char> image(imageBytes(handle_));
        ASSERT_FALSE(image.empty());
        expectCheck(*row_, "snapshot", Kymlor_SnapShot(handle_, image.data(), int(image.size()), 1) == 1,
                    "error " + std::to_string(Kymlor_GetLastError(handle_)));
    }
}

TEST_F(ModelCheck, PreviewPostsFramesOfTheWindow)
{
    ASSERT_EQ(Kymlor_SetColorMode(handle_, 16), 1);
    const int width = Kymlor_Width(handle_);
    const int height = Kymlor_Height(handle_);
    std::vector<unsigned char> image(imageBytes(handle_));
    ASSERT_EQ(Kymlor_CallBackPreview(handle_, window_, image.data(), int(image.size()), 1), 1)
        << "error " << Kymlor_GetLastError(handle_);
    for (int n = 0; n < 2; ++n) {
        const KymlorFrameInfo* info = nextFrame();
        ASSERT_NE(info, nullptr) << "frame " << n;
        EXPECT_EQ(info->width, width);
        EXPECT_EQ(info->height, height);
        EXPECT_EQ(info->bits, 16);
    }
    EXPECT_EQ(Kymlor_StopPreview(handle_), 1);
}

TEST_F(ModelCheck, ExposureAndGainComeBackAsSet)
{
    KymlorCameraInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(Kymlor_GetCameraInfo(handle_, &info), 1);
    // The range's ends and a value inside it; the longest exposure is kept
    // below a second so that the simulated camera stays quick.
    const int longest = info.exposureMax < 10000 ? info.exposureMax : 10000;
    std::vector<int> exposures{info.exposureMin, (info.exposureMin + longest) / 2, longest};
    if (!row_->exposure) {
        exposures.clear();
        EXPECT_EQ(Kymlor_SetExposureTime(handle_, 1), 0);
        EXPECT_EQ(Kymlor_GetLastError(handle_), ERR_INVALID_PARAM);
    }
    ASSERT_LE(info.exposureMin, info.exposureMax);
    for (const int exposure : exposures) {
        SCOPED_TRACE("exposure " + std::to_string(exposure));
        EXPECT_EQ(Kymlor_SetExposureTime(handle_, exposure), 1);
        if (row_->exposureAtNextFrame) {
            ASSERT_EQ(Kymlor_SnapShot(handle_, nullptr, 0, 1), 1);
        }
        int ok = 0;
        EXPECT_EQ(Kymlor_GetExposureTime(handle_, &ok), exposure);
        EXPECT_EQ(ok, 1);
    }
    if (!row_->gain)
        return;
    ASSERT_LT(info.gainMin, info.gainMax);
    for (const int gain : {info.gainMin, (info.gainMin + info.gainMax) / 2, info.gainMax}) {
        SCOPED_TRACE("gain " + std::to_string(gain));
        EXPECT_EQ(Kymlor_SetGlobalGain(handle_, gain), 1);
        int ok = 0;
        EXPECT_EQ(Kymlor_GetGlobalGain(handle_, &ok), gain);
        EXPECT_EQ(ok, 1);
    }
}

TEST_F(ModelCheck, ColourModesFollowTheModelsCapabilities)
{
    struct Mode {
        int bits;
        bool needsColour;
        bool needsEightBit;
    };
    const Mode modes[] = {{8, false, true}, {16, false, false}, {24, true, false},
                          {32, true, true}, {48, true, false},  {64, true, false}};
    std::string wrong;
    for (const Mode& mode : modes) {
        const bool accepted = (!mode.needsColour || row_->colour) && (!mode.needsEightBit || row_->eightBit);
        const int result = Kymlor_SetColorMode(handle_, mode.bits);
        const int code = Kymlor_GetLastError(handle_);
        if (result != (accepted ? 1 : 0) || (!accepted && code != ERR_INVALID_PARAM) ||
            (accepted && Kymlor_GetColorMode(handle_) != mode.bits))
            wrong += " " + std::to_string(mode.bits) + (accepted ? " refused" : " accepted");
    }
    expectCheck(*row_, "colour modes", wrong.empty(), "modes" + wrong);
}

TEST_F(ModelCheck, CoolerWhereTheModelHasOne)
{
    if (row_->cooler == Cooler::None) {
        EXPECT_EQ(Kymlor_SetPeltier(handle_, 1), 0);
        EXPECT_EQ(Kymlor_GetLastError(handle_), ERR_NOT_SUPPORTED);
        int ok = 1;
        EXPECT_EQ(Kymlor_GetPeltier(handle_, &ok), -1);
        EXPECT_EQ(ok, 0);
        return;
    }
    const bool alwaysOn = row_->cooler == Cooler::AlwaysOn;
    for (const int on : {1, 0}) {
        SCOPED_TRACE(on);
        EXPECT_EQ(Kymlor_SetPeltier(handle_, on), alwaysOn && on == 0 ? 0 : 1);
        int ok = 0;
        EXPECT_EQ(Kymlor_GetPeltier(handle_, &ok), alwaysOn ? 1 : on);
        EXPECT_EQ(ok, 1);
    }
}

TEST_F(ModelCheck, TemperatureWhereTheModelHasAThermometer)
{
    int ok = -1;
    const double celsius = Kymlor_GetTemperatureEx(handle_, &ok);
    const int code = Kymlor_GetLastError(handle_);
    if (row_->thermometer != Thermometer::Reads) {
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(code, row_->thermometer == Thermometer::None ? ERR_NOT_SUPPORTED : ERR_OPERATION_FAILED);
        return;
    }
    expectCheck(*row_, "temperature", ok == 1 && code == ERR_NONE && celsius > -60.0 && celsius < 90.0,
                "read " + std::to_string(ok) + ", " + std::to_string(celsius) + " C, code " + std::to_string(code));
}

} // namespace
