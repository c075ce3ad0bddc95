// The settings dialogs as the instance runs them, with the test standing in
// for the user: the controls each camera gets, what a change does to the
// instance and the camera, and what OK, Cancel, Default and Apply leave.
#include "instance_fixture.h"

#include "instance/FilterId.h"
#include "settings/AnalogDialog.h"
#include "settings/ImageDialog.h"
#include "settings/StreamFormatDialog.h"

#include <functional>
#include <thread>

namespace insttest {
namespace {

using platform::dialog::DialogEnd;
using settings::dialogs::AnalogDialog;
using settings::dialogs::Control;
using settings::dialogs::DialogModel;
using settings::dialogs::ImageDialog;
using settings::dialogs::StreamFormatDialog;
using settings::dialogs::TimeUnit;

// A colour camera with every optional feature of the analog dialog: black
// level, cooler, short exposure mode and exposure in seconds.
class ColourCore : public CKymlorUSB3T2SimpleSdk {
public:
    // Reports a colour sensor, a black level of 0..255 with default 16, and exposure in seconds
    // from 10 microseconds to 10 s with default 0.02 s.
    int32_t IsColorSensor(int32_t) override { return 1; }
    int32_t IsBlackLevelSupported() override { return 1; }
    int32_t GetBlackLevelMin() override { return 0; }
    int32_t GetBlackLevelMax() override { return 255; }
    int32_t GetBlackLevelDefault() override { return 16; }
    int32_t SetBlackLevel(int32_t v) override { black_ = v; return 1; }
    int32_t GetBlackLevel() override { return black_; }
    int32_t IsRealExposureSupported() override { return 1; }
    int32_t SetRealExposure(double s) override { seconds_ = s; return 1; }
    int32_t GetRealExposure(double* s) override { *s = seconds_; return 1; }
    int32_t GetRealExposureMin(double* s) override { *s = 0.00001; return 1; }
    int32_t GetRealExposureMax(double* s) override { *s = 10.0; return 1; }
    int32_t GetRealExposureDefault(double* s) override { *s = 0.02; return 1; }

private:
    // Starting values: black level 3 and 1.5 ms, which the exposure box test expects to see shown
    // as "1.500" and to get back after Cancel.
    int32_t black_ = 3;
    double seconds_ = 0.0015;
};

// The instance with a user: script runs while the dialog is open and ends it.
class DialogInstance : public CKymlor {
public:
    // When empty, MakeCore falls back to the base instance's core.
    std::function<std::unique_ptr<CKymlorUSB3T2SimpleSdk>()> core;
    // Runs in place of the user while a dialog is open; its result ends the dialog, and with no
    // script every dialog ends with Cancel.
    std::function<DialogEnd(DialogModel&)> user;
    bool available = true;
    // Counts RunDialog calls, nested ones included; a refused open does not add to it.
    int32_t dialogs = 0;

protected:
    std::unique_ptr<CKymlorUSB3T2SimpleSdk> MakeCore() override
    {
        return core ? core() : CKymlor::MakeCore();
    }
    bool DialogsAvailable() override { return available; }
    DialogEnd RunDialog(platform::dialog::Model& model, HWND) override
    {
        ++dialogs;
        // The dynamic_cast to a reference throws std::bad_cast if the model is not a DialogModel.
        return user ? user(dynamic_cast<DialogModel&>(model)) : DialogEnd::Cancel;
    }
};

class Dialogs : public InstanceTest {
protected:
    // Resets the simulator to one camera, then sets the colour core factory before Initialize so
    // that MakeCore already uses it. The fixture's instance takes ownership; dialog_ only points
    // at it.
    DialogInstance& begin(bool colour)
    {
        sim::SimControl::reset("31E0");
        auto k = std::make_unique<DialogInstance>();
        if (colour)
            k->core = [] { return std::make_unique<ColourCore>(); };
        k->Initialize(nullptr);
        dialog_ = k.get();
        instance = std::move(k);
        return *dialog_;
    }

    // The ok flag from GetFilterValue is not checked.
    int32_t value(int32_t id)
    {
        int32_t ok = 0;
        return instance->GetFilterValue(id, &ok);
    }

