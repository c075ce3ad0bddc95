/*
 * Loads and saves per-camera settings in the current user's registry under kRootKey: stream values
 * and numbered Size entries in the Camera_NN key, and Gain, Filter and Gray groups below it.
 * Readers open keys for reading and change a field only where its value is present, with range
 * checks for the filter and gray values and the stream wait time. When a group key cannot be
 * opened, the loaders fill fixed defaults and return false. Writers collect their results in a
 * Writer that keeps the first failure and flushes the key at the end. Colour codes are fitted to
 * the camera's ColorCapabilities on load, and exposure time is stored as an 8-byte double.
 */
#include "settings/RegistrySettings.h"

#include "platform/registry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

namespace settings {

namespace {

using platform::kRegNotFound;
using platform::kRegOk;
using platform::RegAccess;
using platform::RegistryKey;

// Only camera numbers 0 to kMaxCameraKeys - 1 get a key path.
bool validCamera(int32_t camera)
{
    return camera >= 0 && camera < kMaxCameraKeys;
}

// Formats a subkey name with a two-digit suffix: ("Size", 3) gives Size_03, while 100 or more
// prints in full.
std::string numbered(const char* prefix, int32_t n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s_%02d", prefix, static_cast<int>(n));
    return text;
}

// The camera key kRootKey\Camera_NN, holding the stream values and the Size entries.
std::string cameraPath(int32_t camera)
{
    return std::string(kRootKey) + "\\" + numbered("Camera", camera);
}

std::string groupPath(int32_t camera, const char* group)
{
    return cameraPath(camera) + "\\" + group;
}

bool openForReading(const std::string& path, RegistryKey& key)
{
    return RegistryKey::openCurrentUser(path.c_str(), RegAccess::Read, key) == kRegOk;
}

// Reads a DWORD into field when present (and accepted); otherwise keeps it.
template <typename Accept>
void readInto(const RegistryKey& key, const char* name, int32_t& field, Accept accept)
{
    uint32_t v = 0;
    if (key.queryDword(name, v) == kRegOk && accept(static_cast<int32_t>(v)))
        field = static_cast<int32_t>(v);
}

void readInto(const RegistryKey& key, const char* name, int32_t& field)
{
    readInto(key, name, field, [](int32_t) { return true; });
}

// Builds an inclusive range test for readInto: inRange(0, 3) accepts 3 and rejects 4; a stored
// 0xFFFFFFFF reads as -1 and is rejected too.
auto inRange(int32_t lo, int32_t hi)
{
    return [lo, hi](int32_t v) { return v >= lo && v <= hi; };
}

// Collects the results of a run of writes: the first failure is kept.
class Writer {
public:
    explicit Writer(RegistryKey& key) : key_(key) {}
    void dword(const char* name, int32_t value)
    {
        if (key_.setDword(name, static_cast<uint32_t>(value)) != kRegOk)
            ok_ = false;
    }
    void binary(const char* name, const void* data, uint32_t size)
    {
        if (key_.setBinary(name, data, size) != kRegOk)
            ok_ = false;
    }
    // Result of the writes so far, without flushing the key.
    bool ok() const { return ok_; }
    // Flushes even after a failed write, and returns false when any write or the flush failed.
    bool finish()
    {
        if (key_.flush() != kRegOk)
            ok_ = false;
        return ok_;
    }

private:
    RegistryKey& key_;
    bool ok_ = true;
};

// Writes all seven values that readWindow and readCompleteWindow read back.
void writeWindow(Writer& w, const CaptureWindow& window)
{
    w.dword("TH", window.th);
    w.dword("TV", window.tv);
    w.dword("EH", window.eh);
    w.dword("EV", window.ev);
    w.dword("EHS", window.ehs);
    w.dword("EVS", window.evs);
    w.dword("Buf", window.buf);
}

// The seven values of a Size_MM entry, each only when present.
void readWindow(const RegistryKey& key, CaptureWindow& window)
{
    readInto(key, "TH", window.th);
    readInto(key, "TV", window.tv);
    readInto(key, "EH", window.eh);
    readInto(key, "EV", window.ev);
    readInto(key, "EHS", window.ehs);
    readInto(key, "EVS", window.evs);
    readInto(key, "Buf", window.buf);
}

// Unlike readWindow, it needs all seven values present and changes window only then, so a partial
// entry never takes part in a size search.
bool readCompleteWindow(const RegistryKey& key, CaptureWindow& window)
{
    const char* names[] = {"TH", "TV", "EH", "EV", "EHS", "EVS", "Buf"};
    int32_t values[7];
    for (int i = 0; i < 7; ++i) {
        uint32_t v = 0;
        if (key.queryDword(names[i], v) != kRegOk)
            return false;
        values[i] = static_cast<int32_t>(v);
    }
    window = CaptureWindow{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
    return true;
}

void readStreamValues(const RegistryKey& key, const ColorCapabilities& caps, StreamSettings& stream)
{
    uint32_t color = 0;
    // Color is accepted only in 0..5 and then fitted to the capabilities, so a code this camera
    // cannot deliver is replaced; SubSample and Clock are taken as stored.
    if (key.queryDword("Color", color) == kRegOk && color <= 5)
        stream.colorMode = sanitizeColorCode(static_cast<int32_t>(color), caps);
    readInto(key, "SubSample", stream.subSample);
    // A negative wait would be an endless sleep between preview frames.
    readInto(key, "WaitTime", stream.waitTime, [](int32_t v) { return v >= 0; });
    readInto(key, "Clock", stream.clock);
}

// size is the index of the selected Size entry, stored as the Size value beside the stream values.
void writeStreamValues(Writer& w, int32_t size, const StreamSettings& stream)
{
    w.dword("Size", size);
    w.dword("Color", stream.colorMode);
    w.dword("SubSample", stream.subSample);
    w.dword("WaitTime", stream.waitTime);
    w.dword("Clock", stream.clock);
}

// First use: the root key with the default entry and stream values of the
// camera, written with one save.
void createDefaultKeys(int32_t camera, const ColorCapabilities& caps, const CaptureWindow& firstEntry)
{
    RegistryKey cameraKey;
    // On failure nothing is written; loadCaptureWindow returns false either way.
    if (RegistryKey::createCurrentUser(cameraPath(camera).c_str(), cameraKey) != kRegOk)
        return;
    RegistryKey sizeKey;
    if (cameraKey.createSubKey("Size_00", sizeKey) == kRegOk) {
        Writer w(sizeKey);
        writeWindow(w, firstEntry);
    }
    StreamSettings defaults;
    // Stream defaults: the colour code of the capabilities, wait time 1, size index 0, and the
    // other values as StreamSettings starts them.
    defaults.colorMode = defaultColorCode(caps);
    defaults.waitTime = 1;
    Writer w(cameraKey);
    writeStreamValues(w, 0, defaults);
    w.finish();
}

// Joins the bytes lowest first into the bit pattern of a double, so the stored value does not
// depend on the host's byte order.
double decodeDouble(const uint8_t bytes[8])
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[i];
    return std::bit_cast<double>(bits);
}

// Inverse of decodeDouble: the lowest byte of the bit pattern goes to bytes[0].
void encodeDouble(double value, uint8_t bytes[8])
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(bits);
        bits >>= 8;
    }
}

}  // namespace

