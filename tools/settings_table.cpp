/*
 * Holds the table of named camera settings, each pairing a value kind with a reader and a writer
 * that call the library through a Session, along with lookup, parsing and error wording around
 * them. kRows is turned once into kSettings. findSetting resolves a name case-insensitively, with
 * underscores read as dashes, through the aliases, or as a bare filter id. parseSettingChanges
 * parses each text according to the setting's kind. applySettingChange runs the writer and, on
 * failure, inserts the requested value and the allowed range into the message. Most accessors
 * clear the handle's error history before a library call so that they see only the codes of that
 * call.
 */
#include "settings_table.h"

#include "arguments.h"
#include "errors.h"
#include "session.h"

#include "KymlorSdk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

namespace kymlor_tool {

namespace {

std::string what(const char* verb, const Setting& s)
{
    // Builds texts such as "setting exposure"; applySettingChange looks for this "setting <name>"
    // prefix to place the requested value.
    return std::string(verb) + " " + std::string(s.name);
}

std::string fixed(double value, int decimals)
{
    char text[64];
    // The precision comes from the argument: fixed(2.5, 3) gives "2.500".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// At most `decimals` decimals, trailing zeros dropped.
std::string trimmed(double value, int decimals)
{
    std::string text = fixed(value, decimals);
    // Zeros are stripped only after a decimal point, so "100" keeps its zeros. For example,
    // trimmed(2.5, 4) goes "2.5000" to "2.5", and trimmed(3.0, 4) gives "3".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A tiny negative value prints as "-0", which is shown as "0".
    return text == "-0" ? "0" : text;
}

// The index is the mode number the library takes (off 0, exposure 1, gain 2); readAutoIris and the
// IrisMode parser share it.
constexpr std::array<std::string_view, 3> kIrisModes{"off", "exposure", "gain"};

// ---- the generic filter-value pair ----

int readFilter(Session& session, const Setting& s)
{
    int success = 0;
    session.clearErrors();
    // Success comes through the out flag, because the return value is the setting itself and may
    // rightly be 0.
    const int value = Kymlor_GetFilterValue(session.handle(), s.id, &success);
    if (!success)
        session.fail(what("reading", s));
    session.clearErrors();  // some ids record ERR_NONE on success
    return value;
}

void writeFilter(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetFilterValue(session.handle(), s.id, v.number); });
    // Drops any code the call left behind even on success, so the next accessor starts from an
    // empty history.
    session.clearErrors();
}

std::string readFilterInt(Session& session, const Setting& s)
{
    return std::to_string(readFilter(session, s));
}

std::string readFilterSwitch(Session& session, const Setting& s)
{
    return readFilter(session, s) ? "on" : "off";
}

std::string readBayerRgb(Session& session, const Setting& s)
{
    const int packed = readFilter(session, s);
    // Red is the low byte, green the next and blue the third: 0x00FF8040 reads as "64,128,255",
    // the packing parseRgb produces.
    return std::to_string(packed & 0xFF) + "," + std::to_string((packed >> 8) & 0xFF) + "," +
           std::to_string((packed >> 16) & 0xFF);
}

std::string readGainMode(Session& session, const Setting& s)
{
    const int mode = readFilter(session, s);
    // Modes other than 0 and 1 are shown as their number, which parseSettingValue accepts back.
    return mode == 0 ? "high" : mode == 1 ? "low" : std::to_string(mode);
}

// ---- settings with exports of their own ----

// The camera's exposure in seconds where it exposes in real time (0 when
// it works in 0.1 ms steps only).
bool realExposure(Session& session, double* seconds = nullptr)
{
    // The success flag, not the returned seconds, decides which exposure interface readExposureMs,
    // writeExposureMs and exposureRange use. The history is cleared both before and after, since a
    // failure here is an answer rather than an error.
    int success = 0;
    session.clearErrors();
    const double value = Kymlor_GetExposureTimeEx(session.handle(), &success);
    session.clearErrors();
    if (seconds != nullptr)
        *seconds = value;
    return success != 0;
}

std::string readExposureMs(Session& session, const Setting& s)
{
    double seconds = 0;
    if (realExposure(session, &seconds))
        return millisecondsText(seconds * 1000.0);
    int success = 0;
    session.clearErrors();
    // The 0.1 ms interface reports microseconds, so 12500 becomes "12.5" ms.
    const int microseconds = Kymlor_GetRealExposureTime(session.handle(), &success);
    if (!success)
        session.fail(what("reading", s));
    return millisecondsText(microseconds / 1000.0);
}

// One check for --exposure and --exposure-seconds, against the same limits
// that kymlor info shows: the camera itself would quietly clamp.
void checkExposure(Session& session, const Setting& s, double ms)
{
    const ExposureRange range = exposureRange(session);
    // The slack is a billionth of the larger of 1 ms and the maximum, so a value typed exactly as
    // a shown limit is not refused for rounding. Written as a negation, the test also refuses NaN.
    const double slack = 1e-9 * std::max(1.0, range.maxMs);
    if (!(ms >= range.minMs - slack && ms <= range.maxMs + slack))
        session.fail(what("setting", s), ERR_INVALID_PARAM);
}

void writeExposureMs(Session& session, const Setting& s, const SettingValue& v)
{
    // The check comes first, so an out-of-range value fails with ERR_INVALID_PARAM before anything
    // reaches the camera.
    checkExposure(session, s, v.real);
    if (realExposure(session)) {
        session.call(what("setting", s), [&] { return Kymlor_SetExposureTimeEx(session.handle(), v.real / 1000.0); });
        return;
    }
    // Rounds to whole microseconds: 12.34567 ms becomes 12346.
    const int microseconds = static_cast<int>(std::lround(v.real * 1000.0));
    session.call(what("setting", s), [&] { return Kymlor_SetRealExposureTime(session.handle(), microseconds); });
}

std::string readExposureSeconds(Session& session, const Setting& s)
{
    int success = 0;
    session.clearErrors();
    const double seconds = Kymlor_GetExposureTimeEx(session.handle(), &success);
    if (!success)
        session.fail(what("reading", s));
    // Six decimals show the seconds to the microsecond.
    return fixed(seconds, 6);
}

void writeExposureSeconds(Session& session, const Setting& s, const SettingValue& v)
{
    // Converting to milliseconds checks both exposure options against one range.
    checkExposure(session, s, v.real * 1000.0);
    session.call(what("setting", s), [&] { return Kymlor_SetExposureTimeEx(session.handle(), v.real); });
}

std::string readTemperature(Session& session, const Setting& s)
{
    int success = 0;
    session.clearErrors();
    const double celsius = Kymlor_GetTemperatureEx(session.handle(), &success);
    if (!success)
        session.fail(what("reading", s));
    session.clearErrors();  // success records ERR_NONE
    return fixed(celsius, 1);
}

std::string onOff(int flag)
{
    return flag ? "on" : "off";
}

std::string readMirrorH(Session& session, const Setting& s)
{
    // query is used because the getter returns the flag itself, so only a recorded code can signal
    // failure.
    return onOff(session.query(what("reading", s), [&] { return Kymlor_GetMirrorH(session.handle()); }));
}

void writeMirrorH(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetMirrorH(session.handle(), v.number); });
}

