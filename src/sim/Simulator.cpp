/*
 * Acts as the platform's device backend with simulated cameras. A process-wide instance, created
 * on first use, plugs the cameras named by KYMLOR_SIM and installs itself as the backend. One
 * detached worker thread loops under mutex_. On each pass it fires an optional periodic trigger,
 * services the plugged cameras until their next due time, and calls the completion listener once
 * per pass if a transfer finished. Backend calls (enumerate, open, ioControl, close) and the
 * SimControl test operations change camera state under mutex_ and wake the worker. Device-change
 * callbacks run only after mutex_ is released, under the separate subscriptionMutex_.
 */
#include "sim/Simulator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/sync.h"
#include "product/Product.h"
#include "sim/Fx3Protocol.h"

namespace sim {

namespace {

// An unset variable reads as an empty string, so callers compare without null checks.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Goes through unsigned char because std::tolower on a negative char is undefined; callers use
// this to match variable values case-insensitively.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A value of a KYMLOR_SIM* variable that the simulator cannot use: said once
// per process on standard error as well as in the debug output, since a user
// who set the variable expects it to act and would otherwise see the default.
void reportIgnored(const char* variable, const std::string& value, const char* expected)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        // The key is "variable=value", so a repeated bad value of one variable is reported once,
        // while a different bad value is reported again; the lock covers only the set, not the
        // output.
        if (!reported.insert(std::string(variable) + '=' + value).second)
            return;
    }
    const std::string text = std::string("kymlor: ") + variable + ": ignored \"" + value + "\" (" + expected + ")\n";
    platform::debugOutput(text.c_str());
    std::fputs(text.c_str(), stderr);
}

Timing timingFromEnvironment()
{
    const std::string name = lower(environment("KYMLOR_SIM_TIMING"));
    if (name == "fast")
        return Timing::Fast;
    // An empty or unset variable and "real" both pick Real without a report.
    if (!name.empty() && name != "real")
        reportIgnored("KYMLOR_SIM_TIMING", name, "real or fast; using real");
    return Timing::Real;
}

Scene sceneFromEnvironment()
{
    const std::string name = lower(environment("KYMLOR_SIM_SCENE"));
    if (name == "ramp")
        return Scene::Ramp;
    if (name == "chart")
        return Scene::Chart;
    if (!name.empty() && name != "scene")
        reportIgnored("KYMLOR_SIM_SCENE", name, "ramp, scene or chart; using scene");
    return Scene::Scene;
}

std::string camerasFromEnvironment()
{
    // A set KYMLOR_SIM wins even when empty; an empty value parses to no cameras.
    const char* value = std::getenv("KYMLOR_SIM");
    if (value)
        return value;
    // With a native driver and no variable, "none" parses to an empty list, so no camera is
    // simulated.
    if (platform::hasNativeDeviceDriver())
        return "none";
    // Without a driver: one camera of the model the library is built for.
    char id[8];
    // Masked to 16 bits and printed as four upper-case hex digits, for example "31E0" for an id of
    // 0x31E0; eight bytes hold the digits and the terminator.
    std::snprintf(id, sizeof id, "%04X", static_cast<unsigned>(product::kId) & 0xFFFFu);
    return id;
}

// KYMLOR_SIM_TRIGGER: the period in milliseconds of a pulse generator wired to
// every simulated camera's trigger input; 0 or unset: none.
uint64_t triggerPeriodFromEnvironment()
{
    const std::string value = environment("KYMLOR_SIM_TRIGGER");
    if (value.empty())
        return 0;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
    // Rejects a value with no digits, trailing characters or a period over one hour; "0" passes
    // and yields 0, meaning no generator.
    if (end == value.c_str() || *end != '\0' || ms > 3600000) {
        reportIgnored("KYMLOR_SIM_TRIGGER", value, "a period in milliseconds from 1 to 3600000");
        return 0;
    }
    // Milliseconds become microseconds, the unit of steadyMicroseconds: 250 gives 250000.
    return static_cast<uint64_t>(ms) * 1000;
}

// Forwards cancellation of a pending operation to the simulator, which asks every camera.
class SimCanceller final : public platform::PendingCanceller {
public:
    explicit SimCanceller(Simulator& simulator) : simulator_(simulator) {}
    void cancel(platform::Overlapped::State* operation) override;

private:
    Simulator& simulator_;
};

} // namespace

