/*
 * Stands in for libusb behind the camera backend's function table, serving every call from the
 * simulator's cameras. The constructor fills the table, hooks the simulator's completion and
 * device-change notifications, removes the simulator as device backend and installs the table; the
 * destructor undoes this. A Device record is what a libusb_device points to, and a Handle is what
 * a libusb_device_handle points to. Control transfers become synchronous control ioctls, and bulk
 * transfers become overlapped direct transfers tracked in inFlight_. handleEvents waits until
 * something changes, reaps finished transfers and hot-plug events, and runs their callbacks with
 * mutex_ released. Simulator calls are made without mutex_ held, keeping the lock order of
 * simulator first and mutex_ second.
 */
#include "sim/SimUsb.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "sim/Fx3Protocol.h"
#include "sim/Simulator.h"

namespace sim {

using namespace platform::libusb;
using namespace fx3sim;

namespace {

// The static table entries reach their SimUsb through current(), which reads this; the constructor
// sets it and the destructor clears it.
SimUsb* installed = nullptr;

// The serial number and product id in a simulated camera's path.
bool parsePath(const std::string& path, std::string& serial, uint16_t& productId)
{
    // For "a#vid_04b4&pid_31e0#ABC#b" this gives productId 0x31E0 and serial "ABC", the text
    // between the first two '#' after "pid_". A missing "pid_" makes both later finds return npos,
    // so one check covers every case.
    const size_t pid = path.find("pid_");
    const size_t first = path.find('#', pid);
    const size_t second = path.find('#', first + 1);
    if (pid == std::string::npos || first == std::string::npos || second == std::string::npos)
        return false;
    productId = static_cast<uint16_t>(std::strtoul(path.substr(pid + 4, 4).c_str(), nullptr, 16));
    serial = path.substr(first + 1, second - first - 1);
    return true;
}

} // namespace

// Its address is cast to libusb_device*. An empty serial marks a foreign device, which open
// refuses. A record is never removed, so a replugged camera keeps its pointer, port and detach
// flag.
struct SimUsb::Device {
    std::string serial; // empty for a foreign device
    uint16_t vendorId = kVendorId;
    uint16_t productId = 0;
    uint8_t port = 0;
    bool driverDetached = false;
};

struct SimUsb::Handle {
    Device* device = nullptr;
    platform::DeviceHandle camera = nullptr;
};

// Bookkeeping for one submitted libusb_transfer; records are recycled through idle_. A
// forcedStatus of 0 or more means the bus ended the transfer, and that status replaces the
// camera's result. While busy is set, code outside mutex_ is still handing the transfer to the
// camera or cancelling it there, so handleEvents must not reap it.
struct SimUsb::Transfer {
    libusb_transfer* transfer = nullptr;
    Handle* handle = nullptr;
    platform::Overlapped::State state;
    uint8_t header[kHeaderSize] = {};
    int forcedStatus = -1;  // set when the bus ended it
    bool busy = false;      // being ended by the bus; not reaped meanwhile
};

// Only events and vendorId filter callbacks; hotplugRegister drops the product and class filters.
struct SimUsb::HotplugEntry {
    int events = 0;
    int vendorId = kHotplugMatchAny;
    libusb_hotplug_callback_fn callback = nullptr;
    void* userData = nullptr;
};

SimUsb& SimUsb::current() { return *installed; }

// The completion listener only sets dirty_ and wakes handleEvents, which then polls each
// transfer's state itself. Removing the simulator backend before installing the table makes the
// backend reach the cameras through libusb calls.
SimUsb::SimUsb() : simulator_(Simulator::instance())
{
    table_.init = &SimUsb::init;
    table_.exit = &SimUsb::exit;
    table_.getDeviceList = &SimUsb::getDeviceList;
    table_.freeDeviceList = &SimUsb::freeDeviceList;
    table_.refDevice = &SimUsb::refDevice;
    table_.unrefDevice = &SimUsb::unrefDevice;
    table_.getDeviceDescriptor = &SimUsb::getDeviceDescriptor;
    table_.getBusNumber = &SimUsb::getBusNumber;
    table_.getPortNumbers = &SimUsb::getPortNumbers;
    table_.getDeviceSpeed = &SimUsb::getDeviceSpeed;
    table_.open = &SimUsb::open;
    table_.close = &SimUsb::close;
    table_.getDevice = &SimUsb::getDevice;
    table_.kernelDriverActive = &SimUsb::kernelDriverActive;
    table_.detachKernelDriver = &SimUsb::detachKernelDriver;
    table_.claimInterface = &SimUsb::claimInterface;
    table_.releaseInterface = &SimUsb::releaseInterface;
    table_.controlTransfer = &SimUsb::controlTransfer;
    table_.clearHalt = &SimUsb::clearHalt;
    table_.resetDevice = &SimUsb::resetDevice;
    table_.allocTransfer = &SimUsb::allocTransfer;
    table_.freeTransfer = &SimUsb::freeTransfer;
    table_.submitTransfer = &SimUsb::submitTransfer;
    table_.cancelTransfer = &SimUsb::cancelTransfer;
    table_.handleEventsTimeoutCompleted = &SimUsb::handleEvents;
    table_.interruptEventHandler = &SimUsb::interruptEvents;
    table_.hasCapability = &SimUsb::hasCapability;
    table_.hotplugRegisterCallback = &SimUsb::hotplugRegister;
    table_.hotplugDeregisterCallback = &SimUsb::hotplugDeregister;
    installed = this;
    simulator_.setCompletionListener([this] {
        std::lock_guard lock(mutex_);
        dirty_ = true;
        wake_.notify_all();
    });
    subscription_ = simulator_.subscribeDeviceChanges(kInterfaceGuid, [this](bool arrived, const std::string& path) {
        std::lock_guard lock(mutex_);
        hotplugEvents_.emplace_back(arrived, path);
        dirty_ = true;
        wake_.notify_all();
    });
    platform::installDeviceBackend(nullptr);
    useLibusbCalls(&table_);
}

SimUsb::~SimUsb()
{
    useSystemLibusb();
    platform::installDeviceBackend(&simulator_);
    subscription_.reset();
    simulator_.setCompletionListener({});
    installed = nullptr;
}

// Ports follow creation order, so the third record created gets port 3. An empty serial means
// presentDevices always lists the device.
void SimUsb::addForeignDevice(uint16_t vendorId, uint16_t productId)
{
    std::lock_guard lock(mutex_);
    auto device = std::make_unique<Device>();
    device->vendorId = vendorId;
    device->productId = productId;
    device->port = static_cast<uint8_t>(devices_.size() + 1);
    devices_.push_back(std::move(device));
}

// The caller holds mutex_. Lookup is by serial only, so a camera seen again keeps the port it was
// first given.
SimUsb::Device* SimUsb::deviceFor(const std::string& serial, uint16_t productId)
{
    for (auto& device : devices_)
        if (device->serial == serial)
            return device.get();
    // A camera keeps the port it was first seen on.
    auto device = std::make_unique<Device>();
    device->serial = serial;
    device->productId = productId;
    device->port = static_cast<uint8_t>(devices_.size() + 1);
    devices_.push_back(std::move(device));
    return devices_.back().get();
}

std::vector<SimUsb::Device*> SimUsb::presentDevices()
{
    // Cameras and paths are fetched before mutex_ is taken, because the simulator's lock must
    // never be taken while mutex_ is held. Cameras whose path does not parse are left out.
    std::vector<std::pair<std::string, std::string>> cameras;
    for (const std::string& serial : simulator_.cameras())
        cameras.emplace_back(serial, simulator_.devicePath(serial));
    std::lock_guard lock(mutex_);
    std::vector<Device*> present;
    for (auto& [serial, path] : cameras) {
        std::string parsed;
        uint16_t productId = 0;
        if (parsePath(path, parsed, productId))
            present.push_back(deviceFor(serial, productId));
    }
    for (auto& device : devices_)
        if (device->serial.empty())
            present.push_back(device.get());
    return present;
}

// The halt covers only devices that already have a record. Transfers that are already busy are
// skipped. The others are marked busy under mutex_ and finished after it is released, because
// finishOutside calls into the simulator.
void SimUsb::stallEndpoint(uint8_t endpoint)
{
    std::vector<Transfer*> stalled;
    {
        std::lock_guard lock(mutex_);
        for (auto& device : devices_)
            halted_.insert({device.get(), endpoint});
        for (auto& [key, transfer] : inFlight_) {
            if (transfer->transfer->endpoint == endpoint && !transfer->busy) {
                transfer->busy = true;
                stalled.push_back(transfer.get());
            }
        }
    }
    for (Transfer* transfer : stalled)
        finishOutside(*transfer, kTransferStall);
}

// The caller must already have set busy. If the camera completed the transfer before the cancel
// reached it, pending is false and the camera's real result is kept.
void SimUsb::finishOutside(Transfer& transfer, int status)
{
    // The camera forgets the transfer; unless it completed meanwhile, it ends
    // with the bus's status.
    simulator_.cancel(&transfer.state);
    bool pending;
    {
        std::lock_guard lock(transfer.state.mutex);
        pending = transfer.state.pending;
    }
    std::lock_guard lock(mutex_);
    if (pending)
        transfer.forcedStatus = status;
    transfer.busy = false;
    dirty_ = true;
    wake_.notify_all();
}

// ---- the table ----------------------------------------------------------

int SimUsb::init(libusb_context** context)
{
    *context = reinterpret_cast<libusb_context*>(&current());
    return kSuccess;
}

void SimUsb::exit(libusb_context*) {}

// calloc zero-fills the extra slot, so the list ends in a null pointer, which freeDeviceList
// relies on. Each listed device counts as one reference.
ptrdiff_t SimUsb::getDeviceList(libusb_context*, libusb_device*** list)
{
    SimUsb& bus = current();
    const std::vector<Device*> present = bus.presentDevices();
    auto** out = static_cast<libusb_device**>(std::calloc(present.size() + 1, sizeof(libusb_device*)));
    for (size_t i = 0; i < present.size(); ++i)
        out[i] = reinterpret_cast<libusb_device*>(present[i]);
    bus.counts.deviceRefs += static_cast<int>(present.size());
    *list = out;
    return static_cast<ptrdiff_t>(present.size());
}

void SimUsb::freeDeviceList(libusb_device** list, int unrefDevices)
{
    if (!list)
        return;
    for (libusb_device** p = list; *p; ++p)
        if (unrefDevices)
            --current().counts.deviceRefs;
    std::free(list);
}

libusb_device* SimUsb::refDevice(libusb_device* device)
{
    ++current().counts.deviceRefs;
    return device;
}

void SimUsb::unrefDevice(libusb_device*) { --current().counts.deviceRefs; }

int SimUsb::getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor)
{
    const auto* d = reinterpret_cast<Device*>(device);
    *descriptor = {};
    descriptor->bLength = 18;
    descriptor->bDescriptorType = 1;
    // The USB 3 convention applies here: bMaxPacketSize0 is an exponent, and 9 means 512 bytes.
    descriptor->bcdUSB = 0x0300;
    descriptor->bMaxPacketSize0 = 9;
    descriptor->idVendor = d->vendorId;
    descriptor->idProduct = d->productId;
    descriptor->bNumConfigurations = 1;
    return kSuccess;
}

