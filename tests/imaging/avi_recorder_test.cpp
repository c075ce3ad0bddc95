// The AVI recorder, checked with a RIFF reader of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "imaging/AviRecorder.h"
#include "writer_support.h"

using namespace writer_test;
using imaging::CAviRecorder;
using imaging::CDibImage;

namespace {

// Walks an AVI file chunk by chunk, the way a player finds its way.
struct AviFile {
    std::string problem;  // empty when the file reads as a whole
    uint64_t fileBytes = 0;
    uint32_t riffSize = 0;
    // Copied from the avih main header at the offsets walk reads.
    uint32_t usecPerFrame = 0, maxBytesPerSec = 0, flags = 0, totalFrames = 0, streams = 0;
    uint32_t suggestedBuffer = 0, width = 0, height = 0;
    std::string streamType, handler;
    uint32_t scale = 0, rate = 0, length = 0;
    int32_t bmpWidth = 0, bmpHeight = 0;
    uint16_t bmpBitCount = 0;
    // Starts non-zero, so a 0 here shows that strf really held 0, meaning uncompressed.
    uint32_t bmpCompression = 1;
    uint32_t moviSize = 0;
    // Position of the "movi" type inside its LIST, the point that idx1 offsets count from.
    uint64_t moviFourcc = 0;
    struct Chunk {
        // Position of the chunk's data, just past its 8-byte header.
        uint64_t data;
        uint32_t size;
    };
    std::vector<Chunk> frames;
    struct Entry {
        std::string id;
        uint32_t flags, offset, size;
    };
    std::vector<Entry> index;
    bool hasIndex = false;
    std::vector<uint8_t> bytes;

    bool ok() const { return problem.empty(); }

