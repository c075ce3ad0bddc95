// Kymlor_Record on the simulated camera: the recording thread, its end by
// duration, its end when the camera stops early, and a medium that fills up.
// Every finished file is parsed chunk by chunk and must play: as many
// frames in the headers as chunks in "movi" and entries in "idx1".
#include "files_fixture.h"

#include "imaging/WriterFile.h"

using namespace filestest;
namespace fs = std::filesystem;

namespace {

// Bytes of one frame chunk's pixels: 24-bit rows of the full width.
constexpr uint32_t kFrameBytes = 3u * kWidth * kRows;
constexpr uint32_t kHeaderBytes = 232;
constexpr uint32_t kChunkStep = kFrameBytes + 8;
constexpr int32_t kLong = 600000;

std::string tag(const std::vector<uint8_t>& b, size_t at)
{
    return at + 4 <= b.size() ? std::string(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + 4)) : std::string();
}

struct IndexEntry {
    std::string id;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The parts of an AVI file that tell whether it plays.
struct Avi {
    uint32_t riffSize = 0;
    uint32_t totalFrames = 0;  // main header
    uint32_t length = 0;       // stream header
    uint32_t moviSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    std::vector<size_t> chunks;  // file offsets of the chunks' pixels
    std::vector<IndexEntry> index;
};

void parseAvi(const std::vector<uint8_t>& b, Avi& avi)
{
    ASSERT_GE(b.size(), kHeaderBytes);
    ASSERT_EQ(tag(b, 0), "RIFF");
    ASSERT_EQ(tag(b, 8), "AVI ");
    ASSERT_EQ(tag(b, 12), "LIST");
    ASSERT_EQ(tag(b, 20), "hdrl");
    ASSERT_EQ(tag(b, 24), "avih");
    ASSERT_EQ(tag(b, 100), "strh");
    ASSERT_EQ(tag(b, 172), "strf");
    ASSERT_EQ(tag(b, 220), "LIST");
    ASSERT_EQ(tag(b, 228), "movi");
    avi.riffSize = le32(b, 4);
    avi.totalFrames = le32(b, 48);
    avi.length = le32(b, 140);
    avi.width = int32_t(le32(b, 184));
    avi.height = int32_t(le32(b, 188));
    avi.bitCount = le16(b, 194);
    avi.moviSize = le32(b, 224);
    const size_t moviEnd = 228 + size_t(avi.moviSize);
    ASSERT_LE(moviEnd + 8, b.size());
    for (size_t at = kHeaderBytes; at < moviEnd;) {
        ASSERT_EQ(tag(b, at), "00db") << "chunk at " << at;
        const uint32_t size = le32(b, at + 4);
        avi.chunks.push_back(at + 8);
        at += 8 + size_t(size);
        ASSERT_LE(at, moviEnd);
    }
    ASSERT_EQ(tag(b, moviEnd), "idx1");
    const uint32_t indexBytes = le32(b, moviEnd + 4);
    ASSERT_LE(moviEnd + 8 + indexBytes, b.size());
    for (size_t at = moviEnd + 8; at < moviEnd + 8 + indexBytes; at += 16)
        avi.index.push_back({tag(b, at), le32(b, at + 4), le32(b, at + 8), le32(b, at + 12)});
    EXPECT_EQ(avi.riffSize, moviEnd + indexBytes) << "RIFF size covers everything after its first 8 bytes";
}

// A finished recording of the test's window: the counts agree, the sizes
// and index offsets follow from the frame size.
void expectFinished(const std::vector<uint8_t>& bytes, Avi& avi)
{
    parseAvi(bytes, avi);
    if (::testing::Test::HasFatalFailure())
        return;
    const uint32_t n = uint32_t(avi.chunks.size());
    EXPECT_GE(n, 1u);
    EXPECT_EQ(avi.totalFrames, n);
    EXPECT_EQ(avi.length, n);
    EXPECT_EQ(avi.index.size(), n);
    EXPECT_EQ(avi.moviSize, 4 + n * kChunkStep);
    EXPECT_EQ(avi.width, kWidth);
    EXPECT_EQ(avi.height, kRows);
    EXPECT_EQ(avi.bitCount, 24);
    for (uint32_t i = 0; i < avi.index.size(); ++i) {
        EXPECT_EQ(avi.index[i].id, "00db") << i;
        EXPECT_EQ(avi.index[i].flags, 16u) << i;
        EXPECT_EQ(avi.index[i].offset, 4 + i * kChunkStep) << i;
        EXPECT_EQ(avi.index[i].size, kFrameBytes) << i;
    }
}

// Pixels of a chunk that are not one whole 8-bit ramp frame, gray B = G = R,
// bottom row first.
size_t rampErrorsOfChunk(const std::vector<uint8_t>& bytes, size_t at)
{
    const auto pixel = [&](int32_t pictureRow, int32_t x) {
        return &bytes[at + size_t(kRows - 1 - pictureRow) * 3 * kWidth + 3 * size_t(x)];
    };
    const uint32_t n = *pixel(0, 0);
    size_t wrong = 0;
    for (int32_t y = 0; y < kRows; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = pixel(y, x);
            const uint8_t v = ramp8(y, x, n);
            wrong += p[0] != v || p[1] != v || p[2] != v;
        }
    return wrong;
}

class FilesRecord : public FilesTest {
protected:
    // Waits until the file holds at least `frames` whole chunks.
    bool framesOnDisk(const std::string& file, uint32_t frames)
    {
        return eventually([&] {
            std::error_code ec;
            const uintmax_t size = fs::file_size(file, ec);
            return !ec && size >= kHeaderBytes + uintmax_t(frames) * kChunkStep;
        });
    }
};

} // namespace

