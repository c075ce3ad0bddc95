// kymlor: the command-line program of the Kymlor camera SDK. Dispatches to
// the subcommands and turns every failure into a message on standard error
// and a non-zero exit status.
#include "commands.h"
#include "errors.h"
#include "output_files.h"
#include "settings_table.h"

#include "KymlorSdk.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kymlor_tool {

namespace {

// Option specs shared by several commands, so each command's help shows the same wording. An empty
// value name marks an option that takes no value.
const OptionSpec kDevice{"device", "N", "camera number to use (see kymlor list); default: the first camera"};
const OptionSpec kHelp{"help", "", "show this help"};
const OptionSpec kMaskFile{"mask-file", "FILE", "load mask references from FILE first (for --mask-filter, --dot-filter)"};
const OptionSpec kConfigFile{"config-file", "FILE", "load a defect list from FILE first and turn the defect list correction on"};
const OptionSpec kScale16{"scale16", "", "16-bit samples spread over 0..65535 (png, tif, raw; implies --mode 16)"};

// Said by every command that takes settings as options.
constexpr std::string_view kOneOff =
    "Setting options apply to this command only: the settings stored for later runs stay as\n"
    "they were (kymlor set stores them).";

// The commands in the order the program help lists them. Each entry gives the name, synopsis,
// summary, description and options. It also gives whether the command accepts settings as --NAME
// VALUE options (the boolean) and the function that runs it. findCommand returns the first entry
// whose name matches.
const std::vector<Command> kCommands = {
    {"list", "list", "show the cameras present",
     "Lists the cameras present: position, camera number (for --device), name and serial number.\n"
     "Exits with 0 also when no camera is found.",
     {kHelp}, false, runList},
    {"info", "info [--device N]", "show camera identity, limits and current settings",
     "Shows the camera's name, serial number, library and FPGA versions, temperature, the\n"
     "limits of gain and exposure, the capture window and every readable setting.",
     {kDevice, kHelp}, false, runInfo},
    {"snap", "snap FILE [--count N] [--format NAME] [--mode BITS] [--exposure MS] [--gain G] [--window WxH+X+Y] [SETTINGS]",
     "take snapshots and save them as image files",
     "Takes one snapshot (or a numbered series with --count) and saves it. The format follows\n"
     "the file's extension (.bmp .raw .png .jpg .tif) unless --format names one:\n"
     "  bmp, raw, jpg (quality 100), jpg70, jpg20, png, tif.\n"
     "A series of N images named a.png is written as a_0001.png ... a_NNNN.png.\n"
     "Raw files hold the image buffer only: rows padded to a multiple of 4 bytes, top row first;\n"
     "the tool prints width, height and bits per pixel.\n"
     "Pictures are 8-bit unless --mode or kymlor set color-mode asks for more. A 16-bit picture\n"
     "holds the camera's samples as they are (12 significant bits on the 7700QZ: 0..4095, so\n"
     "viewers show it dark); --scale16 spreads them over 0..65535 (kymlor writes those files\n"
     "itself: PNG, TIFF, raw). BMP and JPEG show 16-bit samples wrongly:\n"
     "kymlor warns when it writes one.\n"
     "\n" + std::string(kOneOff),
     {kDevice, {"count", "N", "take N snapshots, numbered from 1"}, {"format", "NAME", "image format (see above)"},
      kScale16, kMaskFile, kConfigFile, kHelp},
     true, runSnap},
    {"record", "record FILE --ms N [SETTINGS]", "record an AVI file of N milliseconds",
     "Records the running camera into an uncompressed AVI file (24 bits per pixel) for N ms.\n"
     "On a terminal a progress line (elapsed time, frames, frames per second) is rewritten in\n"
     "place; otherwise a plain line is printed every second. Record in 8 bits (the default):\n"
     "the AVI of a 16-bit picture keeps only the low ten bits of each sample.\n"
     "\n" + std::string(kOneOff),
     {kDevice, {"ms", "N", "length of the recording in milliseconds (required)"}, kMaskFile, kConfigFile, kHelp},
     true, runRecord},
    {"preview", "preview [--seconds N] [SETTINGS]", "run preview and report the frame rate",
     "Runs continuous preview for N seconds (default 5), receives every frame message and\n"
     "reports delivered frames, frames per second, the rate the library measured, and dropped\n"
     "frames per second (frames the library processed that did not reach the tool, and frames\n"
     "it could not deliver).\n"
     "\n" + std::string(kOneOff),
     {kDevice, {"seconds", "N", "how long to run (default 5; fractions allowed)"}, kMaskFile, kConfigFile, kHelp},
     true, runPreview},
    {"view", "view [--seconds N] [--snapshot FILE] [SETTINGS]", "show the live picture in a window",
     "Shows the running camera in a window whose title gives the frame rate, frames delivered\n"
     "and dropped, exposure and gain. A picture larger than the screen is reduced by a whole\n"
     "factor. Keys: Up/Down (or E/e, +/-) exposure up/down by a quarter, Right/Left (or G/g)\n"
     "gain, w stores the exposure and gain shown for later runs (as kymlor set would), s or\n"
     "Space saves the latest image as FILE_0001.png, FILE_0002.png ... (format from the\n"
     "extension), q or Esc (or closing the window) quits. Without w, the keys change exposure\n"
     "and gain for this session only. On Linux it needs an X server (DISPLAY). The simulated\n"
     "camera shows its test chart unless KYMLOR_SIM_SCENE is set.\n"
     "\n" + std::string(kOneOff),
     {kDevice, {"seconds", "N", "close by itself after N seconds (default 0: when the user quits)"},
      {"snapshot", "FILE", "name of the snapshots the s key saves (default view.png)"}, kMaskFile, kConfigFile, kHelp},
     true, runView},
    {"get", "get [NAME...]", "print settings (all of them without NAME)",
     "Prints the value of each named setting, one per line; without a name prints every\n"
     "readable setting as NAME VALUE. A number N as NAME reads filter value id N.",
     {kDevice, kHelp}, false, runGet},
    {"set", "set NAME VALUE [NAME VALUE...]", "change settings and store them for later runs",
     "Sets each named setting, prints the value the camera took and stores it for later runs:\n"
     "  (kept)            the library stores it with the camera's settings when kymlor ends\n"
     "                    (the file of KYMLOR_REGISTRY; the registry on Windows): it holds\n"
     "                    for every program that uses the camera;\n"
     "  (kept by kymlor)  kymlor stores it in its own settings file (KYMLOR_TOOL_SETTINGS;\n"
     "                    default kymlor-tool.ini beside the library's file, %APPDATA%\\Bexlan\n"
     "                    on Windows) and applies it whenever a kymlor command opens the camera;\n"
     "  unmarked          not stored: it acts in the command that gives it (say it as an\n"
     "                    option of each capture command).\n"
     "Options of the capture commands (snap --exposure 3 ...) apply to that command only.",
     {kDevice, kHelp}, false, runSet},
    {"mask", "mask update dark|white [--load FILE] [--save FILE] | mask save FILE [--load FILE] | mask load FILE",
     "take, save and load the dark and white mask references",
     "update dark|white  takes a full-frame (2048 x 2048) snapshot and makes it the dark or\n"
     "                   white reference; --save FILE writes all references afterwards,\n"
     "                   --load FILE starts from a saved mask file.\n"
     "save FILE          writes the references (the defaults, or those of --load) to FILE.\n"
     "load FILE          checks that FILE loads as a mask file.\n"
     "The references live as long as the camera is open: keep them with --save and use them\n"
     "with snap --mask-file FILE --mask-filter on. Setting options of update apply to it only.",
     {kDevice, {"load", "FILE", "mask file to start from"}, {"save", "FILE", "write the references to FILE at the end"}, kHelp},
     true, runMask},
    {"trigger", "trigger [--count N] [--timeout MS] [--save FILE] [--fire] [SETTINGS]",
     "wait for frames on the trigger input; count or save them",
     "Arms the camera's trigger input and waits for N frames (default 1), each exposed on a\n"
     "pulse of the trigger input. Without --save it prints each frame's size; with --save FILE\n"
     "it saves each frame (a series of N named as by snap --count: a_0001.png ...). It ends\n"
     "after N frames, or with exit status 1 when no frame came within the time-out (since arming\n"
     "or since the last frame). --fire pulses a simulated camera's trigger itself, once per\n"
     "frame, after the frame before has arrived; without it the pulses come from the trigger\n"
     "input, or on a simulated camera from KYMLOR_SIM_TRIGGER=MS (a pulse every MS ms).\n"
     "\n" + std::string(kOneOff),
     {kDevice, {"count", "N", "frames to wait for (default 1)"},
      {"timeout", "MS", "longest wait for a frame, in ms (default 10000)"},
      {"save", "FILE", "save the frames (format from the extension or --format)"},
      {"format", "NAME", "image format of --save (as snap)"}, kScale16,
      {"fire", "", "fire the simulated camera's trigger (KymlorSim_FireTrigger) for each frame"},
      kMaskFile, kConfigFile, kHelp},
     true, runTrigger},
    {"config", "config load FILE", "check and load a defect list",
     "load FILE  reads a defect list (pairs of 32-bit x, y) and reports its entries. The list\n"
     "           lives as long as the camera is open: use it with snap --config-file FILE.",
     {kDevice, kHelp}, false, runConfig},
};

// Only lengthens: text at or past width comes back whole, so a long name shifts its row instead of
// being cut. pad("list", 9) gives "list" followed by five spaces.
std::string pad(std::string_view text, std::size_t width)
{
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

std::string versionText()
{
    const unsigned version = static_cast<unsigned>(Kymlor_GetDllVersion());
    return std::to_string((version >> 24) & 0xFF) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

int run(const std::vector<std::string>& words)
{
    // An empty command line prints the program help but returns the usage status; an explicit help
    // word returns success.
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        // "kymlor help snap" and "kymlor --help snap" print that command's help; an unknown name
        // is a usage error.
        if (words.size() > 1) {
            if (const Command* c = findCommand(words[1])) {
                std::cout << commandHelp(*c);
                return kExitOk;
            }
            throw UsageError("no command '" + words[1] + "'; see kymlor --help");
        }
        std::cout << programHelp();
        return words.empty() ? kExitUsage : kExitOk;
    }
    if (words[0] == "--version") {
        std::cout << "kymlor, Kymlor SDK " << versionText() << "\n";
        return kExitOk;
    }
    // --device may also come before the command.
    std::vector<std::string> rest(words.begin(), words.end());
    std::vector<std::string> leading;
    // Any word starting with "--device" moves to leading, but only the exact word "--device" also
    // takes the next word as its value. "kymlor --device 2 snap a.png" leaves leading {"--device",
    // "2"} and rest {"snap", "a.png"}.
    while (!rest.empty() && rest[0].rfind("--device", 0) == 0) {
        leading.push_back(rest[0]);
        rest.erase(rest.begin());
        if (leading.back() == "--device" && !rest.empty()) {
            leading.push_back(rest[0]);
            rest.erase(rest.begin());
        }
    }
    // Only device words, or nothing after them, means no command.
    if (rest.empty())
        throw UsageError("no command given; see kymlor --help");
    const Command* command = findCommand(rest[0]);
    if (command == nullptr)
        throw UsageError("no command '" + rest[0] + "'; see kymlor --help");
    // The moved device words go in front of the command's own words, so the parser sees them as if
    // given after the command name: {"--device", "2", "a.png"}.
    std::vector<std::string> commandWords(leading);
    commandWords.insert(commandWords.end(), rest.begin() + 1, rest.end());
    // Setting names are accepted as options only for commands whose entry allows them; the others
    // get a null predicate.
    const Arguments args = Arguments::parse(command->name, commandWords, command->options,
                                            command->settingOptions ? isWritableSetting : nullptr);
    // --help given after a command prints that command's help and does not run it.
    if (args.has("help")) {
        std::cout << commandHelp(*command);
        return kExitOk;
    }
    // Only failures from the command itself are caught here, so errors from parsing carry no
    // command name.
    try {
        return command->run(args);
    } catch (const ToolError& e) {
        // The status is kept and the command's name is prefixed: main then prints "kymlor: snap:
        // ...".
        throw ToolError(e.status(), std::string(command->name) + ": " + e.what());
    }
}

} // namespace

// A view of the static table, valid for the whole run.
std::span<const Command> commands()
{
    return kCommands;
}

const Command* findCommand(std::string_view name)
{
    auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == name; });
    // Points into kCommands; null when no command has that name.
    return it == kCommands.end() ? nullptr : &*it;
}

