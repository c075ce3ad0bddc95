// kymlor against the simulated camera: each subcommand end to end, judged by
// the files it writes, what it prints and its exit status, including the
// failures a user meets (no camera, a value out of range, a folder that does
// not exist).
#include "tool_runner.h"

#include <regex>

namespace tool_test {
namespace {

namespace fs = std::filesystem;

// A low window keeps files small; this sensor windows whole lines only, so
// the width stays 2048.
const std::string kSmall = " --window 2048x16 ";
// The sensor only windows whole lines, so every window in these tests keeps this width; kHeight is
// the row count that kSmall asks for.
constexpr std::uintmax_t kWidth = 2048;
constexpr std::uintmax_t kHeight = 16;

// Bytes of one image row as the library lays it out: padded to 4 bytes.
constexpr std::uintmax_t stride(std::uintmax_t bits)
{
    // Adding 3 before the integer division rounds up to a multiple of 4. For example, stride(8) =
    // (2048 + 3) / 4 * 4 = 2048 and stride(16) = 4096, so a 2048-wide row never gets padding here.
    return (kWidth * bits / 8 + 3) / 4 * 4;
}

// The size is fixed by the full 2048 x 2048 sensor and not by any window: 40 + 8388608 + 16777216
// = 25165864 bytes. Both the save and the update checks compare against it.
constexpr std::uintmax_t kMaskFileSize = 40 + 2 * 2048 * 2048 + 2 * 2048 * 2048 * 2;

struct SnapCase {
    const char* file;
    const char* options;
    // Formats whose size varies with content, such as png, jpg and tif, use 0 here, so the
    // exact-size check is skipped.
    std::uintmax_t size;  // 0: not fixed by the format
    // An empty magic makes std::equal compare nothing, so raw files get no header check.
    std::vector<std::uint8_t> magic;
    const char* summary;  // the tool's line about the file
};

TEST_F(ToolTest, SnapWritesEachFormatWithTheChosenModeAndWindow)
{
    // The simulated 7700QZ is monochrome: 8 and 16 bits per pixel.
    const SnapCase cases[] = {
        {"a.bmp", "--mode 8", 1078 + kHeight * stride(8), {'B', 'M'}, "2048 x 16, 8 bits, bmp"},
        {"b.bmp", "--mode 16", 54 + kHeight * stride(16), {'B', 'M'}, "2048 x 16, 16 bits (12 significant), bmp"},
        {"c.raw", "--mode 16", kHeight * stride(16), {}, "2048 x 16, 16 bits (12 significant), raw"},
        {"d.raw", "--mode 8", kHeight * stride(8), {}, "2048 x 16, 8 bits, raw"},
        {"e.png", "--mode 8", 0, {0x89, 'P', 'N', 'G'}, "2048 x 16, 8 bits, png"},
        {"f.jpg", "--mode 8", 0, {0xFF, 0xD8, 0xFF}, "2048 x 16, 8 bits, jpg"},
        {"g.tif", "--mode 16", 0, {'I', 'I', 42, 0}, "2048 x 16, 16 bits (12 significant), tif"},
        {"h.TIFF", "--mode 8", 0, {'I', 'I', 42, 0}, "2048 x 16, 8 bits, tif"},
        {"i.img", "--format png --mode 16", 0, {0x89, 'P', 'N', 'G'}, "2048 x 16, 16 bits (12 significant), png"},
        {"j.jpeg", "--format jpg20 --mode 16", 0, {0xFF, 0xD8, 0xFF}, "2048 x 16, 16 bits (12 significant), jpg20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // kSmall starts and ends with a space, so the window words stay separate from the options
        // that come before them.
        const Result r = kymlor(std::string("snap ") + c.file + " " + c.options + kSmall);
        ASSERT_EQ(r.status, 0) << shown(r);
        const auto bytes = readBytes(path(c.file));
        if (c.size != 0) {
            EXPECT_EQ(bytes.size(), c.size);
        }
        // This must be an ASSERT: std::equal would read past the end of a file that is shorter
        // than its magic.
        ASSERT_GE(bytes.size(), c.magic.size());
        EXPECT_TRUE(std::equal(c.magic.begin(), c.magic.end(), bytes.begin()));
        // The tool's summary line must quote the byte count of the file that was actually written.
        // This also pins the size of the variable-size formats to what the tool reports.
        EXPECT_NE(r.out.find(std::string("wrote ") + c.file + " (" + c.summary + ", " + std::to_string(bytes.size()) +
                             " bytes)"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(ToolTest, SnapPngHeaderCarriesTheImageShape)
{
    ASSERT_EQ(kymlor("snap p.png --mode 16" + kSmall).status, 0);
    const auto png = readBytes(path("p.png"));
    // The 26 bytes cover the 8-byte signature, the IHDR length and tag, width, height, bit depth
    // and colour type. The last of these is at offset 25.
    ASSERT_GE(png.size(), 26u);
    // IHDR: big-endian width and height, then bit depth and colour type.
    auto be32 = [&](std::size_t at) { return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]; };
    EXPECT_EQ(be32(16), 2048);
    EXPECT_EQ(be32(20), 16);
    EXPECT_EQ(png[24], 16);  // 16 bits per sample
    EXPECT_EQ(png[25], 0);   // gray
}

TEST_F(ToolTest, SnapCountWritesANumberedSeries)
{
    // With --count 3, the base name gets a four-digit suffix starting at 0001. The plain name
    // itself is never written.
    const Result r = kymlor("snap s.bmp --count 3 --mode 8" + kSmall);
    ASSERT_EQ(r.status, 0) << shown(r);
    for (const char* name : {"s_0001.bmp", "s_0002.bmp", "s_0003.bmp"})
        EXPECT_EQ(fs::file_size(path(name)), 1078 + kHeight * stride(8)) << name;
    EXPECT_FALSE(fs::exists(path("s.bmp")));
    EXPECT_FALSE(fs::exists(path("s_0004.bmp")));
}

struct Failure {
    const char* arguments;
    const char* sim;
    // This is the expected exit status: 1 for a refused value or file, 2 for an invalid option
    // value, and 3 when no camera, or not the requested one, is present.
    int status;
    // A substring that stderr must contain. The exact wording around it is left free.
    const char* inMessage;
};

TEST_F(ToolTest, FailuresNameTheirCauseAndExitNonZero)
{
    const Failure cases[] = {
        {"snap missing/a.png", "31E0", 1, "the folder 'missing' does not exist"},
        {"snap a.png --brightness 256", "31E0", 1, "ERR_INVALID_PARAM (9)"},
        {"snap a.png --gain 100000", "31E0", 1, "setting global-gain to 100000 (allowed 0..255)"},
        {"snap a.png --sharpness 31", "31E0", 1, "setting sharpness to 31 (allowed 0..30): ERR_INVALID_PARAM (9)"},
        {"snap a.png --mode 40", "31E0", 1, "ERR_INVALID_PARAM (9)"},
        {"snap a.png --mode 24", "31E0", 1, "monochrome"},
        {"snap a.png --window 1024x16", "31E0", 1, "full width of 2048"},
        {"snap a.png --window 2048x16+0+2040", "31E0", 1, "ERR_GEOMETRY (7)"},
        {"snap a.png --mask-file absent.msk", "31E0", 1, "ERR_FILE (14)"},
        {"snap a.png --config-file absent.cfg", "31E0", 1, "cannot read defect list absent.cfg"},
        {"snap a.png", "none", 3, "no camera found"},
        {"info", "none", 3, "no camera found"},
        {"get brightness", "none", 3, "no camera found"},
        {"record a.avi --ms 100", "none", 3, "no camera found"},
        {"preview --seconds 0.2", "none", 3, "no camera found"},
        {"snap a.png --device 1", "31E0", 3, "camera 1 is not present"},
        {"--device 40 info", "31E0", 2, "camera numbers run from 0 to 31"},
        {"record missing/a.avi --ms 100", "31E0", 1, "does not exist"},
        {"get 28", "31E0", 1, "ERR_INVALID_PARAM (9)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // A sim of "none" starts the tool with no simulated cameras at all.
        const Result r = kymlor(c.arguments, c.sim);
        EXPECT_EQ(r.status, c.status) << shown(r);
        // rfind with position 0 checks only the start of the text, so every message must begin
        // with the tool's name prefix.
        EXPECT_EQ(r.err.rfind("kymlor: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.inMessage), std::string::npos) << r.err;
        // Every case writes to the same a.png in the same folder. A file left by one failed run
        // would also make every later case fail here.
        EXPECT_FALSE(fs::exists(path("a.png")));
    }
    // The record cases name a.avi, and a refused recording must not leave a partial file behind
    // either.
    EXPECT_FALSE(fs::exists(path("a.avi")));
}

TEST_F(ToolTest, ListShowsEachCameraOfTheModel)
{
    const std::regex header("^index +camera +name +serial number\n");
    const Result one = kymlor("list");
    ASSERT_EQ(one.status, 0) << shown(one);
    EXPECT_TRUE(std::regex_search(one.out, header)) << one.out;
    // The index and camera columns both read 0. The serial column is only required to hold some
    // non-space text.
    EXPECT_TRUE(std::regex_search(one.out, std::regex("\n0 +0 +Kymlor7700QZ-USB3-T2_01 +\\S"))) << one.out;

    // Two cameras of the same model get the name suffixes _01 and _02, in the order given in the
    // sim list.
    const Result two = kymlor("list", "31E0,31E0");
    ASSERT_EQ(two.status, 0) << shown(two);
    EXPECT_TRUE(std::regex_search(two.out, std::regex("\n0 +0 +Kymlor7700QZ-USB3-T2_01 +\\S"))) << two.out;
    EXPECT_TRUE(std::regex_search(two.out, std::regex("\n1 +1 +Kymlor7700QZ-USB3-T2_02 +\\S"))) << two.out;

    // A camera of another model is not this library's.
    const Result mixed = kymlor("list", "3260,31E0");
    ASSERT_EQ(mixed.status, 0) << shown(mixed);
    // The 3260 camera is skipped, so the 31E0 that follows it still gets index 0 and the suffix
    // _01.
    EXPECT_TRUE(std::regex_search(mixed.out, std::regex("\n0 +0 +Kymlor7700QZ-USB3-T2_01 +\\S"))) << mixed.out;
    EXPECT_EQ(mixed.out.find("_02"), std::string::npos) << mixed.out;

    const Result none = kymlor("list", "none");
    EXPECT_EQ(none.status, 0) << shown(none);
    // Finding no camera is not an error for list: the exit status is 0 and the output is exactly
    // one line.
    EXPECT_EQ(none.out, "no camera found\n");
}

TEST_F(ToolTest, DeviceOptionChoosesTheSecondCamera)
{
    const Result r = kymlor("--device 1 snap second.bmp --mode 8" + kSmall, "31E0,31E0");
    ASSERT_EQ(r.status, 0) << shown(r);
    EXPECT_TRUE(fs::exists(path("second.bmp")));
    // Here --device comes after the subcommand, while the snap above puts it first; both
    // placements must select camera 1.
    const Result info = kymlor("info --device 1", "31E0,31E0");
    ASSERT_EQ(info.status, 0) << shown(info);
    EXPECT_NE(info.out.find("1: Kymlor7700QZ-USB3-T2_02"), std::string::npos) << info.out;
}

TEST_F(ToolTest, InfoShowsIdentityLimitsAndSettings)
{
    const Result r = kymlor("info");
    ASSERT_EQ(r.status, 0) << shown(r);
    for (const char* text : {"camera              0: Kymlor7700QZ-USB3-T2_01", "serial number", "library version     2.15.5.33",
                             "FPGA version        0x", "sensor              2048 x 2048 pixels", "gain range",
                             "exposure range", "settings:", "\n  brightness ", "\n  color-mode ", "\n  window "})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST_F(ToolTest, RefusedSetLeavesTheValue)
{
    // A first accepted value is needed so that the refused 128 can be shown to leave 100 in place,
    // rather than a default.
    ASSERT_EQ(kymlor("set contrast 100").status, 0);
    const Result refused = kymlor("set contrast 128");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("setting contrast to 128 (allowed -127..127): ERR_INVALID_PARAM (9)"), std::string::npos) << refused.err;
    EXPECT_EQ(kymlor("get contrast").out, "100\n");
}

TEST_F(ToolTest, GetWithoutNamesListsEveryReadableSetting)
{
    const Result r = kymlor("get");
    ASSERT_EQ(r.status, 0) << shown(r);
    for (const char* name : {"color-mode", "window", "exposure", "global-gain", "mirror-h", "brightness", "gamma",
                             "gray-offset-b", "dot-filter", "mask-filter", "config-filter"})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("(^|\n)") + name + " +\\S"))) << name;
    // auto-gray can be set but not read, so a bare get must leave it out.
    EXPECT_EQ(r.out.find("auto-gray"), std::string::npos);  // write only
}

TEST_F(ToolTest, RecordWritesACompleteAviOfTheWindow)
{
    const Result r = kymlor("record r.avi --ms 300 --mode 8" + kSmall);
    ASSERT_EQ(r.status, 0) << shown(r);
    const auto avi = readBytes(path("r.avi"));
    ASSERT_GE(avi.size(), 232u);
    EXPECT_EQ(std::string(avi.begin(), avi.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(avi.begin() + 8, avi.begin() + 12), "AVI ");
    // Offsets 48, 64 and 68 are the total-frame, width and height fields of the standard AVI main
    // header.
    EXPECT_EQ(le32(avi, 64), kWidth);
    EXPECT_EQ(le32(avi, 68), kHeight);
    const std::uint32_t frames = le32(avi, 48);
    EXPECT_GE(frames, 1u);
    // Headers, one chunk of 24-bit pixels per frame, the index.
    const std::uintmax_t chunk = 8 + 3 * kWidth * kHeight;
    EXPECT_EQ(avi.size(), 232 + frames * chunk + 8 + 16 * frames);
    // The RIFF size field counts everything after its own 8-byte header, so it only matches if the
    // file was closed properly.
    EXPECT_EQ(le32(avi, 4), avi.size() - 8);
    // Not a terminal: progress comes as plain lines, then the summary.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^recording: [0-9.]+ s, [0-9]+ frames, [0-9.]+ fps\n"))) << r.out;
    EXPECT_NE(r.out.find("recorded r.avi: " + std::to_string(frames) + " frames of 2048 x 16"), std::string::npos) << r.out;
    // On Windows, consoleText has already removed the \r of each \r\n pair, so any \r left here is
    // a bare one, as progress rewritten in place would produce.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST_F(ToolTest, PreviewCountsDeliveredFrames)
{
    const Result r = kymlor("preview --seconds 0.5 --mode 8" + kSmall);
    ASSERT_EQ(r.status, 0) << shown(r);
    EXPECT_NE(r.out.find("image               2048 x 16, 8 bits"), std::string::npos) << r.out;
    std::smatch m;
    // The delivered count is captured so it can be checked to be above zero, not merely present.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("frames delivered +([0-9]+) in"))) << r.out;
    EXPECT_GT(std::stoi(m[1]), 0);
    for (const char* line : {"frames per second ", "library frame rate ", "dropped per second "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(ToolTest, ViewShowsTheFiguresAndNeedsAnXServer)
{
    // An empty DISPLAY passed through extraEnv stands for a session with no X server. The sim and
    // options are given directly here, so no window is set.
    const Result headless = run(KYMLOR_TOOL, {"view", "--seconds", "1"}, "31E0", {{"DISPLAY", ""}});
#ifdef _WIN32
    // Windows always has a desktop to show the window on: DISPLAY means
    // nothing there.
    EXPECT_EQ(headless.status, 0) << shown(headless);
    // With no window given, the view covers the full 2048 x 2048 sensor.
    EXPECT_NE(headless.out.find("2048 x 2048 shown at "), std::string::npos) << headless.out;
#else
    EXPECT_EQ(headless.status, 1) << shown(headless);
    EXPECT_NE(headless.err.find("no X server"), std::string::npos) << headless.err;
#endif

    // The second half needs a real display, so it is skipped whenever the test process itself has
    // none.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        GTEST_SKIP() << "no X server";
    // kSmall ends with a space, so "--exposure 1" joins on as a separate word.
    const Result r = kymlor("view --seconds 1" + kSmall + "--exposure 1");
    ASSERT_EQ(r.status, 0) << shown(r);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.out, m, std::regex("[0-9.]+ fps - ([0-9]+) frames, [0-9]+ dropped - exposure [0-9.]+ ms, gain [0-9]+\n")))
        << r.out;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_NE(r.out.find("2048 x 16 shown at "), std::string::npos) << r.out;
}

TEST_F(ToolTest, MaskReferencesRoundTripThroughFiles)
{
    const Result saved = kymlor("mask save neutral.msk");
    ASSERT_EQ(saved.status, 0) << shown(saved);
    const auto mask = readBytes(path("neutral.msk"));
    ASSERT_EQ(mask.size(), kMaskFileSize);
    // Only the leading text up to the first zero byte is compared as the file's tag.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mask.data())), "BEXLAN MASK1000");
    EXPECT_EQ(le32(mask, 16), 2048u);

    EXPECT_EQ(kymlor("mask load neutral.msk").status, 0);

    // A single run loads a reference, updates it from a dark capture and saves the result. The
    // saved file keeps the full-sensor size.
    const Result dark = kymlor("mask update dark --load neutral.msk --save dark.msk --mode 8");
    ASSERT_EQ(dark.status, 0) << shown(dark);
    EXPECT_EQ(fs::file_size(path("dark.msk")), kMaskFileSize);

    const Result unsaved = kymlor("mask update white");
    ASSERT_EQ(unsaved.status, 0) << shown(unsaved);
    // When the update is not saved, it still succeeds, and the tool's output mentions --save FILE.
    EXPECT_NE(unsaved.out.find("--save FILE"), std::string::npos);

    // Both the saved mask and the filters that use it must be accepted together by a snap.
    const Result used = kymlor("snap masked.bmp --mask-file dark.msk --mask-filter on --dot-filter on --mode 8" + kSmall);
    EXPECT_EQ(used.status, 0) << shown(used);
}

TEST_F(ToolTest, BrokenMaskFilesAreRefusedWithTheFileError)
{
    // This file is 100 bytes long, far short of kMaskFileSize. A truncated file must fail the same
    // way a missing one does.
    std::ofstream(path("short.msk"), std::ios::binary) << std::string(100, 'x');
    for (const char* file : {"short.msk", "absent.msk"}) {
        SCOPED_TRACE(file);
        const Result r = kymlor(std::string("mask load ") + file);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("ERR_FILE (14)"), std::string::npos) << r.err;
    }
    // A missing folder is reported by name, unlike the ERR_FILE (14) that a file the library
    // cannot read produces.
    const Result r = kymlor("mask save missing/m.msk");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
}

TEST_F(ToolTest, ConfigLoadCountsDefectEntries)
{
    // Two (x, y) records and four bytes that make no record.
    std::ofstream(path("defects.cfg"), std::ios::binary) << std::string(20, '\0');
    const Result r = kymlor("config load defects.cfg");
    ASSERT_EQ(r.status, 0) << shown(r);
    EXPECT_EQ(r.out, "defects.cfg: 2 defective pixels (trailing bytes ignored)\n");

    // The defect list that was counted above must also be accepted when a snap uses it.
    const Result used = kymlor("snap corrected.bmp --config-file defects.cfg --mode 8" + kSmall);
    EXPECT_EQ(used.status, 0) << shown(used);

    // A missing defect list gets the tool's own message and exit status 1.
    const Result missing = kymlor("config load absent.cfg");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read defect list absent.cfg"), std::string::npos) << missing.err;
}

} // namespace
} // namespace tool_test