uint8_t SimUsb::getBusNumber(libusb_device*) { return 2; }

// A device on port 3 gives {1, 3} and a return value of 2.
int SimUsb::getPortNumbers(libusb_device* device, uint8_t* ports, int length)
{
    // Behind port 1 of the root hub, on a hub port of its own.
    if (length < 2)
        return kErrorOverflow;
    ports[0] = 1;
    ports[1] = reinterpret_cast<Device*>(device)->port;
    return 2;
}

// Foreign devices report high speed. A camera gets a short non-overlapped handle for the speed
// query, and the low 16 bits of the reply are mapped: 4 to super, 2 to high, 1 to full, anything
// else to unknown. If the open fails, for example on an unplugged camera, the result is unknown.
int SimUsb::getDeviceSpeed(libusb_device* device)
{
    SimUsb& bus = current();
    const auto* d = reinterpret_cast<Device*>(device);
    if (d->serial.empty())
        return kSpeedHigh;
    uint32_t error = 0;
    platform::DeviceHandle camera = bus.simulator_.openDevice(bus.simulator_.devicePath(d->serial), false, error);
    if (!camera)
        return kSpeedUnknown;
    uint8_t out[4] = {};
    uint32_t returned = 0;
    int speed = kSpeedUnknown;
    if (bus.simulator_.ioControl(camera, kIoctlGetDeviceSpeed, out, 4, out, 4, &returned, nullptr, error)) {
        const uint32_t code = uint32_t(out[0]) | uint32_t(out[1]) << 8;
        speed = code == 4 ? kSpeedSuper : code == 2 ? kSpeedHigh : code == 1 ? kSpeedFull : kSpeedUnknown;
    }
    bus.simulator_.closeDevice(camera);
    return speed;
}

