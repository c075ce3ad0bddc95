// The subcommands of kymlor and their help texts.
#pragma once

#include "arguments.h"
#include "settings_table.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kymlor_tool {

class Session;
class KeptValues;
struct ImageFormat;

struct Command {
    std::string_view name;
    std::string_view synopsis;     // after "kymlor "
    std::string_view summary;      // one line for `kymlor --help`
    std::string description;       // the body of `kymlor NAME --help`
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
// options, parsed before the camera was opened) in command-line order, for
// this command only: the stored values they change (and those of the
// KeptGroup bits in keepAlso) are put back before the handle is released.
// Throws on the first refusal.
std::shared_ptr<KeptValues> applyCaptureOptions(Session& session, const Arguments& args,
                                                std::span<const SettingChange> changes, unsigned keepAlso = 0);

// The setting options of a capture command, checked with --scale16 (which
// asks for 16 bits where no --mode is given) against the file format when
// the command writes files.
std::vector<SettingChange> captureSettingChanges(const Arguments& args, const ImageFormat* format);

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
int runTrigger(const Arguments& args);

} // namespace kymlor_tool
