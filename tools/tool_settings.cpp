/*
 * Reads and writes a small INI-style file of per-camera name/value pairs and applies them to an
 * open camera session. ToolSettings holds the parsed file as camera sections in file order: parse
 * builds it from text, set changes it, and format turns it back into text. storeToolSettings reads
 * the file, changes one camera's values and writes everything back under a file lock.
 * loadToolSettings and applyToolSettings only read, and turn each failure into a warning on
 * standard error. applyToolSettings also sets a colour mode when none was stored and applied for
 * the camera.
 */
#include "tool_settings.h"

#include "console.h"
#include "errors.h"
#include "session.h"
#include "settings_table.h"

#include "KymlorSdk.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

namespace kymlor_tool {

namespace fs = std::filesystem;

namespace {

// The file name, used beside the library's settings file and under the user settings root alike.
constexpr const char* kFileName = "kymlor-tool.ini";

// Strips leading and trailing whitespace; an all-blank line gives an empty string. The cast to
// unsigned char keeps std::isspace defined for bytes above 127.
std::string trim(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// "[Camera_NN]", numbered as the library numbers its settings keys.
std::string sectionName(int camera)
{
    // Room for "Camera_" plus any int, so snprintf cannot cut the name short. Example: camera 3
    // gives "Camera_03", camera 12 gives "Camera_12".
    char text[32];
    std::snprintf(text, sizeof text, "Camera_%02d", camera);
    return text;
}

// Accepts "Camera_" followed by one or two decimal digits and stores their value in camera.
// "Camera_3" and "Camera_03" both give 3, while "Camera_", "Camera_123" and "Camera_x1" return
// false.
bool parseSection(const std::string& name, int& camera)
{
    const std::string prefix = "Camera_";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    camera = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
        camera = camera * 10 + (name[i] - '0');
    }
    return true;
}

// Flushing standard output first keeps the warning after any normal output already written when
// both go to the same terminal.
void warn(const std::string& message)
{
    std::cout.flush();
    std::cerr << "kymlor: warning: " << message << "\n";
}

} // namespace

std::string toolSettingsPath()
{
    if (std::string path = environment("KYMLOR_TOOL_SETTINGS"); !path.empty())
        return path;
#ifndef _WIN32
    // Beside the library's settings file, wherever that was put.
    if (const std::string registry = environment("KYMLOR_REGISTRY"); !registry.empty()) {
        // Example: KYMLOR_REGISTRY=/opt/k/reg.ini gives /opt/k/kymlor-tool.ini. A bare file name
        // has an empty parent, so the file is then looked for in the current directory.
        const fs::path folder = fs::path(registry).parent_path();
        return (folder.empty() ? fs::path(kFileName) : folder / kFileName).string();
    }
#endif
    const std::string root = userSettingsRoot();
    if (root.empty())
        throw ToolError(kExitFailed, "no folder for kymlor's settings file: set KYMLOR_TOOL_SETTINGS to its path");
    // Example: a root of /home/u/.config gives /home/u/.config/Bexlan/kymlor-tool.ini.
    return (fs::path(root) / "Bexlan" / kFileName).string();
}

// current points at the values of the section in force. It is null before the first section and
// after an invalid header, so the values that follow are warned about and dropped rather than
// filed under the wrong camera.
ToolSettings ToolSettings::parse(const std::string& text, const std::string& origin)
{
    ToolSettings settings;
    std::istringstream in(text);
    std::string line;
    StoredValues* current = nullptr;
    // number counts every line, blank and comment lines included, so warnings give the line number
    // an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string content = trim(line);
        if (content.empty() || content[0] == '#' || content[0] == ';')
            continue;
        // Example prefix: "/home/u/kymlor-tool.ini:7: ".
        const std::string where = origin + ":" + std::to_string(number) + ": ";
        if (content.front() == '[') {
            int camera = 0;
            // The text between the brackets is trimmed, so "[ Camera_02 ]" is accepted.
            if (content.back() != ']' || !parseSection(trim(content.substr(1, content.size() - 2)), camera)) {
                warn(where + "ignored: not a section [Camera_NN]");
                current = nullptr;
                continue;
            }
            // A repeated section number reopens the earlier section, so two [Camera_01] blocks
            // merge into one. current is set again every time cameras_ grows.
            current = nullptr;
            for (auto& [number2, values] : settings.cameras_)
                if (number2 == camera)
                    current = &values;
            if (current == nullptr)
                current = &settings.cameras_.emplace_back(camera, StoredValues{}).second;
            continue;
        }
        const std::size_t equals = content.find('=');
        // A usable line needs a section, an '=' and a non-empty name. The value may be empty, so
        // "name =" stores "".
        if (current == nullptr || equals == std::string::npos || trim(content.substr(0, equals)).empty()) {
            warn(where + "ignored: " + (current == nullptr ? "a value outside a [Camera_NN] section" : "not NAME = VALUE"));
            continue;
        }
        // The split is at the first '=', so "a = b=c" stores "b=c" under "a".
        const std::string name = trim(content.substr(0, equals));
        const std::string value = trim(content.substr(equals + 1));
        // A repeated name overwrites the earlier value but keeps that value's original position.
        bool replaced = false;
        for (auto& entry : *current)
            if (entry.first == name) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            current->emplace_back(name, value);
    }
    return settings;
}