std::string readMirrorV(Session& session, const Setting& s)
{
    return onOff(session.query(what("reading", s), [&] { return Kymlor_GetMirrorV(session.handle()); }));
}

void writeMirrorV(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetMirrorV(session.handle(), v.number); });
}

std::string readColorMode(Session& session, const Setting& s)
{
    return std::to_string(session.query(what("reading", s), [&] { return Kymlor_GetColorMode(session.handle()); }));
}

void writeColorMode(Session& session, const Setting& s, const SettingValue& v)
{
    session.clearErrors();
    if (Kymlor_SetColorMode(session.handle(), v.number))
        return;
    // The code is taken before the hint, which depends on it. A refused 24, 32, 48 or 64 gets the
    // monochrome hint, a refused 8 the 8-bit hint, and any other refused mode the list of modes;
    // other codes get no hint. applySettingChange treats a " (" right after the name as already
    // hinted.
    const int code = session.takeError();
    std::string action = what("setting", s);
    // The camera decides which of the six modes it delivers.
    if (code == ERR_INVALID_PARAM && v.number >= 24 && v.number <= 64 && v.number % 8 == 0 && v.number != 40 && v.number != 56)
        action += " (a monochrome camera delivers 8 and 16 bits only)";
    else if (code == ERR_INVALID_PARAM && (v.number == 8 || v.number == 32))
        action += " (this camera may not deliver 8-bit samples)";
    else if (code == ERR_INVALID_PARAM)
        action += " (modes are 8, 16, 24, 32, 48 and 64)";
    throw libraryFailure(action, code);
}

