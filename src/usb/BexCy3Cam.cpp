/*
 * Drives a USB camera through vendor control requests and bulk endpoint transfers. VendorRequest
 * is the base of the control path: the I2C helpers for the FPGA, auxiliary device and EEPROM, the
 * timing and sensor registers and the info blocks all pack a header plus data into one block for
 * ControlTransfer. Bulk work runs on streamHandle_, an overlapped handle for deviceIndex_ that
 * SelectDevice closes and StreamScope opens on demand, and every direct transfer needs the bounce
 * buffer from AllocateBounceBuffer. A frame is read as a header (ReadFrameHeader, which leaves the
 * handle open) followed by its data in batched pieces (ReadFrameData), in one armed read
 * (ReadFrameDirect), or through memory read commands (ReadFrameByCommand).
 */
#include "usb/BexCy3Cam.h"

#include <array>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/sync.h"

namespace {

// FPGA register indices for ReadFpgaRegister/WriteFpgaRegister; kRegStride is the lowest of four
// consecutive registers that ReadFrameByCommand reads as one 32-bit value.
constexpr uint8_t kRegFpgaVersionLow = 0x10;
constexpr uint8_t kRegFpgaVersionHigh = 0x11;
constexpr uint8_t kRegCommandRead = 0x3F;
constexpr uint8_t kRegFrameConsumed = 0x6C;
constexpr uint8_t kRegStride = 0x78;

// Rounding units: ReadFrameByCommand sizes its reads in 16 KiB blocks and MemoryTransfer in 4 KiB
// blocks.
constexpr uint32_t kCommandReadBlock = 0x4000;
constexpr uint32_t kMemoryBlock = 0x1000;
// The memory command is a 32-byte block whose first word after the 4-byte tag is this version
// number.
constexpr uint32_t kMemoryCommandSize = 32;
constexpr uint32_t kMemoryCommandVersion = 2;

// Display names of the products that have one; `format` takes the
// instance number.
struct DeviceNameRow {
    // Compared with DeviceTableEntry::productId; the first matching row wins.
    uint16_t productId;
    const char* format;
};
const DeviceNameRow kDeviceNames[] = {
    {0x3020, "Kymlor-1310MQ-USB3-T2_%02d"},
    {0x3030, "Kymlor-1310CQ-USB3-T2_%02d"},
    {0x3040, "Kymlor-2050MQ-USB3-T2_%02d"},
    {0x3042, "Kymlor-2050MF-USB3-T2_%02d"},
    {0x3050, "Kymlor-2050CQ-USB3-T2_%02d"},
    {0x3090, "Kymlor-5020MQ-USB3-T2_%02d"},
    {0x30B0, "Kymlor-5020CQ-USB3-T2_%02d"},
    {0x30C0, "Kymlor-0340MQ-USB3-T2_%02d"},
    {0x30F0, "Kymlor-1400MQ-USB3-T2_%02d"},
    {0x3100, "Kymlor-1400CQ-USB3-T2_%02d"},
    {0x3110, "Kymlor-4200MQ-USB3-T2_%02d"},
    {0x3120, "Kymlor-4200CQ-USB3-T2_%02d"},
    {0x3130, "Bexlan-LinkCL3-U3I_%02d"},
    {0x3140, "Kymlor-9100MQ-USB3-T2_%02d"},
};

// Copies four bytes into a uint32_t with memcpy, so the source need not be aligned; the bytes are
// taken in the host's order.
uint32_t le32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// Opens the stream handle for one operation when it is not open, and closes
// it again at the end in that case.
class StreamScope {
public:
    // A handle that is already open is used as it is and never closed here; only a handle this
    // scope opened is closed by the destructor.
    explicit StreamScope(CBexCy3Cam& camera) : camera_(camera)
    {
        if (camera_.GetStreamHandle()) {
            ok_ = true;
        } else {
            ok_ = camera_.OpenStreamHandle();
            opened_ = ok_;
        }
    }
    ~StreamScope()
    {
        if (opened_)
            camera_.CloseStreamHandle();
    }
    StreamScope(const StreamScope&) = delete;
    StreamScope& operator=(const StreamScope&) = delete;
    bool ok() const { return ok_; }
    // Leaves the handle open after all.
    void keep() { opened_ = false; }

private:
    CBexCy3Cam& camera_;
    bool ok_ = false;
    bool opened_ = false;
};

} // namespace

