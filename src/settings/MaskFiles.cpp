/*
 * Builds, copies, loads and saves the four 2048 x 2048 mask reference frames, derives per-pixel
 * defect maps from them by thresholding, and reads the list of defect points. Images are allocated
 * through CDibImage at a fixed size and depth, and the file code moves whole pixel blocks between
 * disk and image memory. The 40-byte header is checked against the constants before any pixel is
 * read. readMaskFile fills a fresh set and moves it into scratch only after all four blocks
 * arrived. Each defect map follows its reference: updateMaskReference copies a frame in and then
 * rebuilds the map of the same depth, and rebuildDefectMaps regenerates all four.
 */
#include "settings/MaskFiles.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace settings {

// Samples and header fields are stored in memory order; the file is
// little-endian, as are the systems the library is built for.
static_assert(std::endian::native == std::endian::little, "mask files are written in memory order");

namespace {

using imaging::CDibImage;

// Deleter of the File handle: closes the stream when File goes out of scope, so every early return
// in the read paths closes the file.
struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Assembles the value lowest byte first, independent of alignment and host order: the bytes 00 08
// 00 00 give 2048.
uint32_t readLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Inverse of readLe32, low byte first: 4194304 is stored as 00 00 40 00.
void writeLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The assert ties the header size and both frame sizes to kMaskFileSize, so changing one constant
// without the others stops the build.
constexpr uint32_t kBytes8 = static_cast<uint32_t>(kMaskWidth) * kMaskHeight;
constexpr uint32_t kBytes16 = kBytes8 * 2;
static_assert(kMaskHeaderSize + 2 * uint64_t{kBytes8} + 2 * uint64_t{kBytes16} == kMaskFileSize);

// True only when both images hold pixels and agree in width, height and bit depth; two empty
// images never match.
bool sameShape(const CDibImage& a, const CDibImage& b)
{
    return !a.empty() && !b.empty() && a.width() == b.width() && a.height() == b.height() &&
           a.bitCount() == b.bitCount();
}

// Reads reference rows through the sample type of its depth and writes 0 or 1 at the same place in
// map. Dark references flag values above limit, white ones values below it: with the 8-bit limits
// a dark sample of 193 gives 1, a dark 192 gives 0, and a white 64 gives 0. The caller must have
// checked that both images share shape and depth.
template <typename Sample>
void markDefects(const CDibImage& reference, MaskKind kind, int32_t limit, CDibImage& map)
{
    const int32_t w = reference.width();
    const int32_t h = reference.height();
    // For an image under 5 pixels high or wide the loop bodies never run and the map is left as it
    // was.
    for (int32_t y = 2; y < h - 2; ++y) {
        const auto* src = reinterpret_cast<const Sample*>(reference.row(y));
        auto* dst = reinterpret_cast<Sample*>(map.row(y));
        for (int32_t x = 2; x < w - 2; ++x) {
            const int32_t v = src[x];
            const bool defect = kind == MaskKind::Dark ? v > limit : v < limit;
            dst[x] = defect ? 1 : 0;
        }
    }
}

// Allocates an 8-bit frame of the mask size and sets every byte to value; false when create fails.
bool fillImage8(CDibImage& image, uint8_t value)
{
    if (!image.create(kMaskWidth, kMaskHeight, 8))
        return false;
    // A fresh image is zero: writing zeros would only make it resident.
    if (value != 0)
        std::memset(image.pixels(), value, image.sizeBytes());
    return true;
}

// 16-bit counterpart: fills sample by sample along each row, since memset can only repeat one byte
// and cannot write a value such as 4095.
bool fillImage16(CDibImage& image, uint16_t value)
{
    if (!image.create(kMaskWidth, kMaskHeight, 16))
        return false;
    // A fresh image is already zero, as fillImage8 relies on too.
    if (value == 0)
        return true;
    for (int32_t y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.row(y));
        for (int32_t x = 0; x < image.width(); ++x)
            row[x] = value;
    }
    return true;
}

// Gives out the shape of src and copies every pixel byte in one block; an empty src fails before
// out is touched.
bool copyImage(const CDibImage& src, CDibImage& out)
{
    if (src.empty() || !out.createLike(src))
        return false;
    std::memcpy(out.pixels(), src.pixels(), src.sizeBytes());
    return true;
}

}  // namespace

// The && chain stops at the first failed allocation, leaving later references untouched; dark
// frames start at 0, white ones at 255 and 4095.
bool createMaskReferences(MaskReferences& refs)
{
    return fillImage8(refs.dark8, 0) && fillImage8(refs.white8, 255) && fillImage16(refs.dark16, 0) &&
           fillImage16(refs.white16, 4095);
}