std::optional<int> deviceOption(const Arguments& args)
{
    // The value is parsed as an integer, with "--device" naming the option in any error. Without
    // the option the result is empty.
    if (auto value = args.value("device"))
        return parseInt(*value, "--device");
    return std::nullopt;
}

std::string programHelp()
{
    std::ostringstream out;
    out << "kymlor " << versionText() << ": command-line tool of the Kymlor 7700QZ USB 3 camera SDK\n\n"
        << "usage: kymlor [--device N] COMMAND [ARGUMENTS]   (kymlor COMMAND --help for details)\n\n"
        << "commands:\n";
    // Command names padded to nine columns so the summaries line up.
    for (const Command& c : kCommands)
        out << "  " << pad(c.name, 9) << c.summary << "\n";
    out << "\nsettings: kymlor set stores what it sets for later runs (exposure, gains and filters\n"
        << "with the library's camera settings; colour mode, window and the rest in kymlor's own\n"
        << "settings file); options of one command (snap --exposure 3) apply to it only.\n"
        << "Pictures are 8-bit unless --mode or kymlor set color-mode asks for more.\n"
        << "\nexit status: 0 success, 1 the camera or library refused or a file was not written,\n"
        << "             2 the command line was not understood, 3 no camera (or not that one).\n"
        << "\nenvironment:\n"
        << "  KYMLOR_SIM            simulated cameras as product ids, e.g. 31E0 or 31E0,31E0; none: no camera;\n"
        << "                        unset: the cameras plugged in (libusb on Linux)\n"
        << "  KYMLOR_USB_TRANSFERS  Linux, real cameras: bulk transfers in flight and their size, count[,bytes]\n"
        << "  KYMLOR_SIM_TIMING     real (frames at the camera's pace) or fast\n"
        << "  KYMLOR_SIM_SCENE      ramp (a fixed pattern), scene (brightness follows exposure and gain)\n"
        << "                        or chart (a test chart; kymlor view's default)\n"
        << "  KYMLOR_SIM_TRIGGER    MS: a pulse on every simulated camera's trigger input every MS ms\n"
        << "  KYMLOR_REGISTRY       the library's settings file (Linux) or key (Windows)\n"
        << "  KYMLOR_TOOL_SETTINGS  kymlor's own settings file (default kymlor-tool.ini beside the\n"
        << "                        library's settings file; %APPDATA%\\Bexlan on Windows)\n"
        << "  KYMLOR_SHM_NAME       the shared device table\n"
        << "  KYMLOR_DEBUG          set: the library's debug output on standard error\n";
    return out.str();
}

