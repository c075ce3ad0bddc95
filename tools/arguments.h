// Command-line parsing: options of the form --name VALUE, --name=VALUE or a
// bare --flag, mixed freely with positional words.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kymlor_tool {

struct OptionSpec {
    std::string name;       // without the leading dashes
    std::string valueName;  // empty for a flag
    std::string help;
};

class Arguments {
public:
    // Parses `words` (everything after the command name) against `specs`.
    // `isSetting` accepts further valued options by name (the camera
    // settings); it may be empty. Throws UsageError naming `command`.
    static Arguments parse(std::string_view command, std::span<const std::string> words,
                           std::span<const OptionSpec> specs,
                           bool (*isSetting)(std::string_view name) = nullptr);

    bool has(std::string_view name) const;
    // The last value given for an option.
    std::optional<std::string> value(std::string_view name) const;
    const std::vector<std::string>& positional() const { return positional_; }
    // Setting options in command-line order: (name, value).
    const std::vector<std::pair<std::string, std::string>>& settings() const { return settings_; }

private:
    std::vector<std::pair<std::string, std::string>> options_;
    std::vector<std::pair<std::string, std::string>> settings_;
    std::vector<std::string> positional_;
};

// Number parsing for arguments; `what` names the argument in the message.
int parseInt(std::string_view text, std::string_view what);
double parseDouble(std::string_view text, std::string_view what);
// on/off, yes/no, true/false, 1/0.
bool parseSwitch(std::string_view text, std::string_view what);

} // namespace kymlor_tool