    DialogInstance* dialog_ = nullptr;
};

// On a missing control the EXPECT fails, and a static default Control is returned so that the
// caller's field reads still work.
const Control& at(const DialogModel& m, int32_t id, size_t page = 0)
{
    const Control* c = m.control(id, page);
    EXPECT_NE(c, nullptr) << "control " << id << " page " << page;
    static const Control none;
    return c ? *c : none;
}

// ---- Image dialog ----

struct SliderCase {
    // IDs of one slider row's trackbar, up-down and edit box; min and max are checked on trackbar
    // and up-down, tick on the trackbar only; colourOnly rows are disabled in monochrome modes.
    int32_t trackbar, updown, edit, min, max, tick;
    bool colourOnly;
};

constexpr SliderCase kImageRows[] = {
    {2001, 2004, 2002, -255, 255, 64, false}, {2011, 2014, 2012, -127, 127, 32, false},
    {2021, 2024, 2022, -360, 360, 90, true},  {2031, 2034, 2032, -255, 255, 64, true},
    {2041, 2044, 2042, 0, 30, 4, false},      {2051, 2054, 2052, 0, 400, 32, true},
    {2061, 2063, 2062, 0, 400, 32, true},     {2071, 2073, 2072, 0, 400, 32, true},
    {2081, 2084, 2082, 0, 200, 32, false},
};

constexpr SliderCase kGrayRows[] = {
    {2100, 2101, 2102, 0, 255, 32, false},    {2103, 2104, 2105, 0, 255, 32, false},
    {2106, 2107, 2108, 0, 255, 32, false},    {2109, 2110, 2111, 0, 255, 32, false},
    {2112, 2113, 2114, -255, 255, 32, false}, {2115, 2116, 2117, -255, 255, 32, false},
    {2118, 2119, 2120, -255, 255, 32, false}, {2121, 2122, 2123, -255, 255, 32, false},
};

// A row is enabled when colour is set or the row is not colour-only; the gray page is checked with
// colour true, so every gray row must be enabled.
void expectSliders(const DialogModel& m, size_t page, const SliderCase* rows, size_t count, bool colour)
{
    for (size_t i = 0; i < count; ++i) {
        const SliderCase& r = rows[i];
        const bool enabled = colour || !r.colourOnly;
        for (int32_t id : {r.trackbar, r.updown}) {
            EXPECT_EQ(at(m, id, page).min, r.min) << id;
            EXPECT_EQ(at(m, id, page).max, r.max) << id;
        }
        EXPECT_EQ(at(m, r.trackbar, page).tick, r.tick) << r.trackbar;
        for (int32_t id : {r.trackbar, r.updown, r.edit})
            EXPECT_EQ(at(m, id, page).enabled, enabled) << id << (colour ? " colour" : " monochrome");
    }
}

TEST_F(Dialogs, ImageDialogControlsFollowTheColourMode)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        DialogInstance& k = begin(colour);
        // Mode 24 is accepted only because begin(true) put in the colour core.
        ASSERT_EQ(k.SetColorMode(colour ? 24 : 8), 1);
        k.user = [&](DialogModel& m) {
            EXPECT_EQ(m.frameTemplate(true), 102);
            EXPECT_EQ(m.frameTemplate(false), 108);
            // A monochrome mode adds the Gray Filter tab.
            EXPECT_EQ(m.pages().size(), colour ? 1u : 2u);
            // Returning early keeps pages()[1] from being read when the page count is wrong.
            if (m.pages().size() != (colour ? 1u : 2u))
                return DialogEnd::Cancel;
            EXPECT_EQ(m.pages()[0].caption, "Image Filter");
            EXPECT_EQ(m.pages()[0].templateEnglish, 107);
            expectSliders(m, 0, kImageRows, std::size(kImageRows), colour);
            for (int32_t id : {2074, 1035, 1030, 1031, 1032, 1033})
                EXPECT_EQ(at(m, id).enabled, colour) << id;
            if (!colour) {
                EXPECT_EQ(m.pages()[1].caption, "Gray Filter");
                EXPECT_EQ(m.pages()[1].templateJapanese, 113);
                expectSliders(m, 1, kGrayRows, std::size(kGrayRows), true);
                for (int32_t id : {1046, 1047, 1048, 2074, 1035, 1030})
                    EXPECT_TRUE(at(m, id, 1).enabled) << id;
            }
            return DialogEnd::Cancel;
        };
        EXPECT_EQ(k.SetImageDlg(nullptr), 1);
        EXPECT_EQ(k.dialogs, 1);
        // Releasing the instance lets the next pass start from a fresh simulator and instance.
        instance.reset();
    }
}

// Brightness -20 and gamma 90 are set before the dialog. The Cancel pass restores them, so the Ok
// pass starts from the same values and its text check also reads "-20".
TEST_F(Dialogs, ImageDialogCancelRestoresAndOkKeeps)
{
    DialogInstance& k = begin(true);
    ASSERT_EQ(k.SetFilterValue(FilterId::Brightness, -20), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::Gamma, 90), 1);
    for (DialogEnd end : {DialogEnd::Cancel, DialogEnd::Ok}) {
        k.user = [&](DialogModel& m) {
            EXPECT_EQ(at(m, 2002).text, "-20");
            // A trackbar move is applied to the instance at once and is echoed into the edit box.
            m.onTrackbar(2001, 77);
            // The next frame sees it at once.
            EXPECT_EQ(value(FilterId::Brightness), 77);
            EXPECT_EQ(at(m, 2002).text, "77");
            m.onEdit(2082, "150");
            EXPECT_EQ(at(m, 2081).position, 150);
            // Checking 1033 sets BayerMode 3 and unchecks 1031. BayerMode was never set, so 1 is
            // where Cancel returns it.
            m.onCheck(1033, true);
            EXPECT_EQ(value(FilterId::BayerMode), 3);
            EXPECT_FALSE(at(m, 1031).checked);
            if (end == DialogEnd::Ok) {
                EXPECT_TRUE(m.onOk());
            }
            return end;
        };
        EXPECT_EQ(k.SetImageDlg(nullptr), 1);
        const bool kept = end == DialogEnd::Ok;
        EXPECT_EQ(value(FilterId::Brightness), kept ? 77 : -20);
        EXPECT_EQ(value(FilterId::Gamma), kept ? 150 : 90);
        EXPECT_EQ(value(FilterId::BayerMode), kept ? 3 : 1);
    }
}