// A null interfaceGuid selects fx3::kDefaultInterfaceGuid.
CBexCy3Cam::CBexCy3Cam(const platform::Guid* interfaceGuid)
{
    interfaceGuid_ = interfaceGuid ? *interfaceGuid : fx3::kDefaultInterfaceGuid;
}

// The qualified call runs this class's version, which closes the stream handle and frees the
// bounce buffer.
CBexCy3Cam::~CBexCy3Cam() { CBexCy3Cam::ReleaseTransferResources(); }

// ---- control requests ------------------------------------------------------

bool CBexCy3Cam::VendorRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                               const uint8_t* data, uint32_t dataLength, uint8_t* reply, uint32_t* replyLength,
                               platform::DeviceHandle handle)
{
    // Refuses data longer than one control data block, and a non-zero length with no data pointer.
    if (dataLength > fx3::kControlDataSize || (dataLength > 0 && !data))
        return false;
    // The block is zeroed so unused data bytes go out as zeros; the header sits at the front and
    // the data follows at fx3::kHeaderSize.
    uint8_t buffer[fx3::kControlRequestSize] = {};
    TransferHeader header{};
    header.requestType = requestType;
    header.request = request;
    header.value = value;
    header.index = index;
    header.length = fx3::kControlRequestSize;
    header.timeout = 3;
    header.bufferOffset = fx3::kHeaderSize;
    header.bufferLength = fx3::kControlDataSize;
    std::memcpy(buffer, &header, sizeof header);
    if (dataLength > 0)
        std::memcpy(buffer + fx3::kHeaderSize, data, dataLength);

    platform::DeviceHandle transient = nullptr;
    // Without a caller's handle a non-overlapped handle is opened for deviceIndex_ just for this
    // request and closed right after it.
    if (!handle) {
        transient = OpenDevice(deviceIndex_, false);
        if (!transient)
            return false;
        handle = transient;
    }
    uint32_t count = 0;
    const bool ok = ControlTransfer(handle, buffer, &count);
    platform::closeDevice(transient);
    if (!ok)
        return false;
    if (reply) {
        // The byte count includes the header, so the data length is count minus fx3::kHeaderSize,
        // capped at one data block; for example a count of kHeaderSize + 8 reports 8 bytes. A
        // count shorter than the header reports 0.
        uint32_t received = count >= fx3::kHeaderSize ? count - fx3::kHeaderSize : 0;
        if (received > fx3::kControlDataSize)
            received = fx3::kControlDataSize;
        // The whole data area is copied whatever arrived, so reply must hold fx3::kControlDataSize
        // bytes; replyLength says how many of them came from the device.
        std::memcpy(reply, buffer + fx3::kHeaderSize, fx3::kControlDataSize);
        if (replyLength)
            *replyLength = received;
    }
    return true;
}

// Succeeds only when the reply holds at least `needed` bytes.
bool CBexCy3Cam::VendorRead(uint8_t request, uint8_t (&reply)[fx3::kControlDataSize], uint32_t needed)
{
    uint32_t received = 0;
    return VendorRequest(fx3::kTypeVendorIn, request, 0, 0, nullptr, 0, reply, &received) && received >= needed;
}

// The I2C length goes in the request's value field and the device address in its index field; the
// last parameter is not used.
bool CBexCy3Cam::I2cWrite(uint8_t address, const uint8_t* data, uint32_t length, uint32_t)
{
    if (length > fx3::kControlDataSize)
        return false;
    return VendorRequest(fx3::kTypeVendorOut, fx3::kRequestI2cWrite, static_cast<uint16_t>(length), address, data,
                         length);
}

