/*
 * Simulates one USB camera behind a driver: ioControl takes each request from a SimHandle, logs
 * it, and either answers it at once or queues it. Control transfers are decoded into vendor
 * requests that reach the FPGA, aux and EEPROM I2C devices or the per-product model, which exists
 * only after plug(). OUT bulk data completes immediately, as memory commands or memory writes on
 * the command endpoint. IN transfers wait in pending_ until service() can progress them. Progress
 * follows the stream state from Armed (set by arm()) through Header, for FPGA models, and Data
 * back to Idle. Injected faults are consumed one at a time by takeFault at fixed points along this
 * path.
 */
#include "sim/SimCamera.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "sim/Fx3Protocol.h"
#include "sim/Simulator.h"

namespace sim {

using namespace fx3sim;

// Monotonic clock in microseconds. Frame timing compares against it, and nowUs measures from the
// last plug.
uint64_t steadyMicroseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// The request log keeps only the newest 1024 entries.
constexpr size_t kLogLimit = 1024;
// At most four triggered frames wait to be read; older ones are discarded first.
constexpr size_t kTriggerQueueLimit = 4;
// Camera memory is kept sparsely as 64 KiB pages, created on first write.
constexpr size_t kMemoryPageSize = 0x10000;
constexpr size_t kRecordedOutBytes = 64;
// 64 MiB; produceFrame drops any larger frame.
constexpr uint32_t kMaxFrameLength = 0x4000000;

// Status words written into a failed request's header.
constexpr uint32_t kDriverStatusFailed = 0xC0000001;
constexpr uint32_t kUsbStatusStall = 0xC0000004;
constexpr uint32_t kUsbStatusCanceled = 0xC0010000;

std::string makePath(uint16_t productId, const std::string& serial)
{
    char prefix[48];
    // The IDs are printed as four lowercase hex digits, and the serial is inserted unchanged.
    std::snprintf(prefix, sizeof prefix, "\\\\?\\usb#vid_%04x&pid_%04x#", kVendorId, productId);
    return prefix + serial + "#" + platform::guidToString(kInterfaceGuid);
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A null header is ignored. Otherwise both status words are written little-endian at their header
// offsets.
void setStatus(uint8_t* header, uint32_t driverStatus, uint32_t usbStatus)
{
    if (!header)
        return;
    putLe32(header + kHeaderDriverStatus, driverStatus);
    putLe32(header + kHeaderUsbStatus, usbStatus);
}

} // namespace

SimCamera::SimCamera(Simulator& simulator, uint16_t productId, std::string serial, Timing timing, Scene scene)
    : simulator_(simulator), productId_(productId), serial_(std::move(serial)), path_(makePath(productId, serial_)),
      timing_(timing), scene_(scene)
{
}

SimCamera::~SimCamera() = default;

// Counts from the last plug, so it restarts at zero after every replug.
uint64_t SimCamera::nowUs() const { return steadyMicroseconds() - plugUs_; }

void SimCamera::plug()
{
    // Plugging twice is a no-op, so the generation counts only real plug events.
    if (plugged_)
        return;
    ++generation_;
    plugged_ = true;
    plugUs_ = steadyMicroseconds();
    // Power-up: FPGA, sensor and firmware state start over; the EEPROM keeps
    // what was written to it.
    transferMode_ = 0;
    fpgaPointer_ = auxPointer_ = 0;
    eepromPointer_ = 0;
    stream_ = StreamState::Idle;
    frameCounter_ = 0;
    triggeredFrames_.clear();
    // clear alone would keep the old frame's capacity; shrink_to_fit releases it.
    frameData_.clear();
    frameData_.shrink_to_fit();
    memory_.clear();
    memoryReadRemaining_ = memoryWriteRemaining_ = 0;
    // A new model is created on every plug, so all model registers return to power-up values.
    model_ = createModel(productId_, *this);
    // The EEPROM is filled only on the first plug. The serial is copied with at most
    // kSerialNumberSize - 1 bytes, so at least one byte of the field stays 0xFF. The model writes
    // its own contents afterwards and may overwrite bytes.
    if (eeprom_.empty()) {
        eeprom_.assign(kEepromSize, 0xFF);
        const size_t n = std::min<size_t>(serial_.size(), kSerialNumberSize - 1);
        std::memcpy(eeprom_.data() + kSerialNumberAddress, serial_.data(), n);
        model_->initializeEeprom(eeprom_.data(), eeprom_.size());
    }
}

void SimCamera::unplug()
{
    if (!plugged_)
        return;
    plugged_ = false;
    // Every outstanding transfer, on every handle, fails as not connected.
    failPending([](const PendingTransfer&, const void*) { return true; }, nullptr,
                platform::kErrorDeviceNotConnected);
    stream_ = StreamState::Idle;
}

void SimCamera::record(uint32_t code, const uint8_t* in, uint32_t inLength, const uint8_t* out,
                       uint32_t outLength, uint8_t endpoint)
{
    RequestRecord entry;
    entry.ioctl = code;
    if (in)
        entry.input.assign(in, in + inLength);
    // Only the first 64 output bytes are kept, but outputLength still records the full size.
    if (out)
        entry.output.assign(out, out + std::min<size_t>(outLength, kRecordedOutBytes));
    entry.outputLength = outLength;
    entry.endpoint = endpoint;
    log_.push_back(std::move(entry));
    if (log_.size() > kLogLimit)
        log_.pop_front();
}

// Uses the first matching entry in injection order; a stored request code of 0 matches any
// request. For example, injecting ControlFailure with count 2 and code 0x10 fails the next two
// control requests with code 0x10 and then removes the entry.
bool SimCamera::takeFault(Fault fault, uint8_t requestCode)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->fault != fault || (it->requestCode != 0 && it->requestCode != requestCode))
            continue;
        if (--it->count == 0)
            faults_.erase(it);
        return true;
    }
    return false;
}

