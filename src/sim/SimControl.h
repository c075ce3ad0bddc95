// Test interface of the simulated camera: which cameras are plugged in,
// hardware triggers, fault injection, the raw requests a camera received,
// and direct access to a camera's model and EEPROM. The simulator starts
// itself from KYMLOR_SIM on first use; tests may change the set of cameras at
// any time. Cameras are named by their serial number ("SIM31E0-0001").
//
// Device arrival and removal reach the rest of the system through
// platform::subscribeDeviceChanges (platform/device.h), the same way real
// cameras do.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class CameraModel;

// Faults a camera can be told to produce. Each armed fault acts on the next
// `count` matching events, then disarms.
enum class Fault {
    // The next frame-header read on 0x81 completes with failure (non-zero
    // driver and USB status words).
    FailedHeader,
    // The next arming (0xC2) produces no frame: the header read stays pending
    // until it is aborted.
    MissingHeader,
    // The next frame-data read on 0x81 (after the header) stays pending until
    // it is aborted.
    DataTimeout,
    // The next frame-data piece (0x81, 0x83, or a camera-memory read)
    // delivers half the bytes asked for; the rest of that frame is lost.
    ShortData,
    // The next frame stops in the middle: its data is sent up to half the
    // frame, and the read that needs more stays pending until it is aborted.
    StallMidFrame,
    // The next control request on endpoint 0 (with the request code given,
    // 0 = any) fails: DeviceIoControl returns false, last error 31.
    ControlFailure,
};

// One I/O control request as the camera received it.
struct RequestRecord {
    uint32_t ioctl = 0;
    std::vector<uint8_t> input;  // input buffer (control: the 102-byte request; direct: the 38-byte header)
    std::vector<uint8_t> output; // first bytes (up to 64) of the data sent on an OUT bulk transfer
    uint32_t outputLength = 0;   // size of the output buffer
    uint8_t endpoint = 0;        // endpoint of a bulk, abort or reset-pipe request
};

class SimControl {
public:
    // Unplugs every camera and plugs the cameras of a KYMLOR_SIM value
    // ("31E0", "3260,31E0", "none"). Serial numbers restart at 0001 per
    // product. Returns the serial numbers in plug order.
    static std::vector<std::string> reset(const std::string& cameras);

    // Plugs a new camera of the product (next free serial number); returns
    // its serial number.
    static std::string plug(uint16_t productId);
    // Plugs a camera that was unplugged again: same device path, same EEPROM,
    // freshly powered FPGA. False when unknown or already plugged.
    static bool replug(const std::string& serial);
    // Pulls the camera: transfers pending on it complete with failure, its
    // open handles fail every further request. False when not plugged.
    static bool unplug(const std::string& serial);
    // Serial numbers of the plugged cameras in enumeration order.
    static std::vector<std::string> cameras();
    // Device interface path of the camera ("\\?\usb#vid_04b4&pid_31e0#...").
    static std::string devicePath(const std::string& serial);

    // A hardware trigger pulse: a camera in trigger mode exposes one frame.
    // False when not plugged or not in trigger mode.
    static bool fireTrigger(const std::string& serial);
    // The same for the camera at a device path, for callers that know the
    // device they opened rather than its serial number. False also where the
    // simulator is not the device backend (a real driver is present).
    static bool fireTriggerAt(const std::string& devicePath);

    static bool injectFault(const std::string& serial, Fault fault, uint32_t count = 1, uint8_t requestCode = 0);
    static void clearFaults(const std::string& serial);

    // Requests received since the last clear (the newest 1024).
    static std::vector<RequestRecord> requests(const std::string& serial);
    static void clearRequests(const std::string& serial);

    // Runs `body` with the camera's model, under the camera's lock (do not
    // call other SimControl functions from inside). False when unknown.
    static bool withModel(const std::string& serial, const std::function<void(CameraModel&)>& body);

    // EEPROM contents, bypassing the bus.
    static bool readEeprom(const std::string& serial, uint16_t address, uint8_t& value);
    static bool writeEeprom(const std::string& serial, uint16_t address, uint8_t value);

    // Speed code that the get-device-speed request reports (default 4,
    // SuperSpeed).
    static bool setSpeed(const std::string& serial, int32_t speedCode);

    // Divides every wait for an overlapped event on a simulated device by
    // `divisor` (1 = real time), so that time-out paths run quickly in tests.
    static void setWaitDivisor(uint32_t divisor);
};

} // namespace sim