TEST_F(FilesRecord, EmptyOrMissingNameFailsWith9)
{
    CKymlor& k = open();
    EXPECT_EQ(k.Record("", 1000, 0), 0);
    EXPECT_EQ(k.Record(nullptr, 1000, 0), 0);
    EXPECT_EQ(k.RecordW(L"", 1000, 0), 0);
    EXPECT_EQ(insttest::drainErrors(k), (std::vector<uint32_t>{ERR_INVALID_PARAM, ERR_INVALID_PARAM, ERR_INVALID_PARAM}));
    EXPECT_EQ(k.CaptureState(), CKymlor::kStateIdle);
    EXPECT_FALSE(k.Recording());
}

TEST_F(FilesRecord, UnwritablePathFailsWith12AndStopsThePreview)
{
    CKymlor& k = open();
    const std::string file = path("no-such-folder/x.avi");
    EXPECT_EQ(k.Record(file.c_str(), 1000, 0), 0);
    const std::vector<uint32_t> errors = insttest::drainErrors(k);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), uint32_t(ERR_OPERATION_FAILED));
    EXPECT_EQ(k.CaptureState(), CKymlor::kStateIdle);
    EXPECT_FALSE(k.Recording());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(FilesRecord, ZeroMsRecordingEndsAtTheSecondFrameAndPreviewGoesOn)
{
    CKymlor& k = open();
    const std::string file = path("zero.avi");
    ASSERT_EQ(k.Record(file.c_str(), 0, 0), 1);
    EXPECT_TRUE(eventually([&] { return !k.Recording(); }));
    EXPECT_EQ(k.CaptureState(), CKymlor::kStatePreview);

    const std::vector<uint8_t> bytes = readFile(file);
    Avi avi;
    expectFinished(bytes, avi);
    ASSERT_EQ(avi.chunks.size(), 2u);
    EXPECT_EQ(bytes.size(), size_t(kHeaderBytes) + 2 * kChunkStep + 8 + 2 * 16);
    // The first frame as recorded: the 8-bit picture expanded to gray.
    EXPECT_EQ(rampErrorsOfChunk(bytes, avi.chunks[0]), 0u);
    EXPECT_EQ(k.StopPreview(), 1);
    EXPECT_TRUE(insttest::drainErrors(k).empty());
}

// Every way a recording can be cut short leaves a file that plays.
enum class Interruption { StopPreview, Close, Release, Unplug };

class FilesRecordInterrupted : public FilesRecord, public ::testing::WithParamInterface<Interruption> {};

TEST_P(FilesRecordInterrupted, FileIsFinishedWithEveryFrameIndexed)
{
    CKymlor& k = open();
    const std::string file = path("cut.avi");
    ASSERT_EQ(k.Record(file.c_str(), kLong, 0), 1);
    ASSERT_TRUE(framesOnDisk(file, 2));
    switch (GetParam()) {
    case Interruption::StopPreview:
        EXPECT_EQ(k.StopPreview(), 1);
        EXPECT_FALSE(k.Recording());
        break;
    case Interruption::Close:
        EXPECT_EQ(k.Close(), 1);
        EXPECT_FALSE(k.Recording());
        break;
    case Interruption::Release:
        instance.reset();
        break;
    case Interruption::Unplug:
        // The camera goes away: no frame will come, and the file is finished
        // without waiting for the application to stop.
        ASSERT_TRUE(sim::SimControl::unplug(serials.at(0)));
        EXPECT_TRUE(eventually([&] { return !k.Recording(); }));
        break;
    }
    const std::vector<uint8_t> bytes = readFile(file);
    Avi avi;
    expectFinished(bytes, avi);
    EXPECT_GE(avi.chunks.size(), 2u);
    EXPECT_EQ(bytes.size(), size_t(avi.riffSize) + 8);
}