std::string readSubSample(Session& session, const Setting& s)
{
    return std::to_string(session.query(what("reading", s), [&] { return Kymlor_GetSubSample(session.handle()); }));
}

void writeSubSample(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetSubSample(session.handle(), v.number); });
}

std::string readConfigFilter(Session& session, const Setting& s)
{
    return onOff(session.query(what("reading", s), [&] { return Kymlor_GetConfigFilter(session.handle()); }));
}

void writeConfigFilter(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetConfigFilter(session.handle(), v.number); });
}

std::string readAutoIris(Session& session, const Setting& s)
{
    int success = 0;
    session.clearErrors();
    const int mode = Kymlor_GetAutoIris(session.handle(), &success);
    if (!success)
        session.fail(what("reading", s));
    // Modes outside 0..2 are shown as numbers instead of indexing past kIrisModes.
    return mode >= 0 && mode < 3 ? std::string(kIrisModes[static_cast<std::size_t>(mode)]) : std::to_string(mode);
}

void writeAutoIris(Session& session, const Setting& s, const SettingValue& v)
{
    // A refused mode is only posted, not recorded: name the cause here.
    session.clearErrors();
    if (!Kymlor_SetAutoIris(session.handle(), v.number))
        session.fail(what("setting", s), v.number < 0 || v.number > 2 ? ERR_INVALID_PARAM : ERR_NONE);
}

std::string readWaitTime(Session& session, const Setting& s)
{
    return std::to_string(session.query(what("reading", s), [&] { return Kymlor_GetWaitTime(session.handle()); }));
}

void writeWaitTime(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetWaitTime(session.handle(), v.number); });
}

std::string readIoPort(Session& session, const Setting& s)
{
    unsigned char value = 0;
    // GetIOPort returns a success result and delivers the byte through the pointer, so call fits
    // rather than query.
    session.call(what("reading", s), [&] { return Kymlor_GetIOPort(session.handle(), &value); });
    return std::to_string(value);
}

void writeIoPort(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetIOPort(session.handle(), v.number); });
}

void writeSamplingRate(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetSamplingRate(session.handle(), v.number); });
}

void writeInternalCorrection(Session& session, const Setting& s, const SettingValue& v)
{
    session.call(what("setting", s), [&] { return Kymlor_SetInternalCorrection(session.handle(), v.number); });
}

struct Window {
    // These fields are in the order of GetCaptureWindowEx. writeWindow passes th and tv back
    // unchanged and names th as the full width in its hint.
    int th, ehs, eh, tv, evs, ev;
};

Window currentWindow(Session& session)
{
    Window w{};
    session.call("reading the capture window", [&] {
        return Kymlor_GetCaptureWindowEx(session.handle(), &w.th, &w.ehs, &w.eh, &w.tv, &w.evs, &w.ev);
    });
    return w;
}

std::string readWindow(Session& session, const Setting&)
{
    const Window w = currentWindow(session);
    // Printed as eh x ev + ehs + evs, the same WIDTHxHEIGHT+LEFT+TOP geometry that parseWindow
    // reads.
    return std::to_string(w.eh) + "x" + std::to_string(w.ev) + "+" + std::to_string(w.ehs) + "+" +
           std::to_string(w.evs);
}

void writeWindow(Session& session, const Setting&, const SettingValue& v)
{
    // Reading the current window first lets th and tv be written back as they are; only the size
    // and offsets come from the value.
    const Window w = currentWindow(session);
    session.clearErrors();
    if (!Kymlor_SetCaptureWindowEx(session.handle(), w.th, v.left, v.width, w.tv, v.top, v.height)) {
        const int code = session.takeError();
        std::string action = "setting the capture window " + std::to_string(v.width) + "x" + std::to_string(v.height) +
                             "+" + std::to_string(v.left) + "+" + std::to_string(v.top);
        // Some sensors read out whole lines only and refuse narrower windows.
        if (code == ERR_INVALID_PARAM && v.width != w.th)
            action += " (this camera may allow only the full width of " + std::to_string(w.th) + ")";
        throw libraryFailure(action, code);
    }
}