void SimCamera::injectFault(Fault fault, uint32_t count, uint8_t requestCode)
{
    // A zero count would never fire, so it is not stored.
    if (count > 0)
        faults_.push_back({fault, count, requestCode});
}

bool SimCamera::ioControl(SimHandle& handle, uint32_t code, uint8_t* in, uint32_t inLength, uint8_t* out,
                          uint32_t outLength, uint32_t* returned, platform::Overlapped::State* operation,
                          uint32_t& error)
{
    // On failure, returned is 0. The overlapped operation, if any, is completed with the same
    // result that the call returns.
    auto finish = [&](bool ok, uint32_t count, uint32_t failure) {
        *returned = ok ? count : 0;
        error = ok ? platform::kErrorSuccess : failure;
        if (operation)
            platform::completeOverlapped(*operation, ok, count, failure);
        return ok;
    };

    switch (code) {
    case kIoctlControlTransfer: {
        record(code, in, inLength, nullptr, outLength, 0);
        uint32_t count = 0;
        uint32_t failure = platform::kErrorGenFailure;
        // Control transfers always finish synchronously.
        const bool ok = controlRequest(in, inLength, out, outLength, &count, failure);
        return finish(ok, count, failure);
    }
    case kIoctlBufferedTransfer:
    case kIoctlDirectTransfer: {
        const bool buffered = code == kIoctlBufferedTransfer;
        // Bulk requests need a full header, because the endpoint and the buffer length are read
        // from it.
        if (!in || inLength < kHeaderSize) {
            record(code, in, inLength, nullptr, outLength, 0);
            return finish(false, 0, platform::kErrorInvalidParameter);
        }
        PendingTransfer transfer;
        transfer.handle = &handle;
        transfer.endpoint = in[kHeaderEndpoint];
        transfer.buffered = buffered;
        transfer.header = in;
        // Bit 7 of the endpoint address set means device-to-host (IN).
        const bool outEndpoint = (transfer.endpoint & 0x80) == 0;
        if (buffered) {
            transfer.length = le32(in + kHeaderBufferLength);
            // In a buffered request the data follows the header in one buffer: the input buffer
            // for OUT, the output buffer for IN. For example, a header length of 64 needs at least
            // kHeaderSize + 64 bytes there.
            uint8_t* buffer = outEndpoint ? in : out;
            const uint32_t size = outEndpoint ? inLength : outLength;
            if (!buffer || size < kHeaderSize || size - kHeaderSize < transfer.length) {
                record(code, in, inLength, nullptr, outLength, transfer.endpoint);
                return finish(false, 0, platform::kErrorInvalidParameter);
            }
            transfer.data = buffer + kHeaderSize;
        } else {
            transfer.data = out;
            transfer.length = out ? outLength : 0;
        }
        // For buffered requests only the header is logged as input. OUT data is logged as output
        // so the payload is visible.
        record(code, in, buffered ? kHeaderSize : inLength, outEndpoint ? transfer.data : nullptr,
               transfer.length, transfer.endpoint);
        // Byte counts of buffered transfers include the header, matching complete().
        const uint32_t extra = buffered ? kHeaderSize : 0;
        if (outEndpoint) {
            // The camera takes OUT data as soon as it is sent.
            uint32_t accepted = 0;
            // An OUT transfer never waits: it is accepted or it stalls in this call.
            if (!progressOut(transfer, accepted)) {
                setStatus(in, kDriverStatusFailed, kUsbStatusStall);
                return finish(false, 0, platform::kErrorGenFailure);
            }
            setStatus(in, 0, 0);
            return finish(true, accepted + extra, 0);
        }
        transfer.operation = operation;
        // IN transfers are queued and completed later by service(). The caller sees the pending
        // error until then.
        if (operation)
            platform::beginOverlapped(*operation, simulator_.canceller());
        pending_.push_back(transfer);
        error = platform::kErrorIoPending;
        *returned = 0;
        return false;
    }
    case kIoctlResetPipe:
    case kIoctlAbortPipe: {
        // The endpoint is taken before logging so that even a rejected request is recorded. It is
        // 0 when no byte was sent.
        const uint8_t endpoint = (in && inLength >= 1) ? in[0] : 0;
        record(code, in, inLength, nullptr, outLength, endpoint);
        if (!in || inLength < 1)
            return finish(false, 0, platform::kErrorInvalidParameter);
        const uint32_t failure = platform::kErrorOperationAborted;
        // Both reset and abort cancel queued transfers on that endpoint. The USB status becomes
        // canceled because the error is aborted.
        failPending([](const PendingTransfer& t, const void* ep) { return t.endpoint == *static_cast<const uint8_t*>(ep); },
                    &endpoint, failure);
        if (code == kIoctlResetPipe) {
            // Resetting the stream endpoint or kEndpointIn also ends the current frame and any
            // memory read. Resetting the command endpoint ends a memory write.
            if (endpoint == streamEndpoint() || endpoint == kEndpointIn) {
                dropStream();
                memoryReadRemaining_ = 0;
                model_->onStreamReset();
            }
            if (endpoint == kEndpointCommand)
                memoryWriteRemaining_ = 0;
        }
        return finish(true, 0, 0);
    }
    case kIoctlResetParentPort:
        record(code, in, inLength, nullptr, outLength, 0);
        // A port reset cancels every pending transfer and all stream and memory transfer state,
        // but keeps the model's registers.
        failPending([](const PendingTransfer&, const void*) { return true; }, nullptr,
                    platform::kErrorOperationAborted);
        dropStream();
        memoryReadRemaining_ = memoryWriteRemaining_ = 0;
        model_->onStreamReset();
        return finish(true, 0, 0);
    case kIoctlGetDeviceSpeed:
        record(code, in, inLength, nullptr, outLength, 0);
        if (!out || outLength < 4)
            return finish(false, 0, platform::kErrorInvalidParameter);
        // The speed is returned as a 4-byte little-endian value.
        putLe32(out, static_cast<uint32_t>(speed_));
        return finish(true, 4, 0);
    default:
        record(code, in, inLength, nullptr, outLength, 0);
        return finish(false, 0, platform::kErrorInvalidFunction);
    }
}