// Splits on commas, strips all whitespace, lowercases and drops a "0x" prefix, then keeps tokens
// of one to four hex digits with a nonzero value. For example " 31e0, 0x00F3 ,none" gives {0x31E0,
// 0x00F3}. Duplicates are kept, so "31E0,31E0" plugs two cameras; "0" is dropped without a report.
std::vector<uint16_t> parseSimulatedCameras(const std::string& value)
{
    std::vector<uint16_t> ids;
    size_t start = 0;
    // Using <= lets the text after the last comma, or an empty value, be read as one final token;
    // after it start passes size() and the loop ends.
    while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        std::string token = value.substr(start, end - start);
        token.erase(std::remove_if(token.begin(), token.end(), [](unsigned char c) { return std::isspace(c); }),
                    token.end());
        token = lower(token);
        if (token.rfind("0x", 0) == 0)
            token.erase(0, 2);
        if (!token.empty() && token != "none" && token.size() <= 4 &&
            std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isxdigit(c); })) {
            const auto id = static_cast<uint16_t>(std::strtoul(token.c_str(), nullptr, 16));
            if (id != 0)
                ids.push_back(id);
        } else if (!token.empty() && token != "none") {
            reportIgnored("KYMLOR_SIM", token, "hexadecimal product ids such as 31E0, or none");
        }
        start = end + 1;
    }
    return ids;
}

std::string simulatedSerialNumber(uint16_t productId, uint32_t count)
{
    char serial[24];
    // count % 10000 keeps four digits: product 0x31E0 with count 3 gives "SIM31E0-0003", and count
    // 10003 gives the same text.
    std::snprintf(serial, sizeof serial, "SIM%04X-%04u", productId, count % 10000);
    return serial;
}

// Removes itself from subscriptions_ on destruction under subscriptionMutex_, the lock notify
// holds while walking the list, so notify never reaches a destroyed subscription.
struct Simulator::Subscription final : platform::DeviceChangeSubscription {
    Subscription(Simulator& owner, platform::Guid guid, platform::DeviceChangeCallback cb)
        : simulator(owner), interfaceClass(guid), callback(std::move(cb))
    {
    }
    ~Subscription() override
    {
        std::lock_guard lock(simulator.subscriptionMutex_);
        simulator.subscriptions_.remove(this);
    }
    Simulator& simulator;
    platform::Guid interfaceClass;
    platform::DeviceChangeCallback callback;
};

void SimCanceller::cancel(platform::Overlapped::State* operation) { simulator_.cancel(operation); }

// Returns false only when KYMLOR_SIM is unset and a native driver exists; otherwise it creates the
// simulator if needed.
bool ensureSimulator()
{
    if (!std::getenv("KYMLOR_SIM") && platform::hasNativeDeviceDriver())
        return false;
    Simulator::instance();
    return true;
}

Simulator& Simulator::instance()
{
    // Never destroyed: handles and pending operations may outlive every
    // static object of the process.
    static Simulator* const simulator = [] {
        // Function-local static initialization runs once even with concurrent callers; the cameras
        // are plugged before the backend is installed.
        auto* created = new Simulator;
        for (uint16_t id : parseSimulatedCameras(camerasFromEnvironment()))
            created->plug(id);
        platform::installDeviceBackend(created);
        return created;
    }();
    return *simulator;
}

Simulator::Simulator()
    : canceller_(std::make_shared<SimCanceller>(*this)), triggerPeriodUs_(triggerPeriodFromEnvironment())
{
    // Detached, because the simulator is never destroyed and the thread runs for the whole
    // process.
    worker_ = std::thread([this] { run(); });
    worker_.detach();
}

// Callers in this file hold mutex_, which run also holds when it reads woken_.
void Simulator::wake()
{
    woken_ = true;
    wakeup_.notify_one();
}

// Holds mutex_ except while waiting. Clearing woken_ at the start of a pass means a wake received
// during the pass triggers another pass instead of a sleep. next collects the earliest due time
// from the trigger and the cameras, and UINT64_MAX means nothing is scheduled.
void Simulator::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        woken_ = false;
        uint64_t next = UINT64_MAX;
        if (triggerPeriodUs_) {
            const uint64_t now = steadyMicroseconds();
            if (now >= nextTriggerUs_) {
                // Cameras not in trigger mode ignore the pulse, as a real one does.
                for (const auto& camera : cameras_)
                    camera->fireTrigger();
                // A late pass does not fire the missed pulses in a burst.
                nextTriggerUs_ = nextTriggerUs_ + triggerPeriodUs_ > now ? nextTriggerUs_ + triggerPeriodUs_
                                                                         : now + triggerPeriodUs_;
            }
            next = nextTriggerUs_;
        }
        for (const auto& camera : cameras_) {
            if (camera->plugged())
                next = std::min(next, camera->service());
        }
        // Completions are handed on once per pass, as a host controller
        // reports the transfers it finished since it was last asked.
        if (completedInPass_) {
            completedInPass_ = false;
            if (completionListener_)
                completionListener_();
        }
        if (woken_)
            continue;
        if (next == UINT64_MAX) {
            // Nothing is due, so the thread sleeps until a wake.
            wakeup_.wait(lock, [this] { return woken_; });
        } else {
            const uint64_t now = steadyMicroseconds();
            // A due time already reached skips the wait and starts the next pass at once.
            if (next > now)
                wakeup_.wait_for(lock, std::chrono::microseconds(next - now), [this] { return woken_; });
        }
    }
}