TEST_F(Dialogs, ImageDialogEditsOutsideTheRangeAreNotApplied)
{
    DialogInstance& k = begin(false);
    k.user = [&](DialogModel& m) {
        // Out of range, a lone minus, trailing letters and empty text are all ignored, so
        // brightness stays 0; -255, the lower end, is taken.
        for (const char* text : {"256", "-", "12x", ""})
            m.onEdit(2002, text);
        EXPECT_EQ(value(FilterId::Brightness), 0);
        m.onEdit(2002, "-255");
        EXPECT_EQ(value(FilterId::Brightness), -255);
        // Disabled colour rows take nothing in a monochrome mode.
        m.onTrackbar(2021, 100);
        EXPECT_EQ(value(FilterId::Hue), 0);
        // Gray gains: 0..255, as the setters and the settings file take them.
        m.onEdit(2102, "300", 1);
        EXPECT_EQ(value(FilterId::GrayGainR), 128);
        m.onTrackbar(2100, 255, 1);
        EXPECT_EQ(value(FilterId::GrayGainR), 255);
        return DialogEnd::Ok;
    };
    EXPECT_EQ(k.SetImageDlg(nullptr), 1);
}

TEST_F(Dialogs, ImageDialogDefaultSetsEveryValue)
{
    DialogInstance& k = begin(false);
    ASSERT_EQ(k.SetFilterValue(FilterId::Brightness, 40), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::Sharpness, 9), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::BayerGainRed, 250), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::BayerMode, 2), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::GrayGainB, 10), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::GrayOffsetG2, -7), 1);
    k.user = [&](DialogModel& m) {
        // Button 3 is Default: it sets every value at once and refreshes the controls on both
        // pages while the dialog is still open.
        m.onButton(3);
        EXPECT_EQ(at(m, 2002).text, "0");
        EXPECT_EQ(at(m, 2111, 1).text, "128");
        EXPECT_TRUE(at(m, 1031).checked);
        EXPECT_TRUE(at(m, 1031, 1).checked);
        return DialogEnd::Ok;
    };
    EXPECT_EQ(k.SetImageDlg(nullptr), 1);
    // After Default, the image filters are 0, the Bayer gains and gamma 100, BayerMode 1, and the
    // gray gains and offsets 128.
    const std::pair<int32_t, int32_t> expected[] = {
        {FilterId::Brightness, 0},    {FilterId::Contrast, 0},      {FilterId::Hue, 0},
        {FilterId::Saturation, 0},    {FilterId::Sharpness, 0},     {FilterId::BayerGainRed, 100},
        {FilterId::BayerGainGreen, 100}, {FilterId::BayerGainBlue, 100}, {FilterId::Gamma, 100},
        {FilterId::BayerMode, 1},     {FilterId::GrayGainR, 128},   {FilterId::GrayGainB, 128},
        {FilterId::GrayOffsetG2, 128}, {FilterId::GrayOffsetB, 128},
    };
    for (const auto& [id, v] : expected)
        EXPECT_EQ(value(id), v) << "filter id " << id;
}

TEST_F(Dialogs, ImageDialogAutomaticButtonsAndRefreshFromTheFrameThread)
{
    DialogInstance& k = begin(false);
    k.user = [&](DialogModel& m) {
        // Gray page: "All frames" measures every frame, "Once" one frame.
        m.onCheck(1035, true, 1);
        imaging::PipelineParams params;
        k.FillPipelineParams(params);
        EXPECT_EQ(params.grayAutoCounter, -1);
        m.onButton(2074, 1);
        k.FillPipelineParams(params);
        EXPECT_EQ(params.grayAutoCounter, 1);
        EXPECT_FALSE(at(m, 1035, 1).checked);

        // The pipeline measures gray gains on its own thread; the dialog
        // shows them when it next runs its refresh.
        int wakes = 0;
        // StorePipelineResults, called here from another thread, calls the waker once but leaves
        // the controls alone; the first applyPendingRefresh shows the measured gains and returns
        // true, and a second finds nothing pending and returns false.
        m.setWaker([&] { ++wakes; });
        std::thread frame([&] {
            imaging::PipelineParams measured;
            k.FillPipelineParams(measured);
            measured.grayGains.gainR = 201;
            measured.grayGains.gainB = 77;
            measured.grayAutoCounter = 0;
            imaging::FrameReport report;
            report.grayGainsMeasured = true;
            k.StorePipelineResults(measured, report);
        });
        frame.join();
        EXPECT_EQ(wakes, 1);
        EXPECT_EQ(at(m, 2102, 1).text, "128");
        EXPECT_TRUE(m.applyPendingRefresh());
        EXPECT_FALSE(m.applyPendingRefresh());
        EXPECT_EQ(at(m, 2102, 1).text, "201");
        EXPECT_EQ(at(m, 2111, 1).text, "77");
        m.setWaker(nullptr);
        return DialogEnd::Ok;
    };
    EXPECT_EQ(k.SetImageDlg(nullptr), 1);
    // Closed: the instance no longer refreshes it.
    imaging::PipelineParams params;
    k.FillPipelineParams(params);
    imaging::FrameReport report;
    report.grayGainsMeasured = true;
    k.StorePipelineResults(params, report);
}

