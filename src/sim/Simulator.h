// The simulated USB bus: the cameras plugged in, the device backend that the
// device seam routes to, and the thread that completes pending transfers.
// One per process, started on first use and kept until the process ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_backend.h"
#include "sim/SimCamera.h"

namespace sim {

// Installs the simulator as the device backend when KYMLOR_SIM asks for it:
// always when the variable is set, and when it is unset on a system without
// its own way to the cameras (then one camera of the build's model, "31E0"
// for the 7700QZ; Windows and Linux both have one). Thread-safe; cheap after
// the first call. True when the simulator answers device calls.
bool ensureSimulator();

// Product ids of a KYMLOR_SIM value: comma-separated hexadecimal ids with an
// optional 0x; "none" or an empty value gives none. Unreadable entries are
// left out.
std::vector<uint16_t> parseSimulatedCameras(const std::string& value);

// "SIM31E0-0001": product id in upper-case hex, then a per-product count.
std::string simulatedSerialNumber(uint16_t productId, uint32_t count);

class Simulator final : public platform::DeviceBackend {
public:
    // The process's simulator, created (and installed as the device backend)
    // on first use with the cameras of KYMLOR_SIM.
    static Simulator& instance();

    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // DeviceBackend
    std::vector<std::string> findDeviceInterfaces(const platform::Guid& interfaceClass, uint32_t maxMembers,
                                                  uint32_t maxDetailBytes) override;
    platform::DeviceHandle openDevice(const std::string& path, bool overlapped, uint32_t& error) override;
    void closeDevice(platform::DeviceHandle handle) override;
    bool ioControl(platform::DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out,
                   uint32_t outLength, uint32_t* returned, platform::Overlapped::State* operation,
                   uint32_t& error) override;
    std::unique_ptr<platform::DeviceChangeSubscription> subscribeDeviceChanges(
        const platform::Guid& interfaceClass, platform::DeviceChangeCallback callback) override;
    uint32_t waitTime(uint32_t requestedMs) override;

    // Test interface (SimControl forwards here).
    std::vector<std::string> reset(const std::string& cameras);
    std::string plug(uint16_t productId);
    bool replug(const std::string& serial);
    bool unplug(const std::string& serial);
    std::vector<std::string> cameras();
    std::string devicePath(const std::string& serial);
    // A trigger pulse to the camera at the device path; false when none is
    // plugged there or it is not in trigger mode.
    bool fireTriggerAt(const std::string& path);
    // Runs body(camera) under the simulator's lock; false when unknown.
    bool withCamera(const std::string& serial, const std::function<void(SimCamera&)>& body);
    void setWaitDivisor(uint32_t divisor) { waitDivisor_.store(divisor ? divisor : 1); }

    // For cameras: the canceller given to pending operations, and a nudge to
    // the completion thread after anything that may let a transfer progress.
    const std::shared_ptr<platform::PendingCanceller>& canceller() const { return canceller_; }
    void wake(); // with the lock held
    // Forgets a pending operation whose Overlapped is being destroyed.
    void cancel(platform::Overlapped::State* operation);
    // Runs `listener` on the simulator's thread, with the lock held, after a
    // pass that completed pending transfers, for a bus that hands completions
    // on (SimUsb); empty: none.
    void setCompletionListener(std::function<void()> listener);
    void transferCompleted(); // with the lock held

private:
    Simulator();

    struct Subscription;
    void notify(bool arrived, const std::string& path);
    void run();
    std::shared_ptr<SimCamera> find(const std::string& serial);
    std::string plugLocked(uint16_t productId);

    std::mutex mutex_; // guards the cameras and everything in them
    std::condition_variable wakeup_;
    bool woken_ = false;
    std::vector<std::shared_ptr<SimCamera>> cameras_;
    std::map<uint16_t, uint32_t> serialCounts_;
    std::shared_ptr<platform::PendingCanceller> canceller_;
    std::atomic<uint32_t> waitDivisor_{1};
    std::function<void()> completionListener_;
    bool completedInPass_ = false;
    const uint64_t triggerPeriodUs_; // KYMLOR_SIM_TRIGGER, 0: no pulse generator
    uint64_t nextTriggerUs_ = 0;

    std::mutex subscriptionMutex_; // held while callbacks run
    std::list<Subscription*> subscriptions_;

    std::thread worker_;
};

} // namespace sim
