// The exports around the handle: creation, release, the error history, the
// version, failure values for handles that were never issued, and the bodies
// shared by several names.
#include "app_messages.h"
#include "KymlorSdk.h"
#include "KymlorSim.h"

#include "header_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Arguments for calls whose results must not depend on them.
struct Args {
    // Zero-filled buffers give each failing call somewhere to write; only `flag` and `text` are
    // checked afterwards, so the other members only have to exist and be large enough.
    char names[32][256] = {};
    wchar_t wideNames[10][256] = {};
    // A sentinel that EXPECT_STREQ compares after each call, so a call that copied a name or
    // serial number into `text` is caught.
    char text[64] = "unchanged";
    wchar_t wideText[64] = L"unchanged";
    unsigned char bytes[64] = {};
    KymlorCameraInfo info{};
    // Every int pointer in the table points here; any write through one of them changes 12345 and
    // fails the check after the call.
    int flag = 12345;
};

// One row of the failure table: `name` is the stringified export, compared against the header's
// declarations, and `expected` is a double so that int exports and double exports such as
// Kymlor_GetExposureTimeEx share one comparison.
struct FailureCase {
    const char* name;
    double expected;
    std::function<double(int, Args&)> call;
};

// `#name` gives the exact export name and __VA_OPT__ drops the comma when only the handle is
// passed: FAILURE_CASE(0, Kymlor_Close) becomes a lambda returning Kymlor_Close(h). Lambdas
// without extra arguments never touch `a`, hence [[maybe_unused]].
#define FAILURE_CASE(expected, name, ...) \
    FailureCase{#name, expected, [](int h, [[maybe_unused]] Args& a) -> double { return name(h __VA_OPT__(, ) __VA_ARGS__); }}

// Every export that takes a handle, with its failure value.
const std::vector<FailureCase>& failureCases()
{
    // A function-local static, built on the first call and shared by both tests that use it. The
    // failure value is 0 except -1 for Kymlor_GetWaitTime, Kymlor_GetColorMode and
    // Kymlor_GetSubSample.
    static const std::vector<FailureCase> cases = {
    FAILURE_CASE(0, Kymlor_Release),
    FAILURE_CASE(0, Kymlor_GetLastError),
    FAILURE_CASE(0, Kymlor_GetStatus),
    FAILURE_CASE(0, Kymlor_EnumDevice, a.names),
    FAILURE_CASE(0, Kymlor_EnumDeviceW, a.wideNames),
    FAILURE_CASE(0, Kymlor_GetDeviceName, 1, a.text, 1),
    FAILURE_CASE(0, Kymlor_GetDeviceNameW, 1, a.wideText, 1),
    FAILURE_CASE(0, Kymlor_SetDeviceNumber, 1),
    FAILURE_CASE(0, Kymlor_Close),
    FAILURE_CASE(0, Kymlor_GetCameraInfo, &a.info),
    FAILURE_CASE(0, Kymlor_ReadSerialNumberA, a.text, 1),
    FAILURE_CASE(0, Kymlor_ReadSerialNumberW, a.wideText, 1),
    FAILURE_CASE(0, Kymlor_ReadSromID, 1, &a.flag),
    FAILURE_CASE(0, Kymlor_WriteSromID, 1, 1),
    FAILURE_CASE(0, Kymlor_Preview),
    FAILURE_CASE(0, Kymlor_CallBackPreview, nullptr, a.bytes, 1, 1),
    FAILURE_CASE(0, Kymlor_StartPreview),
    FAILURE_CASE(0, Kymlor_StopPreview),
    FAILURE_CASE(0, Kymlor_Capture),
    FAILURE_CASE(0, Kymlor_SnapShot, a.bytes, 1, 1),
    FAILURE_CASE(0, Kymlor_GetImage, a.bytes, 1, 1),
    FAILURE_CASE(0, Kymlor_Trigger, nullptr, a.bytes, 1, 1),
    FAILURE_CASE(0, Kymlor_Record, "file", 1, 1),
    FAILURE_CASE(0, Kymlor_RecordW, L"file", 1, 1),
    FAILURE_CASE(0, Kymlor_SaveImage, "file", 1),
    FAILURE_CASE(0, Kymlor_SaveImageW, L"file", 1),
    FAILURE_CASE(0, Kymlor_SetWaitTime, 1),
    FAILURE_CASE(-1, Kymlor_GetWaitTime),
    FAILURE_CASE(0, Kymlor_SetPreviewWindow, nullptr, 1, 1, 1, 1),
    FAILURE_CASE(0, Kymlor_SetCaptureWindow, 1, 1),
    FAILURE_CASE(0, Kymlor_SetCaptureWindowEx, 1, 1, 1, 1, 1, 1),
    FAILURE_CASE(0, Kymlor_GetCaptureWindowEx, &a.flag, &a.flag, &a.flag, &a.flag, &a.flag, &a.flag),
    FAILURE_CASE(0, Kymlor_Width),
    FAILURE_CASE(0, Kymlor_Height),
    FAILURE_CASE(0, Kymlor_GetFilterValue, 1, &a.flag),
    FAILURE_CASE(0, Kymlor_SetFilterValue, 1, 1),
    FAILURE_CASE(0, Kymlor_GetChannelGain, 1, &a.flag),
    FAILURE_CASE(0, Kymlor_GetChannelOffset, 1, &a.flag),
    FAILURE_CASE(0, Kymlor_SetChannelGain, 1, 1),
    FAILURE_CASE(0, Kymlor_SetChannelOffset, 1, 1),
    FAILURE_CASE(0, Kymlor_GetBrightness, &a.flag),
    FAILURE_CASE(0, Kymlor_GetContrast, &a.flag),
    FAILURE_CASE(0, Kymlor_GetHue, &a.flag),
    FAILURE_CASE(0, Kymlor_GetSaturation, &a.flag),
    FAILURE_CASE(0, Kymlor_GetSharpness, &a.flag),
    FAILURE_CASE(0, Kymlor_GetBayerGainRGB, &a.flag),
    FAILURE_CASE(0, Kymlor_GetBayerGainRed, &a.flag),
    FAILURE_CASE(0, Kymlor_GetBayerGainGreen, &a.flag),
    FAILURE_CASE(0, Kymlor_GetBayerGainBlue, &a.flag),
    FAILURE_CASE(0, Kymlor_GetBayerGainAuto, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGamma, &a.flag),
    FAILURE_CASE(0, Kymlor_GetBayerMode, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGlobalGain, &a.flag),
    FAILURE_CASE(0, Kymlor_GetColorGainRed, &a.flag),
    FAILURE_CASE(0, Kymlor_GetColorGainGreen1, &a.flag),
    FAILURE_CASE(0, Kymlor_GetColorGainGreen2, &a.flag),
    FAILURE_CASE(0, Kymlor_GetColorGainBlue, &a.flag),
    FAILURE_CASE(0, Kymlor_GetExposureTime, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayMode, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayGainR, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayGainG1, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayGainG2, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayGainB, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayOffsetR, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayOffsetG1, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayOffsetG2, &a.flag),
    FAILURE_CASE(0, Kymlor_GetGrayOffsetB, &a.flag),
    FAILURE_CASE(0, Kymlor_GetPeltier, &a.flag),
    FAILURE_CASE(0, Kymlor_GetTemperature, &a.flag),
    FAILURE_CASE(0, Kymlor_GetDotFilter, &a.flag),
    FAILURE_CASE(0, Kymlor_GetMaskFilter, &a.flag),
    FAILURE_CASE(0, Kymlor_SetBrightness, 1),
    FAILURE_CASE(0, Kymlor_SetContrast, 1),
    FAILURE_CASE(0, Kymlor_SetHue, 1),
    FAILURE_CASE(0, Kymlor_SetSaturation, 1),
    FAILURE_CASE(0, Kymlor_SetSharpness, 1),
    FAILURE_CASE(0, Kymlor_SetBayerGainRGB, 1),
    FAILURE_CASE(0, Kymlor_SetBayerGainRed, 1),
    FAILURE_CASE(0, Kymlor_SetBayerGainGreen, 1),
    FAILURE_CASE(0, Kymlor_SetBayerGainBlue, 1),
    FAILURE_CASE(0, Kymlor_SetBayerGainAuto, 1),
    FAILURE_CASE(0, Kymlor_SetGamma, 1),
    FAILURE_CASE(0, Kymlor_SetBayerMode, 1),
    FAILURE_CASE(0, Kymlor_SetGlobalGain, 1),
    FAILURE_CASE(0, Kymlor_SetColorGainRed, 1),
    FAILURE_CASE(0, Kymlor_SetColorGainGreen1, 1),
    FAILURE_CASE(0, Kymlor_SetColorGainGreen2, 1),
    FAILURE_CASE(0, Kymlor_SetColorGainBlue, 1),
    FAILURE_CASE(0, Kymlor_SetExposureTime, 1),
    FAILURE_CASE(0, Kymlor_SetGrayMode, 1),
    FAILURE_CASE(0, Kymlor_SetGrayGainR, 1),
    FAILURE_CASE(0, Kymlor_SetGrayGainG1, 1),
    FAILURE_CASE(0, Kymlor_SetGrayGainG2, 1),
    FAILURE_CASE(0, Kymlor_SetGrayGainB, 1),
    FAILURE_CASE(0, Kymlor_SetGrayOffsetR, 1),
    FAILURE_CASE(0, Kymlor_SetGrayOffsetG1, 1),
    FAILURE_CASE(0, Kymlor_SetGrayOffsetG2, 1),
    FAILURE_CASE(0, Kymlor_SetGrayOffsetB, 1),
    FAILURE_CASE(0, Kymlor_SetPeltier, 1),
    FAILURE_CASE(0, Kymlor_SetDotFilter, 1),
    FAILURE_CASE(0, Kymlor_SetMaskFilter, 1),
    FAILURE_CASE(0, Kymlor_SetExposureTimeEx, 0.5),
    FAILURE_CASE(0.0, Kymlor_GetExposureTimeEx, &a.flag),
    FAILURE_CASE(0, Kymlor_SetRealExposureTime, 1),
    FAILURE_CASE(0, Kymlor_GetRealExposureTime, &a.flag),
    FAILURE_CASE(0.0, Kymlor_GetTemperatureEx, &a.flag),
    FAILURE_CASE(0, Kymlor_SetMirrorH, 1),
    FAILURE_CASE(0, Kymlor_SetMirrorV, 1),
    FAILURE_CASE(0, Kymlor_GetMirrorH),
    FAILURE_CASE(0, Kymlor_GetMirrorV),
    FAILURE_CASE(0, Kymlor_SetColorMode, 1),
    FAILURE_CASE(-1, Kymlor_GetColorMode),
    FAILURE_CASE(0, Kymlor_SetSubSample, 1),
    FAILURE_CASE(-1, Kymlor_GetSubSample),
    FAILURE_CASE(0, Kymlor_SetConfigFilter, 1),
    FAILURE_CASE(0, Kymlor_GetConfigFilter),
    FAILURE_CASE(0, Kymlor_SetAutoIris, 1),
    FAILURE_CASE(0, Kymlor_GetAutoIris, &a.flag),
    FAILURE_CASE(0, Kymlor_SetIOPort, 1),
    FAILURE_CASE(0, Kymlor_GetIOPort, a.bytes),
    FAILURE_CASE(0, Kymlor_SetSamplingRate, 1),
    FAILURE_CASE(0, Kymlor_GetSamplingRate, &a.flag),
    FAILURE_CASE(0, Kymlor_GetVideoFormat, &a.flag),
    FAILURE_CASE(0, Kymlor_SetInternalCorrection, 1),
    FAILURE_CASE(0, Kymlor_SendText),
    FAILURE_CASE(0, Kymlor_ReceiveText),
    FAILURE_CASE(0, Kymlor_Fps),
    FAILURE_CASE(0, Kymlor_GetHalfClock),
    FAILURE_CASE(0, Kymlor_GetInternalCorrection),
    FAILURE_CASE(0, Kymlor_SetCrossbar),
    FAILURE_CASE(0, Kymlor_SetHalfClock),
    FAILURE_CASE(0, Kymlor_Fpga_ReadRegister, 1, &a.flag),
    FAILURE_CASE(0, Kymlor_Fpga_WriteRegister, 1, 1),
    FAILURE_CASE(0, Kymlor_ReadRegister, 1, &a.flag),
    FAILURE_CASE(0, Kymlor_ReadRegisterEx, 1, &a.flag),
    FAILURE_CASE(0, Kymlor_WriteRegister, 1, 1),
    FAILURE_CASE(0, Kymlor_WriteRegisterEx, 1, 1),
    FAILURE_CASE(0, Kymlor_SetCameraDlg, nullptr),
    FAILURE_CASE(0, Kymlor_SetAnalogDlg, nullptr),
    FAILURE_CASE(0, Kymlor_SetImageDlg, nullptr),
    FAILURE_CASE(0, Kymlor_LoadConfigFileA, "file"),
    FAILURE_CASE(0, Kymlor_LoadConfigFileW, L"file"),
    FAILURE_CASE(0, Kymlor_LoadMaskFile, "file"),
    FAILURE_CASE(0, Kymlor_LoadMaskFileW, L"file"),
    FAILURE_CASE(0, Kymlor_SaveMaskFile, "file"),
    FAILURE_CASE(0, Kymlor_SaveMaskFileW, L"file"),
    FAILURE_CASE(0, Kymlor_UpdateMaskData, 1),
    };
    return cases;
}

// Keeps the table complete: the set of names in the table must equal the declared names minus the
// two exports that take no handle. A name listed twice collapses in the set and still passes; a
// missing or extra name fails.
TEST(Exports, FailureTableCoversEveryHandleTakingExport)
{
    std::set<std::string> expected = declaredFunctions("KymlorSdk.h", "Kymlor_");
    // Pins the header at 149 declarations, so a change in the header, or a line the scanner stops
    // matching, shows here as well as in the set comparison.
    EXPECT_EQ(expected.size(), 149u);
    expected.erase("Kymlor_Initialize");
    expected.erase("Kymlor_GetDllVersion");
    std::set<std::string> covered;
    for (const auto& c : failureCases())
        covered.insert(c.name);
    EXPECT_EQ(covered, expected);
}

// Calls every handle-taking export with handles that were never issued and checks the return
// value, the untouched arguments, and that the one live instance neither posted nor recorded
// anything.
TEST(Exports, UnknownHandlesGiveFailureValuesAndLeaveNoTrace)
{
    // A live handle with a message window shows whether anything was
    // recorded or posted while the others were called.
    const HWND window = app::createMessageWindow();
    // The live handle gets a window so that anything the library posts on its behalf would land in
    // that window's queue.
    const int live = Kymlor_Initialize(window);
    ASSERT_NE(live, 0);
    // What earlier tests posted to this thread is not this test's trace.
    KymlorMessage m;
    // A null window with remove set takes messages from the whole thread queue until it is empty.
    while (app::peekMessage(&m, nullptr, 0, 0, 1))
        ;
    // Start one past the live handle and step over 0 and `live`: for live == -1, live + 1 is 0, so
    // neverIssued becomes 1.
    int neverIssued = live + 1;
    while (neverIssued == 0 || neverIssued == live)
        ++neverIssued;
    // Handle 0 and a plausible but unissued number both have to give the same failure values.
    for (const int h : {0, neverIssued}) {
        for (const auto& c : failureCases()) {
            // A fresh Args for each call, so one call's write cannot hide or fake another's.
            Args args;
            EXPECT_EQ(c.call(h, args), c.expected) << c.name << " handle " << h;
            EXPECT_EQ(args.flag, 12345) << c.name << " wrote through its pointer";
            EXPECT_STREQ(args.text, "unchanged") << c.name;
        }
    }
    // No message reached the live instance's window while the other handles were used.
    EXPECT_EQ(app::peekMessage(&m, window, 0, 0, 1), 0);
    // Nothing posted to the thread itself; on Windows the thread's queue also
    // holds what the system posts to its other windows, which is passed over.
    while (app::peekMessage(&m, nullptr, 0, 0, 1))
        EXPECT_NE(m.window, nullptr) << "message " << m.message << " posted to the thread";
    // An empty history on the live instance shows that none of the failing calls recorded an error
    // against it.
    EXPECT_EQ(Kymlor_GetLastError(live), 0);
    EXPECT_EQ(Kymlor_Release(live), 1);
    app::destroyWindow(window);
}

// A new instance has nothing in its status or error history yet.
TEST(Exports, FreshHandleHasAnEmptyHistory)
{
    const int h = Kymlor_Initialize(nullptr);
    ASSERT_NE(h, 0);
    EXPECT_EQ(Kymlor_GetStatus(h), 0);
    EXPECT_EQ(Kymlor_GetLastError(h), 0);
    EXPECT_EQ(Kymlor_Release(h), 1);
}

// After the first Release the handle behaves like one never issued: Release gives 0 and the
// getters return their failure values from the table (0 and -1).
TEST(Exports, ReleaseRetiresTheHandleOnce)
{
    const int h = Kymlor_Initialize(nullptr);
    ASSERT_NE(h, 0);
    EXPECT_EQ(Kymlor_Release(h), 1);
    EXPECT_EQ(Kymlor_Release(h), 0);
    EXPECT_EQ(Kymlor_GetStatus(h), 0);
    EXPECT_EQ(Kymlor_GetWaitTime(h), -1);
}

// Two handles made back to back must be distinct and reach separate instances.
TEST(Exports, QuickSuccessiveHandlesDiffer)
{
    const int first = Kymlor_Initialize(nullptr);
    const int second = Kymlor_Initialize(nullptr);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    // Each handle reaches its own instance.
    Kymlor_SendText(first);
    EXPECT_EQ(Kymlor_GetLastError(second), 0);
    EXPECT_EQ(Kymlor_GetLastError(first), ERR_NOT_SUPPORTED);
    EXPECT_EQ(Kymlor_Release(first), 1);
    EXPECT_EQ(Kymlor_Release(second), 1);
}

// The version comes without a handle and does not change while a handle exists or after it is
// released.
TEST(Exports, VersionNeedsNoHandle)
{
    EXPECT_EQ(Kymlor_GetDllVersion(), 0x020F0521);
    const int h = Kymlor_Initialize(nullptr);
    EXPECT_EQ(Kymlor_GetDllVersion(), 0x020F0521);
    Kymlor_Release(h);
    EXPECT_EQ(Kymlor_GetDllVersion(), 0x020F0521);
}

// Kymlor_Fps, Kymlor_SetHalfClock and Kymlor_SetCrossbar each post one WM_CAMERA_ERROR with wParam
// 0 and lParam ERR_NOT_SUPPORTED to the handle's window, but record nothing, unlike the
// Kymlor_SendText group.
TEST(Exports, NotSupportedGroupPostsWithoutRecording)
{
    const HWND window = app::createMessageWindow();
    const int h = Kymlor_Initialize(window);
    ASSERT_NE(h, 0);
    EXPECT_EQ(Kymlor_Fps(h), 0);
    EXPECT_EQ(Kymlor_SetHalfClock(h, 1), 0);
    EXPECT_EQ(Kymlor_SetCrossbar(h, 1, 2), 0);
    KymlorMessage m{};
    // Three calls, three messages, each taken off the window's queue in turn.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(app::peekMessage(&m, window, 0, 0, 1), 1);
        EXPECT_EQ(m.window, window);
        EXPECT_EQ(m.message, static_cast<uint32_t>(WM_CAMERA_ERROR));
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, ERR_NOT_SUPPORTED);
    }
    // Posting alone leaves the error history empty.
    EXPECT_EQ(Kymlor_GetLastError(h), 0);
    Kymlor_Release(h);
    app::destroyWindow(window);
}