TEST_F(Dialogs, WhiteBalanceButtonsOnTheColourPage)
{
    DialogInstance& k = begin(true);
    ASSERT_EQ(k.SetColorMode(24), 1);
    k.user = [&](DialogModel& m) {
        // On the colour page 1035 turns automatic Bayer gain on; 2074 keeps it on, sets
        // bayerAutoOnce and unchecks 1035. Cancel returns both to off.
        m.onCheck(1035, true);
        imaging::PipelineParams params;
        k.FillPipelineParams(params);
        EXPECT_EQ(params.bayerGainAuto, 1);
        EXPECT_FALSE(params.bayerAutoOnce);
        m.onButton(2074);
        k.FillPipelineParams(params);
        EXPECT_EQ(params.bayerGainAuto, 1);
        EXPECT_TRUE(params.bayerAutoOnce);
        EXPECT_FALSE(at(m, 1035).checked);
        return DialogEnd::Cancel;
    };
    EXPECT_EQ(k.SetImageDlg(nullptr), 1);
    imaging::PipelineParams params;
    k.FillPipelineParams(params);
    EXPECT_EQ(params.bayerGainAuto, 0);
    EXPECT_FALSE(params.bayerAutoOnce);
}

TEST_F(Dialogs, OneDialogOfEachKindAtATime)
{
    DialogInstance& k = begin(false);
    k.user = [&](DialogModel& m) {
        // Inside the first image dialog a second one is refused with ERR_OPERATION_FAILED and
        // never reaches RunDialog, while the analog dialog opens; that nested dialog fails the
        // condition and just cancels.
        if (dynamic_cast<ImageDialog*>(&m) && k.dialogs == 1) {
            EXPECT_EQ(k.SetImageDlg(nullptr), 0);
            EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_OPERATION_FAILED));
            // Another kind opens.
            EXPECT_EQ(k.SetAnalogDlg(nullptr), 1);
        }
        return DialogEnd::Cancel;
    };
    EXPECT_EQ(k.SetImageDlg(nullptr), 1);
    EXPECT_EQ(k.dialogs, 2);
    // Once the first closes, an image dialog opens again; dialogs is then 3, so the script does
    // not nest this time.
    EXPECT_EQ(k.SetImageDlg(nullptr), 1);
    EXPECT_EQ(k.dialogs, 3);
}

// ---- Analog dialog ----