int SimUsb::open(libusb_device* device, libusb_device_handle** handle)
{
    SimUsb& bus = current();
    auto* d = reinterpret_cast<Device*>(device);
    if (d->serial.empty())
        return kErrorAccess; // nobody's business
    // A nonzero test override wins. Zero, the default kSuccess, lets cameras open.
    if (const int error = bus.openError_.load())
        return error;
    uint32_t error = 0;
    // The handle is opened overlapped so that bulk transfers can stay pending; close deletes the
    // Handle.
    platform::DeviceHandle camera = bus.simulator_.openDevice(bus.simulator_.devicePath(d->serial), true, error);
    if (!camera)
        return kErrorNoDevice;
    auto* h = new Handle{d, camera};
    ++bus.counts.opens;
    *handle = reinterpret_cast<libusb_device_handle*>(h);
    return kSuccess;
}

void SimUsb::close(libusb_device_handle* handle)
{
    SimUsb& bus = current();
    auto* h = reinterpret_cast<Handle*>(handle);
    {
        std::lock_guard lock(bus.mutex_);
        // In-flight transfers on the handle are only counted here, not cancelled.
        for (auto& [key, transfer] : bus.inFlight_)
            if (transfer->handle == h)
                ++bus.counts.closedWithTransfers;
    }
    ++bus.counts.closes;
    bus.simulator_.closeDevice(h->camera);
    delete h;
}