bool SimCamera::controlRequest(uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength,
                               uint32_t* returned, uint32_t& error)
{
    error = platform::kErrorGenFailure;
    // Both buffers must hold at least a header, because the header is copied into the output and
    // the status is written there.
    if (!in || !out || inLength < kHeaderSize || outLength < kHeaderSize) {
        error = platform::kErrorInvalidParameter;
        return false;
    }
    const uint8_t requestType = in[kHeaderRequestType];
    const uint8_t request = in[kHeaderRequest];
    const uint16_t value = le16(in + kHeaderValue);
    const uint16_t index = le16(in + kHeaderIndex);
    const uint32_t bufferLength = le32(in + kHeaderBufferLength);
    // An injected control failure stalls before the request has any effect.
    if (takeFault(Fault::ControlFailure, request)) {
        setStatus(in, kDriverStatusFailed, kUsbStatusStall);
        return false;
    }
    const bool deviceToHost = (requestType & 0x80) != 0;
    // The firmware arms the frame read only for a vendor request addressed to
    // the endpoint.
    if (request == kRequestArmFrameRead && requestType != kTypeVendorToEndpoint) {
        setStatus(in, kDriverStatusFailed, kUsbStatusStall);
        return false;
    }
    // The reply header starts as a copy of the request, so the status and data land in the output
    // buffer. When both pointers are the same buffer, no copy is needed.
    if (out != in)
        std::memcpy(out, in, std::min(inLength, outLength));
    uint8_t* header = out;
    bool ok;
    uint32_t dataLength;
    if (deviceToHost) {
        // The reply is limited by the length in the header, the room after the output header, and
        // the control data size.
        const uint32_t capacity = std::min({bufferLength, outLength - kHeaderSize, kControlDataSize});
        // The zeroed reply means handlers that set replyLength to the full size but write only a
        // few bytes return zeros in the rest.
        uint8_t reply[kControlDataSize] = {};
        uint32_t replyLength = 0;
        ok = vendorIn(request, value, index, reply, replyLength);
        dataLength = std::min(replyLength, capacity);
        if (ok)
            std::memcpy(out + kHeaderSize, reply, dataLength);
    } else {
        // Host-to-device data is padded with zeros, so handlers that read fixed offsets see 0 past
        // the bytes actually sent.
        dataLength = std::min({bufferLength, inLength - kHeaderSize, kControlDataSize});
        uint8_t data[kControlDataSize] = {};
        std::memcpy(data, in + kHeaderSize, dataLength);
        ok = vendorOut(request, value, index, data, dataLength);
    }
    if (!ok) {
        setStatus(header, kDriverStatusFailed, kUsbStatusStall);
        return false;
    }
    setStatus(header, 0, 0);
    *returned = kHeaderSize + dataLength;
    return true;
}

