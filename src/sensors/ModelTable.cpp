/*
 * Holds one constant row of model values per sensor driver class and returns a row by class. Rows
 * are indexed directly by the SensorClass value, so lookup is a single array index with no search.
 * Two compile-time checks keep that valid: the table has exactly SensorClass::Count rows, and each
 * row's class equals its position. A class outside the table falls back to the S7700QZ row, which
 * is all zeros. The capability masks defined first group flags that several rows share, so each
 * row's caps column stays short.
 */
#include "sensors/ModelTable.h"

#include <iterator>

namespace sensors {

namespace {

// Both flip bits. Rows that can flip in only one direction use the single bit instead: IMX159 has
// only kFlipH and IMX226 has only kFlipV.
constexpr uint32_t kFlips = kFlipV | kFlipH;
// Same bit as kFlipStoredOnly, where flips are only remembered. ModelB, ModelA and G1467x use it
// directly, and every line-scan row gets it through kLineScan.
constexpr uint32_t kStoredFlips = kFlipStoredOnly;
// The mask shared by the line-scan rows (ModelN, ModelJ, ModelC, ModelH). Each of these rows has
// height 32768, default height 1024 and line exposure 89 or 136 up to 5039. Under kTimeInLines
// their exposure-time range equals that line range, and kBitDepthIgnored makes SetBitDepth answer
// 1 without effect.
constexpr uint32_t kLineScan = kTimeInLines | kStoredFlips | kBitDepthIgnored;

using P = Path;
using F = BusFormat;

// clang-format off
constexpr ModelRow kRows[] = {
//   class                     width  height dW    dH    clock   gain min/max/def  exposure min/max/def        line  path       bus               caps                                                        ori var black        time (0.1 ms)  real max
    {SensorClass::MT9F001,     4608,  3288,  0,    0,    96000,  0, 127,  64,      1, 0x7FFF,      1000,       4944, P::Bus,    F::Addr16Value16, kColorGains | kFlips,                                        1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::MT9F002,     4608,  3288,  0,    0,    96000,  0, 127,  64,      1, 0x7FFF,      1000,       4944, P::Bus,    F::Addr16Value16, kColorGains | kFlips,                                        1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::MT9P001,     2592,  1944,  0,    0,    96000,  0, 63,   16,      1, 0x7FFF,      1000,       3000, P::Bus,    F::Addr8Value16,  kColorGains | kFlips | kTrigger,                             1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::MT9J001,     3856,  2764,  0,    0,    80000,  0, 127,  64,      1, 0x7FFF,      1000,       4400, P::Bus,    F::Addr16Value16, kColorGains | kFlips,                                        1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ICX274,      1600,  1200,  0,    0,    60000,  0, 1023, 256,     1, 1252,        600,        1560, P::Timing, F::None,          kTrigger | kFlips | kNoInitialize,                           1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelM,      2336,  1752,  0,    0,    60000,  15, 1023, 350,    1, 901,         450,        4800, P::Timing, F::None,          kBlackLevel | kFlips,                                        1, 0,  0, 1023, 0,  0, 0, 0,       0},
    {SensorClass::ModelG,      4896,  3264,  0,    0,    40000,  15, 1023, 15,     1, 1711,        800,        6000, P::Timing, F::None,          kBlackLevel | kFlips,                                        1, 0,  0, 1023, 0,  0, 0, 0,       0},
    {SensorClass::ModelK,      6576,  4384,  0,    0,    40000,  0, 1023, 100,     1, 2227,        1000,       7500, P::Timing, F::None,          kBlackLevel | kFlips,                                        1, 0,  0, 1023, 492, 0, 0, 0,      0},
    {SensorClass::IMX178,      3072,  2048,  0,    0,    364000, 0, 511,  100,     1, 0xFFFF,      2000,       4160, P::Bus,    F::Addr16Value8,  kTrigger | kFlips | kNoWideModes,                            1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX174,      1920,  1200,  0,    0,    74250,  0, 480,  90,      0, 4095,        1000,       1100, P::Bus,    F::Addr16Value8,  kBitDepth | kFlips | kNoWideModes,                           1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX183,      5520,  3680,  0,    0,    72000,  0, 8101, 256,     10, 4444,       2000,       2880, P::Bus,    F::Addr16Value8,  kTrigger | kFlips,                                           1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX159,      4800,  3520,  0,    0,    36000,  0, 4095, 1920,    1, 4095,        2000,       1300, P::Bus,    F::Addr16Value8,  kTrigger | kFlipH,                                           1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelP,      1920,  1080,  0,    0,    74250,  0, 0,    0,       0, 0,           0,          2200, P::Fpga,   F::None,          kFrameRate,                                                  1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelE,      1280,  1024,  0,    0,    37125,  0, 11,   0,       1, 1372,        500,        1000, P::Bus,    F::Addr16Value16, kBitDepth | kFlips,                                          1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelB,      640,   512,   0,    0,    6250,   0, 255,  64,      0, 0xFFFFFF,    62500,      1,    P::Fpga,   F::None,          kMono | kRealExposure | kStoredFlips | kBitDepthIgnored,     1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelA,      320,   256,   0,    0,    6250,   0, 255,  64,      0, 0xFFFFFF,    62500,      1,    P::Fpga,   F::None,          kMono | kStoredFlips | kBitDepthIgnored,                     1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelD,      1280,  1024,  0,    0,    72000,  0, 255,  128,     1, 1000000,     1000,       126,  P::Serial, F::Addr16Value8,  kTrigger | kBitDepth | kMono | kNo8BitModes,                 1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelN,      512,   32768, 0,    1024, 5000,   0, 255,  64,      89, 5039,       3000,       500,  P::Fpga,   F::None,          kTrigger | kMono | kLineScan,                                1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelJ,      256,   32768, 0,    1024, 5000,   0, 255,  64,      89, 5039,       3000,       500,  P::Fpga,   F::None,          kMono | kLineScan,                                           1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX250,      2448,  2048,  0,    0,    54000,  0, 480,  0,       1, 0xFFFFF,     2000,       780,  P::Bus,    F::Addr16Value8,  kBitDepth | kFlips | kFrameRate,                             1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX264,      2448,  2048,  0,    0,    74250,  0, 480,  0,       0, 0xFFFF,      2000,       1072, P::Bus,    F::Addr16Value8,  kBitDepth | kFlips | kFrameRate,                             1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX252,      2048,  1536,  0,    0,    54545,  0, 480,  64,      1, 0xFFFFF,     1000,       572,  P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kFlips,                               1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX265,      2048,  1536,  0,    0,    54545,  0, 480,  64,      1, 0xFFFFF,     1000,       572,  P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kFlips,                               1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelC,      1024,  32768, 0,    1024, 5000,   0, 255,  64,      136, 5039,      1500,       500,  P::Fpga,   F::None,          kLineScan,                                                   1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::S7700QZ,     0,     0,     0,    0,    0,      0, 0,    0,       0, 0,           0,          0,    P::Fpga,   F::None,          0,                                                           0, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX226,      4168,  3062,  0,    0,    72000,  0, 1957, 0,       4, 0xC06FFF8,   2000,       2200, P::Bus,    F::Addr16Value8,  kBitDepth | kFlipV,                                          1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelF,      640,   512,   0,    0,    9000,   0, 0,    0,       1, 0xFFFFFF,    1000,       600,  P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kFlips | kFrameRate,                  1, 99, 0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelH,      2048,  32768, 0,    1024, 5000,   0, 255,  64,      89, 5039,       1500,       500,  P::Fpga,   F::None,          kLineScan,                                                   1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::G1467x,      320,   256,   0,    0,    6250,   0, 255,  64,      0, 1677721,     62500,      1,    P::Fpga,   F::None,          kStoredFlips | kBitDepthIgnored,                             1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX990,      1280,  1024,  0,    0,    54545,  0, 420,  0,       15, 0xFFFFFE,   1064,       1376, P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kFlips | kRealExposure | kMono,      1, 0,  0, 0, 0,     1, 20000, 138, 2.0},
    {SensorClass::IMX991,      640,   512,   0,    0,    54545,  0, 420,  0,       15, 0xFFFFFE,   539,        736,  P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kFlips | kRealExposure | kMono,      1, 0,  0, 0, 0,     1, 20000, 70,  2.0},
    {SensorClass::ModelS,      1936,  1096,  0,    0,    48000,  0, 223,  0,       0, 0x3FFF,      1000,       1100, P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kFlips | kRealExposure,              1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::VODU9701,    1280,  1024,  0,    0,    37037,  2, 62,   2,       1, 1080,        1080,       1344, P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kBlackLevel | kFlips | kRealExposure | kMono, 3, 114, 0, 0x3FFF, 8983, 1, 20000, 401, 2.0},
    {SensorClass::ModelL,      4096,  4096,  0,    0,    25000,  0, 0,    0,       1, 0xFFFFFFFF,  1240,       2048, P::Fpga,   F::None,          kTrigger | kBlackLevel | kFlips | kRealExposure,             1, 115, 0, 0x3FFF, 15680, 1, 10000000, 100, 1000.0},
    {SensorClass::IMX536,      2848,  2848,  0,    0,    54545,  0, 480,  0,       1, 0xFFFFE3,    2000,       600,  P::Bus,    F::Addr16Value8,  kBitDepth | kBlackLevel | kFlips | kRealExposure,            1, 0,  0, 4095, 15, 0, 0, 0,       0},
    {SensorClass::IMX487,      2848,  2848,  0,    0,    54545,  0, 480,  0,       1, 0xFFFFE3,    2000,       600,  P::Bus,    F::Addr16Value8,  kBitDepth | kBlackLevel | kFlips | kRealExposure | kMono,   1, 0,  0, 4095, 15, 0, 0, 0,       0},
    {SensorClass::IMX273,      1440,  1080,  0,    0,    54545,  0, 480,  0,       1, 0xFFFF1,     1116,       208,  P::Bus,    F::Addr16Value8,  kBitDepth | kBlackLevel | kFlips | kRealExposure | kNoWideModes, 4, 128, 0, 4095, 15, 1, 20000, 42, 2.0},
    {SensorClass::ModelT,      19568, 12588, 4096, 3072, 50000,  0, 3,    1,       0, 0xFFFF,      1000,       1500, P::Relay,  F::None,          kBitDepth | kFrameRate | kRealExposure,                      1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelR,      2592,  2056,  0,    0,    36000,  0, 63,   0,       0, 0xFFFF,      1000,       800,  P::Relay,  F::None,          kFrameRate | kRealExposure | kBitDepthIgnored,               1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::ModelQ,      5688,  3336,  0,    0,    60000,  0, 3,    2,       1, 1713,        1000,       2000, P::Relay,  F::None,          kFrameRate | kRealExposure | kBitDepthIgnored,               1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX675,      2592,  3920,  0,    0,    75000,  0, 2047, 0,       2, 2196,        1000,       1100, P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kRealExposure,                        1, 0,  0, 0, 0,     0, 0, 0,       0},
    {SensorClass::IMX992,      2560,  2048,  0,    0,    54545,  0, 420,  0,       2, 0xFFFFD9,    2102,       2592, P::Bus,    F::Addr16Value8,  kTrigger | kBitDepth | kFlips | kRealExposure | kMono,      1, 0,  0, 0, 0,     1, 20000, 137, 2.0},
};
// clang-format on

static_assert(std::size(kRows) == static_cast<size_t>(SensorClass::Count));

// Checks at compile time that each row sits at the index of its own class. Because the function is
// constexpr, the static_assert below evaluates it during the build. If a class is inserted into
// SensorClass without a row at the same position, the build fails instead of ModelRowFor returning
// another model's row.
constexpr bool RowsInOrder()
{
    // The size static_assert above already makes std::size(kRows) equal SensorClass::Count, so
    // this loop checks every enumerator once.
    for (size_t i = 0; i < std::size(kRows); ++i) {
        // For example, S7700QZ is the 25th enumerator, so kRows[24].sensorClass must be
        // SensorClass::S7700QZ.
        if (static_cast<size_t>(kRows[i].sensorClass) != i)
            return false;
    }
    // Every row matched its index.
    return true;
}
// Together with the size check, this is what allows ModelRowFor to index kRows with the enum value
// and no search.
static_assert(RowsInOrder(), "kRows must follow SensorClass order");

} // namespace

// Returns a reference into the static table, so it stays valid for the whole run and callers must
// not expect a copy. For example, IMX990 is index 29, which gives width 1280 and an exposure time
// of 1 to 20000 tenths of a millisecond. 20000 tenths is 2 s, which matches that row's
// realExposureMax of 2.0. ModelL gives 10000000 tenths, which is 1000 s and matches its 1000.0.
const ModelRow& ModelRowFor(SensorClass sensorClass)
{
    // The enum's underlying type is uint8_t, so the index is 0 to 255. Only 0 to 41 have rows.
    const auto index = static_cast<size_t>(sensorClass);
    // SensorClass::Count (42) and any larger value cast into the enum fall back to the S7700QZ
    // row. That row's numbers, caps and enum fields (Path::Fpga, BusFormat::None, both first
    // enumerators) are all zero, so a caller sees no gain control, no exposure control and zero
    // size.
    return kRows[index < std::size(kRows) ? index : static_cast<size_t>(SensorClass::S7700QZ)];
}

} // namespace sensors