bool CBexCy3Cam::I2cRead(uint8_t address, uint8_t* data, uint32_t length, uint32_t)
{
    if (length > fx3::kControlDataSize || (length > 0 && !data))
        return false;
    uint8_t reply[fx3::kControlDataSize];
    uint32_t received = 0;
    // The address is sent with its low bit set for a read, and the length to read goes in the
    // value field.
    if (!VendorRequest(fx3::kTypeVendorIn, fx3::kRequestI2cRead, static_cast<uint16_t>(length), address | 1u,
                       nullptr, 0, reply, &received))
        return false;
    // A short reply leaves the caller's buffer alone and counts as failed.
    if (received < length)
        return false;
    std::memcpy(data, reply, length);
    return true;
}

bool CBexCy3Cam::WriteTimingRegister(uint16_t address, uint32_t value, uint32_t)
{
    uint8_t data[4];
    std::memcpy(data, &value, 4);
    // Bit 15 of the address travels in the value field and the low 15 bits in the index; for
    // example 0x8005 sends value 1, index 5. The 32-bit value goes as four bytes in host order.
    return VendorRequest(fx3::kTypeVendorOut, fx3::kRequestWriteTiming, static_cast<uint16_t>((address >> 15) & 1),
                         static_cast<uint16_t>(address & 0x7FFF), data, sizeof data);
}

bool CBexCy3Cam::ReadTimingRegister(uint16_t address, uint32_t* value, uint32_t)
{
    if (!value)
        return false;
    *value = 0;
    uint8_t reply[fx3::kControlDataSize];
    uint32_t received = 0;
    if (!VendorRequest(fx3::kTypeVendorIn, fx3::kRequestReadTiming, 0, address, nullptr, 0, reply, &received))
        return false;
    // Only a full data block sets the value, built from the first two bytes low byte first, so
    // 0x34 0x12 gives 0x1234; a shorter reply still returns true with the value left at 0.
    if (received == fx3::kControlDataSize)
        *value = static_cast<uint32_t>(reply[0] | (reply[1] << 8));
    return true;
}

bool CBexCy3Cam::WriteSensorRegister(uint16_t address, uint16_t value)
{
    // Register address and value each go high byte first.
    const uint8_t data[4] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return VendorRequest(fx3::kTypeVendorOut, fx3::kRequestWriteSensor, 0, 0, data, sizeof data);
}

bool CBexCy3Cam::ReadSensorRegister(uint16_t address, uint32_t* value)
{
    if (!value)
        return false;
    uint8_t reply[fx3::kControlDataSize];
    uint32_t received = 0;
    // The sensor register address goes in the value field; an empty reply counts as a failure.
    if (!VendorRequest(fx3::kTypeVendorIn, fx3::kRequestReadSensor, address, 0, nullptr, 0, reply, &received) ||
        received == 0)
        return false;
    // Fewer than 4 bytes: what came, the rest zero.
    uint8_t word[4] = {};
    std::memcpy(word, reply, received < 4 ? received : 4);
    *value = le32(word);
    return true;
}

bool CBexCy3Cam::WriteFpgaRegister(uint8_t reg, uint8_t value)
{
    // controllerLock_ keeps the FPGA's I2C requests from different threads apart; ReadFpgaRegister
    // takes the same lock, so its write-then-read pair is not split by a write.
    std::lock_guard lock(controllerLock_);
    // Register index, a zero byte, then the value.
    const uint8_t data[3] = {reg, 0, value};
    return I2cWrite(fx3::kI2cFpga, data, sizeof data);
}

bool CBexCy3Cam::ReadFpgaRegister(uint8_t reg, uint8_t* value)
{
    if (!value)
        return false;
    std::lock_guard lock(controllerLock_);
    uint8_t reply[2] = {};
    // Writing the register index selects it; the two-byte read that follows carries the register's
    // value in its second byte.
    if (!I2cWrite(fx3::kI2cFpga, &reg, 1) || !I2cRead(fx3::kI2cFpga | 1, reply, sizeof reply))
        return false;
    *value = reply[1];
    return true;
}