bool SimCamera::vendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, uint32_t length)
{
    switch (request) {
    case kRequestI2cWrite:
        // value is the byte count to write and must not exceed the data received; index carries
        // the device address.
        if (value > length)
            return false;
        return i2cWrite(static_cast<uint8_t>(index), data, value);
    case kRequestSetTransferMode:
        // With no data sent, the zero padding sets mode 0.
        transferMode_ = data[0];
        return true;
    case kRequestWriteSensor:
        // Four data bytes: the register address high byte first, then the value high byte first.
        return model_->writeSensorRegister(static_cast<uint16_t>(data[0] << 8 | data[1]),
                                           static_cast<uint16_t>(data[2] << 8 | data[3]));
    case kRequestRestartStream:
        dropStream();
        model_->onStreamReset();
        return true;
    case kRequestArmFrameRead:
        arm();
        return true;
    case kRequestEndpointCommand:
        return true;
    case kRequestWriteTiming:
        // Uses the low 15 bits of index as the register, value as a nonzero flag, and the first
        // four data bytes as a little-endian word.
        return model_->writeTimingRegister(index & 0x7FFF, value != 0, le32(data));
    default: {
        uint8_t buffer[kControlDataSize];
        std::memcpy(buffer, data, kControlDataSize);
        uint32_t replyLength = 0;
        // Unhandled requests go to the model with the vendor host-to-device request type. Any
        // reply length the model sets is discarded.
        return model_->vendorRequest({0x40, request, value, index}, buffer, replyLength);
    }
    }
}