bool createDefectMaps(DefectMaps& maps)
{
    return fillImage8(maps.hot8, 0) && fillImage8(maps.dead8, 0) && fillImage16(maps.hot16, 0) &&
           fillImage16(maps.dead16, 0);
}

// Stops at the first empty or unallocatable reference; images copied before it stay in out.
bool copyMaskReferences(const MaskReferences& src, MaskReferences& out)
{
    return copyImage(src.dark8, out.dark8) && copyImage(src.white8, out.white8) &&
           copyImage(src.dark16, out.dark16) && copyImage(src.white16, out.white16);
}

MaskFileResult readMaskFile(const char* path, MaskReferences& scratch)
{
    // Emptied first, so no earlier content can survive a failed read.
    scratch = MaskReferences{};
    if (!path)
        return MaskFileResult::OpenFailed;
    File file(std::fopen(path, "rb"));
    if (!file)
        return MaskFileResult::OpenFailed;

    uint8_t header[kMaskHeaderSize];
    // A file shorter than 40 bytes counts as BadHeader, not ShortFile.
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return MaskFileResult::BadHeader;
    // The magic compares as a string: up to its NUL, which must be there.
    if (std::memcmp(header, kMaskMagic, sizeof kMaskMagic) != 0)
        return MaskFileResult::BadHeader;
    // Every field must match the fixed geometry exactly, so a file of another size or depth is
    // rejected before any memory is allocated.
    if (readLe32(header + 16) != static_cast<uint32_t>(kMaskWidth) ||
        readLe32(header + 20) != static_cast<uint32_t>(kMaskHeight) || readLe32(header + 24) != kBytes8 ||
        readLe32(header + 28) != kBytes8 || readLe32(header + 32) != kBytes16 || readLe32(header + 36) != kBytes16)
        return MaskFileResult::BadHeader;

    // Built in a local set and moved into scratch only at the end, so a short file leaves scratch
    // as the empty set made above.
    MaskReferences fresh;
    if (!fresh.dark8.create(kMaskWidth, kMaskHeight, 8) || !fresh.white8.create(kMaskWidth, kMaskHeight, 8) ||
        !fresh.dark16.create(kMaskWidth, kMaskHeight, 16) || !fresh.white16.create(kMaskWidth, kMaskHeight, 16))
        return MaskFileResult::NoMemory;
    // The rows hold no padding at this width, so each frame is one block.
    for (CDibImage* image : {&fresh.dark8, &fresh.white8, &fresh.dark16, &fresh.white16}) {
        // The blocks follow in file order dark8, white8, dark16, white16; fewer bytes than a
        // block, from an early end or an error, gives ShortFile.
        if (std::fread(image->pixels(), 1, image->sizeBytes(), file.get()) != image->sizeBytes())
            return MaskFileResult::ShortFile;
    }
    scratch = std::move(fresh);
    return MaskFileResult::Ok;
}

MaskFileResult writeMaskFile(const char* path, const MaskReferences& refs)
{
    // Checked before the file is opened, so a missing reference never truncates an existing file.
    for (const CDibImage* image : {&refs.dark8, &refs.white8, &refs.dark16, &refs.white16})
        if (image->empty())
            return MaskFileResult::BadReferences;
    if (!path)
        return MaskFileResult::OpenFailed;

    uint8_t header[kMaskHeaderSize] = {};
    std::memcpy(header, kMaskMagic, sizeof kMaskMagic);
    // The header fields are taken from the references themselves, not from the constants.
    writeLe32(header + 16, static_cast<uint32_t>(refs.dark8.width()));
    writeLe32(header + 20, static_cast<uint32_t>(refs.dark8.height()));
    writeLe32(header + 24, static_cast<uint32_t>(refs.dark8.sizeBytes()));
    writeLe32(header + 28, static_cast<uint32_t>(refs.white8.sizeBytes()));
    writeLe32(header + 32, static_cast<uint32_t>(refs.dark16.sizeBytes()));
    writeLe32(header + 36, static_cast<uint32_t>(refs.white16.sizeBytes()));

    std::FILE* raw = std::fopen(path, "wb");
    if (!raw)
        return MaskFileResult::OpenFailed;
    File file(raw);
    // ok turns false at the first short write, and the loop then writes no further block.
    bool ok = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
    for (const CDibImage* image : {&refs.dark8, &refs.white8, &refs.dark16, &refs.white16}) {
        if (!ok)
            break;
        ok = std::fwrite(image->pixels(), 1, image->sizeBytes(), file.get()) == image->sizeBytes();
    }
    // A full disk may show only when the buffer is flushed or the file closed.
    ok = std::fflush(file.get()) == 0 && ok;
    // release hands the stream to fclose directly, so its result is checked and the deleter does
    // not close it again.
    ok = std::fclose(file.release()) == 0 && ok;
    return ok ? MaskFileResult::Ok : MaskFileResult::WriteFailed;
}

