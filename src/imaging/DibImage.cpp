/*
 * Implements CDibImage storage. create pads the stride to 4 bytes and allocates a zeroed pixel
 * block: whole pages from 1 MiB on, otherwise 64-byte aligned heap memory. It records in the
 * deleter which way the block came, then fills the bitmap header. release drops the block and
 * resets sizes and header, and move assignment takes the block, then releases the source.
 */
#include "imaging/DibImage.h"

#include "platform/pages.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace imaging {

namespace {

constexpr std::align_val_t kPixelAlignment{64};
// From this size on an image is given whole pages of its own.
constexpr uint64_t kPagedImageBytes = 1u << 20;

void fillGrayRamp(DibInfo& info)
{
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        info.colors[i] = DibRgbQuad{v, v, v, 0};
    }
}

}  // namespace

void PixelBlockFree::operator()(uint8_t* p) const
{
    // pagedBytes is nonzero only when create took pages, which must be returned with their size;
    // heap blocks must be deleted with the same alignment they were allocated with.
    if (pagedBytes != 0)
        platform::freePages(p, pagedBytes);
    else
        ::operator delete[](p, kPixelAlignment);
}

CDibImage::CDibImage() = default;

CDibImage::~CDibImage() = default;

CDibImage::CDibImage(CDibImage&& other) noexcept
{
    *this = std::move(other);
}

CDibImage& CDibImage::operator=(CDibImage&& other) noexcept
{
    if (this != &other) {
        info_ = other.info_;
        storage_ = std::move(other.storage_);
        pixels_ = other.pixels_;
        width_ = other.width_;
        height_ = other.height_;
        stride_ = other.stride_;
        bitCount_ = other.bitCount_;
        // storage_ of other is already null after the move; release resets its sizes and header so
        // it reads as empty.
        other.release();
    }
    return *this;
}

int32_t CDibImage::strideFor(int32_t width, uint16_t bits)
{
    if (width <= 0 || bits == 0)
        return -1;
    // Computed in 64 bits so width * bits cannot overflow; e.g. width 3 at 24 bits: 72 + 31 = 103,
    // / 32 = 3, * 4 = 12 bytes.
    const int64_t bytes = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
    if (bytes > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(bytes);
}

int CDibImage::create(int32_t width, int32_t height, uint16_t bits)
{
    if (width <= 0 || height <= 0 || bits == 0)
        return 0;
    // Released before the later checks, so any failure from here on leaves the image empty.
    release();
    const int32_t stride = strideFor(width, bits);
    if (stride < 0)
        return 0;
    const uint64_t total = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    // row() multiplies y by stride as ptrdiff_t, so the whole block must fit that type.
    if (total > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()))
        return 0;

    // Frame-sized images come as fresh pages, which are zero already and
    // cost memory only where they are written: the mask and defect
    // references keep their zeros until a mask is taken or loaded.
    uint8_t* block = nullptr;
    PixelBlockFree free;
    if (total >= kPagedImageBytes) {
        block = static_cast<uint8_t*>(platform::allocatePages(static_cast<size_t>(total)));
        if (!block)
            return 0;
        free.pagedBytes = static_cast<size_t>(total);
    } else {
        try {
            block = static_cast<uint8_t*>(::operator new[](static_cast<size_t>(total), kPixelAlignment));
        } catch (const std::bad_alloc&) {
            return 0;
        }
        // Only heap blocks need clearing; fresh pages are zero already.
        std::memset(block, 0, static_cast<size_t>(total));
    }
    storage_ = std::unique_ptr<uint8_t[], PixelBlockFree>(block, free);
    pixels_ = block;

    DibInfoHeader& h = info_.header;
    h = DibInfoHeader{};
    h.size = 40;
    h.width = width;
    h.height = height;
    h.planes = 1;
    h.bitCount = bits;
    h.compression = 0;
    // The field is 32-bit; a larger image records 0.
    h.sizeImage = total <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(total) : 0;
    if (bits == 8)
        fillGrayRamp(info_);

    width_ = width;
    height_ = height;
    stride_ = stride;
    bitCount_ = bits;
    return 1;
}

int CDibImage::createLike(const CDibImage& other)
{
    if (other.empty() || &other == this)
        return 0;
    const DibInfo saved = other.info_;
    if (!create(other.width_, other.height_, other.bitCount_))
        return 0;
    // Replaces the header create wrote with other's, palette and resolution fields included.
    info_ = saved;
    return 1;
}

void CDibImage::release()
{
    storage_.reset();
    pixels_ = nullptr;
    width_ = 0;
    height_ = 0;
    stride_ = 0;
    bitCount_ = 0;
    info_ = DibInfo{};
    info_.header.size = 40;
}

void CDibImage::setPalette(int mode, const DibRgbQuad* entries, int first, int count)
{
    if (mode == kPaletteGray) {
        fillGrayRamp(info_);
        return;
    }
    if (mode != kPaletteEntries || entries == nullptr || count <= 0 || first < 0 || first >= 256)
        return;
    // Clamps to the slots left, e.g. first 250 with count 10 copies 6 entries.
    if (count > 256 - first)
        count = 256 - first;
    std::memcpy(&info_.colors[first], entries, static_cast<size_t>(count) * sizeof(DibRgbQuad));
}

}  // namespace imaging