// ---- parsing ----

SettingValue parseRgb(const Setting& s, std::string_view text)
{
    SettingValue v;
    // Without a comma, the text is one integer used as the packed value as it stands.
    if (text.find(',') == std::string_view::npos) {
        v.number = parseInt(text, s.name);
        return v;
    }
    std::size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const std::size_t comma = text.find(',', start);
        // Exactly two commas are required: parts 0 and 1 need a comma after them, and part 2 must
        // have none, so "1,2" and "1,2,3,4" both fail.
        if ((part < 2) != (comma != std::string_view::npos))
            throw UsageError(std::string(s.name) + ": give three gains as R,G,B");
        const std::string_view piece = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        const int gain = parseInt(piece, s.name);
        if (gain < 0 || gain > 255)
            throw UsageError(std::string(s.name) + ": each gain of R,G,B lies in 0..255");
        // Part n goes to byte n: "64,128,255" packs to 0xFF8040, which readBayerRgb unpacks the
        // same way.
        v.number |= gain << (8 * part);
        start = comma + 1;
    }
    return v;
}

SettingValue parseWindow(const Setting& s, std::string_view text)
{
    // WIDTHxHEIGHT, optionally +LEFT+TOP (as X11 geometry); the window starts
    // at the sensor's top left corner when no offsets are given.
    const std::string usage = std::string(s.name) + ": give WIDTHxHEIGHT or WIDTHxHEIGHT+LEFT+TOP, e.g. 2048x512+0+768";
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos)
        throw UsageError(usage);
    // The pluses are searched only after the 'x', and there must be either both or none.
    const std::size_t plus = text.find('+', x);
    const std::size_t plus2 = plus == std::string_view::npos ? plus : text.find('+', plus + 1);
    if ((plus == std::string_view::npos) != (plus2 == std::string_view::npos))
        throw UsageError(usage);
    SettingValue v;
    v.width = parseInt(text.substr(0, x), "window width");
    // For "2048x512+0+768", x is 4, plus is 8 and plus2 is 10. Width reads "2048", height reads
    // the three characters from 5 ("512"), left reads "0" and top reads "768".
    v.height = parseInt(text.substr(x + 1, plus == text.npos ? text.npos : plus - x - 1), "window height");
    if (plus != std::string_view::npos) {
        v.left = parseInt(text.substr(plus + 1, plus2 - plus - 1), "window left");
        v.top = parseInt(text.substr(plus2 + 1), "window top");
    }
    if (v.width <= 0 || v.height <= 0 || v.left < 0 || v.top < 0)
        throw UsageError(std::string(s.name) + ": width and height must be positive, offsets not negative");
    return v;
}

// Filter ids of the generic pair.
enum FilterId : int {
    // Ids count up from 1, so kGlobalGain is 13, kColorGainRed to kColorGainBlue are 14 to 17, and
    // kExposureTime is 18. allowedRange relies on the colour gains being contiguous.
    kBrightness = 1, kContrast, kHue, kSaturation, kSharpness, kBayerGainRgb, kBayerGainRed, kBayerGainGreen,
    kBayerGainBlue, kBayerGainAuto, kGamma, kBayerMode, kGlobalGain, kColorGainRed, kColorGainGreen1,
    kColorGainGreen2, kColorGainBlue, kExposureTime, kGrayMode, kGrayGainR, kGrayGainG1, kGrayGainG2, kGrayGainB,
    kGrayOffsetR, kGrayOffsetG1, kGrayOffsetG2, kGrayOffsetB, kAutoGray,
    kPeltier = 100, kDotFilter = 102, kMaskFilter = 103, kGainMode = 104, kShortExposure = 105, kBlackLevel = 106,
};

using K = ValueKind;
// L, T and N abbreviate the keeper column of kRows.
constexpr Keeper L = Keeper::Library;
constexpr Keeper T = Keeper::Tool;
constexpr Keeper N = Keeper::None;
// Each macro fills three columns: kind, reader and writer.
#define FILTER_INT K::Integer, readFilterInt, writeFilter
#define FILTER_SWITCH K::Switch, readFilterSwitch, writeFilter

