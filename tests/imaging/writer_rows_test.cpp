// The row conversions of the writers against a plain per-sample reference,
// at every width around the vector block sizes and from unaligned rows, so
// that a fast path and its tail agree with each other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/WriterRows.h"

namespace {

namespace rows = imaging::rows;

// Reads sample i in machine order; memcpy avoids an unaligned uint16_t load.
uint16_t sample16(const std::vector<uint8_t>& bytes, size_t i)
{
    uint16_t v;
    std::memcpy(&v, &bytes[2 * i], 2);
    return v;
}

struct RowCase {
    const char* name;
    int bytesPerPixel;
    // Converts n pixels from src to dst.
    std::function<void(uint8_t*, const uint8_t*, int32_t)> convert;
    // The expected output byte vector for n pixels of src.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, int32_t)> expect;
};

// Reference for the 8-bit swap. It copies n pixels, exchanges bytes 0 and 2 of each (B, G, R to R,
// G, B), and for 4-byte pixels overwrites the fourth byte with `fourth`.
std::vector<uint8_t> swap8(const std::vector<uint8_t>& src, int32_t n, int bytes, int fourth)
{
    std::vector<uint8_t> out(src.begin(), src.begin() + static_cast<size_t>(n) * bytes);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* p = &out[static_cast<size_t>(i) * bytes];
        std::swap(p[0], p[2]);
        if (bytes == 4)
            p[3] = static_cast<uint8_t>(fourth);
    }
    return out;
}

// Reference for the 16-bit conversions. Each pixel's output is source samples 2, 1 and 0, shifted
// left by shift, then 0xFFFF as the fourth, so the source's fourth sample never appears. The
// output stays in machine order.
std::vector<uint8_t> swap16(const std::vector<uint8_t>& src, int32_t n, int channels, int shift)
{
    std::vector<uint8_t> out(static_cast<size_t>(n) * channels * 2);
    for (int32_t i = 0; i < n; ++i) {
        const size_t s = static_cast<size_t>(i) * channels;
        uint16_t v[4] = {sample16(src, s + 2), sample16(src, s + 1), sample16(src, s), 0xFFFF};
        for (int c = 0; c < channels; ++c) {
            const uint16_t w = c < 3 ? static_cast<uint16_t>(v[c] << shift) : v[c];
            std::memcpy(&out[2 * (s + c)], &w, 2);
        }
    }
    return out;
}

// Each case binds fixed extra arguments: a 0xFF fourth byte for 32-bit pixels, 3 or 4 channels,
// and for widening, a shift of 4 or 6 with swapping on.
const RowCase kCases[] = {
    {"swapRB8_24", 3, [](uint8_t* d, const uint8_t* s, int32_t n) { rows::swapRB8(d, s, n, 3, 0); },
     [](const std::vector<uint8_t>& s, int32_t n) { return swap8(s, n, 3, 0); }},
    {"swapRB8_32", 4, [](uint8_t* d, const uint8_t* s, int32_t n) { rows::swapRB8(d, s, n, 4, 0xFF); },
     [](const std::vector<uint8_t>& s, int32_t n) { return swap8(s, n, 4, 0xFF); }},
    {"swapRB16_48", 6, [](uint8_t* d, const uint8_t* s, int32_t n) { rows::swapRB16(d, s, n, 3); },
     [](const std::vector<uint8_t>& s, int32_t n) { return swap16(s, n, 3, 0); }},
    {"swapRB16_64", 8, [](uint8_t* d, const uint8_t* s, int32_t n) { rows::swapRB16(d, s, n, 4); },
     [](const std::vector<uint8_t>& s, int32_t n) { return swap16(s, n, 4, 0); }},
    {"widen48By4Swap", 6, [](uint8_t* d, const uint8_t* s, int32_t n) { rows::widenColor16(d, s, n, 3, 4, true); },
     [](const std::vector<uint8_t>& s, int32_t n) { return swap16(s, n, 3, 4); }},
    {"widen64By6Swap", 8, [](uint8_t* d, const uint8_t* s, int32_t n) { rows::widenColor16(d, s, n, 4, 6, true); },
     [](const std::vector<uint8_t>& s, int32_t n) { return swap16(s, n, 4, 6); }},
};

class RowConversion : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowConversion, EveryWidthAndOffsetMatchesTheReference)
{
    const RowCase& rc = GetParam();
    // Widths 0 to 70, including 0, where nothing may be written. Offsets 1 and 3 start both rows
    // at odd distances from their buffers' starts.
    for (int32_t n = 0; n <= 70; ++n) {
        for (size_t offset : {0u, 1u, 3u}) {
            const size_t bytes = static_cast<size_t>(n) * rc.bytesPerPixel;
            std::vector<uint8_t> src(bytes + offset);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = static_cast<uint8_t>(i * 37 + 11);
            // A guard byte after the row shows a write past its end.
            std::vector<uint8_t> dst(bytes + offset + 1, 0xA5);
            // Source and destination are shifted by the same offset; the destination bytes before
            // the offset are not checked.
            rc.convert(dst.data() + offset, src.data() + offset, n);
            // The reference gets the row from the same offset, so it sees exactly the bytes the
            // conversion read.
            const std::vector<uint8_t> row(src.begin() + static_cast<std::ptrdiff_t>(offset), src.end());
            const std::vector<uint8_t> want = rc.expect(row, n);
            ASSERT_EQ(std::vector<uint8_t>(dst.begin() + static_cast<std::ptrdiff_t>(offset), dst.end() - 1), want)
                << rc.name << " width " << n << " offset " << offset;
            ASSERT_EQ(dst.back(), 0xA5) << rc.name << " width " << n;
        }
    }
}

// The case name becomes the test's name suffix, so each conversion passes or fails under its own
// name.
INSTANTIATE_TEST_SUITE_P(Writers, RowConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

}  // namespace
