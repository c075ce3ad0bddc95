// What a newcomer meets in kymlor's first hour: pictures that look right by
// default, settings stored where `kymlor set` says and nowhere else, one
// exposure range, and frames from the trigger input.
#include "tool_runner.h"

#include <zlib.h>

#include <regex>

namespace tool_test {
namespace {

namespace fs = std::filesystem;

// Appended to capture commands so every capture uses a 2048-wide, 16-row window. scaledSamples is
// called with 2048 x 16 and the trigger case expects "2048 x 16", so both depend on this. The
// spaces on both sides let it be glued straight onto a command string.
const std::string kSmall = " --window 2048x16 ";

// Little-endian 16-bit read; b.at throws std::out_of_range on a short buffer rather than reading
// past its end. For example, bytes 0x34, 0x12 give 0x1234.
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// Big-endian 32-bit read, the order in which PNG stores chunk lengths and CRCs. For example, bytes
// 00 00 00 0D give 13.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at)) << 24 | static_cast<std::uint32_t>(b.at(at + 1)) << 16 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}

// A TIFF tag's first value (little-endian files, as written here).
std::uint32_t tiffTag(const std::vector<std::uint8_t>& tif, std::uint16_t tag)
{
    // The offset of the first IFD sits at byte 4 of the header; only that first IFD is searched.
    const std::uint32_t ifd = le32(tif, 4);
    const std::uint16_t count = le16(tif, ifd);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Entries are 12 bytes each (tag, type, count, value) after the IFD's 2-byte count. With
        // ifd = 8 and i = 2, the entry starts at 8 + 2 + 24 = 34.
        const std::size_t entry = ifd + 2 + 12u * i;
        // Type 3 (SHORT) keeps its value in the first two bytes of the value field; any other type
        // is read as four bytes, which for tag 273 is the strip offset itself.
        if (le16(tif, entry) == tag)
            return le16(tif, entry + 2) == 3 ? le16(tif, entry + 8) : le32(tif, entry + 8);
    }
    // A missing tag is a non-fatal failure that yields 0, so callers go on and their own checks
    // compare against 0.
    ADD_FAILURE() << "no TIFF tag " << tag;
    return 0;
}

// Bits per sample and samples per pixel as a reader of the file sees them.
struct Depth {
    // Left at 0, together with channels, when the format is not recognised or its header cannot be
    // read.
    int bits = 0;
    int channels = 0;
    // The defaulted comparison lets EXPECT_EQ compare whole Depths; the operator<< below prints
    // them on failure.
    bool operator==(const Depth&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Depth& d)
{
    return out << d.bits << " bits x " << d.channels;
}

// Reads the format from magic bytes, not from the file name, so a file written in the wrong format
// fails the depth check. Files shorter than 32 bytes give {0, 0}.
Depth depthOf(const fs::path& file)
{
    const auto b = readBytes(file);
    if (b.size() < 32)
        return {};
    // Bytes 24 and 25 are IHDR's bit depth and colour type: the 8-byte signature, the 4-byte
    // length, the 4-byte type, then width and height (8 bytes) come first.
    if (b[0] == 0x89 && b[1] == 'P') {
        // IHDR: bit depth, colour type (0 gray, 2 RGB, 4 gray + alpha, 6 RGBA).
        const int channels[] = {1, 0, 3, 0, 2, 0, 4};
        // The table maps colour type to samples per pixel. Types 1, 3 and 5, and any type above 6,
        // give 0 channels.
        return {b[24], b[25] <= 6 ? channels[b[25]] : 0};
    }
    // biBitCount is at offset 28: a 14-byte file header plus offset 14 into the info header.
    if (b[0] == 'B' && b[1] == 'M') {
        // An 8-bit BMP is gray only through its palette: every entry gray.
        const int bitCount = le16(b, 28);
        // 1078 is 54 header bytes plus 256 four-byte palette entries; a shorter 8-bit file counts
        // as not gray.
        bool gray = bitCount == 8 && b.size() >= 1078;
        // Entry i must hold i in its blue, green and red bytes; the fourth byte of each entry is
        // not checked. The first mismatch ends the loop.
        for (std::size_t i = 0; gray && i < 256; ++i)
            gray = b[54 + 4 * i] == i && b[55 + 4 * i] == i && b[56 + 4 * i] == i;
        // Other depths report bitCount / 8 channels, so a 24-bit file gives {24, 3}.
        return {bitCount == 8 ? 8 : bitCount, gray ? 1 : bitCount / 8};
    }
    // Only little-endian ("II") files are read; tags 258 and 277 are BitsPerSample and
    // SamplesPerPixel.
    if (b[0] == 'I' && b[1] == 'I')
        return {static_cast<int>(tiffTag(b, 258)), static_cast<int>(tiffTag(b, 277))};
    // JPEG: segments are walked from just after the 2-byte start marker.
    if (b[0] == 0xFF && b[1] == 0xD8) {
        // The frame header (SOF0..SOF2): precision, size, components.
        for (std::size_t i = 2; i + 9 < b.size();) {
            // Any byte other than 0xFF where a marker should be ends the search with {0, 0}.
            if (b[i] != 0xFF)
                return {};
            const std::uint8_t marker = b[i + 1];
            // For markers C0..C2, after FF, the marker and the 2-byte length come the precision at
            // i+4, then height and width (two bytes each), then the component count at i+9.
            if (marker >= 0xC0 && marker <= 0xC2)
                return {b[i + 4], b[i + 9]};
            // Skips the 2 marker bytes plus the big-endian segment length, which counts its own
            // two bytes. A segment of length 16 advances i by 18.
            i += 2 + (b[i + 2] << 8 | b[i + 3]);
        }
    }
    // Big-endian TIFF and every unrecognised format also end here as {0, 0}.
    return {};
}

// Every format, and trigger's --save, default to 8 bits and one channel; only --mode 16, given or
// stored, changes that.
TEST_F(ToolTest, PicturesAreEightBitGrayUnlessAskedOtherwise)
{
    struct Case {
        const char* command;
        const char* file;
        Depth depth;
    };
    const Case cases[] = {
        {"snap a.png", "a.png", {8, 1}},
        {"snap a.bmp", "a.bmp", {8, 1}},
        {"snap a.tif", "a.tif", {8, 1}},
        {"snap a.jpg", "a.jpg", {8, 1}},
        {"trigger --fire --save t.png", "t.png", {8, 1}},
        {"snap b.png --mode 16", "b.png", {16, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = kymlor(std::string(c.command) + kSmall);
        // ASSERT stops the loop at the first failed run, since a missing file would make depthOf
        // meaningless.
        ASSERT_EQ(r.status, 0) << shown(r);
        EXPECT_EQ(depthOf(path(c.file)), c.depth);
    }
    // A mode stored by kymlor set holds for the next commands.
    ASSERT_EQ(kymlor("set mode 16").status, 0);
    // No --mode here: the 16-bit depth checked next can only come from the stored setting.
    ASSERT_EQ(kymlor("snap s.png" + kSmall).status, 0);
    EXPECT_EQ(depthOf(path("s.png")), (Depth{16, 1}));
}

// Standard output must name the depth and format of each file. Standard error carries a warning
// only for outputs that show 16-bit data badly: BMP, JPEG and AVI.
TEST_F(ToolTest, SixteenBitPicturesSayWhatTheyHold)
{
    struct Case {
        const char* command;
        const char* out;  // in standard output
        const char* err;  // in standard error; empty: nothing there
    };
    const Case cases[] = {
        {"snap a.png --mode 16", "16 bits (12 significant), png", ""},
        {"snap a.png --mode 16", "--scale16 spreads them over 0..65535", ""},
        {"snap a.tif --scale16", "16 bits (12 significant, scaled to 16), tif", ""},
        {"snap a.bmp --mode 16", "16 bits (12 significant), bmp", "most image viewers misread"},
        {"snap a.jpg --mode 16", "jpg", "nearly black"},
        {"snap a.bmp", "8 bits, bmp", ""},
        {"record r.avi --ms 100 --mode 16", "recorded r.avi", "bright parts wrap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = kymlor(std::string(c.command) + kSmall);
        ASSERT_EQ(r.status, 0) << shown(r);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        // An empty err field demands that standard error be entirely empty, not merely lacking
        // some text.
        if (*c.err == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
    }
}

// The samples of a --scale16 file, row by row.
std::vector<std::uint16_t> scaledSamples(const fs::path& file, std::size_t width, std::size_t height)
{
    // Decodes only what kymlor writes for --scale16: one 16-bit gray sample per pixel, with no
    // compression beyond PNG's zlib.
    const auto b = readBytes(file);
    std::vector<std::uint16_t> samples;
    const std::string name = file.filename().string();
    if (name.ends_with(".png")) {
        std::vector<std::uint8_t> stream;
        // Chunks follow the 8-byte signature; each is length (4), type (4), data and CRC (4),
        // hence the step of 12 + length.
        for (std::size_t at = 8; at + 12 <= b.size();) {
            const std::uint32_t length = be32(b, at);
            const std::string type(b.begin() + at + 4, b.begin() + at + 8);
            // The CRC covers the type and the data, hence the start at at+4 and the length + 4
            // bytes.
            EXPECT_EQ(be32(b, at + 8 + length), crc32(0, b.data() + at + 4, length + 4)) << type;
            // IDAT data is joined before inflating, because one zlib stream may span several
            // chunks.
            if (type == "IDAT")
                stream.insert(stream.end(), b.begin() + at + 8, b.begin() + at + 8 + length);
            at += 12 + length;
        }
        // Each row is one filter byte plus 2 bytes per sample: 4097 bytes for width 2048, or 65552
        // bytes for 16 rows.
        std::vector<std::uint8_t> rows(height * (1 + 2 * width));
        uLongf size = static_cast<uLongf>(rows.size());
        EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
        // A stream that inflates to less than the expected rows shows up here. A longer one makes
        // uncompress fail above.
        EXPECT_EQ(size, rows.size());
        for (std::size_t y = 0; y < height; ++y) {
            // Only filter 0 (none) is accepted, so the bytes that follow are the samples as they
            // are.
            EXPECT_EQ(rows[y * (1 + 2 * width)], 0) << "filter of row " << y;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t at = y * (1 + 2 * width) + 1 + 2 * x;
                // PNG stores 16-bit samples big-endian.
                samples.push_back(static_cast<std::uint16_t>(rows[at] << 8 | rows[at + 1]));
            }
        }
    } else if (name.ends_with(".tif")) {
        // StripByteCounts equal to 2 bytes times every pixel shows a single uncompressed strip.
        EXPECT_EQ(tiffTag(b, 256), width);
        EXPECT_EQ(tiffTag(b, 257), height);
        EXPECT_EQ(tiffTag(b, 279), 2 * width * height);
        // Samples are read little-endian from the StripOffsets (tag 273) onward; the tag is looked
        // up again for every sample.
        for (std::size_t i = 0; i < width * height; ++i)
            samples.push_back(le16(b, tiffTag(b, 273) + 2 * i));
    } else {
        // Raw rows are padded to a multiple of 4 bytes: width 2048 gives 4096 (no padding), width
        // 3 would give 8.
        const std::size_t stride = (2 * width + 3) / 4 * 4;
        // The size must be exactly the padded rows, so the raw file has no header.
        EXPECT_EQ(b.size(), stride * height);
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                samples.push_back(le16(b, y * stride + 2 * x));
    }
    return samples;
}

TEST_F(ToolTest, Scale16SpreadsTwelveBitsOverTheFullRange)
{
    // The ramp steps by one 12-bit value per column; scaled, each sample
    // repeats its top four bits below it (4095 becomes 65535).
    for (const char* file : {"s.png", "s.tif", "s.raw"}) {
        SCOPED_TRACE(file);
        // The .raw case goes through the same snap command; scaledSamples' last branch reads it.
        const Result r = kymlor(std::string("snap ") + file + " --scale16" + kSmall);
        ASSERT_EQ(r.status, 0) << shown(r);
        const auto samples = scaledSamples(path(file), 2048, 16);
        ASSERT_EQ(samples.size(), 2048u * 16u);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The low four bits repeat the top four: 12-bit 0xABC becomes 0xABCA, and 4095 becomes
            // 0xFFFF.
            ASSERT_EQ(samples[i] & 0xF, samples[i] >> 12) << "sample " << i << ": " << samples[i];
            // The first column of each row has no left neighbour in its row, so the step check
            // skips it.
            if (i % 2048 != 0) {
                // The top 12 bits rise by one per column, and 4095 is followed by 0.
                ASSERT_EQ(samples[i] >> 4, ((samples[i - 1] >> 4) + 1) % 4096) << "sample " << i;
            }
        }
    }
}

// `kymlor get` of every setting a one-off option may change.
const std::string kWatched =
    "get exposure exposure-time exposure-seconds global-gain brightness gamma auto-iris mirror-h color-mode window";

// Each command's options apply only to that command: the stored settings read by kWatched must
// match after every run, including a run that fails.
TEST_F(ToolTest, OptionsOfOneCommandLeaveTheStoredSettings)
{
    // Stored values differ from every one-off value below, so any leak would change the get
    // output.
    ASSERT_EQ(kymlor("set exposure 5 gain 70 brightness 10 mode 16 window 2048x32+0+64").status, 0);
    const Result before = kymlor(kWatched);
    ASSERT_EQ(before.status, 0) << shown(before);

    struct Case {
        const char* command;
        int status;
    };
    const Case cases[] = {
        {"snap x.png --exposure 3", 0},
        {"snap x.png --exposure-seconds 0.5 --gain 100 --mode 8 --window 2048x16", 0},
        {"snap x.png --exposure-time 7 --gamma 150 --mirror-h on", 0},
        {"mask update dark --exposure 1", 0},
        {"preview --seconds 0.3 --auto-iris exposure --brightness -5", 0},
        {"record r.avi --ms 100 --gain 10", 0},
        {"trigger --fire --exposure 2", 0},
        {"snap x.png --exposure 3 --brightness 999", 1},  // refused after the exposure was set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = kymlor(c.command);
        // EXPECT rather than ASSERT, so a wrong status still goes on to the settings check.
        EXPECT_EQ(r.status, c.status) << shown(r);
        const Result after = kymlor(kWatched);
        // The whole get output is compared at once, covering every watched setting after each
        // command.
        EXPECT_EQ(after.out, before.out);
    }
}

TEST_F(ToolTest, SetStoresEachSettingWhereItIsKept)
{
    struct Case {
        const char* set;
        const char* get;
        const char* printed;
        // What a separate later get prints; for dot-filter it is off, because that setting is not
        // stored.
        const char* nextRun;
        // Whether the key appears in kymlor's own settings file; false ones are kept elsewhere, or
        // not at all.
        bool inToolFile;
    };
    const Case cases[] = {
        {"mode 16", "color-mode", "color-mode = 16\n", "16\n", true},
        {"mode 8", "color-mode", "color-mode = 8\n", "8\n", true},
        {"window 2048x512+0+768", "window", "window = 2048x512+0+768\n", "2048x512+0+768\n", true},
        {"gamma 150", "gamma", "gamma = 150\n", "150\n", false},
        {"bayer-gain-rgb 50,100,200", "bayer-gain-rgb", "bayer-gain-rgb = 50,100,200\n", "50,100,200\n", false},
        {"dot-filter on", "dot-filter", "dot-filter = on (not stored)\n", "off\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Result set = kymlor(std::string("set ") + c.set);
        ASSERT_EQ(set.status, 0) << shown(set);
        EXPECT_EQ(set.out, c.printed);
        EXPECT_EQ(kymlor(std::string("get ") + c.get).out, c.nextRun);
        const std::string file = readText(toolSettings());
        // The search includes the leading newline and " = " so that one key never matches inside
        // another; every key follows a section header line.
        EXPECT_EQ(file.find(std::string("\n") + c.get + " = ") != std::string::npos, c.inToolFile) << file;
    }
    // Both kymlor-kept settings are in the camera's section, once each.
    EXPECT_NE(readText(toolSettings()).find("[Camera_00]\ncolor-mode = 8\nwindow = 2048x512+0+768\n"),
              std::string::npos)
        << readText(toolSettings());
    // The second camera has settings of its own.
    ASSERT_EQ(kymlor("--device 1 set mode 16", "31E0,31E0").status, 0);
    // --device 1 with two simulated cameras writes its own section; the next line shows device 0
    // still reads the 8 stored above.
    EXPECT_EQ(kymlor("--device 1 get color-mode", "31E0,31E0").out, "16\n");
    EXPECT_EQ(kymlor("get color-mode", "31E0,31E0").out, "8\n");
}

TEST_F(ToolTest, ToolSettingsFileLivesBesideTheLibrarySettings)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> environment;
        fs::path expected;
    };
    // The scratch directory, root of every path below.
    const fs::path scratch = path("");
#ifdef _WIN32
    // On Windows the file sits under APPDATA. An explicit KYMLOR_TOOL_SETTINGS overrides that, and
    // setting it empty counts as unset.
    const Case cases[] = {
        {{{"KYMLOR_TOOL_SETTINGS", ""}, {"APPDATA", (scratch / "appdata").string()}},
         scratch / "appdata" / "Bexlan" / "kymlor-tool.ini"},
        {{{"KYMLOR_TOOL_SETTINGS", (scratch / "own.ini").string()}}, scratch / "own.ini"},
    };
#else
    // Elsewhere the file goes beside the file named by KYMLOR_REGISTRY, then under
    // XDG_CONFIG_HOME, unless KYMLOR_TOOL_SETTINGS names it.
    const Case cases[] = {
        {{{"KYMLOR_TOOL_SETTINGS", ""}, {"KYMLOR_REGISTRY", (scratch / "lib" / "settings.reg").string()}},
         scratch / "lib" / "kymlor-tool.ini"},
        {{{"KYMLOR_TOOL_SETTINGS", ""}, {"KYMLOR_REGISTRY", ""}, {"XDG_CONFIG_HOME", (scratch / "xdg").string()}},
         scratch / "xdg" / "Bexlan" / "kymlor-tool.ini"},
        {{{"KYMLOR_TOOL_SETTINGS", (scratch / "own.ini").string()}}, scratch / "own.ini"},
    };
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        // set and get share one environment, so get reads the file that set just wrote.
        const Result set = run(KYMLOR_TOOL, {"set", "mode", "16"}, "31E0", c.environment);
        ASSERT_EQ(set.status, 0) << shown(set);
        EXPECT_NE(readText(c.expected).find("color-mode = 16"), std::string::npos);
        const Result get = run(KYMLOR_TOOL, {"get", "color-mode"}, "31E0", c.environment);
        EXPECT_EQ(get.out, "16\n");
    }

    // A file that cannot be written is a failure that names it; what was
    // stored before stays.
    std::ofstream(path("not-a-folder")) << "x";
    // The parent of this path is the regular file written above, so the settings file cannot be
    // created.
    const std::vector<std::pair<std::string, std::string>> blocked = {
        {"KYMLOR_TOOL_SETTINGS", (scratch / "not-a-folder" / "kymlor-tool.ini").string()}};
    const Result refused = run(KYMLOR_TOOL, {"set", "mode", "16"}, "31E0", blocked);
    EXPECT_EQ(refused.status, 1) << shown(refused);
    EXPECT_NE(refused.err.find("kymlor's settings"), std::string::npos) << refused.err;
    // get still works with the unusable path and prints 8, the default, because the refused set
    // stored nothing there.
    EXPECT_EQ(run(KYMLOR_TOOL, {"get", "color-mode"}, "31E0", blocked).out, "8\n");
}

TEST_F(ToolTest, UnusableStoredSettingsAreReportedAndSkipped)
{
    std::ofstream(toolSettings(), std::ios::binary) << "[Camera_00]\n"
                                                       "color-mode = 24\n"
                                                       "window = 2048x16\n"
                                                       "this line means nothing\n"
                                                       "gamma = 120\n";
    const Result r = kymlor("get color-mode window gamma");
    ASSERT_EQ(r.status, 0) << shown(r);
    // The colour mode the camera refused leaves the tool's default.
    EXPECT_EQ(r.out, "8\n2048x16+0+0\n100\n");
    // ":4:" is the file's line number of the meaningless line; the gamma line is reported and
    // skipped, so get prints 100.
    for (const char* text : {"stored color-mode 24 not applied", ":4: ignored", "stores 'gamma'"})
        EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
}

TEST_F(ToolTest, ExposureLimitsAreThoseInfoShows)
{
    const Result info = kymlor("info");
    ASSERT_EQ(info.status, 0) << shown(info);
    std::smatch m;
    const std::string infoText = info.out;
    // The limits are taken from info rather than fixed here, so the test follows any camera's
    // range.
    ASSERT_TRUE(std::regex_search(infoText, m, std::regex("exposure range +([0-9.]+) \\.\\. ([0-9.]+) ms")))
        << info.out;
    // The captured text is kept as printed, so the value read back must match it character for
    // character.
    const std::string min = m[1], max = m[2];
    const double minMs = std::stod(min), maxMs = std::stod(max);
    const std::string refusal = "(allowed " + min + ".." + max + " ms)";

    struct Case {
        std::string set;
        bool taken;
        std::string reads;  // what get exposure says afterwards, when taken
    };
    // The factors 0.9 and 1.01 put values just outside the range; std::to_string prints six
    // decimals, so 0.1 * 0.9 becomes "0.090000".
    const Case cases[] = {
        {"exposure " + min, true, min + "\n"},
        {"exposure " + std::to_string(minMs * 0.9), false, ""},
        {"exposure " + max, true, max + "\n"},
        {"exposure " + std::to_string(maxMs * 1.01), false, ""},
        {"exposure-seconds " + std::to_string(minMs / 1000.0), true, min + "\n"},
        {"exposure-seconds " + std::to_string(minMs * 0.9 / 1000.0), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        const Result r = kymlor("set " + c.set);
        if (c.taken) {
            EXPECT_EQ(r.status, 0) << shown(r);
            EXPECT_EQ(kymlor("get exposure").out, c.reads);
        } else {
            EXPECT_EQ(r.status, 1) << shown(r);
            EXPECT_NE(r.err.find("ERR_INVALID_PARAM"), std::string::npos) << r.err;
            // rfind(..., 0) == 0 tests for the prefix; "exposure-seconds" fails it, so the
            // millisecond range text is checked only for exposure.
            if (c.set.rfind("exposure ", 0) == 0) {
                EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
            }
        }
    }
}

TEST_F(ToolTest, TriggerCountsOrSavesTheFramesOfTheTriggerInput)
{
    struct Case {
        const char* arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        int status;
        const char* said;  // in standard output, or standard error on failure
        // Counts lines starting "frame "; the case without --fire sees frames from
        // KYMLOR_SIM_TRIGGER.
        int frames;        // lines "frame N:" printed
    };
    const Case cases[] = {
        {"trigger --fire --count 3 --save t.png", {}, 0, "3 trigger frames\n", 3},
        {"trigger --count 2", {{"KYMLOR_SIM_TRIGGER", "20"}}, 0, "2 trigger frames\n", 2},
        {"trigger --fire --mode 16", {}, 0, "frame 1: 2048 x 16, 16 bits\n", 1},
        {"trigger --timeout 300", {}, 1, "no trigger frame came within 300 ms (0 of 1 frames arrived)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // words splits the text into separate arguments for run.
        auto arguments = words(std::string(c.arguments) + kSmall);
        const Result r = run(KYMLOR_TOOL, arguments, "31E0", c.environment);
        EXPECT_EQ(r.status, c.status) << shown(r);
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos) << shown(r);
        int lines = 0;
        // Matches "\nframe ", so a frame line at the very start of output is not counted; ++at
        // moves past each match.
        for (std::size_t at = 0; (at = r.out.find("\nframe ", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, c.frames) << r.out;
    }
    // Saved as snap --count names a series.
    for (const char* name : {"t_0001.png", "t_0002.png", "t_0003.png"})
        EXPECT_EQ(depthOf(path(name)), (Depth{8, 1})) << name;
    // --count 3 saved exactly three files, numbered from 0001.
    EXPECT_FALSE(fs::exists(path("t_0004.png")));
}

TEST_F(ToolTest, UnknownSimulatedSceneIsReported)
{
    // An unknown scene only warns: list still exits 0.
    const Result r = run(KYMLOR_TOOL, {"list"}, "31E0", {{"KYMLOR_SIM_SCENE", "bogus"}});
    EXPECT_EQ(r.status, 0) << shown(r);
    EXPECT_NE(r.err.find("KYMLOR_SIM_SCENE: ignored \"bogus\""), std::string::npos) << r.err;
}

} // namespace
} // namespace tool_test
