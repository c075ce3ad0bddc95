// The command line of kymlor: help texts and the refusal of commands it
// cannot understand, before any camera is touched.
#include "tool_runner.h"

namespace tool_test {
namespace {

// Both help tests iterate over this list, so a command missing here goes untested.
const char* const kCommands[] = {"list", "info", "snap", "record", "preview", "view", "get", "set", "mask", "trigger", "config"};

TEST_F(ToolTest, ProgramHelpListsEveryCommand)
{
    const Result help = kymlor("--help");
    ASSERT_EQ(help.status, 0) << shown(help);
    for (const char* command : kCommands)
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;

    // What a newcomer looks up there: every simulated scene and variable.
    for (const char* text : {"ramp", "scene", "chart", "KYMLOR_SIM ", "KYMLOR_SIM_TIMING", "KYMLOR_SIM_SCENE",
                             "KYMLOR_SIM_TRIGGER", "KYMLOR_REGISTRY", "KYMLOR_TOOL_SETTINGS", "8-bit"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;

    // Without a command the same text goes out, but as a usage failure.
    const Result bare = kymlor("");
    // Status 2 marks a usage failure; the help text still goes to standard output.
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, help.out);
}

TEST_F(ToolTest, EveryCommandHasItsOwnHelp)
{
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        // Help needs no camera: none is simulated.
        const Result r = kymlor(std::string(command) + " --help", "none");
        ASSERT_EQ(r.status, 0) << shown(r);
        // rfind(..., 0) == 0 tests that the text starts with "usage: kymlor" and the command.
        EXPECT_EQ(r.out.rfind(std::string("usage: kymlor ") + command, 0), 0u) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
        // "help COMMAND" must print the same text as "COMMAND --help".
        EXPECT_EQ(kymlor(std::string("help ") + command, "none").out, r.out);
    }
}

TEST_F(ToolTest, SettingHelpNamesEveryWritableSettingAsAnOption)
{
    const Result r = kymlor("snap --help");
    ASSERT_EQ(r.status, 0);
    // Aliases appear as "name, alias", the form matched here.
    for (const char* name : {"brightness", "contrast", "hue", "saturation", "sharpness", "gamma", "bayer-mode",
                             "bayer-gain-red", "bayer-gain-rgb", "gray-mode", "gray-offset-b", "dot-filter",
                             "mask-filter", "config-filter", "exposure", "global-gain, gain", "color-mode, mode", "window"})
        EXPECT_NE(r.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    // Read-only values are no options.
    EXPECT_EQ(r.out.find("\n  temperature "), std::string::npos);
}

TEST_F(ToolTest, SetHelpSaysWhoKeepsEachSetting)
{
    const Result r = kymlor("set --help", "none");
    ASSERT_EQ(r.status, 0);
    struct Keeper {
        const char* setting;
        const char* mark;  // what its line ends with; empty: not stored, so no mark
    };
    // An empty mark stands for a setting that is not stored, whose line must not contain "(kept"
    // anywhere.
    const Keeper cases[] = {
        {"exposure", "(kept)"},
        {"global-gain, gain", "(kept)"},
        {"gamma", "(kept)"},
        {"mirror-h", "(kept)"},
        {"color-mode, mode", "(kept by kymlor)"},
        {"window", "(kept by kymlor)"},
        {"wait-time", "(kept by kymlor)"},
        {"dot-filter", ""},
        {"io-port", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::size_t at = r.out.find(std::string("\n  ") + c.setting + " ");
        ASSERT_NE(at, std::string::npos);
        // The line runs from just after its newline up to the next newline.
        const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        if (*c.mark == '\0') {
            EXPECT_EQ(line.find("(kept"), std::string::npos) << line;
        } else {
            // The mark must end the line; "(kept)" would not match a line ending "(kept by
            // kymlor)".
            EXPECT_EQ(line.substr(line.size() - std::string(c.mark).size()), c.mark) << line;
        }
    }
    for (const char* text : {"KYMLOR_TOOL_SETTINGS", "apply to that command only"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

struct BadCommandLine {
    const char* arguments;
    const char* inMessage;
};

TEST_F(ToolTest, CommandLinesItCannotUnderstandExitWithTwo)
{
    const BadCommandLine cases[] = {
        {"shoot", "no command 'shoot'"},
        {"snap --bogus 1 a.png", "unknown option '--bogus'"},
        {"snap", "exactly one FILE"},
        {"snap a.png b.png", "exactly one FILE"},
        {"snap picture.gif", "cannot tell the image format"},
        {"snap a.png --format gif", "not a format"},
        {"snap a.png --count 0", "--count"},
        {"snap a.png --brightness", "needs a value"},
        {"snap a.png --temperature 3", "unknown option"},
        {"snap a.png --mirror-h sideways", "not on or off"},
        {"snap a.png --window 2048", "WIDTHxHEIGHT"},
        {"snap a.png --device one", "not a whole number"},
        {"record a.avi", "--ms"},
        {"record a.avi --ms 0", "--ms"},
        {"preview --seconds 0", "--seconds"},
        {"preview out.avi", "takes no FILE"},
        {"get no-such-setting", "no setting 'no-such-setting'"},
        {"get auto-gray", "cannot be read"},
        {"set brightness", "pairs of NAME VALUE"},
        {"set temperature 20", "read only"},
        {"set brightness bright", "not a whole number"},
        {"mask update grey", "update dark|white"},
        {"mask save", "update dark|white"},
        {"config read x.cfg", "load FILE"},
        {"list extra", "takes no arguments"},
        {"snap a.bmp --scale16", "--scale16 writes .png, .tif and .raw"},
        {"snap a.jpg --scale16", "--scale16 writes .png, .tif and .raw"},
        {"snap a.png --scale16 --mode 8", "goes with --mode 16"},
        {"trigger out.png", "takes no FILE"},
        {"trigger --count 0", "--count"},
        {"trigger --timeout 0", "--timeout"},
        {"trigger --scale16", "go with --save FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = kymlor(c.arguments);
        // Every case must fail as a usage error (status 2), whatever the check that rejects it.
        EXPECT_EQ(r.status, 2) << shown(r);
        // Every message starts with "kymlor: ".
        EXPECT_EQ(r.err.rfind("kymlor: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << r.err;
    }
}

TEST_F(ToolTest, VersionNamesTheLibraryVersion)
{
    // --version needs no camera either.
    const Result r = kymlor("--version", "none");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "kymlor, Kymlor SDK 2.15.5.33\n");
}

} // namespace
} // namespace tool_test