TEST_F(Dialogs, AnalogDialogControlsFollowTheCamera)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        DialogInstance& k = begin(colour);
        CKymlorV3U2Base& core = *k.Core();
        // The colour core always has exposure in seconds, which the next line checks.
        const bool seconds = core.IsRealExposureSupported() != 0;
        EXPECT_TRUE(!colour || seconds);
        k.user = [&](DialogModel& m) {
            EXPECT_EQ(m.frameTemplate(false), 111);
            EXPECT_EQ(m.pages().size(), 1u);
            EXPECT_EQ(m.pages()[0].caption, "Analog Gain");
            EXPECT_EQ(m.pages()[0].templateJapanese, colour ? 105 : 116);
            EXPECT_EQ(m.pages()[0].templateEnglish, colour ? 110 : 117);
            // The gain trackbar and up-down share the camera's gain range; the exposure pair
            // shares its exposure range but is hidden when seconds are supported, and the seconds
            // row 2131 to 2133 is shown in its place.
            for (int32_t id : {1013, 1038}) {
                EXPECT_EQ(at(m, id).min, core.GetGainMin());
                EXPECT_EQ(at(m, id).max, core.GetGainMax());
            }
            EXPECT_EQ(at(m, 1015).text, std::to_string(core.GetGain()));
            for (int32_t id : {1026, 1043}) {
                EXPECT_EQ(at(m, id).min, core.GetExposureTimeMin());
                EXPECT_EQ(at(m, id).max, core.GetExposureTimeMax());
                // Exposure in seconds takes the row's place where the camera has it.
                EXPECT_EQ(at(m, id).shown, !seconds);
            }
            EXPECT_EQ(at(m, 1049).shown, !seconds);
            for (int32_t id : {2131, 2132, 2133})
                EXPECT_EQ(at(m, id).shown, seconds);
            // Colour gains only on the colour page, shown but not edited.
            for (int32_t id : {1018, 1039, 1019, 1020, 1021, 1022, 1023, 1024, 1025}) {
                EXPECT_EQ(m.control(id) != nullptr, colour) << id;
                if (colour) {
                    EXPECT_FALSE(at(m, id).enabled) << id;
                    EXPECT_TRUE(at(m, id).shown) << id;
                }
            }
            if (colour) {
                EXPECT_EQ(at(m, 1018).min, core.GetColorGainMin());
                EXPECT_EQ(at(m, 1018).max, core.GetColorGainMax());
            }
            for (int32_t id : {2128, 2130, 2129})
                EXPECT_EQ(at(m, id).shown, core.IsBlackLevelSupported() != 0) << id;
            if (colour) {
                EXPECT_EQ(at(m, 2128).max, 255);
                EXPECT_EQ(at(m, 2129).text, std::to_string(core.GetBlackLevel()));
            }
            // The camera's own switches on the monochrome page.
            EXPECT_EQ(m.control(2124) != nullptr, !colour);
            if (!colour) {
                EXPECT_EQ(at(m, 2124).shown, core.IsCoolerSupported() != 0);
                EXPECT_EQ(at(m, 2125).shown, core.IsDualRangeSupported() != 0);
            }
            // The mode switch is shown only when supported and GetModeSwitch returns something
            // other than 0xFFFFFFFF.
            EXPECT_EQ(at(m, 2126).shown,
                      core.IsModeSwitchSupported() != 0 && core.GetModeSwitch() != 0xFFFFFFFFu);
            EXPECT_EQ(at(m, 2126).items, (std::vector<std::string>{"High Gain", "Low Gain"}));
            return DialogEnd::Cancel;
        };
        EXPECT_EQ(k.SetAnalogDlg(nullptr), 1);
        instance.reset();
    }
}

TEST_F(Dialogs, AnalogDialogCancelSendsTheOldValuesBack)
{
    DialogInstance& k = begin(false);
    CKymlorV3U2Base& core = *k.Core();
    const int32_t exposure = core.GetExposureTime();
    const int32_t gain = core.GetGain();
    // New values move one step away from the range end they sit at, so they differ from the old
    // ones and stay in range.
    const int32_t newExposure = exposure == core.GetExposureTimeMax() ? exposure - 1 : exposure + 1;
    const int32_t newGain = gain == core.GetGainMax() ? gain - 1 : gain + 1;
    for (DialogEnd end : {DialogEnd::Cancel, DialogEnd::Ok}) {
        k.user = [&](DialogModel& m) {
            m.onTrackbar(1026, newExposure);
            EXPECT_EQ(core.GetExposureTime(), newExposure);
            char ms[32];
            // The text is the exposure divided by 10, with two decimals: an exposure of 15 reads
            // "=1.50ms".
            std::snprintf(ms, sizeof ms, "=%.2fms", newExposure / 10.0);
            EXPECT_EQ(at(m, 1049).text, ms);
            m.onEdit(1015, std::to_string(newGain));
            EXPECT_EQ(core.GetGain(), newGain);
            m.onCheck(1028, true);
            EXPECT_EQ(k.GetMirrorV(), 1);
            // Checking 1037 after 1036 unchecks 1036 and gives auto iris 1; unchecking 1037 gives
            // 0; checking 1036 then gives 2.
            m.onCheck(1036, true);
            m.onCheck(1037, true);
            EXPECT_FALSE(at(m, 1036).checked);
            int32_t ok = 0;
            EXPECT_EQ(k.GetAutoIris(&ok), 1);
            m.onCheck(1037, false);
            EXPECT_EQ(k.GetAutoIris(&ok), 0);
            m.onCheck(1036, true);
            EXPECT_EQ(k.GetAutoIris(&ok), 2);
            return end;
        };
        EXPECT_EQ(k.SetAnalogDlg(nullptr), 1);
        const bool kept = end == DialogEnd::Ok;
        // Cancel sends exposure, gain, mirror and auto iris back to the camera and instance as
        // they were; Ok keeps the new ones.
        EXPECT_EQ(core.GetExposureTime(), kept ? newExposure : exposure);
        EXPECT_EQ(value(FilterId::ExposureTime), kept ? newExposure : exposure);
        EXPECT_EQ(core.GetGain(), kept ? newGain : gain);
        EXPECT_EQ(k.GetMirrorV(), kept ? 1 : 0);
        int32_t ok = 0;
        EXPECT_EQ(k.GetAutoIris(&ok), kept ? 2 : 0);
    }
}