// Code 2 on a colour camera, else 1 when supportsWide, else 0 when supports8Bit, else 2.
int32_t defaultColorCode(const ColorCapabilities& caps)
{
    if (caps.isColor)
        return 2;
    if (caps.supportsWide)
        return 1;
    if (caps.supports8Bit)
        return 0;
    return 2;
}

// Three replacements in a fixed order, a later one able to change what an earlier one chose. On a
// monochrome camera with the wide mode and no 8 bit, code 0 becomes 1 in the first step and code 2
// becomes 1 in the second. Codes no step names, such as 4 and 5, pass unchanged.
int32_t sanitizeColorCode(int32_t code, const ColorCapabilities& caps)
{
    if (!caps.supports8Bit && (code == 0 || code == 3))
        code = caps.supportsWide ? 1 : 2;
    if (!caps.isColor && code == 2)
        code = caps.supportsWide ? 1 : 0;
    if (!caps.supportsWide && code == 1)
        code = caps.isColor ? 2 : 0;
    return code;
}

bool loadCaptureWindow(int32_t camera, const ColorCapabilities& caps, CaptureWindow& window,
                       const CaptureWindow& firstEntry)
{
    if (!validCamera(camera))
        return false;
    RegistryKey root;
    // The root is opened on its own to tell a missing root from other failures: only a missing
    // root creates the default keys, and the call still returns false with window unchanged.
    const int32_t opened = RegistryKey::openCurrentUser(kRootKey, RegAccess::Read, root);
    if (opened == kRegNotFound) {
        createDefaultKeys(camera, caps, firstEntry);
        return false;
    }
    RegistryKey cameraKey;
    if (opened != kRegOk || root.openSubKey(numbered("Camera", camera).c_str(), RegAccess::Read, cameraKey) != kRegOk)
        return false;
    // A missing Size value leaves index 0, the first entry; an index at or past kMaxSizeEntries
    // fails before any entry is read.
    uint32_t index = 0;
    cameraKey.queryDword("Size", index);
    if (index >= static_cast<uint32_t>(kMaxSizeEntries))
        return false;
    RegistryKey sizeKey;
    if (cameraKey.openSubKey(numbered("Size", static_cast<int32_t>(index)).c_str(), RegAccess::Read, sizeKey) !=
        kRegOk)
        return false;
    // Only present values overwrite window, so a partial entry mixes stored values with the
    // caller's.
    readWindow(sizeKey, window);
    return true;
}