    // Pixel c (B, G, R) of picture pixel (x, y), y = 0 the top, of frame n.
    uint8_t pixel(size_t n, int32_t x, int32_t y, int c) const
    {
        // Frame rows hold 3 bytes a pixel, padded to a multiple of 4, and are stored bottom row
        // first, so picture row y is stored row height - 1 - y. A width of 13 gives 39 bytes,
        // padded to 40.
        const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
        return bytes[frames[n].data + stride * (height - 1 - y) + 3 * x + c];
    }
};

// Reads the RIFF tree recursively, filling AviFile from avih, strh, strf, the 00db chunks inside
// movi, and idx1. It then checks that all frame counts agree and that each index entry names its
// chunk. At the first problem it returns what it has so far, with problem set.
AviFile walk(std::vector<uint8_t> bytes)
{
    AviFile a;
    a.bytes = std::move(bytes);
    const std::vector<uint8_t>& b = a.bytes;
    a.fileBytes = b.size();
    // Returns a copy of the partial result with the reason recorded.
    auto fail = [&](const std::string& why) {
        a.problem = why;
        return a;
    };
    // Bytes 0..3 must read RIFF, bytes 4..7 hold the size of everything after them, and bytes
    // 8..11 hold the form type.
    if (b.size() < 12 || tag(&b[0]) != "RIFF" || tag(&b[8]) != "AVI ")
        return fail("not a RIFF AVI");
    a.riffSize = le32(&b[4]);
    const uint64_t end = 8ull + a.riffSize;
    if (end > b.size())
        return fail("RIFF size beyond the file");
    bool haveHeader = false, haveFormat = false, haveMovi = false;
    // Visits the chunks in [pos, stop); lists are entered.
    std::function<bool(uint64_t, uint64_t, const std::string&)> visit = [&](uint64_t pos, uint64_t stop,
                                                                          const std::string& list) {
        // Each chunk is an 8-byte header, a fourcc and a little-endian size, followed by its data.
        while (pos + 8 <= stop) {
            const std::string id = tag(&b[pos]);
            const uint32_t size = le32(&b[pos + 4]);
            const uint64_t data = pos + 8;
            // A chunk whose size reaches past its enclosing list fails the whole walk.
            if (data + size > stop)
                return false;
            const uint8_t* d = &b[data];
            if (id == "LIST") {
                // A LIST needs at least its 4-byte type; its child chunks start right after that
                // type.
                if (size < 4)
                    return false;
                const std::string type = tag(d);
                if (type == "movi") {
                    haveMovi = true;
                    a.moviSize = size;
                    a.moviFourcc = data;
                }
                if (!visit(data + 4, data + size, type))
                    return false;
            } else if (id == "avih" && size >= 56) {
                haveHeader = true;
                a.usecPerFrame = le32(d);
                a.maxBytesPerSec = le32(d + 4);
                a.flags = le32(d + 12);
                a.totalFrames = le32(d + 16);
                a.streams = le32(d + 24);
                a.suggestedBuffer = le32(d + 28);
                a.width = le32(d + 32);
                a.height = le32(d + 36);
            } else if (id == "strh" && size >= 56) {
                a.streamType = tag(d);
                a.handler = tag(d + 4);
                a.scale = le32(d + 20);
                a.rate = le32(d + 24);
                a.length = le32(d + 32);
            } else if (id == "strf" && size >= 40) {
                haveFormat = true;
                a.bmpWidth = static_cast<int32_t>(le32(d + 4));
                a.bmpHeight = static_cast<int32_t>(le32(d + 8));
                a.bmpBitCount = le16(d + 14);
                a.bmpCompression = le32(d + 16);
            } else if (id == "00db" && list == "movi") {
                a.frames.push_back({data, size});
            } else if (id == "idx1") {
                a.hasIndex = true;
                // idx1 is a run of 16-byte entries: fourcc, flags, offset and size.
                for (uint32_t i = 0; i + 16 <= size; i += 16)
                    a.index.push_back({tag(d + i), le32(d + i + 4), le32(d + i + 8), le32(d + i + 12)});
            }
            // Chunk data is padded to an even length, and the pad byte is not counted in the size.
            pos = data + size + (size & 1);
        }
        return true;
    };
    if (!visit(12, end, "AVI "))
        return fail("a chunk runs past its list");
    if (!haveHeader || !haveFormat || !haveMovi)
        return fail("headers or movi missing");
    if (!a.hasIndex)
        return fail("no index");
    // The frame count in avih, the length in strh, the number of index entries and the number of
    // 00db chunks must all be equal.
    if (a.index.size() != a.frames.size() || a.totalFrames != a.frames.size() || a.length != a.frames.size())
        return fail("frame counts disagree");
    // For the first frame, an offset of 4 plus 8 lands 12 bytes past the movi type: 4 for the type
    // itself and 8 for the chunk header.
    for (size_t i = 0; i < a.index.size(); ++i) {
        // Index offsets count from the "movi" fourcc and name the chunk header.
        if (a.moviFourcc + a.index[i].offset + 8 != a.frames[i].data || a.index[i].size != a.frames[i].size)
            return fail("index entry " + std::to_string(i) + " does not name its chunk");
    }
    return a;
}

AviFile walkFile(const std::string& path)
{
    return walk(readFile(path));
}

// A medium that holds `capacity` bytes, like a disk that fills up: bytes
// beyond it are refused, bytes already there may be rewritten.
struct Medium {
    std::vector<uint8_t> data;
    // SIZE_MAX means no limit.
    size_t capacity = SIZE_MAX;
    // Counts close calls, so a test can see that the recorder finished its sink exactly once.
    int closes = 0;
};

class MemorySink final : public imaging::WriterSink {
public:
    explicit MemorySink(std::shared_ptr<Medium> medium) : medium_(std::move(medium)) {}
    // Writes as much as fits below capacity and returns false when any byte was refused, as a full
    // disk would. Bytes already on the medium stay. A rewrite after seeking back succeeds as long
    // as it stays below capacity.
    bool write(const void* p, size_t n) override
    {
        const size_t room = pos_ < medium_->capacity ? medium_->capacity - pos_ : 0;
        const size_t k = std::min(n, room);
        // data only grows: a rewrite over existing bytes keeps the length, and a write past the
        // end fills any gap with zero bytes.
        if (pos_ + k > medium_->data.size())
            medium_->data.resize(pos_ + k);
        std::memcpy(medium_->data.data() + pos_, p, k);
        pos_ += k;
        return k == n;
    }
    bool seek(uint64_t position) override
    {
        pos_ = static_cast<size_t>(position);
        return true;
    }
    bool close() override
    {
        ++medium_->closes;
        return true;
    }

private:
    // Shared with the test, so the bytes stay readable after the recorder has destroyed its sink.
    std::shared_ptr<Medium> medium_;
    size_t pos_ = 0;
};

TEST(AviRecorder, VgaRecordingHasTheFixedLayout)
{
    ScratchDir dir;
    const std::string path = dir.file("vga.avi");
    const CDibImage image = makePicture(640, 480, 24);
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(path.c_str(), 640, 480));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(avi.addFrame(image));
    EXPECT_EQ(avi.frameCount(), 3u);
    ASSERT_TRUE(avi.finish(2500));  // 25 frames per second