bool SimCamera::vendorIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint32_t& replyLength)
{
    switch (request) {
    case kRequestI2cRead:
        // Reads need between 1 and kControlDataSize bytes; anything else stalls.
        if (value == 0 || value > kControlDataSize)
            return false;
        replyLength = i2cRead(static_cast<uint8_t>(index), data, value);
        return replyLength > 0;
    case kRequestGetTransferMode:
        data[0] = transferMode_;
        replyLength = kControlDataSize;
        return true;
    case kRequestReadSensor:
        // A model reply longer than a control packet is cut to fit, and a zero-length reply
        // stalls.
        replyLength = std::min(model_->readSensorRegister(value, data), kControlDataSize);
        return replyLength > 0;
    case kRequestDeviceInfo:
    case kRequestDeviceInfo2:
        // kRequestDeviceInfo selects page 0; the second request selects page 1.
        model_->fillDeviceInfo(request == kRequestDeviceInfo ? 0 : 1, data);
        replyLength = kControlDataSize;
        return true;
    case kRequestReadyStatus:
        data[0] = model_->readyStatus();
        replyLength = kControlDataSize;
        return true;
    case kRequestReadTiming: {
        uint16_t registerValue = 0;
        if (!model_->readTimingRegister(index, registerValue))
            return false;
        // The 16-bit register value goes into the first two bytes, low byte first.
        data[0] = static_cast<uint8_t>(registerValue);
        data[1] = static_cast<uint8_t>(registerValue >> 8);
        replyLength = kControlDataSize;
        return true;
    }
    default:
        // Any other device-to-host request uses the vendor device-to-host request type.
        return model_->vendorRequest({0xC0, request, value, index}, data, replyLength);
    }
}

bool SimCamera::i2cWrite(uint8_t address, const uint8_t* data, uint32_t length)
{
    // A write needs at least the pointer byte.
    if (length == 0)
        return false;
    // Masking bit 0 lets the 8-bit read and write forms of an address match the same device.
    switch (address & 0xFE) {
    case kI2cFpga:
        if (!model_->hasFpga())
            return false;
        // Register, then (after a high byte the 8-bit file ignores) values
        // for consecutive registers.
        fpgaPointer_ = data[0];
        // A write of only the register and the ignored byte sets the pointer for a later read. For
        // example, {0x58, 0x00, 0x01} writes 1 to register 0x58, and registers wrap at 0xFF.
        for (uint32_t i = 2; i < length; ++i) {
            if (!model_->writeFpga(static_cast<uint8_t>(fpgaPointer_ + i - 2), data[i]))
                return false;
        }
        return true;
    case kI2cAux:
        auxPointer_ = data[0];
        // The aux device uses a one-byte pointer, with values for consecutive registers right
        // after it.
        for (uint32_t i = 1; i < length; ++i) {
            if (!model_->writeAux(static_cast<uint8_t>(auxPointer_ + i - 1), data[i]))
                return false;
        }
        return true;
    case kI2cEeprom:
        if (length < 2)
            return false;
        // The EEPROM pointer is a big-endian 16-bit address. It keeps advancing past the written
        // bytes, so a following read continues there.
        eepromPointer_ = static_cast<uint16_t>(data[0] << 8 | data[1]);
        for (uint32_t i = 2; i < length; ++i)
            eeprom_[eepromPointer_++] = data[i];
        return true;
    default:
        return model_->i2cWrite(address, data, length);
    }
}

uint32_t SimCamera::i2cRead(uint8_t address, uint8_t* data, uint32_t length)
{
    switch (address & 0xFE) {
    case kI2cFpga: {
        uint8_t value = 0;
        // A read returns the single register at the pointer, whatever length was asked, and the
        // pointer does not advance.
        if (!model_->hasFpga() || !model_->readFpga(fpgaPointer_, value))
            return 0;
        // Two bytes per register: a zero high byte, then the value.
        data[length >= 2 ? 1 : 0] = value;
        return length;
    }
    case kI2cAux:
        for (uint32_t i = 0; i < length; ++i) {
            // Aux reads walk forward from the pointer but leave the pointer unchanged.
            if (!model_->readAux(static_cast<uint8_t>(auxPointer_ + i), data[i]))
                return 0;
        }
        return length;
    case kI2cEeprom:
        for (uint32_t i = 0; i < length; ++i)
            data[i] = eeprom_[eepromPointer_++];
        return length;
    default:
        return std::min(model_->i2cRead(address, data, length), length);
    }
}