TEST_F(Dialogs, AnalogDialogFollowsTheAutomaticIris)
{
    DialogInstance& k = begin(false);
    CKymlorV3U2Base& core = *k.Core();
    // Starting from the lowest gain makes any rise from the automatic iris visible.
    ASSERT_EQ(k.SetFilterValue(FilterId::GlobalGain, core.GetGainMin()), 1);
    k.user = [&](DialogModel& m) {
        std::thread frame([&] {
            imaging::AutoIrisReading dark;
            dark.factor = 1.5;
            dark.change = true;
            // A reading with factor 1.5 and change set, applied from another thread, raises the
            // gain; applyPendingRefresh works without a waker and shows the new gain in 1015.
            k.ApplyAutoIris(2, dark);
        });
        frame.join();
        EXPECT_TRUE(m.applyPendingRefresh());
        EXPECT_EQ(at(m, 1015).text, std::to_string(core.GetGain()));
        EXPECT_NE(core.GetGain(), core.GetGainMin());
        return DialogEnd::Ok;
    };
    EXPECT_EQ(k.SetAnalogDlg(nullptr), 1);
}

TEST_F(Dialogs, AnalogDialogDefault)
{
    DialogInstance& k = begin(true);
    CKymlorV3U2Base& core = *k.Core();
    ASSERT_EQ(k.SetFilterValue(FilterId::BlackLevel, 40), 1);
    k.user = [&](DialogModel& m) {
        // Default resets gain, colour gain, black level 16 and 0.02 s, shown as "20" in
        // milliseconds; the black level of 40 set before comes back as 16 in the instance too.
        m.onButton(3);
        EXPECT_EQ(core.GetGain(), core.GetGainDefault());
        EXPECT_EQ(core.GetRedGain(), core.GetColorGainDefault());
        EXPECT_EQ(core.GetBlackLevel(), 16);
        double seconds = 0;
        core.GetRealExposure(&seconds);
        EXPECT_DOUBLE_EQ(seconds, 0.02);
        EXPECT_EQ(at(m, 2131).text, "20");
        EXPECT_EQ(at(m, 2129).text, "16");
        EXPECT_EQ(at(m, 1015).text, std::to_string(core.GetGainDefault()));
        return DialogEnd::Ok;
    };
    EXPECT_EQ(k.SetAnalogDlg(nullptr), 1);
    EXPECT_EQ(value(FilterId::BlackLevel), 16);
}