bool CBexCy3Cam::ReadFpgaVersion(uint16_t* version)
{
    if (!version)
        return false;
    uint8_t low = 0;
    uint8_t high = 0;
    // Results of the two reads are not checked, so a register that cannot be read contributes 0
    // and the call still returns true.
    ReadFpgaRegister(kRegFpgaVersionLow, &low);
    ReadFpgaRegister(kRegFpgaVersionHigh, &high);
    *version = static_cast<uint16_t>(high << 8 | low);
    return true;
}

bool CBexCy3Cam::WriteAuxRegister(uint8_t reg, uint8_t value)
{
    const uint8_t data[2] = {reg, value};
    return I2cWrite(fx3::kI2cAux, data, sizeof data);
}

bool CBexCy3Cam::ReadAuxRegister(uint8_t reg, uint8_t* value)
{
    if (!value)
        return false;
    return I2cWrite(fx3::kI2cAux, &reg, 1) && I2cRead(fx3::kI2cAux | 1, value, 1);
}

bool CBexCy3Cam::WriteEeprom(uint16_t address, uint8_t value)
{
    // EEPROM address high byte first, then the byte to store.
    const uint8_t data[3] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), value};
    if (!I2cWrite(fx3::kI2cEeprom, data, sizeof data))
        return false;
    // The EEPROM's write cycle; it does not answer until it is over.
    platform::sleepMs(fx3::kEepromWritePauseMs);
    return true;
}

bool CBexCy3Cam::ReadEeprom(uint16_t address, uint8_t* value)
{
    if (!value)
        return false;
    const uint8_t data[2] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    if (!I2cWrite(fx3::kI2cEeprom, data, sizeof data))
        return false;
    // The address is written first, then after fx3::kEepromReadPauseMs a single byte is read back.
    platform::sleepMs(fx3::kEepromReadPauseMs);
    return I2cRead(fx3::kI2cEeprom | 1, value, 1);
}

bool CBexCy3Cam::SendEndpointCommand()
{
    return VendorRequest(fx3::kTypeVendorOutEndpoint, fx3::kRequestEndpointCommand, 0, 0, nullptr, 0);
}

bool CBexCy3Cam::SetTransferMode(uint8_t mode)
{
    return VendorRequest(fx3::kTypeVendorOut, fx3::kRequestSetTransferMode, 0, 0, &mode, 1);
}

bool CBexCy3Cam::GetTransferMode(uint8_t* mode)
{
    if (!mode)
        return false;
    uint8_t reply[fx3::kControlDataSize];
    if (!VendorRead(fx3::kRequestGetTransferMode, reply, 1))
        return false;
    *mode = reply[0];
    return true;
}

bool CBexCy3Cam::RestartStream()
{
    return VendorRequest(fx3::kTypeVendorOut, fx3::kRequestRestartStream, 0, 0, nullptr, 0);
}

bool CBexCy3Cam::ArmFrameRead(platform::DeviceHandle handle)
{
    if (!handle)
        return false;
    // Sent on the given handle instead of a transient one, ahead of a read on the frame endpoints.
    return VendorRequest(fx3::kTypeVendorOutEndpoint, fx3::kRequestArmFrameRead, 0, 0, nullptr, 0, nullptr, nullptr,
                         handle);
}

bool CBexCy3Cam::ReadInfoBlock(uint8_t request, uint8_t* info)
{
    if (!info)
        return false;
    uint8_t reply[fx3::kControlDataSize];
    // An info block must arrive whole: fewer than fx3::kControlDataSize bytes is a failure and
    // leaves info untouched.
    if (!VendorRead(request, reply, fx3::kControlDataSize))
        return false;
    std::memcpy(info, reply, fx3::kControlDataSize);
    return true;
}

bool CBexCy3Cam::ReadDeviceInfo(uint8_t* info)
{
    return ReadInfoBlock(fx3::kRequestDeviceInfo, info);
}

bool CBexCy3Cam::ReadDeviceInfo2(uint8_t* info)
{
    return ReadInfoBlock(fx3::kRequestDeviceInfo2, info);
}

bool CBexCy3Cam::ReadReadyStatus(uint8_t* status)
{
    if (!status)
        return false;
    uint8_t reply[fx3::kControlDataSize];
    if (!VendorRead(fx3::kRequestReadyStatus, reply, fx3::kControlDataSize))
        return false;
    *status = reply[0];
    return true;
}