void Simulator::setCompletionListener(std::function<void()> listener)
{
    // Under mutex_, so the worker never reads the listener while it is being replaced.
    std::lock_guard lock(mutex_);
    completionListener_ = std::move(listener);
}

// Takes no lock and does not wake; the flag is read by run under mutex_.
void Simulator::transferCompleted()
{
    // Outside the thread's own passes (aborts, unplug, close) the caller
    // wakes it.
    completedInPass_ = true;
}

void Simulator::cancel(platform::Overlapped::State* operation)
{
    std::lock_guard lock(mutex_);
    for (const auto& camera : cameras_)
        camera->cancel(operation);
}

std::vector<std::string> Simulator::findDeviceInterfaces(const platform::Guid& interfaceClass, uint32_t maxMembers,
                                                         uint32_t maxDetailBytes)
{
    std::vector<std::string> paths;
    // Answers only for the simulated camera interface class; any other class finds nothing.
    if (!(interfaceClass == fx3sim::kInterfaceGuid))
        return paths;
    std::lock_guard lock(mutex_);
    // The detail structure holds a 4-byte size and the zero-terminated path.
    for (const auto& camera : cameras_) {
        if (paths.size() >= maxMembers)
            break;
        // A 40-character path needs 45 bytes of detail; unplugged cameras are skipped and at most
        // maxMembers paths are returned.
        if (camera->plugged() && camera->path().size() + 1 + 4 <= maxDetailBytes)
            paths.push_back(camera->path());
    }
    return paths;
}

platform::DeviceHandle Simulator::openDevice(const std::string& path, bool overlapped, uint32_t& error)
{
    std::lock_guard lock(mutex_);
    for (const auto& camera : cameras_) {
        if (camera->plugged() && camera->path() == path)
            return new SimHandle(this, camera, camera->generation(), overlapped);
    }
    error = platform::kErrorFileNotFound;
    return nullptr;
}

void Simulator::closeDevice(platform::DeviceHandle handle)
{
    auto* simHandle = static_cast<SimHandle*>(handle);
    {
        std::lock_guard lock(mutex_);
        // Under mutex_, so the worker never services the camera while the handle's state is taken
        // down; the handle is deleted only after the lock is released.
        simHandle->camera->closeHandle(*simHandle);
        wake();
    }
    delete simHandle;
}

bool Simulator::ioControl(platform::DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out,
                          uint32_t outLength, uint32_t* returned, platform::Overlapped::State* operation,
                          uint32_t& error)
{
    auto* simHandle = static_cast<SimHandle*>(handle);
    // A synchronous request that goes pending waits here for its completion.
    platform::Overlapped::State local;
    platform::Overlapped::State* used = operation ? operation : &local;
    bool ok;
    bool woke = false;
    {
        std::lock_guard lock(mutex_);
        SimCamera& camera = *simHandle->camera;
        // A handle opened before the camera was unplugged fails even if the camera has been
        // plugged in again since.
        if (!camera.plugged() || simHandle->generation != camera.generation()) {
            error = platform::kErrorDeviceNotConnected;
            *returned = 0;
            if (operation)
                platform::completeOverlapped(*operation, false, 0, error);
            return false;
        }
        // The pending count before the call shows whether this request added a queued operation.
        const size_t queued = camera.pendingCount();
        ok = camera.ioControl(*simHandle, code, static_cast<uint8_t*>(in), inLength, static_cast<uint8_t*>(out),
                              outLength, returned, used, error);
        // The completion thread is woken only when the request may let a
        // transfer progress: a request that leaves nothing queued (most
        // control requests) gives it nothing to do, and a transfer queued
        // behind another on its endpoint is served in the same pass as the
        // first. Each wake costs the caller a system call.
        const bool added = camera.pendingCount() > queued;
        woke = added ? camera.newestPendingLeadsItsEndpoint() : camera.pendingCount() > 0;
        woken_ = woken_ || woke;
    }
    // Notified once the lock is free: a thread woken on this processor would
    // otherwise run at once, find the lock held and hand the processor back.
    if (woke)
        wakeup_.notify_one();
    // Returns at once on success, on any error other than pending, or when the caller supplied its
    // own overlapped state.
    if (ok || error != platform::kErrorIoPending || operation)
        return ok;
    std::unique_lock lock(local.mutex);
    // Blocks until the camera completes the local operation, then copies out its byte count, error
    // and result.
    local.done.wait(lock, [&] { return !local.pending; });
    *returned = local.bytes;
    error = local.error;
    return local.ok;
}

