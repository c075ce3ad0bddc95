// The command line of kymlor: help texts and the refusal of commands it
// cannot understand, before any camera is touched.
#include "tool_runner.h"

namespace tool_test {
namespace {

const char* const kCommands[] = {"list", "info", "snap", "record", "preview", "get", "set", "mask", "config"};

TEST_F(ToolTest, ProgramHelpListsEveryCommand)
{
    const Result help = kymlor("--help");
    ASSERT_EQ(help.status, 0) << shown(help);
    for (const char* command : kCommands)
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;

    // Without a command the same text goes out, but as a usage failure.
    const Result bare = kymlor("");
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
        EXPECT_EQ(r.out.rfind(std::string("usage: kymlor ") + command, 0), 0u) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(kymlor(std::string("help ") + command, "none").out, r.out);
    }
}

TEST_F(ToolTest, SettingHelpNamesEveryWritableSettingAsAnOption)
{
    const Result r = kymlor("snap --help");
    ASSERT_EQ(r.status, 0);
    for (const char* name : {"brightness", "contrast", "hue", "saturation", "sharpness", "gamma", "bayer-mode",
                             "bayer-gain-red", "bayer-gain-rgb", "gray-mode", "gray-offset-b", "dot-filter",
                             "mask-filter", "config-filter", "exposure", "global-gain, gain", "color-mode, mode", "window"})
        EXPECT_NE(r.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    // Read-only values are no options.
    EXPECT_EQ(r.out.find("\n  temperature "), std::string::npos);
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = kymlor(c.arguments);
        EXPECT_EQ(r.status, 2) << shown(r);
        EXPECT_EQ(r.err.rfind("kymlor: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << r.err;
    }
}

TEST_F(ToolTest, VersionNamesTheLibraryVersion)
{
    const Result r = kymlor("--version", "none");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "kymlor, Kymlor SDK 2.15.5.33\n");
}

} // namespace
} // namespace tool_test
