/*
 * Implements the per-sample table adjustments, the unsharp mask and the integer hue/saturation
 * transform for CDibImage pictures. The Build*Table functions build a table, and ApplySampleTable
 * applies it by handing ApplyPixelOp one of three pixel operations: a byte-permute path on
 * processors that support it, a two-samples-per-lookup path for 8- and 24-bit pictures, or a plain
 * lookup. Row work goes to ParallelRows, which calls back with row ranges [y0, y1). CHueSaturation
 * keeps saturation and reciprocal tables; apply builds them before its rows run, and transform
 * only reads them.
 */
#include "imaging/Adjustments.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

// Not on Windows, where GCC keeps 64-byte vectors on a stack aligned to 16.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#endif

#include "imaging/ParallelRows.h"

namespace imaging {

namespace {

// Samples of a pixel that the adjustments touch and how far apart pixels lie.
struct SampleLayout {
    // Samples per pixel, also used as the distance between pixels in sample units.
    int32_t samplesPerPixel;
    // Leading samples of a pixel that get changed; 3 out of 4 leaves the fourth untouched.
    int32_t colourSamples;
    bool wide;  // 16-bit samples
};

// Pixel sizes other than 1, 2, 3, 4, 6 and 8 bytes give zero samples, which every caller here
// treats as unsupported. Example: 8 bytes gives 4 samples, 3 of them colour, 16 bits each.
SampleLayout layoutOfPixel(int32_t bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1:
        return {1, 1, false};
    case 2:
        return {1, 1, true};
    case 3:
        return {3, 3, false};
    case 4:
        return {4, 3, false};
    case 6:
        return {3, 3, true};
    case 8:
        return {4, 3, true};
    default:
        return {0, 0, false};
    }
}

// Band row i reads source row rect.top + i starting at rect.left and writes destination row dstY +
// i starting at dstX.
template <typename T>
void lookupRows(const PixelOpArgs& a, const T* table, const SampleLayout& l, int32_t y0, int32_t y1)
{
    const int32_t w = a.rect.width();
    for (int32_t i = y0; i < y1; ++i) {
        T* d = reinterpret_cast<T*>(a.dst + static_cast<ptrdiff_t>(a.dstY + i) * a.dstStride) + a.dstX * l.samplesPerPixel;
        const T* s = reinterpret_cast<const T*>(a.src + static_cast<ptrdiff_t>(a.rect.top + i) * a.srcStride) +
                     a.rect.left * l.samplesPerPixel;
        // Every sample is colour, so one flat loop covers w * samplesPerPixel samples.
        if (l.samplesPerPixel == l.colourSamples) {
            const int32_t n = w * l.samplesPerPixel;
            for (int32_t k = 0; k < n; ++k)
                d[k] = table[s[k]];
        } else {
            // 4-sample pixels: only the first three samples are looked up, and the fourth keeps
            // whatever the destination held.
            for (int32_t x = 0; x < w; ++x) {
                d[x * 4 + 0] = table[s[x * 4 + 0]];
                d[x * 4 + 1] = table[s[x * 4 + 1]];
                d[x * 4 + 2] = table[s[x * 4 + 2]];
            }
        }
    }
}

// 8-bit samples two at a time through a table of 65536 sample pairs.
void lookupPairRows(const PixelOpArgs& a, const uint16_t* pairs, const SampleLayout& l, int32_t y0, int32_t y1)
{
    // n counts bytes, because every sample here is one byte.
    const int32_t n = a.rect.width() * l.samplesPerPixel;
    for (int32_t i = y0; i < y1; ++i) {
        uint8_t* d = a.dst + static_cast<ptrdiff_t>(a.dstY + i) * a.dstStride + a.dstX * l.samplesPerPixel;
        const uint8_t* s = a.src + static_cast<ptrdiff_t>(a.rect.top + i) * a.srcStride + a.rect.left * l.samplesPerPixel;
        int32_t k = 0;
        // Eight bytes at a time, taken as four 16-bit keys. memcpy avoids a cast to a wider
        // pointer, and each key yields two output bytes in the same positions.
        for (; k + 8 <= n; k += 8) {
            uint64_t v;
            std::memcpy(&v, s + k, 8);
            const uint64_t out = uint64_t(pairs[v & 0xFFFF]) | (uint64_t(pairs[(v >> 16) & 0xFFFF]) << 16) |
                                 (uint64_t(pairs[(v >> 32) & 0xFFFF]) << 32) | (uint64_t(pairs[v >> 48]) << 48);
            std::memcpy(d + k, &out, 8);
        }
        // Then four bytes, then single bytes for the tail. A row of 14 bytes takes one 8-byte
        // step, one 4-byte step and two single ones.
        for (; k + 4 <= n; k += 4) {
            uint32_t v;
            std::memcpy(&v, s + k, 4);
            const uint32_t out = uint32_t(pairs[v & 0xFFFF]) | (uint32_t(pairs[v >> 16]) << 16);
            std::memcpy(d + k, &out, 4);
        }
        for (; k < n; ++k)
            d[k] = static_cast<uint8_t>(pairs[s[k]]);  // pairs[s] holds table[s] in its low byte
    }
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// Marks the AVX-512 path as compiled, so ApplySampleTable can test for it.
#define KYMLOR_BYTE_PERMUTE 1

// Processors with byte permutes over two 64-byte registers look up 64
// samples in four instructions: the 256-entry table sits in four registers,
// bit 7 of each sample picks the half. Chosen at run time, so the library
// runs on any x86-64 processor.
bool hasBytePermute()
{
    // Checked on the first call and cached in a function-local static.
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return yes;
}

// Rows of n bytes through the table; keep has a 1 bit for every byte of a
// 64-byte block that is a colour sample (the others are left as they are).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
permuteRows(const PixelOpArgs& a, const uint8_t* table, int32_t bytesPerPixel, uint64_t keep, int32_t y0, int32_t y1)
{
    // The 256-entry table is split across four 64-byte registers: t0/t1 hold entries 0..127 and
    // t2/t3 hold 128..255.
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    const size_t n = static_cast<size_t>(a.rect.width()) * static_cast<size_t>(bytesPerPixel);
    for (int32_t i = y0; i < y1; ++i) {
        uint8_t* d = a.dst + static_cast<ptrdiff_t>(a.dstY + i) * a.dstStride + a.dstX * bytesPerPixel;
        const uint8_t* s = a.src + static_cast<ptrdiff_t>(a.rect.top + i) * a.srcStride + a.rect.left * bytesPerPixel;
        for (size_t k = 0; k < n; k += 64) {
            const size_t left = n - k;
            // The last block of a row loads and stores only the bytes that remain. Example: n =
            // 150 gives full blocks at 0 and 64, then a mask of 22 set bits at 128.
            const __mmask64 part = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
            const __m512i v = _mm512_maskz_loadu_epi8(part, s + k);
            // The two-register permute uses the low 7 bits of each sample to pick one of 128 table
            // bytes. As a result, low gets entry s and high gets entry s + 128 for samples below
            // 128, and s - 128 and s for the rest.
            const __m512i low = _mm512_permutex2var_epi8(t0, v, t1);
            const __m512i high = _mm512_permutex2var_epi8(t2, v, t3);
            // movepi8_mask takes bit 7 of each sample, which selects the upper half for samples of
            // 128 and above.
            const __m512i out = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
            // part & keep stops the store both past the row end and at non-colour bytes, so those
            // bytes are never written.
            _mm512_mask_storeu_epi8(d + k, part & keep, out);
        }
    }
}

// Accepts only 8-bit samples with equal source and destination depth and a table in context;
// otherwise returns 0.
int PermuteSamples(const PixelOpArgs& a)
{
    const SampleLayout l = layoutOfPixel(a.dstBpp);
    if (a.context == nullptr || l.wide || l.samplesPerPixel == 0 || a.srcBpp != a.dstBpp)
        return 0;
    // 64 is a whole number of 4-byte pixels: the fourth byte of each lies at
    // the same places in every block.
    const uint64_t keep = l.samplesPerPixel == l.colourSamples ? ~uint64_t{0} : 0x7777777777777777ull;
    ParallelRows(0, a.rect.height(), 128, [&](int32_t y0, int32_t y1) {
        permuteRows(a, static_cast<const uint8_t*>(a.context), a.dstBpp, keep, y0, y1);
    });
    return 1;
}
#endif

// Fills one 256-entry row of the pair table: entry i gets low[i] in bits 0-7 and the caller's
// already-shifted byte in bits 8-15.
void fillPairRow(uint16_t* __restrict row, const uint16_t* __restrict low, uint16_t high)
{
    for (size_t i = 0; i < 256; ++i)
        row[i] = static_cast<uint16_t>(low[i] | high);
}

// Per band, column holds the sum of rows y-2..y+1 at each sample, and box holds the 4 x 4 sum
// shifted right by 4. Each call allocates its own buffers, so bands share no scratch memory.
template <typename T, int Spp, int Colour>
void sharpenRows(CDibImage& result, const CDibImage& source, const int32_t* table, int32_t maxValue, int32_t y0,
                 int32_t y1)
{
    const int32_t w = source.width();
    const int32_t n = w * Spp;
    std::vector<int32_t> column(static_cast<size_t>(n));
    std::vector<int32_t> box(static_cast<size_t>(n));
    for (int32_t y = y0; y < y1; ++y) {
        const T* __restrict r0 = reinterpret_cast<const T*>(source.row(y - 2));
        const T* __restrict r1 = reinterpret_cast<const T*>(source.row(y - 1));
        const T* __restrict r2 = reinterpret_cast<const T*>(source.row(y));
        const T* __restrict r3 = reinterpret_cast<const T*>(source.row(y + 1));
        int32_t* __restrict c = column.data();
        int32_t* __restrict b = box.data();
        // Sums of the four rows, then of four neighbouring pixels.
        for (int32_t k = 0; k < n; ++k)
            c[k] = r0[k] + r1[k] + r2[k] + r3[k];
        // box is computed for pixels 2 .. w - 2 so that c[k + Spp] stays inside the row; the write
        // loop reads only pixels 2 .. w - 3.
        for (int32_t k = 2 * Spp; k < n - Spp; ++k)
            b[k] = (c[k - 2 * Spp] + c[k - Spp] + c[k] + c[k + Spp]) >> 4;
        T* __restrict d = reinterpret_cast<T*>(result.row(y));
        for (int32_t x = 2; x < w - 2; ++x) {
            for (int32_t ch = 0; ch < Colour; ++ch) {
                const int32_t k = x * Spp + ch;
                const int32_t s = r2[k];
                // s and b both lie in 0..maxValue, so the index s - b + maxValue lies in 0..2M.
                // Example, 8-bit with S = 5, s = 200 and b = 180: table[275] = 100 / 10 = 10, so
                // the output is 210.
                const int32_t v = s + table[s - b[k] + maxValue];
                // Clamps back into the sample range, since a large S can push dark pixels beside
                // bright ones far below 0.
                d[k] = static_cast<T>(v < 0 ? 0 : (v > maxValue ? maxValue : v));
            }
        }
    }
}

// Dispatches on the layout. For 4-sample pixels three channels are sharpened, and the fourth
// sample in result is never written.
template <typename T>
void sharpenRowsOf(CDibImage& result, const CDibImage& source, const int32_t* table, int32_t maxValue,
                   const SampleLayout& l, int32_t y0, int32_t y1)
{
    if (l.samplesPerPixel == 1)
        sharpenRows<T, 1, 1>(result, source, table, maxValue, y0, y1);
    else if (l.samplesPerPixel == 3)
        sharpenRows<T, 3, 3>(result, source, table, maxValue, y0, y1);
    else
        sharpenRows<T, 4, 3>(result, source, table, maxValue, y0, y1);
}

}  // namespace

int32_t MaxSampleOf(const CDibImage& img)
{
    const uint16_t bits = img.bitCount();
    return (bits == 16 || bits == 48 || bits == 64) ? 65535 : 255;
}

// Entry 0 stays 0 from the assign; every other entry is truncated. Example: gamma 200, M = 255 and
// i = 64 give 0.501 * 255 = 127.75, stored as 127.
void BuildGammaTable(int32_t gamma, int32_t maxValue, std::vector<uint16_t>& table)
{
    table.assign(static_cast<size_t>(maxValue) + 1, 0);
    const double e = 1 / (gamma / 100.0);
    const double m = maxValue;
    for (int32_t i = 1; i <= maxValue; ++i) {
        const double x = std::pow(i / m, e) * m;
        table[static_cast<size_t>(i)] = x > m ? static_cast<uint16_t>(maxValue) : static_cast<uint16_t>(static_cast<int64_t>(x));
    }
}

// Example, 8-bit with C = 32: i = 100 gives 256 / 192 * 68 = 90.67, stored as 90. A negative C
// never reaches the two clipping cases and compresses the range instead: C = -10 maps 0 to 9 and
// 255 to 245.
void BuildContrastTable(int32_t contrast, int32_t maxValue, std::vector<uint16_t>& table)
{
    table.assign(static_cast<size_t>(maxValue) + 1, 0);
    const int32_t c = contrast;
    if (maxValue == 255) {
        for (int32_t i = 0; i <= 255; ++i) {
            int64_t v;
            if (i < c)
                v = 0;
            else if (i > 255 - c)
                v = 255;
            else
                v = static_cast<int64_t>(256.0 / (256 - 2 * c) * (i - c));
            table[static_cast<size_t>(i)] = static_cast<uint16_t>(v);
        }
    } else {
        // C = 32 here clips below 8192 and above 57343.
        const int32_t h = c * 256;
        for (int32_t i = 0; i <= 0xFFFF; ++i) {
            int64_t v;
            if (i < h)
                v = 0;
            else if (i > 0xFFFF - h)
                v = 0xFFFF;
            else
                v = static_cast<int64_t>(65536.0 / (65536 - 512 * c) * (i - h));
            table[static_cast<size_t>(i)] = static_cast<uint16_t>(v);
        }
    }
}

void BuildBrightnessTable(int32_t brightness, int32_t maxValue, std::vector<uint16_t>& table)
{
    table.assign(static_cast<size_t>(maxValue) + 1, 0);
    // Example: B = 51 gives factor 3, so 100 becomes 300 and clamps to 255; B = -51 gives 0.8, so
    // 100 becomes 80.
    const double factor = brightness > 0 ? 1.0 + brightness * 0.0392156862745098 : 1.0 - std::abs(brightness) / 255.0;
    // Multiplied in single precision and truncated toward zero before the clamp.
    const float f = static_cast<float>(factor);
    for (int32_t i = 0; i <= maxValue; ++i) {
        const int32_t v = static_cast<int32_t>(static_cast<float>(i) * f);
        table[static_cast<size_t>(i)] = static_cast<uint16_t>(std::clamp(v, 0, maxValue));
    }
}

// Returns 0 for a null context, an unknown pixel size or differing depths. l.wide decides whether
// context is read as 8-bit or 16-bit entries.
int LookupSamples(const PixelOpArgs& a)
{
    const SampleLayout l = layoutOfPixel(a.dstBpp);
    if (a.context == nullptr || l.samplesPerPixel == 0 || a.srcBpp != a.dstBpp)
        return 0;
    ParallelRows(0, a.rect.height(), 128, [&](int32_t y0, int32_t y1) {
        if (l.wide)
            lookupRows<uint16_t>(a, static_cast<const uint16_t*>(a.context), l, y0, y1);
        else
            lookupRows<uint8_t>(a, static_cast<const uint8_t*>(a.context), l, y0, y1);
    });
    return 1;
}

int LookupSamplePairs(const PixelOpArgs& a)
{
    const SampleLayout l = layoutOfPixel(a.dstBpp);
    // Refuses 16-bit samples and 4-byte pixels, because every byte must be a colour sample for the
    // pair keys to work.
    if (a.context == nullptr || l.wide || l.samplesPerPixel == 0 || l.samplesPerPixel != l.colourSamples ||
        a.srcBpp != a.dstBpp)
        return 0;
    ParallelRows(0, a.rect.height(), 128, [&](int32_t y0, int32_t y1) {
        lookupPairRows(a, static_cast<const uint16_t*>(a.context), l, y0, y1);
    });
    return 1;
}

// Picks a path by depth. 8/24/32-bit pictures go to PermuteSamples when byte permutes exist.
// Otherwise 8/24-bit pictures use LookupSamplePairs, 32-bit ones use LookupSamples with a 256-byte
// table, and 16/48/64-bit ones use LookupSamples with the table itself.
void ApplySampleTable(CDibImage& img, const std::vector<uint16_t>& table)
{
    if (img.empty())
        return;
    const int32_t maxValue = MaxSampleOf(img);
    // A table built for another depth leaves the picture unchanged; for example, a 256-entry table
    // on a 16-bit picture.
    if (table.size() != static_cast<size_t>(maxValue) + 1)
        return;
    const uint16_t bits = img.bitCount();
#ifdef KYMLOR_BYTE_PERMUTE
    if ((bits == 8 || bits == 24 || bits == 32) && hasBytePermute()) {
        // The narrowed copy keeps each entry's low byte; entries of a 255-maximum table already
        // fit.
        uint8_t narrow[256];
        for (int32_t i = 0; i < 256; ++i)
            narrow[i] = static_cast<uint8_t>(table[static_cast<size_t>(i)]);
        ApplyPixelOp(img, PermuteSamples, img, nullptr, 0, 0, 0, 0, narrow);
        return;
    }
#endif
    if (bits == 8 || bits == 24) {
        // Every byte is a colour sample: two lookups per table access.
        // Built a row of 256 pairs at a time (a loop the compiler vectorises):
        // the build is a fair part of the whole step on a 2048 x 2048 frame.
        const std::unique_ptr<uint16_t[]> pairs(new uint16_t[65536]);
        uint16_t low[256];
        for (size_t i = 0; i < 256; ++i)
            low[i] = static_cast<uint16_t>(table[i] & 0xFF);
        // Row hi, entry lo holds low[lo] | low[hi] << 8, the key layout LookupSamplePairs reads.
        for (size_t hi = 0; hi < 256; ++hi)
            fillPairRow(pairs.get() + hi * 256, low, static_cast<uint16_t>(low[hi] << 8));
        ApplyPixelOp(img, LookupSamplePairs, img, nullptr, 0, 0, 0, 0, pairs.get());
        return;
    }
    if (maxValue == 255) {
        uint8_t narrow[256];
        for (int32_t i = 0; i < 256; ++i)
            narrow[i] = static_cast<uint8_t>(table[static_cast<size_t>(i)]);
        ApplyPixelOp(img, LookupSamples, img, nullptr, 0, 0, 0, 0, narrow);
    } else {
        ApplyPixelOp(img, LookupSamples, img, nullptr, 0, 0, 0, 0, table.data());
    }
}

// Returns 0 for empty images, a size or depth mismatch, or an unknown pixel size.
int ApplySharpness(CDibImage& result, const CDibImage& source, int32_t sharpness)
{
    if (result.empty() || source.empty() || result.width() != source.width() ||
        result.height() != source.height() || result.bitCount() != source.bitCount())
        return 0;
    const SampleLayout l = layoutOfPixel(result.bytesPerPixel());
    if (l.samplesPerPixel == 0)
        return 0;
    const int32_t h = result.height();
    const int32_t w = result.width();
    // Below 5 x 5 there is no interior, so the result is returned unchanged as success.
    if (h < 5 || w < 5)
        return 1;
    const int32_t maxValue = MaxSampleOf(result);
    // T[k] = (S * (k - M)) / 10 for k = 0 .. 2M + 1, truncated toward zero.
    std::vector<int32_t> table(static_cast<size_t>(2 * maxValue + 2));
    // Example, S = 10 with M = 255: T[255] = 0, T[265] = 10 and T[245] = -10. Offsetting the index
    // by M lets negative differences be looked up.
    for (int32_t k = 0; k <= 2 * maxValue + 1; ++k)
        table[static_cast<size_t>(k)] = (sharpness * (k - maxValue)) / 10;
    // Only rows 2 .. h - 3 are processed, so source rows y - 2 .. y + 1 stay inside the picture.
    ParallelRows(2, h - 2, 64, [&](int32_t y0, int32_t y1) {
        if (l.wide)
            sharpenRowsOf<uint16_t>(result, source, table.data(), maxValue, l, y0, y1);
        else
            sharpenRowsOf<uint8_t>(result, source, table.data(), maxValue, l, y0, y1);
    });
    return 1;
}

// ---- hue and saturation ----

namespace {

// One sixth of the hue circle. mask picks the channels that receive the full chroma w, and step
// moves one channel by the fractional part f.
struct HueSector {
    uint32_t mask;
    int32_t step;
};

// transform packs B into bits 0-7, G into 8-15 and R into 16-23, so a step of ±1, ±256 or ±65536
// moves blue, green or red.
constexpr HueSector kSectors[6] = {
    {0xFF00FFu, -1}, {0xFF0000u, 256}, {0xFFFF00u, -65536}, {0x00FF00u, 1}, {0x00FFFFu, -256}, {0x0000FFu, 65536},
};

}  // namespace

// recipTable_ lets transform compute n * 255 / d with a multiply and a shift. Example: d = 51
// gives 327680, and n = 17 gives (17 * 327680 + 32768) >> 16 = 85. The initial saturation_ value
// forces the first setSaturation to fill satTable_.
CHueSaturation::CHueSaturation()
{
    recipTable_[0] = 0;
    for (int32_t d = 1; d < 256; ++d)
        recipTable_[d] = 0xFF0000 / d;
    for (int32_t d = 0; d < 256; ++d)
        satTable_[d] = 0;
}

// Degrees become a 16-bit fraction of a turn and then units of 1530. Example: hue 120 gives u =
// 21845, q = 511, m = -1 and k = 1, so the result is 509; hue -120 gives 1020.
int32_t CHueSaturation::HueOffset(int32_t hue)
{
    const int32_t u = ((hue * 65536) / 360) & 0xFFFF;
    const int32_t q = (u * 6) >> 8;
    int32_t m = q % 512;
    if (m >= 256)
        m -= 512;
    const int32_t k = ((q + 256) >> 9) % 3;
    int32_t a = m + 510 * k;
    if (a < 0)
        a += 1530;
    if (a > 1529)
        a -= 1530;
    return a;
}

// Rebuilds only on a change. satTable_[d] rounds d * (S + 256) / 256. Example: S = 128 and d = 100
// give (98304 * 100 + 32768) >> 16 = 150; S = 0 keeps every d.
void CHueSaturation::setSaturation(int32_t saturation)
{
    if (saturation == saturation_)
        return;
    saturation_ = saturation;
    const int32_t scale = (saturation + 256) * 256;
    for (int32_t d = 0; d < 256; ++d)
        satTable_[d] = (scale * d + 0x8000) >> 16;
}

void CHueSaturation::transform(uint8_t& b8, uint8_t& g8, uint8_t& r8, int32_t hueOffset) const
{
    const int32_t B = b8, G = g8, R = r8;
    int32_t hi, lo, s0, n;
    // These branches find the largest and smallest channels, the starting sector s0, and n, the
    // signed position of the middle channel within that sector.
    if (R >= G) {
        hi = R;
        lo = G;
        s0 = 1;
        n = G - B;
    } else {
        hi = G;
        lo = R;
        s0 = 3;
        n = B - R;
    }
    const int32_t mn = std::min(B, lo);
    int32_t mx;
    if (hi < B) {
        mx = B;
        s0 = 5;
        n = R - G;
    } else {
        mx = hi;
    }
    const int32_t d = mx - mn;
    const int32_t l2 = mx + mn;
    int32_t sector;
    // A negative n steps back one sector and wraps n into 0..d.
    if (n < 0) {
        sector = s0 - 1;
        n += d;
    } else {
        sector = s0;
    }
    // limit stops the new chroma from pushing any channel outside 0..255 at the pixel's lightness
    // l2 / 2.
    const int32_t limit = l2 < 256 ? l2 : 511 - l2;
    const int32_t c = std::min(limit, satTable_[d]);
    // base starts as the lowest output channel repeated on all three bytes. A gray pixel has d = 0
    // and c = 0, so it comes back unchanged.
    uint32_t base = static_cast<uint32_t>((l2 - c) >> 1) * 0x010101u;
    if (d != 0) {
        // Example: pure red (B 0, G 0, R 255) with offset 0 and S = 0 gives d = 255, sector 1, v =
        // 0 and w = 255, and kSectors[1] sets R to 255. An offset of 510 adds 2 to idx, and the
        // same pixel comes out pure green.
        const int32_t v = ((n * recipTable_[d] + 0x8000) >> 16) + hueOffset % 255;
        // A v above 254 carries into the next sector while f keeps the remainder; idx can exceed 5
        // and is reduced modulo 6.
        const int32_t idx = (v > 254 ? 1 : 0) + sector + hueOffset / 255;
        const int32_t f = v < 255 ? v : v - 255;
        const int32_t w = ((l2 + c) >> 1) - ((l2 - c) >> 1);
        const HueSector& sec = kSectors[idx % 6];
        base += (static_cast<uint32_t>(w) * 0x010101u) & sec.mask;
        base += static_cast<uint32_t>(((w * f + 128) >> 8) * sec.step);
    }
    b8 = static_cast<uint8_t>(base);
    g8 = static_cast<uint8_t>(base >> 8);
    r8 = static_cast<uint8_t>(base >> 16);
}

// setSaturation runs before the rows start, so every band reads finished tables.
int CHueSaturation::apply(CDibImage& img, int32_t hue, int32_t saturation)
{
    const uint16_t bits = img.bitCount();
    if (img.empty() || (bits != 24 && bits != 32 && bits != 48 && bits != 64))
        return 0;
    setSaturation(saturation);
    const int32_t offset = HueOffset(hue);
    const int32_t w = img.width();
    ParallelRows(0, img.height(), 64, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = img.row(y);
            // 32-bit pixels keep their fourth byte.
            if (bits == 24 || bits == 32) {
                const int32_t step = bits / 8;
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t* p = row + x * step;
                    transform(p[0], p[1], p[2], offset);
                }
            } else {
                // For 48/64-bit pixels only the high byte of each channel takes part, so the low
                // byte of every changed channel becomes 0.
                const int32_t step = bits / 16;
                uint16_t* p16 = reinterpret_cast<uint16_t*>(row);
                for (int32_t x = 0; x < w; ++x) {
                    uint16_t* p = p16 + x * step;
                    uint8_t b = static_cast<uint8_t>(p[0] >> 8);
                    uint8_t g = static_cast<uint8_t>(p[1] >> 8);
                    uint8_t r = static_cast<uint8_t>(p[2] >> 8);
                    transform(b, g, r, offset);
                    p[0] = static_cast<uint16_t>(b << 8);
                    p[1] = static_cast<uint16_t>(g << 8);
                    p[2] = static_cast<uint16_t>(r << 8);
                    if (step == 4)
                        p[3] = 0;
                }
            }
        }
    });
    return 1;
}

}  // namespace imaging