// Writes the header comment, then one section per camera in stored order. A camera with no values
// is left out, so no empty section is written.
std::string ToolSettings::format() const
{
    std::string text = "# kymlor's own settings, written by kymlor set and read by every kymlor command\n"
                       "# that opens a camera; the library keeps gains, exposure and filters itself.\n";
    for (const auto& [camera, values] : cameras_) {
        if (values.empty())
            continue;
        text += "\n[" + sectionName(camera) + "]\n";
        for (const auto& [name, value] : values)
            text += name + " = " + value + "\n";
    }
    return text;
}

// Returns a copy of the camera's pairs, or an empty list when there is no section for it.
StoredValues ToolSettings::values(int camera) const
{
    for (const auto& [number, values] : cameras_)
        if (number == camera)
            return values;
    return {};
}

// A name already present is replaced in place, keeping its order. A new name is appended to its
// camera's section, and an unknown camera gets a new section at the end.
void ToolSettings::set(int camera, const std::string& name, const std::string& value)
{
    for (auto& [number, values] : cameras_) {
        if (number != camera)
            continue;
        for (auto& entry : values)
            if (entry.first == name) {
                entry.second = value;
                return;
            }
        values.emplace_back(name, value);
        return;
    }
    cameras_.emplace_back(camera, StoredValues{{name, value}});
}

namespace {

// The file's text; empty when it does not exist. Throws when it exists but
// cannot be read.
std::string readFile(const std::string& path)
{
    // The error_code overload does not throw; when existence cannot be determined it returns
    // false, and the file is then treated as empty.
    std::error_code ec;
    if (!fs::exists(path, ec))
        return {};
    // Binary mode keeps the bytes unchanged; a trailing "\r" from CRLF line ends is later removed
    // by trim in parse.
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw ToolError(kExitFailed, "cannot open kymlor's settings file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    // Only badbit counts as failure; reaching the end of the file is the normal end of the copy.
    if (in.bad())
        throw ToolError(kExitFailed, "cannot read kymlor's settings file " + path);
    return text.str();
}

} // namespace

// Any ToolError from finding or reading the file becomes a warning and an empty list. parse itself
// never throws for bad lines; it only warns.
StoredValues loadToolSettings(int camera)
{
    try {
        const std::string path = toolSettingsPath();
        return ToolSettings::parse(readFile(path), path).values(camera);
    } catch (const ToolError& e) {
        warn(std::string(e.what()) + "; going on without it");
        return {};
    }
}

void storeToolSettings(int camera, const StoredValues& values)
{
    const std::string path = toolSettingsPath();
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    // An empty parent means the current directory, which needs no creating, and ec then stays
    // clear.
    if (!folder.empty())
        fs::create_directories(folder, ec);
    if (ec)
        throw ToolError(kExitFailed, "cannot make the folder " + folder.string() + " for kymlor's settings: " + ec.message());
    // Two kymlor set at once must not lose either's change.
    FileLock lock(path);
    // The file is read only after the lock is held, so a change another process stored just before
    // is read in and kept.
    ToolSettings settings = ToolSettings::parse(readFile(path), path);
    // Names already stored for this camera are replaced and others kept; other cameras' sections
    // pass through unchanged.
    for (const auto& [name, value] : values)
        settings.set(camera, name, value);
    // writeFileAtomically reports failure as a non-empty message and success as an empty one.
    if (const std::string problem = writeFileAtomically(path, settings.format()); !problem.empty())
        throw ToolError(kExitFailed, "cannot write kymlor's settings file " + path + ": " + problem);
}

// Each stored name must be a known setting that the tool keeps itself; any other name is warned
// about and skipped. When the camera refuses a value, the session's errors are cleared so they do
// not carry into the command that follows.
void applyToolSettings(Session& session)
{
    bool modeStored = false;
    for (const auto& [name, value] : loadToolSettings(session.camera())) {
        const auto setting = findSetting(name);
        if (!setting || setting->keeper != Keeper::Tool) {
            warn("kymlor's settings file stores '" + name + "', which kymlor does not keep; ignored");
            continue;
        }
        try {
            applySettingChange(session, {*setting, parseSettingValue(*setting, value), value});
            // This is set only after the change succeeded, so a stored colour mode that the camera
            // refuses still leads to the default below.
            modeStored = modeStored || setting->name == "color-mode";
        } catch (const ToolError& e) {
            session.clearErrors();
            warn(std::string("stored ") + std::string(setting->name) + " " + value + " not applied (" + e.what() +
                 "); kymlor set " + std::string(setting->name) + " VALUE replaces it");
        }
    }
    if (!modeStored) {
        // A camera without 8-bit output keeps its own mode.
        session.clearErrors();
        // The result is not checked. Errors are cleared on both sides so that a refusal here
        // leaves nothing pending for the command.
        Kymlor_SetColorMode(session.handle(), 8);
        session.clearErrors();
    }
}

} // namespace kymlor_tool