    const std::vector<uint8_t> b = readFile(path);
    // One 640 x 480 frame at 3 bytes a pixel needs no row padding, since 1920 is a multiple of 4.
    // The file is 232 header bytes, three 00db chunks of F + 8, and an idx1 of 8 + 3 * 16.
    constexpr uint32_t F = 921600;
    ASSERT_EQ(b.size(), 232u + 3 * (F + 8) + 8 + 3 * 16);
    EXPECT_EQ(le32(&b[4]), b.size() - 8);
    EXPECT_EQ(le32(&b[16]), 200u);
    EXPECT_EQ(le32(&b[28]), 56u);
    // finish(2500) is 25 frames per second in hundredths, so each frame lasts 100000000 / 2500 =
    // 40000 microseconds.
    EXPECT_EQ(le32(&b[32]), 100000000u / 2500);
    EXPECT_EQ(le32(&b[36]), (F + 8) * 30);
    EXPECT_EQ(le32(&b[40]), 0u);
    EXPECT_EQ(le32(&b[44]), 0x10010u);
    EXPECT_EQ(le32(&b[48]), 3u);
    EXPECT_EQ(le32(&b[56]), 1u);
    EXPECT_EQ(le32(&b[60]), F + 8);
    EXPECT_EQ(le32(&b[64]), 640u);
    EXPECT_EQ(le32(&b[68]), 480u);
    EXPECT_EQ(tag(&b[88]) + tag(&b[96]) + tag(&b[100]), "LISTstrlstrh");
    EXPECT_EQ(le32(&b[92]), 124u);
    EXPECT_EQ(le32(&b[104]), 64u);
    EXPECT_EQ(tag(&b[108]) + tag(&b[112]), "vidsDIB ");
    // A scale of 400000 against a rate of 10000000 also gives 25 frames per second.
    EXPECT_EQ(le32(&b[128]), 1000000000u / 2500);
    EXPECT_EQ(le32(&b[132]), 10000000u);
    EXPECT_EQ(le32(&b[140]), 3u);
    EXPECT_EQ(le32(&b[144]), F + 8);
    EXPECT_EQ(tag(&b[172]), "strf");
    EXPECT_EQ(le32(&b[176]), 40u);
    EXPECT_EQ(le32(&b[180]), 40u);
    EXPECT_EQ(le32(&b[184]), 640u);
    EXPECT_EQ(le32(&b[188]), 480u);
    EXPECT_EQ(le16(&b[192]), 1);
    EXPECT_EQ(le16(&b[194]), 24);
    EXPECT_EQ(tag(&b[220]) + tag(&b[228]), "LISTmovi");
    // The movi size covers its 4-byte type plus the three chunks.
    EXPECT_EQ(le32(&b[224]), 4u + 3 * (F + 8));
    for (uint32_t n = 0; n < 3; ++n) {
        const size_t chunk = 232 + n * (F + 8);
        EXPECT_EQ(tag(&b[chunk]), "00db");
        EXPECT_EQ(le32(&b[chunk + 4]), F);
    }
    const size_t idx = 232 + 3 * (F + 8);
    EXPECT_EQ(tag(&b[idx]), "idx1");
    EXPECT_EQ(le32(&b[idx + 4]), 48u);
    for (uint32_t n = 0; n < 3; ++n) {
        const uint8_t* e = &b[idx + 8 + 16 * n];
        EXPECT_EQ(tag(e), "00db");
        EXPECT_EQ(le32(e + 4), 16u);
        // Offsets count from the movi type, so frame n's header starts at 4 + n * (F + 8).
        EXPECT_EQ(le32(e + 8), 4 + n * (F + 8));
        EXPECT_EQ(le32(e + 12), F);
    }