bool rebuildDefectMap(const CDibImage& reference, MaskKind kind, CDibImage& map)
{
    if (!sameShape(reference, map))
        return false;
    // The limit follows depth and kind: Dark uses the hot limit of the depth, White the dead
    // limit.
    if (reference.bitCount() == 8) {
        markDefects<uint8_t>(reference, kind, kind == MaskKind::Dark ? kHotLimit8 : kDeadLimit8, map);
        return true;
    }
    if (reference.bitCount() == 16) {
        markDefects<uint16_t>(reference, kind, kind == MaskKind::Dark ? kHotLimit16 : kDeadLimit16, map);
        return true;
    }
    return false;
}

bool rebuildDefectMaps(const MaskReferences& refs, DefectMaps& maps)
{
    // All four rebuilds run before the results are combined, so one failing pair does not keep the
    // others from being rebuilt.
    const bool hot8 = rebuildDefectMap(refs.dark8, MaskKind::Dark, maps.hot8);
    const bool dead8 = rebuildDefectMap(refs.white8, MaskKind::White, maps.dead8);
    const bool hot16 = rebuildDefectMap(refs.dark16, MaskKind::Dark, maps.hot16);
    const bool dead16 = rebuildDefectMap(refs.white16, MaskKind::White, maps.dead16);
    return hot8 && dead8 && hot16 && dead16;
}

bool updateMaskReference(const CDibImage& frame, int32_t which, MaskReferences& refs, DefectMaps& maps)
{
    const uint16_t depth = frame.bitCount();
    if (frame.empty() || (depth != 8 && depth != 16))
        return false;
    const bool dark = which == 0;
    // Reference and map are chosen by frame depth and which; any which other than 0 selects the
    // white reference and dead map.
    CDibImage& reference = depth == 8 ? (dark ? refs.dark8 : refs.white8) : (dark ? refs.dark16 : refs.white16);
    CDibImage& map = depth == 8 ? (dark ? maps.hot8 : maps.dead8) : (dark ? maps.hot16 : maps.dead16);

    bool copied = false;
    // The copy needs which 0 or 1, the full mask size and a reference of the same shape and depth
    // as the frame.
    if ((which == 0 || which == 1) && frame.width() == kMaskWidth && frame.height() == kMaskHeight &&
        sameShape(frame, reference)) {
        // Copies width times bytes per pixel per row, so row padding in either image is never
        // written.
        const size_t rowBytes = static_cast<size_t>(frame.width()) * frame.bytesPerPixel();
        for (int32_t y = 0; y < frame.height(); ++y)
            std::memcpy(reference.row(y), frame.row(y), rowBytes);
        copied = true;
    }
    // Runs whether or not the frame was copied; its result does not reach the caller, whose return
    // value reports only the copy.
    rebuildDefectMap(reference, dark ? MaskKind::Dark : MaskKind::White, map);
    return copied;
}

bool readConfigFile(const char* path, std::vector<DefectPoint>& list)
{
    if (!path)
        return false;
    File file(std::fopen(path, "rb"));
    if (!file)
        return false;
    std::vector<DefectPoint> points;
    uint8_t record[8];
    uint8_t buffer[8192];
    // held counts the bytes of a record still being assembled across chunk reads, so a record
    // split between two 8192-byte chunks is still joined; bytes left in it at the end are dropped.
    size_t held = 0;
    while (true) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        for (size_t i = 0; i < n; ++i) {
            record[held++] = buffer[i];
            if (held == sizeof record) {
                points.push_back(DefectPoint{static_cast<int32_t>(readLe32(record)),
                                             static_cast<int32_t>(readLe32(record + 4))});
                held = 0;
            }
        }
        // A short chunk means end of file or a read error; ferror below tells them apart.
        if (n < sizeof buffer)
            break;
    }
    if (std::ferror(file.get()))
        return false;
    // list is replaced only after the whole file was read without error.
    list = std::move(points);
    return true;
}

}  // namespace settings