// FPGA models stream header and data on kEndpointIn; the others send data only, on the direct IN
// endpoint.
uint8_t SimCamera::streamEndpoint() const { return model_->hasFpga() ? kEndpointIn : kEndpointDirectIn; }

void SimCamera::dropStream()
{
    // dropStream does not touch the triggered-frame queue or the frame buffer, so a later arm can
    // still send queued frames.
    stream_ = StreamState::Idle;
    frameOffset_ = 0;
    stallAt_ = 0;
}

void SimCamera::arm()
{
    // A triggered frame none of whose data has left the camera is still in
    // its buffer: arming again (a host that gave up waiting for the header on
    // a loaded machine) sends it once more instead of losing the trigger.
    if (model_->triggerMode() && (stream_ == StreamState::Header || stream_ == StreamState::Data) &&
        frameOffset_ == 0)
        triggeredFrames_.push_front(drawNumber_);
    dropStream();
    // With this fault the stream stays Idle, so the read waits until the host arms again.
    if (takeFault(Fault::MissingHeader))
        return;
    stream_ = StreamState::Armed;
    const uint64_t now = steadyMicroseconds();
    if (timing_ == Timing::Fast) {
        readyAtUs_ = now;
        return;
    }
    // A free-running camera finishes frames on its own clock; the armed read
    // gets the next one to finish.
    const uint64_t period = std::max<uint32_t>(model_->framePeriodUs(), 1);
    // Ready at the next whole period since plug. For example, with a period of 38247 us and 100000
    // us since plug, 100000 / 38247 = 2, so the frame is ready 3 x 38247 = 114741 us after plug.
    readyAtUs_ = plugUs_ + ((now - plugUs_) / period + 1) * period;
}

void SimCamera::produceFrame(uint32_t frameNumber)
{
    const FrameFormat format = model_->frameFormat();
    const size_t length = format.length();
    // A window with no bytes or an oversized frame ends the stream instead of producing a frame.
    if (length == 0 || length > kMaxFrameLength) {
        dropStream();
        return;
    }
    frameHeader_.fill(0);
    model_->fillFrameHeader(frameNumber, format, frameHeader_.data());
    frameData_.resize(length);
    drawNumber_ = frameNumber;
    drawFormat_ = format;
    // Drawing is deferred until the first data read, so register changes made after arming still
    // show in the frame.
    frameDrawn_ = false;
    frameOffset_ = 0;
    // With a stall fault the frame stops at its midpoint; the minimum of 1 keeps stallAt_ nonzero
    // for a 1-byte frame.
    stallAt_ = takeFault(Fault::StallMidFrame) ? std::max<size_t>(length / 2, 1) : 0;
    stream_ = model_->hasFpga() ? StreamState::Header : StreamState::Data;
}

bool SimCamera::fireTrigger()
{
    if (!plugged_ || !model_->triggerMode())
        return false;
    // In trigger mode each trigger numbers a frame, and the model is told before the frame is
    // read.
    ++frameCounter_;
    model_->onFrameProduced(frameCounter_);
    triggeredFrames_.push_back(frameCounter_);
    if (triggeredFrames_.size() > kTriggerQueueLimit)
        triggeredFrames_.pop_front();
    return true;
}

