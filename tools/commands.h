// The subcommands of kymlor and their help texts.
#pragma once

#include "arguments.h"
#include "settings_table.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kymlor_tool {

class Session;

struct Command {
    std::string_view name;
    std::string_view synopsis;     // after "kymlor "
    std::string_view summary;      // one line for `kymlor --help`
    std::string_view description;  // the body of `kymlor NAME --help`
    std::vector<OptionSpec> options;
    bool settingOptions;  // also takes every writable setting as --NAME VALUE
    int (*run)(const Arguments& args);
};

std::span<const Command> commands();
const Command* findCommand(std::string_view name);

// Help texts for standard output.
std::string programHelp();
std::string commandHelp(const Command& command);

// --device N, when given.
std::optional<int> deviceOption(const Arguments& args);

// Loads --mask-file and --config-file, then applies `changes` (the setting
// options, parsed before the camera was opened) in command-line order.
// Throws on the first refusal.
void applyCaptureOptions(Session& session, const Arguments& args, std::span<const SettingChange> changes);

// The subcommands (commands_*.cpp). Each returns the exit status or throws
// ToolError.
int runList(const Arguments& args);
int runInfo(const Arguments& args);
int runSnap(const Arguments& args);
int runRecord(const Arguments& args);
int runPreview(const Arguments& args);
int runView(const Arguments& args);
int runGet(const Arguments& args);
int runSet(const Arguments& args);
int runMask(const Arguments& args);
int runConfig(const Arguments& args);

} // namespace kymlor_tool