// The next WM_CAMERA_FRAME that carries a frame, skipping error messages.
bool waitFrameMessage(HWND window)
{
    KymlorMessage m{};
    // Each wait allows up to 10000 ms and restarts after every message, so error messages are
    // skipped; the loop ends false only after a 10 s gap with no message at all. A non-zero wParam
    // is what carries a frame.
    while (app::waitMessage(&m, window, 10000)) {
        if (m.message == WM_CAMERA_FRAME && m.wParam != 0)
            return true;
    }
    return false;
}

TEST(Exports, SimulatedTriggerPulseGivesOneFrameOnAnArmedCamera)
{
    // Handle 0 reaches no camera, so the pulse is refused.
    EXPECT_EQ(KymlorSim_FireTrigger(0), 0);
    const HWND window = app::createMessageWindow();
    const int h = Kymlor_Initialize(window);
    ASSERT_NE(h, 0);
    // Before Kymlor_Trigger arms the camera, a pulse gives 0 and produces no frame.
    EXPECT_EQ(KymlorSim_FireTrigger(h), 0) << "a camera that is not armed loses the pulse";
    ASSERT_EQ(Kymlor_SetColorMode(h, 8), 1);
    // Color mode 8 is given one byte per pixel here: Kymlor_Width times Kymlor_Height bytes.
    std::vector<unsigned char> image(size_t(Kymlor_Width(h)) * size_t(Kymlor_Height(h)));
    ASSERT_EQ(Kymlor_Trigger(h, window, image.data(), int(image.size()), 1), 1);
    // Each of three pulses must yield exactly one frame message within the wait.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(KymlorSim_FireTrigger(h), 1) << i;
        ASSERT_TRUE(waitFrameMessage(window)) << i;
    }
    // After stopping, whatever is still queued may be an error message but never another frame.
    ASSERT_EQ(Kymlor_StopPreview(h), 1);
    KymlorMessage m{};
    while (app::peekMessage(&m, window, 0, 0, 1))
        EXPECT_FALSE(m.message == WM_CAMERA_FRAME && m.wParam != 0) << "a frame nobody fired";
    EXPECT_EQ(Kymlor_GetLastError(h), 0) << "the bench records nothing";
    Kymlor_Release(h);
    app::destroyWindow(window);
}