    const AviFile a = walk(b);
    ASSERT_TRUE(a.ok()) << a.problem;
    EXPECT_EQ(a.frames.size(), 3u);
}

// open alone writes all 232 header bytes. They describe an empty recording at a provisional 30
// frames per second: 33333 microseconds per frame, and a RIFF size of 232 - 8 = 224.
TEST(AviRecorder, OpenWritesTheStartHeaders)
{
    ScratchDir dir;
    const std::string path = dir.file("start.avi");
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(path.c_str(), 64, 48));
    const std::vector<uint8_t> b = readFile(path);
    ASSERT_EQ(b.size(), 232u);
    EXPECT_EQ(le32(&b[4]), 224u);
    EXPECT_EQ(le32(&b[32]), 1000000u / 30);
    EXPECT_EQ(le32(&b[48]), 0u);
    EXPECT_EQ(le32(&b[128]), 10000000u / 30);
    EXPECT_EQ(le32(&b[140]), 0u);
    EXPECT_EQ(le32(&b[224]), 4u);
}

struct DepthCase {
    uint16_t bits;
    // B, G, R of picture pixel (x, y) in the recording.
    uint8_t (*expected)(const CDibImage&, int32_t, int32_t, int);
};

uint8_t fromGray8(const CDibImage& im, int32_t x, int32_t y, int) { return sampleAt(im, x, y, 0); }
// 16-bit gray is recorded from bits 2..9 of each sample.
uint8_t fromGray16(const CDibImage& im, int32_t x, int32_t y, int)
{
    return static_cast<uint8_t>((sampleAt(im, x, y, 0) >> 2) & 0xFF);
}
uint8_t fromColor8(const CDibImage& im, int32_t x, int32_t y, int c) { return sampleAt(im, x, y, c); }
// 48- and 64-bit colour is recorded from the high byte of each 16-bit sample.
uint8_t fromColor16(const CDibImage& im, int32_t x, int32_t y, int c)
{
    return static_cast<uint8_t>(sampleAt(im, x, y, c) >> 8);
}

class AviDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(AviDepth, FramesPlayUprightWithTheirColours)
{
    const DepthCase dc = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("depth.avi");
    // 13 pixels wide: frame rows need padding to 4 bytes.
    const CDibImage image = makePicture(13, 9, dc.bits, 0x77);
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(path.c_str(), 13, 9));
    // A 13-pixel row is 39 bytes, padded to 40, across 9 rows.
    EXPECT_EQ(avi.frameBytes(), 40u * 9);
    ASSERT_TRUE(avi.addFrame(image));
    ASSERT_TRUE(avi.addFrame(image));
    ASSERT_TRUE(avi.finish());

    const AviFile a = walkFile(path);
    ASSERT_TRUE(a.ok()) << a.problem;
    EXPECT_EQ(a.width, 13u);
    EXPECT_EQ(a.height, 9u);
    EXPECT_EQ(a.bmpWidth, 13);
    EXPECT_EQ(a.bmpHeight, 9);
    EXPECT_EQ(a.bmpBitCount, 24);
    EXPECT_EQ(a.bmpCompression, 0u);
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(a.frames[0].size, 40u * 9);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 13; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(a.pixel(0, x, y, c), dc.expected(image, x, y, c)) << x << "," << y << " c" << c;
}

