// The warnings and errors of libpng, libjpeg and libtiff land in the
// library's debug log, never on the application's standard error.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/LibraryMessages.h"
#include "imaging/WriterFormats.h"
#include "platform/sync.h"
#include "writer_support.h"

#include <jerror.h>

using namespace writer_test;

namespace {

// The debug log's texts while the object lives.
class DebugLog {
public:
    DebugLog() { platform::setDebugSink(&DebugLog::receive, this); }
    ~DebugLog() { platform::setDebugSink(nullptr, nullptr); }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    bool contains(const std::string& prefix) const
    {
        for (const std::string& text : texts())
            if (text.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

private:
    static void receive(void* context, const char* text)
    {
        auto* self = static_cast<DebugLog*>(context);
        std::lock_guard lock(self->mutex_);
        self->texts_.emplace_back(text);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// An 8-bit gray picture of one row, wide enough for a library to refuse it.
struct WideRow {
    explicit WideRow(int32_t width) : pixels(static_cast<size_t>(width), 0x80)
    {
        view.pixels = pixels.data();
        view.width = width;
        view.height = 1;
        view.stride = width;
        view.bitCount = 8;
    }
    std::vector<uint8_t> pixels;
    imaging::WriterView view;
};

struct MessageCase {
    const char* name;
    // Makes the library speak; returns what the writer returned, or
    // whether the library refused what it was given.
    std::function<bool(const ScratchDir&)> provoke;
    bool result;
    std::vector<std::string> expected;  // prefixes of debug-log texts
};

const MessageCase kCases[] = {
    {"PngWiderThanLibpngTakes",
     [](const ScratchDir& dir) {
         // libpng warns about the width, then refuses the header.
         const WideRow row(1000001);
         return imaging::writer::writePng(dir.file("wide.png").c_str(), row.view, 16);
     },
     false, {"libpng warning: ", "libpng error: "}},
    {"JpegWiderThanLibjpegTakes",
     [](const ScratchDir& dir) {
         const WideRow row(70000);
         return imaging::writer::writeJpeg(dir.file("wide.jpg").c_str(), row.view, 90, 16);
     },
     false, {"libjpeg error: "}},
    {"JpegWarning",
     [](const ScratchDir&) {
         jpeg_compress_struct cinfo{};
         jpeg_error_mgr err;
         cinfo.err = imaging::messages::jpegErrors(err);
         jpeg_create_compress(&cinfo);
         // How libjpeg itself raises a warning.
         WARNMS(&cinfo, JWRN_EXTRANEOUS_DATA);
         jpeg_destroy_compress(&cinfo);
         return true;
     },
     true, {"libjpeg warning: "}},
    {"TiffInMissingFolder",
     [](const ScratchDir& dir) {
         const WideRow row(16);
         return imaging::writer::writeTiff(dir.file("missing/picture.tif").c_str(), row.view, 16);
     },
     false, {"libtiff error: "}},
    {"TiffWarningAndErrorOnAnOpenFile",
     [](const ScratchDir& dir) {
         TIFF* tif = imaging::messages::openTiff(dir.file("open.tif").c_str(), "w");
         if (tif == nullptr)
             return false;
         TIFFWarningExtR(tif, "test", "a warning of libtiff");
         // A tag libtiff does not know: libtiff reports it as an error.
         const bool refused = TIFFSetField(tif, 65000, 1) == 0;
         TIFFClose(tif);
         return refused;
     },
     true, {"libtiff warning: test: a warning of libtiff", "libtiff error: "}},
};

void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class LibraryMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(LibraryMessages, GoToTheDebugLogNotToStandardError)
{
    const MessageCase& c = GetParam();
    ScratchDir dir;
    DebugLog log;
    ::testing::internal::CaptureStderr();
    const bool result = c.provoke(dir);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(stderrText, "");
    for (const std::string& prefix : c.expected)
        EXPECT_TRUE(log.contains(prefix)) << "no debug text starting with \"" << prefix << "\"";
    EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LibraryMessages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

}  // namespace
