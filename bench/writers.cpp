// Image writers on a 2048 x 2048 frame in modes 8, 24 and 48, each beside the
// same library called directly on the same pixels (the difference is the
// writer's own preparation: row order, channel order, byte order, widening).
// BMP and raw are measured beside one plain fwrite of the pixel buffer.
// libjpeg takes 8-bit samples only: its direct call for mode 48 encodes the
// 24-bit frame of the same size. Tiff/writer_beside_direct times the TIFF
// writer and the direct call in turns within one run and reports their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "imaging/ImageWriter.h"

namespace {

namespace fs = std::filesystem;
using imaging::CDibImage;

constexpr int32_t kSize = 2048;
// The TIFF writer's time against libtiff called directly on the same pixels.
constexpr double kTiffBar = 1.15;

// A picture with the texture of a camera frame: smooth shading and sensor
// noise, so that the compressing formats do realistic work.
const CDibImage& frame(uint16_t bits)
{
    static CDibImage images[3];
    const int slot = bits == 8 ? 0 : bits == 24 ? 1 : 2;
    CDibImage& image = images[slot];
    if (image.empty()) {
        image.create(kSize, kSize, bits);
        uint32_t seed = 12345;
        const int samples = bits / (bits == 48 ? 16 : 8);
        for (int32_t y = 0; y < kSize; ++y) {
            uint8_t* row = image.row(y);
            for (int32_t x = 0; x < kSize; ++x) {
                for (int c = 0; c < samples; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const uint32_t level = ((x + y) * 2 + c * 1000 + (x * y) / 4096) % 3000 + 500;
                    const uint32_t value = level + (seed >> 28);  // 12-bit scale with noise
                    if (bits == 48) {
                        const uint16_t v = static_cast<uint16_t>(value << 4);
                        std::memcpy(row + (x * samples + c) * 2, &v, 2);
                    } else {
                        row[x * samples + c] = static_cast<uint8_t>(value >> 4);
                    }
                }
            }
        }
    }
    return image;
}

std::string outputPath(const char* name)
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "kymlor-bench-writers";
        fs::create_directories(d);
        return d;
    }();
    return (dir / name).string();
}

void setBytes(benchmark::State& state, const CDibImage& image)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.sizeBytes()));
}

// --- the writer ----------------------------------------------------------

void BM_Writer(benchmark::State& state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const CDibImage& image = frame(static_cast<uint16_t>(state.range(1)));
    const std::string path = outputPath("writer.out");
    for (auto _ : state) {
        if (imaging::SaveImageFile(path.c_str(), image, format) != 1)
            state.SkipWithError("save failed");
    }
    setBytes(state, image);
}

// --- the libraries called directly ---------------------------------------

void BM_PlainFwrite(benchmark::State& state)
{
    const CDibImage& image = frame(static_cast<uint16_t>(state.range(1)));
    const std::string path = outputPath("plain.out");
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(image.pixels(), 1, image.sizeBytes(), f);
        std::fclose(f);
    }
    setBytes(state, image);
}

void BM_DirectPng(benchmark::State& state)
{
    const CDibImage& image = frame(static_cast<uint16_t>(state.range(1)));
    const std::string path = outputPath("direct.png");
    const int depth = image.bitCount() == 48 ? 16 : 8;
    const int type = image.bitCount() == 8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    std::vector<png_bytep> rows(kSize);
    for (int32_t y = 0; y < kSize; ++y)
        rows[y] = const_cast<png_bytep>(image.row(y));
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, f);
            png_set_IHDR(png, info, kSize, kSize, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            png_write_image(png, rows.data());
            png_write_end(png, info);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    setBytes(state, image);
}

void BM_DirectJpeg(benchmark::State& state)
{
    const int quality = static_cast<int>(state.range(0));
    const uint16_t bits = static_cast<uint16_t>(state.range(1));
    const CDibImage& image = frame(bits == 48 ? 24 : bits);
    const std::string path = outputPath("direct.jpg");
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = kSize;
        cinfo.image_height = kSize;
        cinfo.input_components = image.bitCount() == 8 ? 1 : 3;
        cinfo.in_color_space = image.bitCount() == 8 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_simple_progression(&cinfo);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int32_t>(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
    }
    setBytes(state, frame(bits));
}

// The picture as it lies in memory, one strip, straight through libtiff.
void writeDirectTiff(const std::string& path, const CDibImage& image)
{
    const uint16_t samples = image.bitCount() == 8 ? 1 : 3;
    const uint16_t bps = image.bitCount() == 48 ? 16 : 8;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kSize));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kSize));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kSize));
    TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(image.pixels()), static_cast<tmsize_t>(image.sizeBytes()));
    TIFFClose(tif);
}

void BM_DirectTiff(benchmark::State& state)
{
    const CDibImage& image = frame(static_cast<uint16_t>(state.range(1)));
    const std::string path = outputPath("direct.tif");
    for (auto _ : state)
        writeDirectTiff(path, image);
    setBytes(state, image);
}

