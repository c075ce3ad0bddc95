// The model table: one row per sensor driver class with the values its
// constructor writes (size, clock, limits, defaults, programming path,
// capability flags, image orientation, default variant code). The factory and
// every family constructor read their row here; no model's constants live
// anywhere else.
#pragma once

#include <cstdint>

namespace sensors {

enum class SensorClass : uint8_t {
    MT9F001,
    MT9F002,
    MT9P001,
    MT9J001,
    ICX274,
    ModelM,
    ModelG,
    ModelK,
    IMX178,
    IMX174,
    IMX183,
    IMX159,
    ModelP,
    ModelE,
    ModelB,
    ModelA,
    ModelD,
    ModelN,
    ModelJ,
    IMX250,
    IMX264,
    IMX252,
    IMX265,
    ModelC,
    S7700QZ,
    IMX226,
    ModelF,
    ModelH,
    G1467x,
    IMX990,
    IMX991,
    ModelS,
    VODU9701,
    ModelL,
    IMX536,
    IMX487,
    IMX273,
    ModelT,
    ModelR,
    ModelQ,
    IMX675,
    IMX992,
    Count,
};

// How WriteRegister/ReadRegister reach the chip.
enum class Path : uint8_t {
    Fpga,   // FPGA registers only
    Bus,    // sensor registers on the two-wire bus
    Relay,  // sensor words staged in FPGA registers 0x20-0x31
    Timing, // CCD timing-generator registers
    Serial, // text commands over a byte channel on the bus
};

// Byte layout of a sensor-register exchange on the two-wire bus.
enum class BusFormat : uint8_t {
    None,
    Addr16Value8,  // address high, address low, one value byte
    Addr16Value16, // address high, address low, value high, value low
    Addr8Value16,  // one address byte, value high, value low
};

enum ModelCap : uint32_t {
    kMono = 1u << 0,              // IsColorSensor answers 0
    kNo8BitModes = 1u << 1,       // Supports8BitModes answers 0
    kNoWideModes = 1u << 2,       // SupportsWideModes answers 0
    kFlipV = 1u << 3,
    kFlipH = 1u << 4,
    kFlipStoredOnly = 1u << 5,    // flips are only remembered
    kTrigger = 1u << 6,
    kRealExposure = 1u << 7,
    kBlackLevel = 1u << 8,
    kColorGains = 1u << 9,
    kBitDepth = 1u << 10,         // SetBitDepth programs the transfer width
    kBitDepthIgnored = 1u << 11,  // SetBitDepth answers 1 without effect
    kFrameRate = 1u << 12,
    kTimeInLines = 1u << 13,      // the exposure-time range equals the line range
    kNoInitialize = 1u << 14,     // Initialize is not needed (answers 1)
};

struct ModelRow {
    SensorClass sensorClass;
    int32_t width;          // full sensor size
    int32_t height;
    int32_t defaultWidth;   // default window (0: the full size), at x = y = 0
    int32_t defaultHeight;
    int32_t clockKHz;       // pixel clock for time conversions
    int32_t gainMin;        // gainMax 0: no gain control
    int32_t gainMax;
    int32_t gainDefault;
    uint32_t exposureMin;   // lines; exposureMax 0: no exposure control
    uint32_t exposureMax;
    uint32_t exposureDefault;
    int32_t lineLength;     // pixel clocks per line
    Path path;
    BusFormat bus;
    uint32_t caps;
    int32_t orientation;    // 1 as read, 2 mirrored, 3 rows reversed, 4 both
    int32_t variant;        // the constructor's variant code (0: none)
    int32_t blackMin;       // used with kBlackLevel
    int32_t blackMax;
    int32_t blackDefault;
    int32_t exposureTimeMin;     // 0.1 ms; exposureTimeMax 0: derived from the
    int32_t exposureTimeMax;     // line range and the line time
    int32_t exposureTimeDefault;
    double realExposureMax;      // seconds; 0: the longest exposure in lines
};

// The row of a driver class (CSensor7700QZ keeps its own constants and has
// no row: asking for it gives a zeroed row).
const ModelRow& ModelRowFor(SensorClass sensorClass);

} // namespace sensors
