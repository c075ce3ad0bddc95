// kymlor's own settings file: the settings `kymlor set` changes that the
// library does not store itself (colour mode, capture window, ...), kept per
// camera number and applied whenever a command opens that camera.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kymlor_tool {

class Session;

// Where the file is: KYMLOR_TOOL_SETTINGS when set; else kymlor-tool.ini in
// the folder of the library's settings file (the folder of KYMLOR_REGISTRY
// when set, else $XDG_CONFIG_HOME/Bexlan) on Linux, in %APPDATA%\Bexlan on
// Windows. Throws ToolError when the environment names no folder.
std::string toolSettingsPath();

using StoredValues = std::vector<std::pair<std::string, std::string>>;  // (setting, value) in file order

// The parsed file: one section per camera number, in file order.
class ToolSettings {
public:
    // Reads `text`; lines it cannot use are reported on standard error
    // (naming `origin`) and left out.
    static ToolSettings parse(const std::string& text, const std::string& origin);
    std::string format() const;

    StoredValues values(int camera) const;
    // Sets `name` of `camera` to `value`, in place when it is there.
    void set(int camera, const std::string& name, const std::string& value);

private:
    std::vector<std::pair<int, StoredValues>> cameras_;
};

// The values stored for `camera`; none when the file does not exist. A file
// that cannot be read is reported on standard error and counts as empty.
StoredValues loadToolSettings(int camera);

// Stores `values` for `camera`, keeping everything else in the file: under a
// lock against other kymlor processes, written atomically. Throws ToolError
// when the file cannot be written.
void storeToolSettings(int camera, const StoredValues& values);

// Applies what is stored for the session's camera before a command's own
// options, and makes the pictures 8-bit where no colour mode is stored (the
// library's own default may be 16 bits, of which a viewer shows only the
// dark low end). A stored value the camera refuses is reported on standard
// error and skipped.
void applyToolSettings(Session& session);

} // namespace kymlor_tool
