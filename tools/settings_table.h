// Every camera setting and image filter value of the library under a
// readable name, for `kymlor get`, `kymlor set` and the setting options of
// the capture commands.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kymlor_tool {

class Session;

// How a setting's value is written on the command line.
enum class ValueKind {
    Integer,       // a whole number (also 0x..)
    Switch,        // on/off, yes/no, true/false, 1/0
    Real,          // a number with fraction
    Milliseconds,  // a non-negative number with fraction
    Rgb,           // R,G,B with 0..255 each, or the packed number
    GainMode,      // high, low or a number
    IrisMode,      // off, exposure, gain or a number
    Window,        // WIDTHxHEIGHT[+LEFT+TOP]
    Byte,          // a whole number 0..255
    Count,         // a whole number >= 0
};

// A value as parsed from the command line, before the camera sees it.
struct SettingValue {
    int number = 0;                  // Integer, Switch (0/1), Rgb (packed), GainMode, IrisMode
    double real = 0;                 // Real, Milliseconds
    int width = 0, height = 0, left = 0, top = 0;  // Window
};

// Who keeps a value that `kymlor set` changes, for later runs.
enum class Keeper {
    Library,  // the library, with the camera's settings, when the handle is released
    Tool,     // kymlor, in its own settings file
    None,     // nobody: it acts in the command that gives it
};

struct Setting {
    std::string_view name;
    std::string_view alias;        // a second accepted name, or empty
    std::string_view values;       // what may be given, for the help text
    std::string_view description;
    ValueKind kind;
    int id;                        // selector of the generic filter-value pair, 0 for the others
    Keeper keeper;
    std::string (*read)(Session&, const Setting&);                       // null: write-only
    void (*write)(Session&, const Setting&, const SettingValue& value);  // null: read-only
};

// The table, in the order `kymlor get` lists it.
std::span<const Setting> settings();

// By name or alias (case and '-'/'_' ignored); a plain number N stands for
// the generic filter value with id N.
std::optional<Setting> findSetting(std::string_view name);

// For the argument parser: a name that `set` accepts.
bool isWritableSetting(std::string_view name);

// One setting to change, checked and parsed.
struct SettingChange {
    Setting setting;
    SettingValue value;
    std::string text;  // as given
};

// Parses (name, value) pairs; throws UsageError for an unknown or read-only
// name or a malformed value.
std::vector<SettingChange> parseSettingChanges(std::span<const std::pair<std::string, std::string>> pairs);

// Writes one change; a refusal names the value and, for a value out of
// range, the range the camera allows.
void applySettingChange(Session& session, const SettingChange& change);

// Parses `text` as a value of `setting`; throws UsageError. Done for every
// value before the camera is opened, so that a typing error costs nothing.
SettingValue parseSettingValue(const Setting& setting, std::string_view text);

// The camera's exposure limits in milliseconds as the tool shows and
// enforces them: the shortest and longest exposure the camera takes in real
// time where it has one, else its range in 0.1 ms steps. Throws when the
// camera does not tell.
struct ExposureRange {
    double minMs = 0;
    double maxMs = 0;
};
ExposureRange exposureRange(Session& session);
// A number of milliseconds as the tool prints it: at most four decimals,
// without trailing zeros.
std::string millisecondsText(double ms);

} // namespace kymlor_tool