std::unique_ptr<platform::DeviceChangeSubscription> Simulator::subscribeDeviceChanges(
    const platform::Guid& interfaceClass, platform::DeviceChangeCallback callback)
{
    // The caller owns the subscription, and destroying it unregisters it.
    auto subscription = std::make_unique<Subscription>(*this, interfaceClass, std::move(callback));
    std::lock_guard lock(subscriptionMutex_);
    subscriptions_.push_back(subscription.get());
    return subscription;
}

uint32_t Simulator::waitTime(uint32_t requestedMs)
{
    const uint32_t divisor = waitDivisor_.load();
    // A divisor of 0 or 1 leaves the time unchanged; with a divisor above 1 the result is at least
    // 1. For example, 10 ms with divisor 4 gives 2, and 2 ms with divisor 3 gives 1.
    return divisor <= 1 ? requestedMs : std::max<uint32_t>(requestedMs / divisor, 1);
}

void Simulator::notify(bool arrived, const std::string& path)
{
    // Callbacks run under subscriptionMutex_ but never under mutex_; subscriptions for other
    // interface classes receive nothing.
    std::lock_guard lock(subscriptionMutex_);
    for (Subscription* subscription : subscriptions_) {
        if (subscription->interfaceClass == fx3sim::kInterfaceGuid && subscription->callback)
            subscription->callback(arrived, path);
    }
}

// Caller holds mutex_; matches unplugged cameras too and returns the first camera with that
// serial.
std::shared_ptr<SimCamera> Simulator::find(const std::string& serial)
{
    for (const auto& camera : cameras_) {
        if (camera->serialNumber() == serial)
            return camera;
    }
    return nullptr;
}

std::string Simulator::plugLocked(uint16_t productId)
{
    // Per-model counts start at 1, so the second camera of one model gets suffix 0002.
    const std::string serial = simulatedSerialNumber(productId, ++serialCounts_[productId]);
    // Timing and scene are read from the environment for each new camera, so changed variables
    // affect only cameras plugged afterwards.
    auto camera = std::make_shared<SimCamera>(*this, productId, serial, timingFromEnvironment(), sceneFromEnvironment());
    camera->plug();
    cameras_.push_back(camera);
    return serial;
}

std::string Simulator::plug(uint16_t productId)
{
    std::string serial;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        serial = plugLocked(productId);
        path = cameras_.back()->path();
    }
    // Notified after mutex_ is released, so the callbacks run without it held.
    notify(true, path);
    return serial;
}

bool Simulator::replug(const std::string& serial)
{
    std::string path;
    {
        std::lock_guard lock(mutex_);
        auto camera = find(serial);
        // Fails for an unknown serial or a camera that is already plugged.
        if (!camera || camera->plugged())
            return false;
        camera->plug();
        path = camera->path();
        wake();
    }
    notify(true, path);
    return true;
}

bool Simulator::unplug(const std::string& serial)
{
    std::string path;
    {
        std::lock_guard lock(mutex_);
        auto camera = find(serial);
        // Fails for an unknown serial or a camera that is already unplugged.
        if (!camera || !camera->plugged())
            return false;
        camera->unplug();
        path = camera->path();
        wake();
    }
    notify(false, path);
    return true;
}

std::vector<std::string> Simulator::reset(const std::string& cameraList)
{
    std::vector<std::string> removed;
    std::vector<std::string> added;
    std::vector<std::string> addedPaths;
    {
        std::lock_guard lock(mutex_);
        // Every plugged camera is unplugged before the list is dropped, so subscribers hear a
        // removal for each one.
        for (const auto& camera : cameras_) {
            if (camera->plugged()) {
                camera->unplug();
                removed.push_back(camera->path());
            }
        }
        cameras_.clear();
        // Serial numbering restarts, so "31E0" after a reset gives SIM31E0-0001 again.
        serialCounts_.clear();
        for (uint16_t id : parseSimulatedCameras(cameraList)) {
            added.push_back(plugLocked(id));
            addedPaths.push_back(cameras_.back()->path());
        }
        wake();
    }
    // All removals are notified before any arrival; the return value lists the serials of the new
    // cameras.
    for (const auto& path : removed)
        notify(false, path);
    for (const auto& path : addedPaths)
        notify(true, path);
    return added;
}