libusb_device* SimUsb::getDevice(libusb_device_handle* handle)
{
    return reinterpret_cast<libusb_device*>(reinterpret_cast<Handle*>(handle)->device);
}

int SimUsb::kernelDriverActive(libusb_device_handle* handle, int)
{
    std::lock_guard lock(current().mutex_);
    // The detach flag belongs to the Device, so one detach holds for every later handle on that
    // camera.
    return current().driverBound_.load() && !reinterpret_cast<Handle*>(handle)->device->driverDetached ? 1 : 0;
}

int SimUsb::detachKernelDriver(libusb_device_handle* handle, int)
{
    std::lock_guard lock(current().mutex_);
    reinterpret_cast<Handle*>(handle)->device->driverDetached = true;
    ++current().counts.detaches;
    return kSuccess;
}

int SimUsb::claimInterface(libusb_device_handle* handle, int)
{
    if (kernelDriverActive(handle, 0) == 1)
        return kErrorBusy;
    ++current().counts.claims;
    return kSuccess;
}

int SimUsb::releaseInterface(libusb_device_handle*, int)
{
    ++current().counts.releases;
    return kSuccess;
}

bool SimUsb::controlRequest(Handle& handle, uint32_t code, uint8_t* in, uint32_t inLength)
{
    uint32_t returned = 0;
    uint32_t error = 0;
    return simulator_.ioControl(handle.camera, code, in, inLength, nullptr, 0, &returned, nullptr, error);
}