bool CBexCy3Cam::GetDeviceName(int32_t index, std::string& name)
{
    if (!IsDeviceAvailable(index))
        return false;
    // The instance number goes into the row's format as two zero-padded digits, so instance 3 ends
    // the name in "_03". A product with no row gives false.
    const DeviceTableEntry entry = GetDeviceEntry(index);
    for (const DeviceNameRow& row : kDeviceNames) {
        if (row.productId != entry.productId)
            continue;
        char text[64];
        std::snprintf(text, sizeof text, row.format, entry.instanceNumber);
        name = text;
        return true;
    }
    return false;
}

// ---- resources and device selection ---------------------------------------

bool CBexCy3Cam::AllocateBounceBuffer()
{
    // Allocated once, without throwing; later calls keep the buffer and only reset the parent port
    // again.
    if (!bounceBuffer_) {
        bounceBuffer_.reset(new (std::nothrow) uint8_t[fx3::kBounceBufferSize]);
        if (!bounceBuffer_)
            return false;
    }
    return ResetParentPort();
}

void CBexCy3Cam::ReleaseTransferResources()
{
    CloseStreamHandle();
    bounceBuffer_.reset();
}

bool CBexCy3Cam::SelectDevice(int32_t index)
{
    // Closed before the index check, so a failed selection still leaves no stream handle open for
    // the previous device.
    CloseStreamHandle();
    if (!IsDeviceAvailable(index))
        return false;
    deviceIndex_ = index;
    return true;
}

bool CBexCy3Cam::OpenStreamHandle()
{
    // An existing stream handle is kept; the new one is opened overlapped for deviceIndex_.
    if (streamHandle_)
        return true;
    streamHandle_ = OpenDevice(deviceIndex_, true);
    return streamHandle_ != nullptr;
}

void CBexCy3Cam::CloseStreamHandle()
{
    platform::closeDevice(streamHandle_);
    streamHandle_ = nullptr;
}

bool CBexCy3Cam::AbortPipe()
{
    // Aborts the frame endpoint on the stream handle; the result always reports true.
    AbortEndpoint(streamHandle_, fx3::kEndpointFrameIn);
    return true;
}

// ---- bulk transfers -------------------------------------------------------

bool CBexCy3Cam::BufferedRead(platform::DeviceHandle handle, uint8_t* data, uint32_t length, uint8_t endpoint,
                              uint32_t* outLength)
{
    return BufferedTransfer(handle, bounceBuffer_.get(), data, length, endpoint, outLength);
}

bool CBexCy3Cam::DirectArgumentsValid(platform::DeviceHandle handle, const uint8_t* buffer, uint32_t length) const
{
    // Besides the buffer checks, direct transfers need the bounce buffer allocated and a length
    // within fx3::kMaxTransferLength.
    return handle && bounceBuffer_ && length <= fx3::kMaxTransferLength && (length == 0 || buffer);
}

bool CBexCy3Cam::DirectTransfer(platform::DeviceHandle handle, uint8_t* buffer, uint32_t length, uint8_t endpoint,
                                uint32_t* count, uint32_t timeoutMs, platform::Overlapped& overlapped)
{
    uint32_t moved = 0;
    if (count)
        *count = 0;
    if (!DirectArgumentsValid(handle, buffer, length))
        return false;
    auto header = BeginDirectTransfer(handle, buffer, length, endpoint, overlapped);
    // A transfer that does not finish in timeoutMs is cancelled only when startStatus_ says it was
    // still pending; either way the call fails with count left at 0.
    if (!WaitTransfer(overlapped, timeoutMs)) {
        if (startStatus_ == platform::kErrorIoPending)
            CancelDirectTransfer(handle, std::move(header), overlapped, endpoint);
        return false;
    }
    // FinishTransfer takes the header, and count reports the bytes moved only when it succeeds.
    const bool ok = FinishTransfer(handle, std::move(header), overlapped, &moved);
    if (count)
        *count = ok ? moved : 0;
    return ok;
}