TEST_P(AviDepth, AFrameStoredBottomRowFirstPlaysTheSame)
{
    const DepthCase dc = GetParam();
    ScratchDir dir;
    const std::string path = dir.file("turned.avi");
    const CDibImage image = makePicture(13, 9, dc.bits, 0x77);
    // The same picture with its rows in the opposite order in memory, seen
    // through a view that walks them backwards.
    std::vector<uint8_t> turned(image.sizeBytes());
    for (int32_t y = 0; y < 9; ++y)
        std::memcpy(turned.data() + static_cast<size_t>(8 - y) * image.stride(), image.row(y),
                    static_cast<size_t>(image.stride()));
    imaging::WriterView view = imaging::viewOf(image);
    // The view starts at the last memory row, which holds picture row 0, and the negative stride
    // steps back toward row 1. The recording must match that of the plain picture.
    view.pixels = turned.data() + static_cast<size_t>(8) * image.stride();
    view.stride = -image.stride();
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(path.c_str(), 13, 9));
    ASSERT_TRUE(avi.addFrame(view));
    ASSERT_TRUE(avi.finish());

    const AviFile a = walkFile(path);
    ASSERT_TRUE(a.ok()) << a.problem;
    ASSERT_EQ(a.frames.size(), 1u);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 13; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(a.pixel(0, x, y, c), dc.expected(image, x, y, c)) << x << "," << y << " c" << c;
}

INSTANTIATE_TEST_SUITE_P(AllDepths, AviDepth,
                         ::testing::Values(DepthCase{8, fromGray8}, DepthCase{16, fromGray16},
                                           DepthCase{24, fromColor8}, DepthCase{32, fromColor8},
                                           DepthCase{48, fromColor16}, DepthCase{64, fromColor16}));

TEST(AviRecorder, EightBitFramesGoThroughTheirPalette)
{
    auto medium = std::make_shared<Medium>();
    CDibImage image;
    ASSERT_EQ(image.create(4, 2, 8), 1);
    // The fields are in B, G, R, reserved order, so this entry is red.
    const imaging::DibRgbQuad red{0, 0, 255, 0};
    image.setPalette(CDibImage::kPaletteEntries, &red, 0, 1);
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(medium), 4, 2));
    ASSERT_TRUE(avi.addFrame(image));
    ASSERT_TRUE(avi.finish());
    const AviFile a = walk(medium->data);
    ASSERT_TRUE(a.ok()) << a.problem;
    // The 8-bit sample is recorded as the palette colour it indexes, not as a gray level.
    EXPECT_EQ(a.pixel(0, 1, 1, 0), 0);
    EXPECT_EQ(a.pixel(0, 1, 1, 2), 255);
}

TEST(AviRecorder, FinishedAtAnyPointThePlayableFileHoldsWhatWasRecorded)
{
    ScratchDir dir;
    const CDibImage image = makePicture(32, 24, 24);
    // Zero, one and five frames: each finished file must walk cleanly and hold exactly the frames
    // added.
    for (int frames : {0, 1, 5}) {
        const std::string path = dir.file("early" + std::to_string(frames) + ".avi");
        CAviRecorder avi;
        ASSERT_TRUE(avi.open(path.c_str(), 32, 24));
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(avi.addFrame(image));
        ASSERT_TRUE(avi.finish());
        EXPECT_FALSE(avi.isOpen());
        const AviFile a = walkFile(path);
        ASSERT_TRUE(a.ok()) << frames << ": " << a.problem;
        EXPECT_EQ(a.frames.size(), static_cast<size_t>(frames));
        // Without a measured rate the provisional 30 per second stays.
        EXPECT_EQ(a.usecPerFrame, 100000000u / 3000);
        EXPECT_EQ(a.scale, 1000000000u / 3000);
        EXPECT_EQ(a.rate, 10000000u);
    }
}

TEST(AviRecorder, DestructorFinishesAnOpenFile)
{
    auto medium = std::make_shared<Medium>();
    {
        CAviRecorder avi;
        ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(medium), 8, 8));
        ASSERT_TRUE(avi.addFrame(makePicture(8, 8, 32)));
    }
    // Leaving scope without finish still leaves a walkable file and closes the sink exactly once.
    EXPECT_EQ(medium->closes, 1);
    const AviFile a = walk(medium->data);
    ASSERT_TRUE(a.ok()) << a.problem;
    EXPECT_EQ(a.frames.size(), 1u);
}