// Without a window, a post goes to the calling thread's queue with a null window.
TEST(Exports, PostOnlyWithoutWindowReachesTheCallingThread)
{
    const int h = Kymlor_Initialize(nullptr);
    EXPECT_EQ(Kymlor_GetHalfClock(h), 0);
    KymlorMessage m{};
    // The filter passes WM_CAMERA_ERROR as both first and last message, so only that message is
    // taken.
    ASSERT_EQ(app::peekMessage(&m, nullptr, WM_CAMERA_ERROR, WM_CAMERA_ERROR, 1), 1);
    EXPECT_EQ(m.window, nullptr);
    EXPECT_EQ(m.lParam, ERR_NOT_SUPPORTED);
    Kymlor_Release(h);
}

// Kymlor_SendText and Kymlor_ReceiveText each return 0, post, and record ERR_NOT_SUPPORTED; they
// are called with different argument lists.
TEST(Exports, TextStubRecordsAndPostsNotSupported)
{
    const HWND window = app::createMessageWindow();
    const int h = Kymlor_Initialize(window);
    EXPECT_EQ(Kymlor_SendText(h, "text", 4), 0);
    EXPECT_EQ(Kymlor_ReceiveText(h), 0);
    KymlorMessage m{};
    // A timeout of 0 accepts only a message already queued.
    ASSERT_EQ(app::waitMessage(&m, window, 0), 1);
    EXPECT_EQ(m.lParam, ERR_NOT_SUPPORTED);
    // Two calls left two records; each Kymlor_GetLastError reads one, and the third finds the
    // history empty.
    EXPECT_EQ(Kymlor_GetLastError(h), ERR_NOT_SUPPORTED);
    EXPECT_EQ(Kymlor_GetLastError(h), ERR_NOT_SUPPORTED);
    EXPECT_EQ(Kymlor_GetLastError(h), 0);
    Kymlor_Release(h);
    app::destroyWindow(window);
}