bool loadStreamSettings(int32_t camera, const ColorCapabilities& caps, StreamSettings& stream)
{
    RegistryKey key;
    if (!validCamera(camera) || !openForReading(cameraPath(camera), key))
        return false;
    readStreamValues(key, caps, stream);
    return true;
}

bool loadAnalogSettings(int32_t camera, const CoreAnalogValues& core, AnalogSettings& analog)
{
    RegistryKey key;
    // Without the Gain key every field comes from core, with auto iris and gain mode 0, and the
    // result is false.
    if (!validCamera(camera) || !openForReading(groupPath(camera, "Gain"), key)) {
        analog.globalGain = core.globalGain;
        analog.colorGainG1 = core.colorGainG1;
        analog.colorGainR = core.colorGainR;
        analog.colorGainB = core.colorGainB;
        analog.colorGainG2 = core.colorGainG2;
        analog.exposure = core.exposure;
        analog.mirrorV = core.mirrorV;
        analog.mirrorH = core.mirrorH;
        analog.autoIris = 0;
        analog.gainMode = 0;
        analog.blackLevel = core.blackLevel;
        analog.exposureSeconds = core.exposureSeconds;
        return false;
    }
    // One holding variable for the whole group: a missing value repeats the
    // one read before it, as the settings have always been read.
    uint32_t hold = 0;
    auto next = [&](const char* name) {
        uint32_t v = 0;
        if (key.queryDword(name, v) == kRegOk)
            hold = v;
        return static_cast<int32_t>(hold);
    };
    analog.globalGain = next("Global");
    analog.colorGainG1 = next("ColorG1");
    analog.colorGainR = next("ColorR");
    analog.colorGainB = next("ColorB");
    analog.colorGainG2 = next("ColorG2");
    analog.exposure = next("Exposure");
    analog.mirrorV = next("V_Mirror");
    analog.mirrorH = next("H_Mirror");
    analog.autoIris = next("AutoIris");
    analog.gainMode = next("GainMode");
    analog.blackLevel = next("BlackLevel");
    uint8_t bytes[8];
    // Reset before reading, so a missing or unusable ExposureEx gives 0 rather than the caller's
    // value.
    analog.exposureSeconds = 0.0;
    if (key.queryBinary("ExposureEx", bytes, sizeof bytes) == kRegOk) {
        const double seconds = decodeDouble(bytes);
        // Only a usable time reaches the camera; anything else reads as missing.
        if (std::isfinite(seconds) && seconds >= 0.0)
            analog.exposureSeconds = seconds;
    }
    return true;
}