bool CBexCy3Cam::DirectRead(platform::DeviceHandle handle, uint8_t* buffer, uint32_t length, uint8_t endpoint,
                            uint32_t* count)
{
    if (count)
        *count = 0;
    // The device must be armed on the same handle before a read of this kind.
    if (!DirectArgumentsValid(handle, buffer, length) || !ArmFrameRead(handle))
        return false;
    platform::Overlapped overlapped;
    return DirectTransfer(handle, buffer, length, endpoint, count, fx3::kDirectReadWaitMs, overlapped);
}

bool CBexCy3Cam::DirectReadWithTimeout(platform::DeviceHandle handle, uint8_t* buffer, uint32_t length,
                                       uint8_t endpoint, uint32_t* count, uint32_t timeoutMs)
{
    platform::Overlapped overlapped;
    return DirectTransfer(handle, buffer, length, endpoint, count, timeoutMs, overlapped);
}

bool CBexCy3Cam::DirectWrite(platform::DeviceHandle handle, const uint8_t* buffer, uint32_t length,
                             uint8_t endpoint, uint32_t* count)
{
    platform::Overlapped overlapped;
    // The driver only reads from the buffer of an OUT transfer.
    return DirectTransfer(handle, const_cast<uint8_t*>(buffer), length, endpoint, count, fx3::kDirectWriteWaitMs,
                          overlapped);
}

// ---- frames ---------------------------------------------------------------

bool CBexCy3Cam::ReadFrameHeader(FrameDescriptor* descriptor)
{
    if (!descriptor)
        return false;
    StreamScope stream(*this);
    if (!stream.ok() || !ArmFrameRead(streamHandle_))
        return false;
    // Each failed attempt pulses kRegFrameConsumed 1 then 0, waits 10 ms and re-arms; a failed
    // re-arm ends the attempts, and AbortRequested is checked before each attempt.
    for (uint32_t attempt = 0; attempt < fx3::kHeaderAttempts && !AbortRequested(); ++attempt) {
        uint8_t header[fx3::kFrameHeaderSize];
        uint32_t received = 0;
        // headerRead_ is the Overlapped used for header reads; a header shorter than
        // fx3::kFrameHeaderSize counts as a failed attempt.
        if (DirectTransfer(streamHandle_, header, sizeof header, fx3::kEndpointFrameIn, &received,
                           fx3::kHeaderWaitMs, headerRead_) &&
            received == sizeof header) {
            std::memcpy(descriptor->header, header, sizeof header);
            // The frame number and, later, the data length are read from fixed offsets in the
            // stored header.
            descriptor->frameNumber = le32(header + fx3::kFrameHeaderNumberOffset);
            // A handle opened here stays open for the frame data that follows.
            stream.keep();
            return true;
        }
        WriteFpgaRegister(kRegFrameConsumed, 1);
        WriteFpgaRegister(kRegFrameConsumed, 0);
        platform::sleepMs(10);
        if (!ArmFrameRead(streamHandle_))
            break;
    }
    return false;
}

bool CBexCy3Cam::ReadFrameData(FrameDescriptor* descriptor, uint32_t timeoutMs)
{
    if (!descriptor || !descriptor->buffer)
        return false;
    StreamScope stream(*this);
    if (!stream.ok())
        return false;
    // Relies on descriptor->header having been filled by ReadFrameHeader; a frame longer than the
    // buffer is refused before anything is queued.
    const uint32_t length = le32(descriptor->header + fx3::kFrameHeaderLengthOffset);
    if (descriptor->capacity < length)
        return false;
    // The pieces of a frame are queued together, up to fx3::kPiecesInFlight, so
    // the link never idles between them, and the thread waits once per batch
    // instead of once per piece: transfers on one endpoint complete in the
    // order they were queued, so when the batch's last piece is done, so are
    // the others.
    auto& pieces = pieces_;
    for (uint32_t offset = 0; offset < length;) {
        size_t queued = 0;
        // A batch holds at most pieces_.size() pieces of fx3::kFramePiece each, the last one
        // shorter; for example a length of 2.5 pieces with three slots queues two full pieces and
        // one half piece in one batch.
        while (queued < pieces.size() && offset < length) {
            InFlightPiece& piece = pieces[queued++];
            piece.length = length - offset < fx3::kFramePiece ? length - offset : fx3::kFramePiece;
            piece.header = BeginDirectTransfer(streamHandle_, descriptor->buffer + offset, piece.length,
                                               fx3::kEndpointFrameIn, piece.overlapped);
            piece.status = GetStartStatus();
            offset += piece.length;
            // A piece that failed to start ends the batch at once; it is still counted in
            // `queued`, so CollectPieces sees it and fails.
            if (piece.status != platform::kErrorSuccess && piece.status != platform::kErrorIoPending)
                break;
        }
        if (!CollectPieces(pieces.data(), queued, timeoutMs))
            return false;
    }
    return true;
}