// Columns: name, alias, values, description, id, keeper, kind, read, write
// (the macros fill kind, read, write). Kept by the library (L): the groups it
// stores at release (gains, exposure, mirrors, automatic iris, black level,
// the filter and gray values). Kept by kymlor (T): what the library loads
// but never stores, and camera states it resets when a camera opens. The
// rest (N) acts in its command only: one-shot requests, port writes, and the
// corrections that need the mask or defect files given to the same command.
struct Row {
    std::string_view name, alias, values, description;
    int id;
    Keeper keeper;
    ValueKind kind;
    // A null reader marks a write-only setting and a null writer a read-only one, which
    // parseSettingChanges refuses.
    std::string (*read)(Session&, const Setting&);
    void (*write)(Session&, const Setting&, const SettingValue&);
};

// The row order is the order settings() lists them in. Rows with id 0 call exports of their own,
// while nonzero ids go through the generic filter pair; allowedRange also uses the id to pick
// camera limits.
const std::vector<Row> kRows = {
    // Capture
    {"color-mode", "mode", "8, 16, 24, 32, 48, 64", "bits per pixel of the images (8/16 gray, 24/32/48/64 colour)", 0, T, K::Integer, readColorMode, writeColorMode},
    {"window", "", "WxH[+LEFT+TOP]", "capture window inside the sensor (2048 x 2048 on the 7700QZ)", 0, T, K::Window, readWindow, writeWindow},
    {"subsample", "", "0", "subsampling mode (only 0)", 0, T, K::Integer, readSubSample, writeSubSample},
    {"wait-time", "", "ms >= 0", "pause between preview frames", 0, T, K::Count, readWaitTime, writeWaitTime},
    // Exposure and gains of the camera
    {"exposure", "", "ms", "exposure time in milliseconds (0.1 ms steps)", 0, L, K::Milliseconds, readExposureMs, writeExposureMs},
    {"exposure-time", "", "camera range", "exposure time in units of 0.1 ms", kExposureTime, L, FILTER_INT},
    {"exposure-seconds", "", "seconds", "exposure time in seconds", 0, L, K::Real, readExposureSeconds, writeExposureSeconds},
    {"global-gain", "gain", "camera range", "analog gain; also sets the four colour gains", kGlobalGain, L, FILTER_INT},
    {"color-gain-red", "", "camera range", "analog gain of the red pixels", kColorGainRed, L, FILTER_INT},
    {"color-gain-green1", "", "camera range", "analog gain of the green pixels on red rows", kColorGainGreen1, L, FILTER_INT},
    {"color-gain-green2", "", "camera range", "analog gain of the green pixels on blue rows", kColorGainGreen2, L, FILTER_INT},
    {"color-gain-blue", "", "camera range", "analog gain of the blue pixels", kColorGainBlue, L, FILTER_INT},
    {"black-level", "", "camera range", "black level of the sensor", kBlackLevel, L, FILTER_INT},
    {"gain-mode", "", "high, low", "sensor gain mode (each capture start sets the stored one again)", kGainMode, N, K::GainMode, readGainMode, writeFilter},
    {"short-exposure", "", "on, off", "short exposure mode", kShortExposure, T, FILTER_SWITCH},
    {"auto-iris", "", "off, exposure, gain", "automatic exposure or gain from the image level", 0, L, K::IrisMode, readAutoIris, writeAutoIris},
    {"mirror-h", "", "on, off", "mirror the image left to right", 0, L, K::Switch, readMirrorH, writeMirrorH},
    {"mirror-v", "", "on, off", "mirror the image top to bottom", 0, L, K::Switch, readMirrorV, writeMirrorV},
    {"peltier", "", "on, off", "sensor cooling", kPeltier, T, FILTER_SWITCH},
    {"temperature", "", "(read only)", "sensor temperature in degrees Celsius", 0, N, K::Real, readTemperature, nullptr},
    {"io-port", "", "0..255", "the camera's digital I/O port", 0, N, K::Byte, readIoPort, writeIoPort},
    {"sampling-rate", "", "number", "sensor sampling rate (write only)", 0, N, K::Integer, nullptr, writeSamplingRate},
    {"internal-correction", "", "number", "the camera's internal correction (write only)", 0, N, K::Integer, nullptr, writeInternalCorrection},
    // Image filters
    {"brightness", "", "-255..255", "brightness offset", kBrightness, L, FILTER_INT},
    {"contrast", "", "-127..127", "contrast", kContrast, L, FILTER_INT},
    {"hue", "", "-360..360", "hue rotation in degrees", kHue, L, FILTER_INT},
    {"saturation", "", "-255..255", "colour saturation", kSaturation, L, FILTER_INT},
    {"sharpness", "", "0..30", "sharpening", kSharpness, L, FILTER_INT},
    {"gamma", "", "0..200", "gamma x 100 (100 = linear)", kGamma, L, FILTER_INT},
    {"bayer-mode", "", "0..3", "colour filter layout of the sensor", kBayerMode, L, FILTER_INT},
    {"bayer-gain-red", "", "0..400", "white balance gain of red, in percent", kBayerGainRed, L, FILTER_INT},
    {"bayer-gain-green", "", "0..400", "white balance gain of green, in percent", kBayerGainGreen, L, FILTER_INT},
    {"bayer-gain-blue", "", "0..400", "white balance gain of blue, in percent", kBayerGainBlue, L, FILTER_INT},
    {"bayer-gain-rgb", "", "R,G,B (0..255 each)", "the three white balance gains at once", kBayerGainRgb, L, K::Rgb, readBayerRgb, writeFilter},
    {"bayer-gain-auto", "", "on, off", "automatic white balance", kBayerGainAuto, T, FILTER_SWITCH},
    {"gray-mode", "", "0..2", "gray conversion mode", kGrayMode, L, FILTER_INT},
    {"gray-gain-r", "", "0..255", "gray gain of R pixels", kGrayGainR, L, FILTER_INT},
    {"gray-gain-g1", "", "0..255", "gray gain of G1 pixels", kGrayGainG1, L, FILTER_INT},
    {"gray-gain-g2", "", "0..255", "gray gain of G2 pixels", kGrayGainG2, L, FILTER_INT},
    {"gray-gain-b", "", "0..255", "gray gain of B pixels", kGrayGainB, L, FILTER_INT},
    {"gray-offset-r", "", "-255..255", "gray offset of R pixels", kGrayOffsetR, L, FILTER_INT},
    {"gray-offset-g1", "", "-255..255", "gray offset of G1 pixels", kGrayOffsetG1, L, FILTER_INT},
    {"gray-offset-g2", "", "-255..255", "gray offset of G2 pixels", kGrayOffsetG2, L, FILTER_INT},
    {"gray-offset-b", "", "-255..255", "gray offset of B pixels", kGrayOffsetB, L, FILTER_INT},
    {"auto-gray", "", "0, 1", "one automatic gray gain adjustment on the next frame (write only)", kAutoGray, N, K::Integer, nullptr, writeFilter},
    {"dot-filter", "", "on, off", "defect pixel correction from the mask references", kDotFilter, N, FILTER_SWITCH},
    {"mask-filter", "", "on, off", "flat-field correction from the mask references", kMaskFilter, N, FILTER_SWITCH},
    {"config-filter", "", "on, off", "defect list correction (kymlor config load)", 0, N, K::Switch, readConfigFilter, writeConfigFilter},
};

