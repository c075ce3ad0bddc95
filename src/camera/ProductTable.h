// What the camera core needs to know about each camera model, one row per
// USB product id. Steps that differ in their sequence (start-up, FPGA
// readout offsets, trigger start-up) stay switches in the core.
#pragma once

#include <cstdint>

namespace camera {

enum ProductFlag : uint32_t {
    kNoFpga = 1u << 0,              // frames straight from the FX3 (endpoint 0x83)
    kCommandRead = 1u << 1,         // frames read from camera memory by command
    kResetPipeOnRestart = 1u << 2,  // reset endpoint 0x81 before restarting a failed read
    kWindowRegs9A = 1u << 3,        // window size in FPGA 0x9C/0x9D (width), 0x9A/0x9B (height)
    kNoWindowRegs = 1u << 4,        // window size not written to the FPGA
    kThreeBytesPerPixel = 1u << 5,  // frames of three bytes per pixel
    kBitDepthFirst = 1u << 6,       // sample width: sensor SetBitDepth before the FPGA write
    kCorrectionReg90 = 1u << 7,     // internal correction in FPGA 0x90
    kCorrectionRegD1 = 1u << 8,     // internal correction in FPGA 0xD1, value in 0xD0/0xD2
    kHeaderFailureFatal = 1u << 9,  // the first failed header read ends capture
    kTriggerFailureFatal = 1u << 10, // in triggered mode the first failed read ends capture
    kSerialLink = 1u << 11,         // text-command camera (serial read and write)
    kFourByteTrigger = 1u << 12,    // trigger control in FPGA 0x24 (on/off)
    kMaskedTrigger = 1u << 13,      // trigger control in FPGA 0x24 (mode AND 0x83)
    kTriggerReg30 = 1u << 14,       // trigger control in FPGA 0x30
    kVersionedTrigger = 1u << 15,   // trigger start-up depends on the FPGA version
};

namespace product {
constexpr int32_t k3020 = 0x3020;
constexpr int32_t k3042 = 0x3042;
constexpr int32_t k3090 = 0x3090;
constexpr int32_t k30B0 = 0x30B0;
constexpr int32_t k30C0 = 0x30C0;
constexpr int32_t k3130 = 0x3130;
constexpr int32_t k3140 = 0x3140;
constexpr int32_t k3150 = 0x3150;
constexpr int32_t k3180 = 0x3180;
constexpr int32_t k3190 = 0x3190;
constexpr int32_t k31E0 = 0x31E0;
constexpr int32_t k3200 = 0x3200;
constexpr int32_t k32C0 = 0x32C0;
constexpr int32_t k32D0 = 0x32D0;
constexpr int32_t k3310 = 0x3310;
constexpr int32_t k3320 = 0x3320;
constexpr int32_t k3340 = 0x3340;
} // namespace product

// The flags of a product id; 0 for a product without a row.
uint32_t productFlags(int32_t productId);

inline bool hasFlag(int32_t productId, ProductFlag flag)
{
    return (productFlags(productId) & flag) != 0;
}

// Frame geometry of a window: bytes per sample b (2 for sample width 1 or 2),
// frame size w*h*b and the capacity of each frame buffer, the window grown by
// 128 rows and columns and rounded up to whole 8 KiB blocks (three bytes per
// pixel for the models that send them).
struct FrameSizes {
    uint32_t bytesPerSample;
    uint32_t frameSize;
    uint32_t capacity;
};
FrameSizes frameSizes(int32_t productId, uint32_t width, uint32_t height, uint32_t sampleWidth);

} // namespace camera