// Kymlor_GetSamplingRate and Kymlor_GetVideoFormat return 0, store 0 through a non-null pointer,
// accept null, and record nothing.
TEST(Exports, ZeroQueryWritesZero)
{
    const int h = Kymlor_Initialize(nullptr);
    int value = 77;
    EXPECT_EQ(Kymlor_GetSamplingRate(h, &value), 0);
    EXPECT_EQ(value, 0);
    value = 77;
    EXPECT_EQ(Kymlor_GetVideoFormat(h, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Kymlor_GetSamplingRate(h, nullptr), 0);
    EXPECT_EQ(Kymlor_GetLastError(h), 0);
    Kymlor_Release(h);
}

// For channels 0, 5 and -1 the channel exports return 0, leave the out value at 5 and record
// nothing.
TEST(Exports, ChannelsOutsideOneToFourRecordNothing)
{
    const int h = Kymlor_Initialize(nullptr);
    int success = 5;
    for (const int channel : {0, 5, -1}) {
        EXPECT_EQ(Kymlor_GetChannelGain(h, channel, &success), 0);
        EXPECT_EQ(Kymlor_GetChannelOffset(h, channel, &success), 0);
        EXPECT_EQ(Kymlor_SetChannelGain(h, channel, 1), 0);
        EXPECT_EQ(Kymlor_SetChannelOffset(h, channel, 1), 0);
    }
    EXPECT_EQ(success, 5);
    EXPECT_EQ(Kymlor_GetLastError(h), 0);
    Kymlor_Release(h);
}

// Wide file names that cannot become narrow paths fail with ERR_OPERATION_FAILED, recorded exactly
// once per call.
TEST(Exports, WideNameThatDoesNotConvertIsOperationFailed)
{
    const int h = Kymlor_Initialize(nullptr);
    // A high surrogate with no low surrogate after it.
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
    std::wstring tooLong(1024, L'x');
    using WideCall = int (*)(int, const wchar_t*);
    // Captureless lambdas convert to the function pointer type, which adapts Kymlor_RecordW and
    // Kymlor_SaveImageW, whose extra arguments are fixed here.
    const WideCall calls[] = {
        [](int handle, const wchar_t* f) { return Kymlor_RecordW(handle, f, 1000, 0); },
        [](int handle, const wchar_t* f) { return Kymlor_SaveImageW(handle, f, 0); },
        Kymlor_LoadConfigFileW,
        Kymlor_LoadMaskFileW,
        Kymlor_SaveMaskFileW,
    };
    for (const WideCall call : calls) {
        for (const wchar_t* name : {lone, tooLong.c_str()}) {
            EXPECT_EQ(call(h, name), 0);
            EXPECT_EQ(Kymlor_GetLastError(h), ERR_OPERATION_FAILED);
            // The second read shows the failure was recorded once, not twice.
            EXPECT_EQ(Kymlor_GetLastError(h), 0);
        }
    }
    Kymlor_Release(h);
}

} // namespace