#undef FILTER_INT
#undef FILTER_SWITCH

// Built once during static initialisation, after kRows, which is defined earlier in this file. The
// Setting string views point at the literals of kRows.
const std::vector<Setting> kSettings = [] {
    std::vector<Setting> out;
    for (const Row& r : kRows)
        out.push_back(Setting{r.name, r.alias, r.values, r.description, r.kind, r.id, r.keeper, r.read, r.write});
    return out;
}();

std::string normalise(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::span<const Setting> settings()
{
    return kSettings;
}

std::optional<Setting> findSetting(std::string_view name)
{
    const std::string wanted = normalise(name);
    for (const Setting& s : kSettings) {
        // The empty check keeps an empty name from matching rows that have no alias.
        if (s.name == wanted || (!s.alias.empty() && s.alias == wanted))
            return s;
    }
    // Fewer than six digits keeps std::stoi within int: "12345" is accepted and "123456" is not
    // looked up.
    if (!wanted.empty() && wanted.size() < 6 &&
        std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // A filter id the table has no name for: the generic pair as it is.
        static std::deque<std::string> names;  // keeps each name where it is
        // Each numeric lookup appends a name, and the returned Setting views it. A deque does not
        // move its elements when appending at the back, so earlier names stay valid.
        names.push_back("filter-" + wanted);
        return Setting{names.back(), "", "number", "generic filter value", ValueKind::Integer, std::stoi(wanted), Keeper::None,
                       readFilterInt, writeFilter};
    }
    return std::nullopt;
}

bool isWritableSetting(std::string_view name)
{
    const auto s = findSetting(name);
    // A name that is found but has no writer, such as temperature, counts as not writable.
    return s && s->write != nullptr;
}

SettingValue parseSettingValue(const Setting& s, std::string_view text)
{
    SettingValue v;
    switch (s.kind) {
    case ValueKind::Integer:
        v.number = parseInt(text, s.name);
        break;
    case ValueKind::Switch:
        v.number = parseSwitch(text, s.name) ? 1 : 0;
        break;
    case ValueKind::Real:
        v.real = parseDouble(text, s.name);
        break;
    case ValueKind::Milliseconds:
        v.real = parseDouble(text, s.name);
        // 2147483 ms is 2147483000 µs, which still fits the int that writeExposureMs rounds into.
        if (v.real < 0 || v.real > 2147483.0)
            throw UsageError(std::string(s.name) + ": " + std::string(text) + " ms is out of range");
        break;
    case ValueKind::Rgb:
        return parseRgb(s, text);
    case ValueKind::GainMode:
        // The names are matched exactly and case-sensitively; any other text must be a number.
        v.number = text == "high" ? 0 : text == "low" ? 1 : parseInt(text, s.name);
        break;
    case ValueKind::IrisMode: {
        auto named = std::find(kIrisModes.begin(), kIrisModes.end(), text);
        // The position of a matched name is its mode number, so "gain" gives 2.
        v.number = named != kIrisModes.end() ? static_cast<int>(named - kIrisModes.begin()) : parseInt(text, s.name);
        break;
    }
    case ValueKind::Window:
        return parseWindow(s, text);
    case ValueKind::Byte:
        v.number = parseInt(text, s.name);
        if (v.number < 0 || v.number > 255)
            throw UsageError(std::string(s.name) + ": " + std::string(text) + " is outside 0..255");
        break;
    case ValueKind::Count:
        v.number = parseInt(text, s.name);
        if (v.number < 0)
            throw UsageError(std::string(s.name) + ": " + std::string(text) + " is negative");
        break;
    }
    return v;
}

namespace {

// The range a refused value had to lie in: the camera's own limits for the
// gains and exposures, the fixed range of the table for the rest.
std::string allowedRange(Session& session, const Setting& s)
{
    KymlorCameraInfo info{};
    info.size = sizeof info;
    // The exposure settings use exposureRange, so the message shows the same rounded limits that
    // checkExposure enforces. exposure-seconds shows them in seconds with up to seven decimals,
    // enough for 0.0001 s.
    if (s.kind == ValueKind::Milliseconds || s.name == "exposure-seconds") {
        try {
            const ExposureRange range = exposureRange(session);
            return s.kind == ValueKind::Milliseconds
                       ? millisecondsText(range.minMs) + ".." + millisecondsText(range.maxMs) + " ms"
                       : trimmed(range.minMs / 1000.0, 7) + ".." + trimmed(range.maxMs / 1000.0, 7) + " s";
        } catch (const ToolError&) {
            // Failing to read the limits only loses the hint, so the error is dropped and the
            // history cleared.
            session.clearErrors();
            return "";
        }
    }
    const bool cameraLimits = s.values == "camera range" || s.kind == ValueKind::Real;
    if (!cameraLimits)
        return s.id == 0 && s.kind != ValueKind::Integer ? "" : std::string(s.values);
    session.clearErrors();
    // A failed GetCameraInfo only means no hint, and clearing on both sides leaves no code behind
    // for the caller.
    const bool known = Kymlor_GetCameraInfo(session.handle(), &info) != 0;
    session.clearErrors();
    if (!known)
        return "";
    if (s.id == kGlobalGain)
        return std::to_string(info.gainMin) + ".." + std::to_string(info.gainMax);
    if (s.id >= kColorGainRed && s.id <= kColorGainBlue)
        return std::to_string(info.colorGainMin) + ".." + std::to_string(info.colorGainMax);
    if (s.id == kExposureTime)
        return std::to_string(info.exposureMin) + ".." + std::to_string(info.exposureMax);
    // Other "camera range" rows, such as black-level, and real values such as temperature get no
    // range here.
    return "";
}

} // namespace

std::string millisecondsText(double ms)
{
    // Four decimals resolve 0.1 µs, so 12.5 ms prints as "12.5".
    return trimmed(ms, 4);
}

ExposureRange exposureRange(Session& session)
{
    KymlorCameraInfo info{};
    info.size = sizeof info;
    session.call("reading the camera's exposure limits", [&] { return Kymlor_GetCameraInfo(session.handle(), &info); });
    ExposureRange range;
    // The real-time limits are in seconds and are used only when the camera reports a positive
    // maximum. Otherwise the 0.1 ms step limits are divided by 10, so 1..100000 steps give
    // 0.1..10000 ms.
    if (realExposure(session) && info.exposureMaxSeconds > 0) {
        range.minMs = info.exposureMinSeconds * 1000.0;
        range.maxMs = info.exposureMaxSeconds * 1000.0;
    } else {
        range.minMs = info.exposureMin / 10.0;
        range.maxMs = info.exposureMax / 10.0;
    }
    // Shown with four decimals: the shown limits must themselves be taken.
    constexpr double kScale = 10000.0;
    // The minimum is rounded up and the maximum down, keeping the shown limits inside the real
    // ones: 0.01234567 becomes 0.0124, and 9.99996 becomes 9.9999. The 1e-6 term keeps values
    // already on a 0.0001 step from moving through floating-point noise.
    range.minMs = std::ceil(range.minMs * kScale - 1e-6) / kScale;
    range.maxMs = std::floor(range.maxMs * kScale + 1e-6) / kScale;
    return range;
}

void applySettingChange(Session& session, const SettingChange& change)
{
    const Setting& s = change.setting;
    try {
        // Writers report failure by throwing ToolError. Messages that do not start with "setting
        // <name>", such as writeWindow's "reading the capture window" or "setting the capture
        // window ...", are rethrown unchanged.
        s.write(session, s, change.value);
    } catch (const ToolError& e) {
        std::string message = e.what();
        const std::string prefix = "setting " + std::string(s.name);
        if (message.rfind(prefix, 0) != 0)
            throw;
        std::string detail = " to " + change.text;
        // A " (" right after the prefix, as writeColorMode and writeAutoIris-style hints add,
        // means no range is appended.
        const bool hinted = message.compare(prefix.size(), 2, " (") == 0;
        if (!hinted && message.find("ERR_INVALID_PARAM") != std::string::npos) {
            if (const std::string range = allowedRange(session, s); !range.empty())
                detail += " (allowed " + range + ")";
        }
        // The detail goes right after the name: "setting exposure" followed by the library's text
        // becomes "setting exposure to 5000 (allowed 0.1..1000 ms)" followed by the same text.
        message.insert(prefix.size(), detail);
        // The original status is kept, so the exit code does not change.
        throw ToolError(e.status(), message);
    }
}

std::vector<SettingChange> parseSettingChanges(std::span<const std::pair<std::string, std::string>> pairs)
{
    std::vector<SettingChange> changes;
    // Nothing is written here. The first unknown, read-only or unparsable pair throws UsageError,
    // and the raw text is kept for the message of applySettingChange.
    for (const auto& [name, text] : pairs) {
        const auto setting = findSetting(name);
        if (!setting)
            throw UsageError("no setting '" + name + "'; the settings are listed by kymlor set --help");
        if (setting->write == nullptr)
            throw UsageError(std::string(setting->name) + " is read only");
        changes.push_back({*setting, parseSettingValue(*setting, text), text});
    }
    return changes;
}

} // namespace kymlor_tool