std::vector<std::string> Simulator::cameras()
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> serials;
    for (const auto& camera : cameras_) {
        // Unplugged cameras are left out.
        if (camera->plugged())
            serials.push_back(camera->serialNumber());
    }
    return serials;
}

std::string Simulator::devicePath(const std::string& serial)
{
    std::lock_guard lock(mutex_);
    auto camera = find(serial);
    // Unknown serials give an empty path; unplugged cameras still report theirs.
    return camera ? camera->path() : std::string();
}

bool Simulator::fireTriggerAt(const std::string& path)
{
    std::lock_guard lock(mutex_);
    for (const auto& camera : cameras_) {
        // Matches by path whether or not the camera is plugged, and returns whether the camera
        // accepted the pulse.
        if (camera->path() == path) {
            const bool fired = camera->fireTrigger();
            wake();
            return fired;
        }
    }
    return false;
}

bool Simulator::withCamera(const std::string& serial, const std::function<void(SimCamera&)>& body)
{
    std::lock_guard lock(mutex_);
    auto camera = find(serial);
    if (!camera)
        return false;
    // body runs under mutex_, then the worker is woken so the change takes effect on its next
    // pass; an unknown serial skips body and returns false.
    body(*camera);
    wake();
    return true;
}

// ---- SimControl --------------------------------------------------------

std::vector<std::string> SimControl::reset(const std::string& cameras) { return Simulator::instance().reset(cameras); }
std::string SimControl::plug(uint16_t productId) { return Simulator::instance().plug(productId); }
bool SimControl::replug(const std::string& serial) { return Simulator::instance().replug(serial); }
bool SimControl::unplug(const std::string& serial) { return Simulator::instance().unplug(serial); }
std::vector<std::string> SimControl::cameras() { return Simulator::instance().cameras(); }
std::string SimControl::devicePath(const std::string& serial) { return Simulator::instance().devicePath(serial); }

bool SimControl::fireTrigger(const std::string& serial)
{
    bool fired = false;
    // fired stays false for an unknown serial.
    Simulator::instance().withCamera(serial, [&](SimCamera& camera) { fired = camera.fireTrigger(); });
    return fired;
}

bool SimControl::fireTriggerAt(const std::string& devicePath)
{
    // Unlike the other SimControl calls, which create the simulator unconditionally through
    // instance(), this one uses ensureSimulator and returns false when no simulator may exist.
    return ensureSimulator() && Simulator::instance().fireTriggerAt(devicePath);
}

bool SimControl::injectFault(const std::string& serial, Fault fault, uint32_t count, uint8_t requestCode)
{
    return Simulator::instance().withCamera(serial,
                                            [&](SimCamera& camera) { camera.injectFault(fault, count, requestCode); });
}

void SimControl::clearFaults(const std::string& serial)
{
    Simulator::instance().withCamera(serial, [](SimCamera& camera) { camera.clearFaults(); });
}

std::vector<RequestRecord> SimControl::requests(const std::string& serial)
{
    std::vector<RequestRecord> records;
    // The records are copied out under mutex_.
    Simulator::instance().withCamera(serial, [&](SimCamera& camera) { records = camera.requests(); });
    return records;
}

void SimControl::clearRequests(const std::string& serial)
{
    Simulator::instance().withCamera(serial, [](SimCamera& camera) { camera.clearRequests(); });
}

bool SimControl::withModel(const std::string& serial, const std::function<void(CameraModel&)>& body)
{
    return Simulator::instance().withCamera(serial, [&](SimCamera& camera) { body(camera.model()); });
}

bool SimControl::readEeprom(const std::string& serial, uint16_t address, uint8_t& value)
{
    // value is left unchanged when the serial is unknown.
    return Simulator::instance().withCamera(serial, [&](SimCamera& camera) { value = camera.eeprom(address); });
}

bool SimControl::writeEeprom(const std::string& serial, uint16_t address, uint8_t value)
{
    return Simulator::instance().withCamera(serial, [&](SimCamera& camera) { camera.eeprom(address) = value; });
}

bool SimControl::setSpeed(const std::string& serial, int32_t speedCode)
{
    return Simulator::instance().withCamera(serial, [&](SimCamera& camera) { camera.setSpeed(speedCode); });
}

// Sets the divisor that waitTime applies to every requested wait.
void SimControl::setWaitDivisor(uint32_t divisor) { Simulator::instance().setWaitDivisor(divisor); }

} // namespace sim