bool CBexCy3Cam::CollectPieces(InFlightPiece* pieces, size_t count, uint32_t timeoutMs)
{
    // A piece handed to FinishTransfer no longer holds its header.
    auto collect = [&](InFlightPiece& piece) {
        uint32_t received = 0;
        // A short piece would leave stale bytes in the frame.
        return WaitTransfer(piece.overlapped, timeoutMs, piece.status) &&
               FinishTransfer(streamHandle_, std::move(piece.header), piece.overlapped, &received) &&
               received == piece.length;
    };
    // The batch's last piece is waited for first; when it succeeds the earlier ones are collected,
    // and the first failure stops the loop.
    bool ok = count > 0 && collect(pieces[count - 1]);
    for (size_t i = 0; ok && i + 1 < count; ++i)
        ok = collect(pieces[i]);
    if (ok)
        return true;
    // Every piece still queued is ended before the frame buffer is given
    // back: the endpoint is aborted and each completion awaited.
    for (size_t i = 0; i < count; ++i) {
        InFlightPiece& piece = pieces[i];
        // Only pieces still holding a header whose start was pending have a transfer to cancel;
        // the rest just drop their header.
        if (piece.header && piece.status == platform::kErrorIoPending)
            CancelDirectTransfer(streamHandle_, std::move(piece.header), piece.overlapped, fx3::kEndpointFrameIn);
        piece.header.reset();
    }
    return false;
}

bool CBexCy3Cam::ReadFrameDirect(FrameDescriptor* descriptor)
{
    // The buffer must hold expectedLength bytes, and anything but exactly that many received
    // counts as a failure.
    if (!descriptor || !descriptor->buffer || descriptor->capacity < descriptor->expectedLength)
        return false;
    StreamScope stream(*this);
    if (!stream.ok())
        return false;
    uint32_t received = 0;
    return DirectRead(streamHandle_, descriptor->buffer, descriptor->expectedLength, fx3::kEndpointDirectIn,
                      &received) &&
           received == descriptor->expectedLength;
}

bool CBexCy3Cam::SendMemoryCommand(bool write, uint64_t address, uint32_t length)
{
    uint8_t block[kMemoryCommandSize] = {};
    // A 4-byte tag picks write or read; the four words after it are the version, the address split
    // into low and high 32-bit halves, and the length, in host order, with the rest of the block
    // zero.
    std::memcpy(block, write ? "BU3W" : "BU3R", 4);
    const uint32_t words[4] = {kMemoryCommandVersion, static_cast<uint32_t>(address),
                               static_cast<uint32_t>(address >> 32), length};
    std::memcpy(block + 4, words, sizeof words);
    uint32_t sent = 0;
    // Sent on the command OUT endpoint of the stream handle; a partly sent block fails.
    return DirectWrite(streamHandle_, block, sizeof block, fx3::kEndpointCommandOut, &sent) && sent == sizeof block;
}

