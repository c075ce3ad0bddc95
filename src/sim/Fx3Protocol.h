// What the simulated FX3 firmware and driver understand: I/O control codes,
// request header offsets, vendor requests, bus addresses, endpoints. Kept
// apart from the library's own definitions on purpose: the simulator reads
// the bytes the way the camera does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/device.h"

namespace sim::fx3sim {

constexpr uint16_t kVendorId = 0x04B4;
constexpr platform::Guid kInterfaceGuid = {
    0x328184C5, 0x93E6, 0x49B7, {0x94, 0xB8, 0x2A, 0xDA, 0x13, 0xAA, 0xBB, 0x39}};

constexpr uint32_t kIoctlControlTransfer = 0x00220020;
constexpr uint32_t kIoctlBufferedTransfer = 0x00220024;
constexpr uint32_t kIoctlResetPipe = 0x0022002C;
constexpr uint32_t kIoctlResetParentPort = 0x00220030;
constexpr uint32_t kIoctlAbortPipe = 0x00220044;
constexpr uint32_t kIoctlDirectTransfer = 0x0022004B;
constexpr uint32_t kIoctlGetDeviceSpeed = 0x0022004C;

// Request header: 38 bytes, little-endian.
constexpr uint32_t kHeaderSize = 38;
constexpr size_t kHeaderRequestType = 0;
constexpr size_t kHeaderRequest = 1;
constexpr size_t kHeaderValue = 2;
constexpr size_t kHeaderIndex = 4;
constexpr size_t kHeaderEndpoint = 13;
constexpr size_t kHeaderDriverStatus = 14;
constexpr size_t kHeaderUsbStatus = 18;
constexpr size_t kHeaderBufferLength = 34;
constexpr uint32_t kControlDataSize = 64;

constexpr uint8_t kRequestI2cWrite = 0x30;
constexpr uint8_t kRequestI2cRead = 0x31;
constexpr uint8_t kRequestSetTransferMode = 0x3C;
constexpr uint8_t kRequestGetTransferMode = 0x3D;
constexpr uint8_t kRequestWriteSensor = 0x3E;
constexpr uint8_t kRequestReadSensor = 0x3F;
constexpr uint8_t kRequestDeviceInfo = 0xB0;
constexpr uint8_t kRequestDeviceInfo2 = 0xB1;
constexpr uint8_t kRequestRestartStream = 0xC0;
constexpr uint8_t kRequestArmFrameRead = 0xC2;
// Request type of the arming request: vendor, host to device, to an endpoint.
constexpr uint8_t kTypeVendorToEndpoint = 0x42;
constexpr uint8_t kRequestReadyStatus = 0xC3;
constexpr uint8_t kRequestEndpointCommand = 0xCC;
constexpr uint8_t kRequestWriteTiming = 0xD0;
constexpr uint8_t kRequestReadTiming = 0xD1;

constexpr uint8_t kI2cFpga = 0x40;
constexpr uint8_t kI2cAux = 0x5A;
constexpr uint8_t kI2cEeprom = 0xA2;

constexpr uint8_t kEndpointIn = 0x81;
constexpr uint8_t kEndpointDirectIn = 0x83;
constexpr uint8_t kEndpointCommand = 0x01;

constexpr uint32_t kFrameHeaderSize = 64;

constexpr uint32_t kMemoryCommandSize = 32;
constexpr char kMemoryReadMagic[4] = {'B', 'U', '3', 'R'};
constexpr char kMemoryWriteMagic[4] = {'B', 'U', '3', 'W'};

constexpr size_t kEepromSize = 0x10000;
constexpr size_t kSerialNumberAddress = 0x1040;
constexpr size_t kSerialNumberSize = 32;

} // namespace sim::fx3sim