TEST(AviRecorder, OpeningAgainFinishesThePreviousFile)
{
    auto first = std::make_shared<Medium>();
    auto second = std::make_shared<Medium>();
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(first), 8, 8));
    ASSERT_TRUE(avi.addFrame(makePicture(8, 8, 24)));
    ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(second), 16, 8));
    // The second open finishes the first sink, whose file stays complete, and starts counting
    // frames from zero.
    EXPECT_EQ(avi.frameCount(), 0u);
    const AviFile a = walk(first->data);
    ASSERT_TRUE(a.ok()) << a.problem;
    EXPECT_EQ(a.frames.size(), 1u);
}

// A disk that fills up in the middle of a frame: the frame is refused, the
// frames before it stay and the file still plays.
TEST(AviRecorder, FullDiskEndsTheRecordingWithAPlayableFile)
{
    const CDibImage image = makePicture(16, 16, 24);
    // A 16 x 16 24-bit frame is 768 bytes, or 776 with its chunk header.
    const size_t chunk = 8 + 16 * 3 * 16;
    struct Case {
        size_t capacity;   // bytes the medium holds
        uint32_t written;  // frames accepted before the failure
        uint32_t kept;     // frames in the finished file
    };
    // Half a third frame leaves room for the index of two; four bytes of a
    // third frame do not, so the second frame gives its place up.
    for (const Case c : {Case{232 + 2 * chunk + chunk / 2, 2, 2}, Case{232 + 2 * chunk + 4, 2, 1}}) {
        auto medium = std::make_shared<Medium>();
        medium->capacity = c.capacity;
        CAviRecorder avi;
        ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(medium), 16, 16));
        uint32_t accepted = 0;
        // The loop ends at the first refused frame.
        while (avi.addFrame(image))
            ++accepted;
        EXPECT_EQ(accepted, c.written);
        EXPECT_EQ(avi.lastError(), CAviRecorder::Error::WriteFailed);
        EXPECT_EQ(avi.frameCount(), c.written);
        EXPECT_TRUE(avi.finish(1500));
        EXPECT_EQ(avi.frameCount(), c.kept);
        const AviFile a = walk(medium->data);
        ASSERT_TRUE(a.ok()) << a.problem;
        EXPECT_EQ(a.frames.size(), c.kept);
        EXPECT_EQ(a.usecPerFrame, 100000000u / 1500);
        EXPECT_EQ(a.pixel(0, 3, 2, 1), sample8(3, 2, 1));
    }
}

// /dev/full can be opened, but every write to it fails. The header write inside open therefore
// fails, and every later call fails too.
TEST(AviRecorder, UnwritableMediumFailsAtOpen)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CAviRecorder avi;
    EXPECT_FALSE(avi.open("/dev/full", 64, 48));
    EXPECT_EQ(avi.lastError(), CAviRecorder::Error::OpenFailed);
    EXPECT_FALSE(avi.isOpen());
    EXPECT_FALSE(avi.addFrame(makePicture(64, 48, 24)));
    EXPECT_FALSE(avi.finish());
}

// A missing folder, an empty or null path, a zero width, a negative height and an oversized
// picture are all refused. Invalid sizes leave no file behind.
TEST(AviRecorder, RefusedOpenings)
{
    ScratchDir dir;
    CAviRecorder avi;
    EXPECT_FALSE(avi.open(dir.file("missing/x.avi").c_str(), 64, 48));
    EXPECT_EQ(avi.lastError(), CAviRecorder::Error::OpenFailed);
    EXPECT_FALSE(avi.open("", 64, 48));
    EXPECT_FALSE(avi.open(nullptr, 64, 48));
    EXPECT_FALSE(avi.open(dir.file("zero.avi").c_str(), 0, 48));
    EXPECT_FALSE(avi.open(dir.file("neg.avi").c_str(), 64, -1));
    EXPECT_EQ(avi.lastError(), CAviRecorder::Error::InvalidArgument);
    // Larger than a 32-bit file can hold.
    EXPECT_FALSE(avi.open(dir.file("huge.avi").c_str(), 40000, 40000));
    EXPECT_FALSE(fs::exists(dir.file("zero.avi")));
    EXPECT_FALSE(fs::exists(dir.file("huge.avi")));
}