// The timeout is ignored, and the call returns only after the camera's answer.
int SimUsb::controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                            uint16_t index, unsigned char* data, uint16_t length, unsigned int)
{
    SimUsb& bus = current();
    auto* h = reinterpret_cast<Handle*>(handle);
    // exchange consumes the injected error, so it fails exactly one transfer.
    if (const int error = bus.controlError_.exchange(0))
        return error;
    // The setup packet and data stage as the camera's firmware receives them.
    std::vector<uint8_t> buffer(kHeaderSize + std::max<uint32_t>(length, kControlDataSize), 0);
    buffer[kHeaderRequestType] = requestType;
    buffer[kHeaderRequest] = request;
    buffer[kHeaderValue] = static_cast<uint8_t>(value);
    buffer[kHeaderValue + 1] = static_cast<uint8_t>(value >> 8);
    buffer[kHeaderIndex] = static_cast<uint8_t>(index);
    buffer[kHeaderIndex + 1] = static_cast<uint8_t>(index >> 8);
    buffer[kHeaderBufferLength] = static_cast<uint8_t>(length);
    buffer[kHeaderBufferLength + 1] = static_cast<uint8_t>(length >> 8);
    const bool deviceToHost = (requestType & 0x80) != 0;
    if (!deviceToHost && length > 0)
        std::memcpy(buffer.data() + kHeaderSize, data, length);
    uint32_t returned = 0;
    uint32_t error = 0;
    const auto size = static_cast<uint32_t>(buffer.size());
    // A disconnection maps to kErrorNoDevice; any other failure looks like an endpoint stall.
    if (!bus.simulator_.ioControl(h->camera, kIoctlControlTransfer, buffer.data(), size, buffer.data(), size,
                                  &returned, nullptr, error))
        return error == platform::kErrorDeviceNotConnected ? kErrorNoDevice : kErrorPipe;
    if (!deviceToHost)
        return length;
    // returned counts the header as well, so the data bytes are returned minus kHeaderSize,
    // clamped to the caller's length. With a returned value of kHeaderSize + 6 and a length of 4,
    // 4 bytes are copied.
    const uint32_t received = std::min<uint32_t>(returned >= kHeaderSize ? returned - kHeaderSize : 0, length);
    std::memcpy(data, buffer.data() + kHeaderSize, received);
    return static_cast<int>(received);
}

// The halt is removed even if the following reset-pipe request fails; that failure is reported as
// a missing device.
int SimUsb::clearHalt(libusb_device_handle* handle, unsigned char endpoint)
{
    SimUsb& bus = current();
    auto* h = reinterpret_cast<Handle*>(handle);
    ++bus.counts.clearHalts;
    {
        std::lock_guard lock(bus.mutex_);
        bus.halted_.erase({h->device, endpoint});
    }
    // The firmware resets the endpoint's channel with the halt.
    uint8_t in[1] = {endpoint};
    if (bus.controlRequest(*h, kIoctlResetPipe, in, 1))
        return kSuccess;
    return kErrorNoDevice;
}

// A port reset clears every halt on the device before the request goes to the camera.
int SimUsb::resetDevice(libusb_device_handle* handle)
{
    SimUsb& bus = current();
    auto* h = reinterpret_cast<Handle*>(handle);
    ++bus.counts.resets;
    {
        std::lock_guard lock(bus.mutex_);
        std::erase_if(bus.halted_, [&](const auto& entry) { return entry.first == h->device; });
    }
    return bus.controlRequest(*h, kIoctlResetParentPort, nullptr, 0) ? kSuccess : kErrorNoDevice;
}

