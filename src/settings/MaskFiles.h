// Mask references, their defect maps, the mask file and the defect-list
// (configuration) file.
//
// Mask file, little-endian, 25 165 864 bytes:
//   0   16  "BEXLAN MASK1000" and a NUL
//   16   4  width (2048)          20  4  height (2048)
//   24   4  bytes of dark8  (4 194 304)   28  4  bytes of white8  (4 194 304)
//   32   4  bytes of dark16 (8 388 608)   36  4  bytes of white16 (8 388 608)
//   40      dark8, white8, dark16, white16: memory row 0 first, 16-bit samples
//           little-endian
// Configuration file: 8-byte records (int32 x, int32 y), no header; trailing
// bytes that do not make a whole record are ignored.
//
// None of these functions locks: the instance holds its mask lock (or frame
// lock) around the calls that touch the references it uses for frames. Reads
// go into separate scratch objects first, so the instance's references change
// only by a swap after a read has fully succeeded.
#pragma once

#include "imaging/DibImage.h"

#include <cstdint>
#include <vector>

namespace settings {

inline constexpr int32_t kMaskWidth = 2048;
inline constexpr int32_t kMaskHeight = 2048;
inline constexpr uint32_t kMaskHeaderSize = 40;
inline constexpr uint64_t kMaskFileSize = 25165864;
inline constexpr char kMaskMagic[] = "BEXLAN MASK1000";

// Map thresholds: a dark sample above the hot limit, or a white sample below
// the dead limit, marks a defective pixel.
inline constexpr int32_t kHotLimit8 = 192;
inline constexpr int32_t kDeadLimit8 = 64;
inline constexpr int32_t kHotLimit16 = 3072;
inline constexpr int32_t kDeadLimit16 = 1024;

// The four reference frames, each 2048 x 2048.
struct MaskReferences {
    imaging::CDibImage dark8;    // 8 bit
    imaging::CDibImage white8;   // 8 bit
    imaging::CDibImage dark16;   // 16 bit, camera samples
    imaging::CDibImage white16;  // 16 bit
};

// Per-pixel defect flags (0 or 1) in the depth of their reference.
struct DefectMaps {
    imaging::CDibImage hot8;    // from dark8
    imaging::CDibImage dead8;   // from white8
    imaging::CDibImage hot16;   // from dark16
    imaging::CDibImage dead16;  // from white16
};

// Allocates the references with their starting content: dark 0, white8 255,
// white16 4095 in every sample. False when memory runs out (refs may then be
// partly allocated).
bool createMaskReferences(MaskReferences& refs);
// Allocates the four maps, all 0.
bool createDefectMaps(DefectMaps& maps);
// A deep copy of the references into out (for writing a file without holding
// the mask lock). False when memory runs out or src is incomplete.
bool copyMaskReferences(const MaskReferences& src, MaskReferences& out);

enum class MaskFileResult {
    Ok,
    OpenFailed,     // the file cannot be opened or created
    BadHeader,      // short header, wrong magic, size or byte counts
    ShortFile,      // the file ends inside a reference, or a read error
    NoMemory,       // no memory for the scratch references
    WriteFailed,    // not all bytes reached the file
    BadReferences,  // nothing to save: a reference is missing
};

// Reads a mask file into scratch (its four images are made anew). On any
// result but Ok scratch holds nothing to use; it is never the caller's live
// references, so those stay as they were.
MaskFileResult readMaskFile(const char* path, MaskReferences& scratch);
// Writes refs as a mask file: an existing file is truncated, a missing one
// created. The header's width and height are those of dark8, each byte count
// the reference's stride x height. Ok only when every byte was written and
// the file closed without error.
MaskFileResult writeMaskFile(const char* path, const MaskReferences& refs);

enum class MaskKind { Dark, White };

// Derives one defect map from its reference: for rows 2..height-3 and columns
// 2..width-3, 1 where the dark sample is above (white sample below) the limit
// of the depth, else 0; the outer two rows and columns keep their content.
// False, changing nothing, when the two images differ in size or depth or the
// depth is neither 8 nor 16.
bool rebuildDefectMap(const imaging::CDibImage& reference, MaskKind kind, imaging::CDibImage& map);
// All four maps from all four references.
bool rebuildDefectMaps(const MaskReferences& refs, DefectMaps& maps);

// Takes a raw frame as reference: which 0 dark, 1 white. When the frame is a
// full 2048 x 2048 frame of 8 or 16 bits and which is 0 or 1, its pixels are
// copied into the reference of its depth. Either way the map of the frame's
// depth is rebuilt from the dark reference (which 0) or the white one (any
// other which). True only when the frame was copied.
bool updateMaskReference(const imaging::CDibImage& frame, int32_t which, MaskReferences& refs, DefectMaps& maps);

// One defective pixel of the configuration file, sensor coordinates.
struct DefectPoint {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const DefectPoint&) const = default;
};

// Reads a configuration file: list becomes one entry per whole 8-byte record
// in file order (empty for a file under 8 bytes). False, with list as it was,
// when the file cannot be opened or read.
bool readConfigFile(const char* path, std::vector<DefectPoint>& list);

}  // namespace settings