bool loadFilterSettings(int32_t camera, FilterSettings& filter)
{
    RegistryKey key;
    // The defaults apply only when the key cannot be opened; the auto-gain fields are set here but
    // never read from or written to the registry.
    if (!validCamera(camera) || !openForReading(groupPath(camera, "Filter"), key)) {
        filter.brightness = 0;
        filter.contrast = 0;
        filter.hue = 0;
        filter.saturation = 0;
        filter.sharpness = 0;
        filter.bayerGainR = 100;
        filter.bayerGainG = 100;
        filter.bayerGainB = 100;
        filter.gamma = 100;
        filter.bayerMode = 1;
        filter.bayerGainAuto = 0;
        filter.bayerGainAutoOnce[0] = 0;
        filter.bayerGainAutoOnce[1] = 0;
        return false;
    }
    // The ranges the setters accept: the pipeline indexes tables with these.
    readInto(key, "Brightness", filter.brightness, inRange(-255, 255));
    readInto(key, "Contrast", filter.contrast, inRange(-127, 127));
    readInto(key, "Hue", filter.hue, inRange(-360, 360));
    readInto(key, "Saturation", filter.saturation, inRange(-255, 255));
    readInto(key, "Sharpness", filter.sharpness, inRange(0, 30));
    readInto(key, "R_Gain", filter.bayerGainR, inRange(0, 400));
    readInto(key, "G_Gain", filter.bayerGainG, inRange(0, 400));
    readInto(key, "B_Gain", filter.bayerGainB, inRange(0, 400));
    readInto(key, "Gamma", filter.gamma, inRange(0, 200));
    readInto(key, "BayerMode", filter.bayerMode, inRange(0, 3));
    return true;
}

bool loadGraySettings(int32_t camera, GraySettings& gray)
{
    RegistryKey key;
    // Defaults only without the key; otherwise each value is kept unless present and in range, so
    // a stored offset of 300 leaves the previous one.
    if (!validCamera(camera) || !openForReading(groupPath(camera, "Gray"), key)) {
        gray.mode = 0;
        gray.gainR = gray.gainG1 = gray.gainG2 = gray.gainB = 128;
        gray.offsetR = gray.offsetG1 = gray.offsetG2 = gray.offsetB = 128;
        return false;
    }
    readInto(key, "Mode", gray.mode, inRange(0, 2));
    readInto(key, "GainR1", gray.gainR, inRange(0, 255));
    readInto(key, "GainG1", gray.gainG1, inRange(0, 255));
    readInto(key, "GainG2", gray.gainG2, inRange(0, 255));
    readInto(key, "GainB1", gray.gainB, inRange(0, 255));
    readInto(key, "OffsetR1", gray.offsetR, inRange(-255, 255));
    readInto(key, "OffsetG1", gray.offsetG1, inRange(-255, 255));
    readInto(key, "OffsetG2", gray.offsetG2, inRange(-255, 255));
    readInto(key, "OffsetB1", gray.offsetB, inRange(-255, 255));
    return true;
}

bool saveAnalogSettings(int32_t camera, const AnalogSettings& analog)
{
    RegistryKey key;
    // Creates the Gain key when missing; the exposure time goes as 8 bytes low first, the form
    // decodeDouble reads back.
    if (!validCamera(camera) || RegistryKey::createCurrentUser(groupPath(camera, "Gain").c_str(), key) != kRegOk)
        return false;
    Writer w(key);
    w.dword("Global", analog.globalGain);
    w.dword("ColorG1", analog.colorGainG1);
    w.dword("ColorR", analog.colorGainR);
    w.dword("ColorB", analog.colorGainB);
    w.dword("ColorG2", analog.colorGainG2);
    w.dword("Exposure", analog.exposure);
    w.dword("V_Mirror", analog.mirrorV);
    w.dword("H_Mirror", analog.mirrorH);
    w.dword("AutoIris", analog.autoIris);
    w.dword("GainMode", analog.gainMode);
    w.dword("BlackLevel", analog.blackLevel);
    uint8_t bytes[8];
    encodeDouble(analog.exposureSeconds, bytes);
    w.binary("ExposureEx", bytes, sizeof bytes);
    return w.finish();
}

