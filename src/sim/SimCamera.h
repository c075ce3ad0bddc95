// One simulated camera at the level of its FX3 firmware and the FX3 kernel
// driver: control requests on endpoint 0 (I2C bus, EEPROM, device
// information, arming, stream restart, transfer mode, sensor and timing
// registers), bulk endpoints 0x81 (frame header and data, camera-memory
// reads), 0x83 (frames of the product without FPGA) and 0x01 (camera-memory
// commands and writes), pipe abort and reset, port reset, speed query. The
// product-specific part is its CameraModel.
//
// Locking: the Simulator's lock guards every camera; all member functions
// expect it held unless they say otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_backend.h"
#include "sim/CameraModel.h"
#include "sim/SimControl.h"

namespace sim {

class Simulator;

// Monotonic microseconds shared by the simulator's clocks.
uint64_t steadyMicroseconds();

// An open handle on a simulated camera.
struct SimHandle final : platform::DeviceObject {
    SimHandle(platform::DeviceBackend* owner, std::shared_ptr<class SimCamera> cam, uint64_t plugGeneration,
              bool isOverlapped)
        : DeviceObject(owner), camera(std::move(cam)), generation(plugGeneration), overlapped(isOverlapped)
    {
    }
    std::shared_ptr<SimCamera> camera;
    uint64_t generation; // the plug-in the handle was opened on
    bool overlapped;
};

// A bulk transfer waiting for the camera.
struct PendingTransfer {
    SimHandle* handle = nullptr;
    uint8_t endpoint = 0;
    bool buffered = false;        // 0x00220024: header and data in one buffer
    uint8_t* header = nullptr;    // request header; status words are written here
    uint8_t* data = nullptr;      // IN: destination; OUT: source
    uint32_t length = 0;
    bool stuck = false;           // a time-out fault holds it until aborted
    platform::Overlapped::State* operation = nullptr;
};

class SimCamera final : public ModelHost {
public:
    SimCamera(Simulator& simulator, uint16_t productId, std::string serial, Timing timing, Scene scene);
    ~SimCamera() override;
    SimCamera(const SimCamera&) = delete;
    SimCamera& operator=(const SimCamera&) = delete;

    const std::string& path() const { return path_; }
    bool plugged() const { return plugged_; }
    // Transfers waiting for the camera: only these give the simulator's thread work.
    size_t pendingCount() const { return pending_.size(); }
    // True when the newest waiting transfer is the only one on its endpoint.
    // Transfers on one endpoint complete in order, so one queued behind
    // another can only progress in the same pass of the simulator's thread.
    bool newestPendingLeadsItsEndpoint() const;
    uint64_t generation() const { return generation_; }

    // Power up (fresh model, FPGA state lost; EEPROM kept) / pull the cable
    // (pending transfers fail).
    void plug();
    void unplug();

    // A request on one of its handles. Returns as platform::DeviceBackend::
    // ioControl does; a pending request is queued and completed by service().
    bool ioControl(SimHandle& handle, uint32_t code, uint8_t* in, uint32_t inLength, uint8_t* out,
                   uint32_t outLength, uint32_t* returned, platform::Overlapped::State* operation,
                   uint32_t& error);

    // Completes what can complete now. Returns the steady-clock time (µs,
    // steadyMicroseconds()) at which it wants to be serviced again, or
    // UINT64_MAX.
    uint64_t service();
    // Completes the handle's pending transfers with failure.
    void closeHandle(SimHandle& handle);
    // Forgets a pending operation whose owner goes away (no completion).
    void cancel(platform::Overlapped::State* operation);

    bool fireTrigger();
    void injectFault(Fault fault, uint32_t count, uint8_t requestCode);
    void clearFaults() { faults_.clear(); }
    std::vector<RequestRecord> requests() const { return {log_.begin(), log_.end()}; }
    void clearRequests() { log_.clear(); }
    CameraModel& model() { return *model_; }
    uint8_t& eeprom(uint16_t address) { return eeprom_[address]; }
    void setSpeed(int32_t code) { speed_ = code; }