bool SimCamera::progressIn(PendingTransfer& transfer, uint32_t& delivered, bool& failed)
{
    delivered = 0;
    failed = false;
    if (transfer.endpoint == kEndpointIn && memoryReadRemaining_ > 0) {
        // A pending memory read on kEndpointIn is served before any frame data.
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(transfer.length, memoryReadRemaining_));
        const bool shortPiece = n > 1 && takeFault(Fault::ShortData);
        if (shortPiece)
            n /= 2;
        readMemory(memoryReadAddress_, transfer.data, n);
        memoryReadAddress_ += n;
        // A short piece halves the read and ends it; the rest of the memory read is never sent.
        memoryReadRemaining_ = shortPiece ? 0 : memoryReadRemaining_ - n;
        delivered = n;
        return true;
    }
    if (transfer.endpoint != streamEndpoint())
        return false;
    if (stream_ == StreamState::Armed) {
        if (model_->triggerMode()) {
            // A triggered read waits until a trigger has queued a frame; false keeps the transfer
            // pending.
            if (triggeredFrames_.empty())
                return false;
            const uint32_t number = triggeredFrames_.front();
            triggeredFrames_.pop_front();
            produceFrame(number);
        } else {
            const uint64_t now = steadyMicroseconds();
            if (now < readyAtUs_)
                return false;
            uint32_t number = frameCounter_ + 1;
            if (timing_ == Timing::Real) {
                const uint64_t period = std::max<uint32_t>(model_->framePeriodUs(), 1);
                // With real timing, the frame number catches up with periods that passed unread,
                // so numbers can skip. For example, ready at 114741 us with a period of 38247
                // gives 3, even if the counter was 0.
                number = std::max<uint32_t>(number, static_cast<uint32_t>((readyAtUs_ - plugUs_) / period));
            }
            frameCounter_ = number;
            model_->onFrameProduced(number);
            produceFrame(number);
        }
    }
    switch (stream_) {
    case StreamState::Header: {
        if (takeFault(Fault::FailedHeader)) {
            dropStream();
            failed = true;
            return true;
        }
        const uint32_t n = std::min<uint32_t>(transfer.length, kFrameHeaderSize);
        std::memcpy(transfer.data, frameHeader_.data(), n);
        // A frame with an empty data buffer ends after its header.
        stream_ = frameData_.empty() ? StreamState::Idle : StreamState::Data;
        delivered = n;
        return true;
    }
    case StreamState::Data: {
        if (takeFault(Fault::DataTimeout)) {
            // A stuck transfer never progresses again, and service() holds back every later
            // transfer on its endpoint, until the transfer is cancelled or failed.
            transfer.stuck = true;
            return false;
        }
        if (!frameDrawn_) {
            model_->renderFrame(drawNumber_, drawFormat_, frameData_.data(), frameData_.size());
            frameDrawn_ = true;
        }
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(transfer.length, frameData_.size() - frameOffset_));
        // Pieces before the stall point are delivered; the piece that would cross it sticks.
        if (stallAt_ != 0 && frameOffset_ + n > stallAt_) {
            transfer.stuck = true;
            return false;
        }
        const bool shortPiece = n > 1 && takeFault(Fault::ShortData);
        if (shortPiece)
            n /= 2;
        std::memcpy(transfer.data, frameData_.data() + frameOffset_, n);
        frameOffset_ += n;
        // A short piece ends the frame, so the rest of it is lost and the host must arm again.
        if (shortPiece || frameOffset_ >= frameData_.size())
            dropStream();
        delivered = n;
        return true;
    }
    default:
        return false;
    }
}

bool SimCamera::progressOut(PendingTransfer& transfer, uint32_t& accepted)
{
    accepted = 0;
    if (transfer.endpoint != kEndpointCommand)
        return false;
    // Data for an announced memory write is taken before any new command is parsed.
    if (memoryWriteRemaining_ > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(transfer.length, memoryWriteRemaining_));
        writeCameraMemory(memoryWriteAddress_, transfer.data, n);
        memoryWriteAddress_ += n;
        memoryWriteRemaining_ -= n;
        accepted = n;
        return true;
    }
    const uint8_t* block = transfer.data;
    if (transfer.length >= kMemoryCommandSize && block) {
        // A memory command has a 4-byte tag, a 64-bit little-endian address at bytes 8-15 and a
        // 32-bit length at bytes 16-19.
        const uint64_t address = uint64_t(le32(block + 8)) | uint64_t(le32(block + 12)) << 32;
        const uint32_t length = le32(block + 16);
        if (std::memcmp(block, kMemoryReadMagic, 4) == 0) {
            memoryReadAddress_ = address;
            memoryReadRemaining_ = length;
        } else if (std::memcmp(block, kMemoryWriteMagic, 4) == 0) {
            memoryWriteAddress_ = address;
            memoryWriteRemaining_ = length;
        }
    }
    // Anything else on the command endpoint is taken and ignored.
    accepted = transfer.length;
    return true;
}

