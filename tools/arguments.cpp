/*
 * Splits the words after a subcommand into plain options, setting options and positional words,
 * and turns option text into an int, a double or an on/off switch. Every bad input is reported as
 * a UsageError. parse walks the words once, matching each dash word first against the command's
 * OptionSpec list and then against the isSetting callback. A match is stored in options_ or
 * settings_ in command-line order, and any other word goes to positional_. has and value then
 * search options_, and the number helpers work apart from Arguments, taking a label only for their
 * messages.
 */
#include "arguments.h"

#include "errors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kymlor_tool {

namespace {

// Linear search by exact name. It returns a pointer into the caller's span, so the pointer is
// valid only while that storage lives, or nullptr when no spec matches.
const OptionSpec* findSpec(std::span<const OptionSpec> specs, std::string_view name)
{
    auto it = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
    return it == specs.end() ? nullptr : &*it;
}

// The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
// which tolower does not accept.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

Arguments Arguments::parse(std::string_view command, std::span<const std::string> words,
                           std::span<const OptionSpec> specs, bool (*isSetting)(std::string_view))
{
    Arguments args;
    // Appended to every usage error below; for example, command "snap" gives "; see kymlor snap
    // --help".
    const std::string seeHelp = "; see kymlor " + std::string(command) + " --help";
    // Set by a lone "--". After it, every word is positional, even one that starts with a dash.
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // "-" alone and negative numbers are values, not options.
        const bool looksLikeOption = !optionsEnded && word.size() > 1 && word[0] == '-' &&
                                     !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
        if (!looksLikeOption) {
            args.positional_.push_back(word);
            continue;
        }
        // "--" gets here because its second character is '-', so it passes the option test above.
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // One or two leading dashes are stripped, so "-mode 8" and "--mode 8" mean the same.
        // "---x" would leave the name "-x", which then fails as unknown.
        std::string name = word.substr(word[1] == '-' ? 2 : 1);
        std::optional<std::string> inlineValue;
        // Only the first '=' splits the word: "--out=a=b" gives name "out" and value "a=b".
        // "--out=" gives an empty inline value, which still counts as given.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.erase(eq);
        }
        if (name == "h")
            name = "help";

        const OptionSpec* spec = findSpec(specs, name);
        // isSetting is asked only when no spec matches, so a spec wins over a setting of the same
        // name. A null callback turns setting options off.
        const bool setting = spec == nullptr && isSetting != nullptr && isSetting(name);
        if (spec == nullptr && !setting)
            throw UsageError("unknown option '" + word + "' for " + std::string(command) + seeHelp);

        // When setting is false, spec is non-null here, because the throw above ruled out both
        // being absent. Settings always take a value, while specs take one only when valueName is
        // non-empty.
        const bool takesValue = setting || !spec->valueName.empty();
        std::string value;
        if (takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < words.size()) {
                // The next word is taken as the value even if it starts with a dash, so "--name
                // --other" stores "--other" as the value of name.
                value = words[++i];
            } else {
                throw UsageError("option --" + name + " needs a value" + seeHelp);
            }
        } else if (inlineValue) {
            throw UsageError("option --" + name + " takes no value" + seeHelp);
        }
        // Repeats are all kept. settings_ keeps each occurrence in order for applying, while
        // value() picks the last option.
        if (setting)
            args.settings_.emplace_back(name, value);
        else
            args.options_.emplace_back(name, value);
    }
    return args;
}

bool Arguments::has(std::string_view name) const
{
    // Flags and valued options both count; the value is ignored.
    return std::any_of(options_.begin(), options_.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> Arguments::value(std::string_view name) const
{
    // Searching from the end makes the last occurrence win: "--count 2 --count 3" yields "3".
    for (auto it = options_.rbegin(); it != options_.rend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return std::nullopt;
}

// Accepts an optional sign, then an optional 0x or 0X prefix for hex. For example, "-0x10" gives
// -16 and "+7" gives 7, while "12abc" is refused.
int parseInt(std::string_view text, std::string_view what)
{
    std::string_view digits = text;
    int base = 10;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // The size check needs a digit after the prefix; "0x" alone stays decimal and then fails on
    // the leftover 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    long long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Refuses a lone sign (empty digits), a failed or overflowing long long conversion, and any
    // unparsed rest.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw UsageError(std::string(what) + ": '" + std::string(text) + "' is not a whole number");
    if (negative)
        value = -value;
    // The range is checked after negation, so "-2147483648" is accepted while "2147483648" is
    // refused.
    if (value < -2147483648LL || value > 2147483647LL)
        throw UsageError(std::string(what) + ": " + std::string(text) + " is out of range");
    return static_cast<int>(value);
}

double parseDouble(std::string_view text, std::string_view what)
{
    // strtod needs a NUL-terminated string, which a string_view does not promise; hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The isfinite test turns away "inf" and "nan", which strtod accepts, and also an overflow
    // that strtod returns as infinity.
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
        throw UsageError(std::string(what) + ": '" + copy + "' is not a number");
    return value;
}

bool parseSwitch(std::string_view text, std::string_view what)
{
    // Matching is case-insensitive, so "ON", "Yes" and "TRUE" also count.
    const std::string word = lower(text);
    if (word == "1" || word == "on" || word == "yes" || word == "true")
        return true;
    if (word == "0" || word == "off" || word == "no" || word == "false")
        return false;
    throw UsageError(std::string(what) + ": '" + std::string(text) + "' is not on or off");
}

} // namespace kymlor_tool