bool CBexCy3Cam::ReadFrameByCommand(FrameDescriptor* descriptor, uint32_t* length, uint32_t)
{
    if (!descriptor || !descriptor->buffer || !length)
        return false;
    StreamScope stream(*this);
    if (!stream.ok())
        return false;
    uint32_t strideUnits = 0;
    // Reads the four stride registers highest first, so the register at kRegStride + 3 ends up as
    // the top byte; the result counts units of 256 bytes, so 0x10 gives a 4096-byte stride.
    for (int i = 3; i >= 0; --i) {
        uint8_t value = 0;
        if (!ReadFpgaRegister(static_cast<uint8_t>(kRegStride + i), &value))
            return false;
        strideUnits = strideUnits << 8 | value;
    }
    const uint64_t stride = uint64_t(strideUnits) * 256;
    if (!WriteFpgaRegister(kRegCommandRead, 2))
        return false;
    // Only the low 16 bits of the frame number pick the slot; frame 3 with a 4096-byte stride
    // reads from address 12288.
    uint64_t address = uint64_t(descriptor->frameNumber & 0xFFFF) * stride;
    // Always one extra 16 KiB block; the frame buffers leave room for it.
    const uint64_t total = ((uint64_t(*length) & ~uint64_t(kCommandReadBlock - 1)) + kCommandReadBlock) & ~uint64_t(3);
    if (total > descriptor->capacity)
        return false;
    for (uint64_t offset = 0; offset < total;) {
        // Each piece is at most fx3::kCommandReadPiece; a memory read command for the piece goes
        // out first, then the piece is read from the frame endpoint.
        const uint32_t piece = static_cast<uint32_t>(total - offset < fx3::kCommandReadPiece ? total - offset
                                                                                              : fx3::kCommandReadPiece);
        if (!SendMemoryCommand(false, address, piece))
            return false;
        uint32_t received = 0;
        if (!DirectReadWithTimeout(streamHandle_, descriptor->buffer + offset, piece, fx3::kEndpointFrameIn,
                                   &received, fx3::kDirectWriteWaitMs)) {
            platform::sleepMs(1);
            return false;
        }
        if (received != piece)
            return false;
        address += piece;
        offset += piece;
    }
    *length = static_cast<uint32_t>(total);
    WriteFpgaRegister(kRegFrameConsumed, 1);
    WriteFpgaRegister(kRegFrameConsumed, 0);
    return true;
}

bool CBexCy3Cam::MemoryTransfer(bool write, uint64_t address, uint8_t* data, uint32_t length)
{
    // Whole 4 KiB blocks plus one; a length whose rounding does not fit 32
    // bits is refused rather than turned into an empty transfer.
    if (!data || length > 0xFFFFEFFFu)
        return false;
    // For example 5000 becomes 4096 + 4096 = 8192 and 4096 also becomes 8192, so data must hold
    // the rounded total, not just length.
    const uint32_t total = (length & ~(kMemoryBlock - 1)) + kMemoryBlock;
    StreamScope stream(*this);
    if (!stream.ok())
        return false;
    for (uint32_t offset = 0; offset < total;) {
        const uint32_t piece = total - offset < fx3::kMemoryPiece ? total - offset : fx3::kMemoryPiece;
        // Each piece of at most fx3::kMemoryPiece gets its own command at the matching address,
        // followed by the data moved out on the command endpoint or in on the frame endpoint.
        if (!SendMemoryCommand(write, address + offset, piece))
            return false;
        uint32_t moved = 0;
        const bool ok = write ? DirectWrite(streamHandle_, data + offset, piece, fx3::kEndpointCommandOut, &moved)
                              : DirectReadWithTimeout(streamHandle_, data + offset, piece, fx3::kEndpointFrameIn,
                                                      &moved, fx3::kDirectWriteWaitMs);
        if (!ok) {
            platform::sleepMs(1);
            return false;
        }
        // A partly moved piece fails the whole transfer, with no 1 ms pause.
        if (moved != piece)
            return false;
        offset += piece;
    }
    return true;
}

bool CBexCy3Cam::WriteMemory(uint64_t address, const uint8_t* data, uint32_t length)
{
    // Only read from: the transfer direction is host to camera.
    return MemoryTransfer(true, address, const_cast<uint8_t*>(data), length);
}

bool CBexCy3Cam::ReadMemory(uint64_t address, uint8_t* data, uint32_t length)
{
    // The same rounding applies as for writing: data must have room for the whole 4 KiB blocks
    // plus one.
    return MemoryTransfer(false, address, data, length);
}