    // ModelHost
    uint16_t productId() const override { return productId_; }
    const std::string& serialNumber() const override { return serial_; }
    Timing timing() const override { return timing_; }
    Scene scene() const override { return scene_; }
    uint64_t nowUs() const override;
    uint8_t transferMode() const override { return transferMode_; }
    void writeCameraMemory(uint64_t address, const uint8_t* data, size_t length) override;

private:
    enum class StreamState { Idle, Armed, Header, Data };
    struct ArmedFault {
        Fault fault;
        uint32_t count;
        uint8_t requestCode;
    };

    void record(uint32_t code, const uint8_t* in, uint32_t inLength, const uint8_t* out, uint32_t outLength,
                uint8_t endpoint);
    bool takeFault(Fault fault, uint8_t requestCode = 0);

    bool controlRequest(uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outLength, uint32_t* returned,
                        uint32_t& error);
    bool vendorOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, uint32_t length);
    bool vendorIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint32_t& replyLength);
    bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length);
    uint32_t i2cRead(uint8_t address, uint8_t* data, uint32_t length);

    void arm();
    void dropStream();
    void produceFrame(uint32_t frameNumber);
    uint8_t streamEndpoint() const;

    // Moves a pending IN transfer forward; true when it is done (`failed`
    // says how). OUT transfers are taken at once.
    bool progressIn(PendingTransfer& transfer, uint32_t& delivered, bool& failed);
    bool progressOut(PendingTransfer& transfer, uint32_t& accepted);
    void complete(PendingTransfer& transfer, bool ok, uint32_t count, uint32_t error);
    void failPending(bool (*match)(const PendingTransfer&, const void*), const void* context, uint32_t error);

    void readMemory(uint64_t address, uint8_t* data, size_t length);

    Simulator& simulator_;
    const uint16_t productId_;
    const std::string serial_;
    const std::string path_;
    const Timing timing_;
    const Scene scene_;

    bool plugged_ = false;
    uint64_t plugUs_ = 0; // steady clock at plug-in
    uint64_t generation_ = 0;
    std::unique_ptr<CameraModel> model_;
    std::vector<uint8_t> eeprom_;
    int32_t speed_ = 4;
    uint8_t transferMode_ = 0;

    // Bus register pointers of the devices the firmware answers itself.
    uint8_t fpgaPointer_ = 0;
    uint8_t auxPointer_ = 0;
    uint16_t eepromPointer_ = 0;

    // Frame stream.
    StreamState stream_ = StreamState::Idle;
    uint64_t readyAtUs_ = 0;
    uint32_t frameCounter_ = 0; // number of the last frame exposed
    std::deque<uint32_t> triggeredFrames_;
    std::array<uint8_t, 64> frameHeader_{};
    std::vector<uint8_t> frameData_;
    // The frame is drawn when its data is first asked for, not when its
    // header is sent: drawing takes milliseconds (far more under sanitizers),
    // and the header read has a short time-out of its own that a slow draw
    // must not exhaust.
    bool frameDrawn_ = true;
    uint32_t drawNumber_ = 0;
    FrameFormat drawFormat_{};
    size_t frameOffset_ = 0;
    // Bytes of the current frame the camera sends before it stalls (0: all).
    size_t stallAt_ = 0;

    // Camera memory: 64 KiB pages, allocated when first written.
    std::map<uint64_t, std::unique_ptr<uint8_t[]>> memory_;
    uint64_t memoryReadAddress_ = 0;
    uint64_t memoryReadRemaining_ = 0;
    uint64_t memoryWriteAddress_ = 0;
    uint64_t memoryWriteRemaining_ = 0;

    std::deque<PendingTransfer> pending_;
    std::vector<ArmedFault> faults_;
    std::deque<RequestRecord> log_;
};

} // namespace sim