bool saveFilterSettings(int32_t camera, const FilterSettings& filter)
{
    RegistryKey key;
    // Creates the Filter key when missing and writes the values loadFilterSettings range-checks on
    // the way back.
    if (!validCamera(camera) || RegistryKey::createCurrentUser(groupPath(camera, "Filter").c_str(), key) != kRegOk)
        return false;
    Writer w(key);
    w.dword("Brightness", filter.brightness);
    w.dword("Contrast", filter.contrast);
    w.dword("Hue", filter.hue);
    w.dword("Saturation", filter.saturation);
    w.dword("Sharpness", filter.sharpness);
    w.dword("R_Gain", filter.bayerGainR);
    w.dword("G_Gain", filter.bayerGainG);
    w.dword("B_Gain", filter.bayerGainB);
    w.dword("Gamma", filter.gamma);
    w.dword("BayerMode", filter.bayerMode);
    return w.finish();
}

bool saveGraySettings(int32_t camera, const GraySettings& gray)
{
    RegistryKey key;
    // Creates the Gray key when missing; the false from finish covers every failed write as well
    // as the flush.
    if (!validCamera(camera) || RegistryKey::createCurrentUser(groupPath(camera, "Gray").c_str(), key) != kRegOk)
        return false;
    Writer w(key);
    w.dword("Mode", gray.mode);
    w.dword("GainR1", gray.gainR);
    w.dword("GainG1", gray.gainG1);
    w.dword("GainG2", gray.gainG2);
    w.dword("GainB1", gray.gainB);
    w.dword("OffsetR1", gray.offsetR);
    w.dword("OffsetG1", gray.offsetG1);
    w.dword("OffsetG2", gray.offsetG2);
    w.dword("OffsetB1", gray.offsetB);
    return w.finish();
}

bool loadStreamFormat(int32_t camera, const ColorCapabilities& caps, StreamFormat& format)
{
    RegistryKey key;
    if (!validCamera(camera) || !openForReading(cameraPath(camera), key))
        return false;
    // sizes is cleared and then filled from Size_00 upward until the first missing number, so a
    // gap ends the list; Size and the stream values change only where present.
    format.sizes.clear();
    for (int32_t i = 0; i < kMaxSizeEntries; ++i) {
        RegistryKey sizeKey;
        if (key.openSubKey(numbered("Size", i).c_str(), RegAccess::Read, sizeKey) != kRegOk)
            break;
        CaptureWindow window;
        readWindow(sizeKey, window);
        format.sizes.push_back(window);
    }
    uint32_t index = 0;
    if (key.queryDword("Size", index) == kRegOk)
        format.size = static_cast<int32_t>(index);
    readStreamValues(key, caps, format.stream);
    return true;
}

bool saveStreamSettings(int32_t camera, const StreamFormat& format)
{
    RegistryKey key;
    if (!validCamera(camera) || RegistryKey::createCurrentUser(cameraPath(camera).c_str(), key) != kRegOk)
        return false;
    bool ok = true;
    // At most kMaxSizeEntries entries are written; entries already stored beyond the count are not
    // removed.
    const size_t count = std::min(format.sizes.size(), static_cast<size_t>(kMaxSizeEntries));
    // The entry keys stay open until the one save at the end.
    std::vector<RegistryKey> sizeKeys(count);
    for (size_t i = 0; i < count; ++i) {
        // A failed create stops the entries, but the stream values are still written and the
        // result is false.
        if (key.createSubKey(numbered("Size", static_cast<int32_t>(i)).c_str(), sizeKeys[i]) != kRegOk) {
            ok = false;
            break;
        }
        Writer w(sizeKeys[i]);
        writeWindow(w, format.sizes[i]);
        ok = w.ok() && ok;
    }
    Writer w(key);
    writeStreamValues(w, format.size, format.stream);
    return w.finish() && ok;
}

// Scans Size_NN entries directly under kRootKey, stopping at the first missing number, and takes
// the first complete entry whose EH and EV equal width and height.
bool findCaptureWindowBySize(int32_t width, int32_t height, CaptureWindow& window)
{
    RegistryKey root;
    if (!openForReading(kRootKey, root))
        return false;
    for (int32_t i = 0; i < kMaxSizeEntries; ++i) {
        RegistryKey sizeKey;
        if (root.openSubKey(numbered("Size", i).c_str(), RegAccess::Read, sizeKey) != kRegOk)
            break;
        CaptureWindow entry;
        if (readCompleteWindow(sizeKey, entry) && entry.eh == width && entry.ev == height) {
            window = entry;
            return true;
        }
    }
    return false;
}

}  // namespace settings