TEST_F(Dialogs, ExposureExUnitsScaleAtEachBoundary)
{
    using settings::dialogs::formatInUnit;
    using settings::dialogs::unitOf;
    struct Case {
        double seconds;
        TimeUnit unit;
        const char* text;
    };
    // Seconds is used only above 1 s, so 1.0 s shows as "1000" ms, while 1 ms and 1 microsecond
    // stay in their own units. Whole values print without decimals (1.0000001 s gives "1"), others
    // with three, or six where three would lose digits (1.0005 ms gives "1.000500").
    const Case cases[] = {
        {2.5, TimeUnit::Sec, "2.500"},          {1.0, TimeUnit::Ms, "1000"},
        {1.0000001, TimeUnit::Sec, "1"},         {0.001, TimeUnit::Ms, "1"},
        {0.00125, TimeUnit::Ms, "1.250"},        {0.0010005, TimeUnit::Ms, "1.000500"},
        {0.000999, TimeUnit::Us, "999"},         {0.000001, TimeUnit::Us, "1"},
        {0.0000009, TimeUnit::Ns, "900"},        {0.0000000015, TimeUnit::Ns, "1.500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unitOf(c.seconds), c.unit) << c.seconds;
        EXPECT_EQ(formatInUnit(c.seconds, c.unit), c.text) << c.seconds;
    }
    // Formatting in a given unit ignores unitOf: 0.25 s in microseconds is "250000".
    EXPECT_EQ(formatInUnit(0.25, TimeUnit::Us), "250000");
    // Each end of the range is written in its own unit; a 1 s maximum reads "1000ms", matching
    // unitOf.
    EXPECT_EQ(settings::dialogs::rangeText(0.00001, 10.0), "range: 10\xC2\xB5s - 10sec");
    EXPECT_EQ(settings::dialogs::rangeText(0.0000005, 1.0), "range: 500ns - 1000ms");
}

TEST_F(Dialogs, ExposureExBoxTypesInTheSelectedUnit)
{
    DialogInstance& k = begin(true);
    CKymlorV3U2Base& core = *k.Core();
    k.user = [&](DialogModel& model) {
        auto& m = dynamic_cast<AnalogDialog&>(model);
        // From the unit of 10 us to the unit of 10 s.
        EXPECT_EQ(m.units(), (std::vector<TimeUnit>{TimeUnit::Us, TimeUnit::Ms, TimeUnit::Sec}));
        EXPECT_EQ(at(m, 2132).items, (std::vector<std::string>{"\xC2\xB5s", "ms", "sec"}));
        EXPECT_EQ(at(m, 2133).text, "range: 10\xC2\xB5s - 10sec");
        // 1.5 ms as the camera runs.
        EXPECT_EQ(m.selectedUnit(), TimeUnit::Ms);
        EXPECT_EQ(at(m, 2131).text, "1.500");
        m.onEdit(2131, "250");
        double seconds = 0;
        core.GetRealExposure(&seconds);
        EXPECT_DOUBLE_EQ(seconds, 0.25);
        EXPECT_EQ(at(m, 2131).text, "250");
        EXPECT_EQ(at(m, 1027).text, "2500");
        // Changing the unit only rewrites the text: 250 ms becomes "250000"; 40 typed in
        // microseconds sets 0.00004 s, which in seconds reads "0.000040".
        m.onCombo(2132, 0);
        EXPECT_EQ(at(m, 2131).text, "250000");
        m.onEdit(2131, "40");
        core.GetRealExposure(&seconds);
        EXPECT_DOUBLE_EQ(seconds, 0.00004);
        m.onCombo(2132, 2);
        EXPECT_EQ(at(m, 2131).text, "0.000040");
        return DialogEnd::Cancel;
    };
    EXPECT_EQ(k.SetAnalogDlg(nullptr), 1);
    double seconds = 0;
    core.GetRealExposure(&seconds);
    // Cancel restores the 1.5 ms the core started with.
    EXPECT_DOUBLE_EQ(seconds, 0.0015);
}

// ---- Stream-format dialog ----

TEST_F(Dialogs, StreamFormatControlsFollowTheCamera)
{
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "monochrome");
        DialogInstance& k = begin(colour);
        CKymlorV3U2Base& core = *k.Core();
        k.user = [&](DialogModel& m) {
            EXPECT_EQ(m.frameTemplate(true), 101);
            EXPECT_EQ(m.frameTemplate(false), 106);
            EXPECT_EQ(m.pages()[0].caption, "Stream Format");
            // The starred 12, 48 and 64 bit entries are listed too; colour cameras add four colour
            // modes after the two monochrome ones.
            std::vector<std::string> modes = {"Monochrome 8bit", "Monochrome 12bit *"};
            if (colour)
                modes.insert(modes.end(), {"Color 24bit", "Color 32bit", "Color 48bit *", "Color 64bit *"});
            EXPECT_EQ(at(m, 1009).items, modes);
            EXPECT_EQ(at(m, 1010).items, (std::vector<std::string>{"2048 x 2048", "Custom"}));
            EXPECT_EQ(at(m, 1010).selection, 0);
            EXPECT_EQ(at(m, 1010).enabled, core.CanWindowH() || core.CanWindowV());
            for (int32_t id : {1039, 1041, 1043})
                EXPECT_EQ(at(m, id).enabled, core.CanWindowH() != 0) << id;
            for (int32_t id : {1040, 1042, 1044})
                EXPECT_EQ(at(m, id).enabled, core.CanWindowV() != 0) << id;
            EXPECT_EQ(at(m, 1041).text, "2048");
            EXPECT_EQ(at(m, 1012).items, (std::vector<std::string>{"1/1"}));
            EXPECT_FALSE(at(m, 1012).enabled);
            EXPECT_EQ(at(m, 1014).items,
                      (std::vector<std::string>{"Normal(24MHz)", "Half(12MHz)", "High(54MHz)"}));
            EXPECT_EQ(at(m, 1014).selection, 2);
            EXPECT_FALSE(at(m, 1014).enabled);
            EXPECT_EQ(at(m, 1045).text, "1");
            return DialogEnd::Cancel;
        };
        EXPECT_EQ(k.SetCameraDlg(nullptr), 1);
        instance.reset();
    }
}

TEST_F(Dialogs, StreamFormatCustomAddsTheNextSizeEntry)
{
    DialogInstance& k = begin(false);
    // Written before the dialog opens, so the size list gains this entry between the camera's size
    // and Custom, putting Custom at index 2.
    writeDwords("Camera_00\\Size_01", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 1024},
                                      {"EHS", 0}, {"EVS", 512}, {"Buf", 4}});
    k.user = [&](DialogModel& m) {
        EXPECT_EQ(at(m, 1010).items.size(), 3u);
        m.onCombo(1010, 2);  // Custom
        m.onEdit(1042, "256");
        m.onEdit(1044, "100");
        m.onCombo(1009, 0);  // Monochrome 8bit
        EXPECT_TRUE(m.onOk());
        return DialogEnd::Ok;
    };
    EXPECT_EQ(k.SetCameraDlg(nullptr), 1);
    // OK saves the custom window as the next entry, Size_02, with Buf 4, points Size at it, and
    // stores Color 0 for the 8-bit mode and Clock 0.
    uint32_t v = 0;
    ASSERT_TRUE(readDword("Camera_00\\Size_02", "EV", v));
    EXPECT_EQ(v, 256u);
    ASSERT_TRUE(readDword("Camera_00\\Size_02", "EVS", v));
    EXPECT_EQ(v, 100u);
    ASSERT_TRUE(readDword("Camera_00\\Size_02", "Buf", v));
    EXPECT_EQ(v, 4u);
    ASSERT_TRUE(readDword("Camera_00", "Size", v));
    EXPECT_EQ(v, 2u);
    ASSERT_TRUE(readDword("Camera_00", "Color", v));
    EXPECT_EQ(v, 0u);
    ASSERT_TRUE(readDword("Camera_00", "Clock", v));
    EXPECT_EQ(v, 0u);
    // The instance took the new window and mode over.
    int32_t th, ehs, eh, tv, evs, ev;
    // The instance takes the new window and mode over at once, without a restart.
    ASSERT_EQ(k.GetCaptureWindowEx(&th, &ehs, &eh, &tv, &evs, &ev), 1);
    EXPECT_EQ(ev, 256);
    EXPECT_EQ(evs, 100);
    EXPECT_EQ(k.GetColorMode(), 8);
}