TEST(AviRecorder, SizeLimitEndsTheRecordingBeforeTheFileBreaksIt)
{
    auto medium = std::make_shared<Medium>();
    const size_t chunk = 8 + 8 * 3 * 8;
    // Room for three frames with their index, not for four.
    const uint64_t limit = 232 + 3 * chunk + 8 + 3 * 16 + 20;
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(medium), 8, 8, limit));
    const CDibImage image = makePicture(8, 8, 24);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(avi.addFrame(image));
    EXPECT_FALSE(avi.addFrame(image));
    EXPECT_EQ(avi.lastError(), CAviRecorder::Error::FileFull);
    ASSERT_TRUE(avi.finish());
    EXPECT_LE(medium->data.size(), limit);
    const AviFile a = walk(medium->data);
    ASSERT_TRUE(a.ok()) << a.problem;
    EXPECT_EQ(a.frames.size(), 3u);
}

TEST(AviRecorder, FrameOfAnotherSizeIsRefusedAndNothingIsWritten)
{
    auto medium = std::make_shared<Medium>();
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(medium), 8, 8));
    EXPECT_FALSE(avi.addFrame(makePicture(8, 9, 24)));
    EXPECT_EQ(avi.lastError(), CAviRecorder::Error::FrameMismatch);
    EXPECT_FALSE(avi.addFrame(CDibImage()));
    EXPECT_FALSE(avi.writePreparedFrame());
    EXPECT_EQ(avi.lastError(), CAviRecorder::Error::NothingPrepared);
    // Refused frames wrote nothing, so only the 232 header bytes are there.
    EXPECT_EQ(medium->data.size(), 232u);
    ASSERT_TRUE(avi.addFrame(makePicture(8, 8, 24)));
    ASSERT_TRUE(avi.finish());
    const AviFile a = walk(medium->data);
    ASSERT_TRUE(a.ok()) << a.problem;
    EXPECT_EQ(a.frames.size(), 1u);
}

// prepareFrame readies a frame without writing it. writePreparedFrame writes it and is then left
// with nothing, so a second call fails and one frame is counted.
TEST(AviRecorder, PreparedFrameIsWrittenOnce)
{
    auto medium = std::make_shared<Medium>();
    CAviRecorder avi;
    ASSERT_TRUE(avi.open(std::make_unique<MemorySink>(medium), 8, 4));
    ASSERT_TRUE(avi.prepareFrame(makePicture(8, 4, 48)));
    ASSERT_TRUE(avi.writePreparedFrame());
    EXPECT_FALSE(avi.writePreparedFrame());
    EXPECT_EQ(avi.frameCount(), 1u);
    ASSERT_TRUE(avi.finish());
}

TEST(AviRecorder, MeasuredRate)
{
    struct Case {
        uint32_t frames;
        uint64_t elapsedMs;
        uint32_t rate;
    };
    // Rates are hundredths of a frame per second, frames * 100000 / elapsedMs, computed in 64 bits
    // and truncated. 100000 frames in 3600000 ms gives 2777. A result below 1 is raised to 1, and
    // 1000 frames in 1 ms is held at 100000000.
    const Case cases[] = {
        {0, 1000, 0},            // nothing recorded
        {5, 0, 0},               // no time passed
        {60, 2000, 3000},        // 30 per second
        {2, 33, 6060},           // a 0 ms recording ends at its second frame
        {100000, 3600000, 2777}, // frames x 100000 exceeds 32 bits
        {1, 10000000, 1},        // slower than 0.01 per second still plays
        {1000, 1, 100000000},    // capped so that the stream scale stays >= 10
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAviRecorder::measuredRate(c.frames, c.elapsedMs), c.rate) << c.frames << "/" << c.elapsedMs;
}

}  // namespace