// The size is fixed, so no isochronous packet descriptors are allocated.
libusb_transfer* SimUsb::allocTransfer(int)
{
    return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

void SimUsb::freeTransfer(libusb_transfer* transfer) { std::free(transfer); }

int SimUsb::submitTransfer(libusb_transfer* transfer)
{
    SimUsb& bus = current();
    auto* h = reinterpret_cast<Handle*>(transfer->dev_handle);
    Transfer* t;
    {
        std::lock_guard lock(bus.mutex_);
        // A libusb_transfer that is still in flight cannot be submitted again.
        if (bus.inFlight_.count(transfer))
            return kErrorBusy;
        if (const int limit = bus.transferLimit_.load(); limit > 0 && int(bus.inFlight_.size()) >= limit)
            return kErrorNoMem;
        ++bus.counts.submits;
        // An idle record is reused when one exists. Its header is zeroed except for the endpoint.
        std::unique_ptr<Transfer> owned;
        if (bus.idle_.empty()) {
            owned = std::make_unique<Transfer>();
        } else {
            owned = std::move(bus.idle_.back());
            bus.idle_.pop_back();
        }
        t = owned.get();
        t->transfer = transfer;
        t->handle = h;
        std::memset(t->header, 0, sizeof t->header);
        t->header[kHeaderEndpoint] = transfer->endpoint;
        t->forcedStatus = -1;
        // busy stays set while the camera is being given the transfer outside mutex_, since the
        // camera may complete it at once.
        t->busy = true;
        // A transfer on a halted endpoint never reaches the camera and is reaped with a stall
        // status.
        if (bus.halted_.count({h->device, transfer->endpoint}))
            t->forcedStatus = kTransferStall;
        bus.inFlight_[transfer] = std::move(owned);
        const int inFlight = static_cast<int>(bus.inFlight_.size());
        if (inFlight > bus.counts.maxInFlight.load())
            bus.counts.maxInFlight.store(inFlight);
    }
    bool gone = false;
    if (t->forcedStatus < 0) {
        uint32_t returned = 0;
        uint32_t error = 0;
        // Any false return other than a disconnection leaves the record in flight, and
        // handleEvents reads the outcome from its state.
        if (!bus.simulator_.ioControl(h->camera, kIoctlDirectTransfer, t->header, kHeaderSize, transfer->buffer,
                                      static_cast<uint32_t>(transfer->length), &returned, &t->state, error))
            gone = error == platform::kErrorDeviceNotConnected;
    }
    std::lock_guard lock(bus.mutex_);
    if (gone) {
        auto it = bus.inFlight_.find(transfer);
        bus.idle_.push_back(std::move(it->second));
        bus.inFlight_.erase(it);
        return kErrorNoDevice;
    }
    // dirty_ makes the next handleEvents check this transfer, which may already be finished.
    t->busy = false;
    bus.dirty_ = true;
    bus.wake_.notify_all();
    return kSuccess;
}

int SimUsb::cancelTransfer(libusb_transfer* transfer)
{
    SimUsb& bus = current();
    Transfer* t = nullptr;
    {
        std::lock_guard lock(bus.mutex_);
        auto it = bus.inFlight_.find(transfer);
        // Transfers already ended by the bus, or being ended, report not-found, so a second cancel
        // of the same transfer fails.
        if (it == bus.inFlight_.end() || it->second->busy || it->second->forcedStatus >= 0)
            return kErrorNotFound;
        t = it->second.get();
        t->busy = true;
    }
    ++bus.counts.cancels;
    bus.finishOutside(*t, kTransferCancelled);
    return kSuccess;
}

int SimUsb::handleEvents(libusb_context*, timeval* timeout, int*)
{
    SimUsb& bus = current();
    std::vector<std::unique_ptr<Transfer>> done;
    std::vector<std::pair<bool, std::string>> events;
    std::vector<HotplugEntry> entries;
    {
        std::unique_lock lock(bus.mutex_);
        // A null or zero timeout means no wait: the condition is checked once.
        const auto limit = std::chrono::seconds(timeout ? timeout->tv_sec : 0) +
                           std::chrono::microseconds(timeout ? timeout->tv_usec : 0);
        bus.wake_.wait_for(lock, limit, [&] { return bus.dirty_ || bus.interrupted_; });
        bus.dirty_ = false;
        bus.interrupted_ = false;
        for (auto it = bus.inFlight_.begin(); it != bus.inFlight_.end();) {
            Transfer& t = *it->second;
            bool finished = t.forcedStatus >= 0;
            // state.mutex is taken while mutex_ is held. finishOutside takes state.mutex without
            // mutex_, so the two never wait on each other in opposite order.
            if (!finished && !t.busy) {
                std::lock_guard stateLock(t.state.mutex);
                finished = !t.state.pending;
            }
            if (finished && !t.busy) {
                done.push_back(std::move(it->second));
                it = bus.inFlight_.erase(it);
            } else {
                ++it;
            }
        }
        // The events and the registered entries are copied so that callbacks run without mutex_
        // and may call back into the table. A callback deregistered during this pass may still be
        // called once.
        events.assign(bus.hotplugEvents_.begin(), bus.hotplugEvents_.end());
        bus.hotplugEvents_.clear();
        for (auto& [id, entry] : bus.hotplugEntries_)
            entries.push_back(*entry);
    }
    for (auto& t : done) {
        libusb_transfer* transfer = t->transfer;
        if (t->forcedStatus >= 0) {
            transfer->status = t->forcedStatus;
            transfer->actual_length = 0;
        } else if (t->state.ok) {
            transfer->status = kTransferCompleted;
            transfer->actual_length = static_cast<int>(t->state.bytes);
        } else {
            transfer->status = t->state.error == platform::kErrorOperationAborted     ? kTransferCancelled
                               : t->state.error == platform::kErrorDeviceNotConnected ? kTransferNoDevice
                                                                                      : kTransferError;
            transfer->actual_length = 0;
        }
        {
            std::lock_guard lock(bus.mutex_);
            // The record returns to idle_ before the callback, so the callback can resubmit the
            // same libusb_transfer.
            bus.idle_.push_back(std::move(t));
        }
        transfer->callback(transfer);
    }
    for (auto& [arrived, path] : events) {
        std::string serial;
        uint16_t productId = 0;
        if (!parsePath(path, serial, productId))
            continue;
        Device* device;
        {
            std::lock_guard lock(bus.mutex_);
            // An arrival for a camera never listed before creates its record here, which gives it
            // the next port.
            device = bus.deviceFor(serial, productId);
        }
        const int event = arrived ? kHotplugArrived : kHotplugLeft;
        for (const HotplugEntry& entry : entries) {
            if ((entry.events & event) && (entry.vendorId == kHotplugMatchAny || entry.vendorId == device->vendorId))
                entry.callback(reinterpret_cast<libusb_context*>(&bus), reinterpret_cast<libusb_device*>(device),
                               event, entry.userData);
        }
    }
    return kSuccess;
}

void SimUsb::interruptEvents(libusb_context*)
{
    SimUsb& bus = current();
    std::lock_guard lock(bus.mutex_);
    // The flag lets a waiting handleEvents return early; the next handleEvents clears it.
    bus.interrupted_ = true;
    bus.wake_.notify_all();
}

int SimUsb::hasCapability(uint32_t capability)
{
    return capability == kCapHasHotplug && current().hotplug_.load() ? 1 : 0;
}

// The flags are ignored, so devices that are already present produce no arrival events at
// registration. Handles count up from 1.
int SimUsb::hotplugRegister(libusb_context*, int events, int, int vendorId, int, int,
                            libusb_hotplug_callback_fn callback, void* userData, libusb_hotplug_callback_handle* handle)
{
    SimUsb& bus = current();
    if (!bus.hotplug_.load())
        return kErrorNotSupported;
    std::lock_guard lock(bus.mutex_);
    auto entry = std::make_unique<HotplugEntry>();
    entry->events = events;
    entry->vendorId = vendorId;
    entry->callback = callback;
    entry->userData = userData;
    *handle = bus.nextHotplugHandle_;
    bus.hotplugEntries_[bus.nextHotplugHandle_++] = std::move(entry);
    return kSuccess;
}

void SimUsb::hotplugDeregister(libusb_context*, libusb_hotplug_callback_handle handle)
{
    SimUsb& bus = current();
    std::lock_guard lock(bus.mutex_);
    bus.hotplugEntries_.erase(handle);
}

} // namespace sim