// Builds the help in three parts: the options, then the format table for snap only, then the
// settings for commands that take setting options and for get and set.
std::string commandHelp(const Command& command)
{
    std::ostringstream out;
    out << "usage: kymlor " << command.synopsis << "\n\n" << command.description << "\n\noptions:\n";
    for (const OptionSpec& o : command.options) {
        // A valued option shows as "--count N", a flag as "--help".
        const std::string left = "--" + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
        out << "  " << pad(left, 22) << o.help << "\n";
    }
    if (command.name == "snap") {
        out << "\nformats:\n";
        // Each format row shows the name, the numeric code, the extensions and the description in
        // padded columns.
        for (const ImageFormat& f : imageFormats())
            out << "  " << pad(f.name, 7) << pad(std::to_string(f.code), 3) << pad(f.extensions, 12) << f.description << "\n";
    }
    if (command.settingOptions || command.name == "get" || command.name == "set") {
        out << "\n" << (command.settingOptions ? "settings (each also an option --NAME VALUE):\n" : "settings:\n");
        for (const Setting& s : settings()) {
            // Commands that take settings as options list only writable settings, since only those
            // can be given; get and set list every setting.
            if (command.settingOptions && s.write == nullptr)
                continue;
            std::string name(s.name);
            if (!s.alias.empty())
                name += ", " + std::string(s.alias);
            // Marks follow the keeper: Library gives "(kept)", Tool gives "(kept by kymlor)".
            // "(read only)" appears only when there is a read function and no write function.
            out << "  " << pad(name, 22) << pad(s.values, 22) << s.description
                << (s.keeper == Keeper::Library ? " (kept)" : s.keeper == Keeper::Tool ? " (kept by kymlor)" : "")
                << (s.read == nullptr ? "" : s.write == nullptr ? " (read only)" : "") << "\n";
        }
    }
    return out.str();
}

} // namespace kymlor_tool

int main(int argc, char** argv)
{
    using namespace kymlor_tool;
    // argv[0], the program's name, is left out, so words[0] is the command or a top-level option.
    std::vector<std::string> words(argv + 1, argv + argc);
    try {
        const int status = run(words);
        // Flushed before returning, and in each error path before writing to standard error, so
        // the error message comes after the normal output.
        std::cout.flush();
        return status;
    } catch (const ToolError& e) {
        std::cout.flush();
        std::cerr << "kymlor: " << e.what() << "\n";
        return e.status();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "kymlor: unexpected failure: " << e.what() << "\n";
        return kExitFailed;
    }
}