void SimCamera::complete(PendingTransfer& transfer, bool ok, uint32_t count, uint32_t error)
{
    if (ok)
        setStatus(transfer.header, 0, 0);
    else
        setStatus(transfer.header, kDriverStatusFailed,
                  error == platform::kErrorOperationAborted ? kUsbStatusCanceled : kUsbStatusStall);
    const uint32_t bytes = transfer.buffered ? count + kHeaderSize : count;
    // Without an overlapped operation there is nothing to signal, so the simulator is not
    // notified.
    if (transfer.operation) {
        platform::completeOverlapped(*transfer.operation, ok, bytes, error);
        simulator_.transferCompleted();
    }
}

bool SimCamera::newestPendingLeadsItsEndpoint() const
{
    if (pending_.empty())
        return false;
    const uint8_t endpoint = pending_.back().endpoint;
    // True only when the newest queued transfer is the sole one on its endpoint.
    return std::count_if(pending_.begin(), pending_.end(),
                         [endpoint](const PendingTransfer& t) { return t.endpoint == endpoint; }) == 1;
}

uint64_t SimCamera::service()
{
    uint64_t next = UINT64_MAX;
    std::vector<uint8_t> blocked;
    for (auto it = pending_.begin(); it != pending_.end();) {
        PendingTransfer& transfer = *it;
        // Transfers complete in order on each endpoint: once one waits or is stuck, later ones on
        // the same endpoint are skipped in this pass.
        if (std::find(blocked.begin(), blocked.end(), transfer.endpoint) != blocked.end() || transfer.stuck) {
            blocked.push_back(transfer.endpoint);
            ++it;
            continue;
        }
        uint32_t delivered = 0;
        bool failed = false;
        if (!progressIn(transfer, delivered, failed)) {
            if (stream_ == StreamState::Armed && !model_->triggerMode() && transfer.endpoint == streamEndpoint())
                next = std::min(next, readyAtUs_);
            blocked.push_back(transfer.endpoint);
            ++it;
            continue;
        }
        // A failed header completes with a general failure and a stall status.
        complete(transfer, !failed, delivered, platform::kErrorGenFailure);
        it = pending_.erase(it);
    }
    return next;
}

void SimCamera::failPending(bool (*match)(const PendingTransfer&, const void*), const void* context, uint32_t error)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (match(*it, context)) {
            complete(*it, false, 0, error);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void SimCamera::closeHandle(SimHandle& handle)
{
    failPending([](const PendingTransfer& t, const void* h) { return t.handle == h; }, &handle,
                platform::kErrorOperationAborted);
}

void SimCamera::cancel(platform::Overlapped::State* operation)
{
    // Entries are removed without calling complete(), so neither a status nor a completion is
    // written here.
    std::erase_if(pending_, [operation](const PendingTransfer& t) { return t.operation == operation; });
}

void SimCamera::writeCameraMemory(uint64_t address, const uint8_t* data, size_t length)
{
    while (length > 0) {
        const uint64_t page = address / kMemoryPageSize;
        const size_t offset = address % kMemoryPageSize;
        // Copies are split at page boundaries. For example, 0x20 bytes at 0xFFF0 put 0x10 bytes in
        // page 0 and 0x10 bytes in page 1.
        const size_t n = std::min(length, kMemoryPageSize - offset);
        auto& storage = memory_[page];
        if (!storage) {
            storage = std::make_unique<uint8_t[]>(kMemoryPageSize);
            // A new page is zeroed, so bytes around a partial write read back as 0.
            std::memset(storage.get(), 0, kMemoryPageSize);
        }
        std::memcpy(storage.get() + offset, data, n);
        address += n;
        data += n;
        length -= n;
    }
}

void SimCamera::readMemory(uint64_t address, uint8_t* data, size_t length)
{
    while (length > 0) {
        const uint64_t page = address / kMemoryPageSize;
        const size_t offset = address % kMemoryPageSize;
        const size_t n = std::min(length, kMemoryPageSize - offset);
        auto it = memory_.find(page);
        if (it == memory_.end())
            std::memset(data, 0, n);
        else
            std::memcpy(data, it->second.get() + offset, n);
        address += n;
        data += n;
        length -= n;
    }
}

} // namespace sim