INSTANTIATE_TEST_SUITE_P(Ways, FilesRecordInterrupted,
                         ::testing::Values(Interruption::StopPreview, Interruption::Close, Interruption::Release,
                                           Interruption::Unplug),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                             switch (info.param) {
                             case Interruption::StopPreview:
                                 return "StopPreview";
                             case Interruption::Close:
                                 return "Close";
                             case Interruption::Release:
                                 return "Release";
                             case Interruption::Unplug:
                                 return "Unplug";
                             }
                             return "";
                         });

TEST_F(FilesRecord, OneRecordingAtATimeAndAnotherAfterIt)
{
    CKymlor& k = open();
    const std::string first = path("first.avi");
    const std::string second = path("second.avi");
    ASSERT_EQ(k.Record(first.c_str(), kLong, 0), 1);
    EXPECT_EQ(k.Record(second.c_str(), 0, 0), 0);
    EXPECT_EQ(insttest::drainErrors(k), std::vector<uint32_t>{ERR_NOT_READY});
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(k.Recording());
    ASSERT_TRUE(framesOnDisk(first, 1));
    ASSERT_EQ(k.StopPreview(), 1);
    Avi avi;
    expectFinished(readFile(first), avi);

    // Once a recording has ended by its time, the next one starts on the
    // preview that runs on.
    for (const char* name : {"third.avi", "fourth.avi"}) {
        SCOPED_TRACE(name);
        const std::string file = path(name);
        ASSERT_EQ(k.Record(file.c_str(), 0, 0), 1);
        EXPECT_TRUE(eventually([&] { return !k.Recording(); }));
        Avi next;
        expectFinished(readFile(file), next);
        EXPECT_EQ(next.chunks.size(), 2u);
    }
    EXPECT_EQ(k.CaptureState(), CKymlor::kStatePreview);
    EXPECT_TRUE(insttest::drainErrors(k).empty());
}

namespace {

// A medium with room for `capacity` bytes: a write that would pass it
// writes nothing and fails, as on a full disk; bytes already there may be
// overwritten.
class FullMedium final : public imaging::WriterSink {
public:
    FullMedium(std::unique_ptr<imaging::CWriterFile> file, uint64_t capacity)
        : file_(std::move(file)), capacity_(capacity)
    {
    }
    bool write(const void* data, size_t n) override
    {
        if (position_ + n > capacity_)
            return false;
        if (!file_->write(data, n))
            return false;
        position_ += n;
        return true;
    }
    bool seek(uint64_t position) override
    {
        if (!file_->seek(position))
            return false;
        position_ = position;
        return true;
    }
    bool close() override { return file_->close(); }

private:
    std::unique_ptr<imaging::CWriterFile> file_;
    uint64_t capacity_;
    uint64_t position_ = 0;
};

class CFullDiskKymlor : public CKymlor {
public:
    explicit CFullDiskKymlor(uint64_t capacity) : capacity_(capacity) {}

protected:
    std::unique_ptr<imaging::WriterSink> OpenRecordingFile(const char* path) override
    {
        auto file = std::make_unique<imaging::CWriterFile>();
        if (!file->open(path, imaging::CWriterFile::Buffering::None))
            return nullptr;
        return std::make_unique<FullMedium>(std::move(file), capacity_);
    }

private:
    uint64_t capacity_;
};

} // namespace

TEST_F(FilesRecord, FullDiskEndsTheRecordingWithAPlayableFileAndErrFile)
{
    // Room for the headers, three frames and their index, nothing more.
    const uint64_t capacity = kHeaderBytes + 3 * uint64_t(kChunkStep) + 8 + 3 * 16;
    CKymlor& k = open(kRows, 8, std::make_unique<CFullDiskKymlor>(capacity));
    const std::string file = path("full.avi");
    ASSERT_EQ(k.Record(file.c_str(), kLong, 0), 1);
    EXPECT_TRUE(eventually([&] { return !k.Recording(); }));

    EXPECT_EQ(insttest::drainErrors(k), std::vector<uint32_t>{ERR_FILE});
    EXPECT_EQ(postedErrors(), std::vector<intptr_t>{ERR_FILE});
    EXPECT_EQ(k.CaptureState(), CKymlor::kStatePreview);

    const std::vector<uint8_t> bytes = readFile(file);
    Avi avi;
    expectFinished(bytes, avi);
    EXPECT_EQ(avi.chunks.size(), 3u);
    EXPECT_EQ(bytes.size(), capacity);
    EXPECT_EQ(k.StopPreview(), 1);
}