TEST_F(Dialogs, StreamFormatApplyWritesAndCancelKeepsTheInstance)
{
    DialogInstance& k = begin(false);
    const int32_t mode = k.GetColorMode();
    k.user = [&](DialogModel& m) {
        // Apply, buttons()[2], is enabled only by a change and disabled again once button 1002
        // applies it.
        EXPECT_FALSE(m.buttons()[2].enabled);
        m.onEdit(1045, "7");
        EXPECT_TRUE(m.buttons()[2].enabled);
        // Picks the mode index other than the current one, so the Apply writes a real change.
        m.onCombo(1009, mode == 8 ? 1 : 0);
        m.onButton(1002);
        EXPECT_FALSE(m.buttons()[2].enabled);
        // A number the entry cannot take keeps the dialog open.
        m.onEdit(1042, "abc");
        EXPECT_FALSE(m.onOk());
        return DialogEnd::Cancel;
    };
    EXPECT_EQ(k.SetCameraDlg(nullptr), 1);
    // Apply wrote WaitTime 7 to the settings, but after Cancel the instance keeps the mode and
    // wait time it ran with.
    uint32_t v = 0;
    ASSERT_TRUE(readDword("Camera_00", "WaitTime", v));
    EXPECT_EQ(v, 7u);
    // Not closed with OK: the instance keeps what it ran with.
    EXPECT_EQ(k.GetColorMode(), mode);
    EXPECT_NE(k.GetWaitTime(), 7);
}

TEST_F(Dialogs, StreamFormatStopsAndRestartsCapture)
{
    DialogInstance& k = begin(false);
    ASSERT_EQ(k.Capture(), 1);
    k.user = [&](DialogModel&) {
        // Capture is stopped while the stream-format dialog is open and started again once it
        // closes with Ok.
        EXPECT_EQ(k.CaptureState(), CKymlor::kStateIdle);
        return DialogEnd::Ok;
    };
    EXPECT_EQ(k.SetCameraDlg(nullptr), 1);
    EXPECT_EQ(k.CaptureState(), CKymlor::kStateCapture);
}

// ---- Where the system has no dialogs ----

TEST_F(Dialogs, WithoutDialogsNothingChanges)
{
    DialogInstance& k = begin(false);
    k.available = false;
    ASSERT_EQ(k.Capture(), 1);
    ASSERT_EQ(k.SetFilterValue(FilterId::Brightness, 12), 1);
    // Each dialog call fails with exactly one ERR_NOT_SUPPORTED, never reaches RunDialog, leaves
    // capture running and leaves the brightness at 12.
    for (auto call : {&CKymlor::SetCameraDlg, &CKymlor::SetAnalogDlg, &CKymlor::SetImageDlg}) {
        EXPECT_EQ((k.*call)(nullptr), 0);
        EXPECT_EQ(drainErrors(k), std::vector<uint32_t>{ERR_NOT_SUPPORTED});
    }
    EXPECT_EQ(k.dialogs, 0);
    EXPECT_EQ(k.CaptureState(), CKymlor::kStateCapture);
    EXPECT_EQ(value(FilterId::Brightness), 12);
}

TEST_F(Dialogs, PlainInstanceOnThisSystem)
{
#ifdef _WIN32
    // Windows shows the real dialogs (dialogs_view_test.cpp opens them).
    EXPECT_TRUE(platform::dialog::available());
#else
    // A plain instance on a system without dialogs refuses each of the three calls with
    // ERR_NOT_SUPPORTED.
    EXPECT_FALSE(platform::dialog::available());
    CKymlor& k = start("31E0");
    for (auto call : {&CKymlor::SetCameraDlg, &CKymlor::SetAnalogDlg, &CKymlor::SetImageDlg}) {
        EXPECT_EQ((k.*call)(nullptr), 0);
        EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_NOT_SUPPORTED));
    }
#endif
}

}  // namespace
}  // namespace insttest