// The TIFF writer and the direct libtiff call take turns on the same picture
// within each iteration (which one goes first alternates) on the same file,
// so that both meet the same load on the machine and the same state of the
// file cache;
// ratio_to_direct is held against its bar.
void BM_TiffBeside(benchmark::State& state)
{
    using WallClock = std::chrono::steady_clock;
    const CDibImage& image = frame(static_cast<uint16_t>(state.range(1)));
    // One file for both: each replaces the other's, so that neither meets a
    // file of its own in a different state (pages still being written back).
    const std::string path = outputPath("beside.tif");
    double writerSeconds = 0.0;
    double directSeconds = 0.0;
    bool writerFirst = true;
    for (auto _ : state) {
        bool failed = false;
        for (int turn = 0; turn < 2; ++turn) {
            const bool writer = (turn == 0) == writerFirst;
            const auto t0 = WallClock::now();
            if (writer)
                failed = imaging::SaveImageFile(path.c_str(), image, imaging::kFormatTiff) != 1;
            else
                writeDirectTiff(path, image);
            (writer ? writerSeconds : directSeconds) += std::chrono::duration<double>(WallClock::now() - t0).count();
        }
        if (failed) {
            state.SkipWithError("save failed");
            break;
        }
        writerFirst = !writerFirst;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["writer_ms"] = writerSeconds / n * 1e3;
    state.counters["direct_ms"] = directSeconds / n * 1e3;
    state.counters["ratio_to_direct"] = directSeconds > 0 ? writerSeconds / directSeconds : 0.0;
    state.counters["bar"] = kTiffBar;
}

// Prints the TIFF writer's same-run ratios beside their bar after the run:
// the median of the repetitions.
class TiffRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const auto c = r.counters.find("ratio_to_direct");
            if (c == r.counters.end() || r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Iteration)
                ratios_[r.benchmark_name()].push_back(c->second.value);
            else if (r.aggregate_name == "median")
                medians_[r.run_name.str()] = c->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print() const
    {
        if (ratios_.empty() && medians_.empty())
            return;
        std::printf("\nTIFF writer / libtiff called directly, same run          ratio   bar\n");
        for (const int bits : {8, 24, 48}) {
            const std::string name = "Tiff/writer_beside_direct/0/" + std::to_string(bits) + "/real_time";
            double median = 0.0;
            if (const auto it = ratios_.find(name); it != ratios_.end()) {
                std::vector<double> v = it->second;
                std::sort(v.begin(), v.end());
                const size_t n = v.size();
                median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
            } else if (const auto m = medians_.find(name); m != medians_.end()) {
                median = m->second;
            } else {
                continue;
            }
            std::printf("  %2d-bit %-48s  %5.2f  %4.2f  %s\n", bits, bits == 8 ? "gray" : "colour", median, kTiffBar,
                        median <= kTiffBar ? "met" : "MISSED");
        }
    }

private:
    std::map<std::string, std::vector<double>> ratios_;
    std::map<std::string, double> medians_;
};

void depths(benchmark::internal::Benchmark* b, int64_t first)
{
    for (int64_t bits : {8, 24, 48})
        b->Args({first, bits});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Writer)->Name("Bmp/writer")->Apply([](auto* b) { depths(b, imaging::kFormatBmp); });
BENCHMARK(BM_Writer)->Name("Raw/writer")->Apply([](auto* b) { depths(b, imaging::kFormatRaw); });
BENCHMARK(BM_PlainFwrite)->Name("BmpRaw/plain_fwrite")->Apply([](auto* b) { depths(b, 0); });
BENCHMARK(BM_Writer)->Name("Jpeg100/writer")->Apply([](auto* b) { depths(b, imaging::kFormatJpeg100); });
BENCHMARK(BM_DirectJpeg)->Name("Jpeg100/direct")->Apply([](auto* b) { depths(b, 100); });
BENCHMARK(BM_Writer)->Name("Jpeg70/writer")->Apply([](auto* b) { depths(b, imaging::kFormatJpeg70); });
BENCHMARK(BM_DirectJpeg)->Name("Jpeg70/direct")->Apply([](auto* b) { depths(b, 70); });
BENCHMARK(BM_Writer)->Name("Jpeg20/writer")->Apply([](auto* b) { depths(b, imaging::kFormatJpeg20); });
BENCHMARK(BM_DirectJpeg)->Name("Jpeg20/direct")->Apply([](auto* b) { depths(b, 20); });
BENCHMARK(BM_Writer)->Name("Png/writer")->Apply([](auto* b) { depths(b, imaging::kFormatPng); });
BENCHMARK(BM_DirectPng)->Name("Png/direct")->Apply([](auto* b) { depths(b, 0); });
BENCHMARK(BM_Writer)->Name("Tiff/writer")->Apply([](auto* b) { depths(b, imaging::kFormatTiff); });
BENCHMARK(BM_DirectTiff)->Name("Tiff/direct")->Apply([](auto* b) { depths(b, 0); });
BENCHMARK(BM_TiffBeside)->Name("Tiff/writer_beside_direct")->Apply([](auto* b) { depths(b, 0); })->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TiffRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print();
    benchmark::Shutdown();
    return 0;
}
