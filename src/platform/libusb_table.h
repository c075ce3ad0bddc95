// Linux: the calls the camera backend (device_libusb_posix.cpp) makes into
// libusb-1.0, as one table of function pointers. The backend reaches libusb
// only through the installed table: the system's library loaded with dlopen
// on first use, or a table a test puts in its place with the simulated
// cameras behind it.
//
// The types and constants are the few of libusb's stable ABI the backend
// needs, declared here so that building needs no libusb headers.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

extern "C" {
struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

struct libusb_device_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct libusb_transfer;
typedef void (*libusb_transfer_cb_fn)(libusb_transfer* transfer);

// Only ever allocated by libusb_alloc_transfer (the isochronous packet
// descriptors follow it there; the backend asks for none).
struct libusb_transfer {
    libusb_device_handle* dev_handle;
    uint8_t flags;
    unsigned char endpoint;
    unsigned char type;
    unsigned int timeout;
    int status; // enum libusb_transfer_status
    int length;
    int actual_length;
    libusb_transfer_cb_fn callback;
    void* user_data;
    unsigned char* buffer;
    int num_iso_packets;
};

typedef int libusb_hotplug_callback_handle;
typedef int (*libusb_hotplug_callback_fn)(libusb_context* context, libusb_device* device, int event,
                                          void* user_data);
}

static_assert(sizeof(libusb_device_descriptor) == 18);
static_assert(offsetof(libusb_transfer, timeout) == 12 && offsetof(libusb_transfer, callback) == 32);

namespace platform::libusb {

// Return codes (negative: errors).
constexpr int kSuccess = 0;
constexpr int kErrorIo = -1;
constexpr int kErrorInvalidParam = -2;
constexpr int kErrorAccess = -3;
constexpr int kErrorNoDevice = -4;
constexpr int kErrorNotFound = -5;
constexpr int kErrorBusy = -6;
constexpr int kErrorTimeout = -7;
constexpr int kErrorOverflow = -8;
constexpr int kErrorPipe = -9;
constexpr int kErrorInterrupted = -10;
constexpr int kErrorNoMem = -11;
constexpr int kErrorNotSupported = -12;

// libusb_transfer::status.
constexpr int kTransferCompleted = 0;
constexpr int kTransferError = 1;
constexpr int kTransferTimedOut = 2;
constexpr int kTransferCancelled = 3;
constexpr int kTransferStall = 4;
constexpr int kTransferNoDevice = 5;
constexpr int kTransferOverflow = 6;

constexpr unsigned char kTransferTypeBulk = 2;

// libusb_get_device_speed.
constexpr int kSpeedUnknown = 0;
constexpr int kSpeedLow = 1;
constexpr int kSpeedFull = 2;
constexpr int kSpeedHigh = 3;
constexpr int kSpeedSuper = 4;
constexpr int kSpeedSuperPlus = 5;

constexpr uint32_t kCapHasHotplug = 0x0001;
constexpr int kHotplugArrived = 0x01;
constexpr int kHotplugLeft = 0x02;
constexpr int kHotplugMatchAny = -1;

// Every entry states what the backend relies on; they are libusb's own
// contracts. Entries marked optional may be null.
struct LibusbCalls {
    // Makes a context. 0 on success.
    int (*init)(libusb_context** context);
    // Ends a context; nothing of it may be in use.
    void (*exit)(libusb_context* context);
    // The devices on the buses now, a null-terminated list of referenced
    // devices; returns their number or an error.
    ptrdiff_t (*getDeviceList)(libusb_context* context, libusb_device*** list);
    // Frees a list, dropping the list's references when unrefDevices is 1.
    void (*freeDeviceList)(libusb_device** list, int unrefDevices);
    libusb_device* (*refDevice)(libusb_device* device);
    void (*unrefDevice)(libusb_device* device);
    // The cached device descriptor; works after the device has left too.
    int (*getDeviceDescriptor)(libusb_device* device, libusb_device_descriptor* descriptor);
    uint8_t (*getBusNumber)(libusb_device* device);
    // The port numbers from the root hub down to the device; returns their
    // count, or an error when `length` is too small.
    int (*getPortNumbers)(libusb_device* device, uint8_t* ports, int length);
    // libusb_speed of the connection.
    int (*getDeviceSpeed)(libusb_device* device);
    // Opens a device: 0, kErrorAccess without permission, kErrorNoDevice
    // when it has gone.
    int (*open)(libusb_device* device, libusb_device_handle** handle);
    // Closes a handle; no transfer of it may be in flight.
    void (*close)(libusb_device_handle* handle);
    libusb_device* (*getDevice)(libusb_device_handle* handle);
    // 1 when a kernel driver has the interface, 0 when none; an error else.
    int (*kernelDriverActive)(libusb_device_handle* handle, int interfaceNumber);
    int (*detachKernelDriver)(libusb_device_handle* handle, int interfaceNumber);
    // kErrorBusy when another handle or program has the interface.
    int (*claimInterface)(libusb_device_handle* handle, int interfaceNumber);
    int (*releaseInterface)(libusb_device_handle* handle, int interfaceNumber);
    // A control transfer, blocking up to timeoutMs (0: no limit): the byte
    // count moved, or kErrorPipe (stall), kErrorTimeout, kErrorNoDevice...
    int (*controlTransfer)(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                           uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs);
    // CLEAR_FEATURE(ENDPOINT_HALT) on an endpoint; blocks.
    int (*clearHalt)(libusb_device_handle* handle, unsigned char endpoint);
    // Resets the device on its port; kErrorNotFound when it came back as
    // another device (the handle is then useless).
    int (*resetDevice)(libusb_device_handle* handle);
    // A transfer record with no isochronous packets, and freeing it.
    libusb_transfer* (*allocTransfer)(int isoPackets);
    void (*freeTransfer)(libusb_transfer* transfer);
    // Starts a filled-in transfer; its callback runs exactly once, from the
    // thread that handles events. kErrorNoDevice when the device has gone.
    int (*submitTransfer)(libusb_transfer* transfer);
    // Asks for a transfer in flight to end; its callback then reports
    // kTransferCancelled (or how it ended before). kErrorNotFound when it is
    // not in flight.
    int (*cancelTransfer)(libusb_transfer* transfer);
    // Runs completions and hot-plug callbacks for up to `timeout`.
    int (*handleEventsTimeoutCompleted)(libusb_context* context, timeval* timeout, int* completed);
    // Optional: makes a handleEvents call return at once.
    void (*interruptEventHandler)(libusb_context* context);
    // Non-zero when the library supports the capability.
    int (*hasCapability)(uint32_t capability);
    // Optional (with hasCapability(kCapHasHotplug)): arrival and removal
    // callbacks, run from the thread that handles events.
    int (*hotplugRegisterCallback)(libusb_context* context, int events, int flags, int vendorId, int productId,
                                   int deviceClass, libusb_hotplug_callback_fn callback, void* userData,
                                   libusb_hotplug_callback_handle* handle);
    void (*hotplugDeregisterCallback)(libusb_context* context, libusb_hotplug_callback_handle handle);
};

// Loads a libusb-1.0 library by file name and fills a table from it
// (allocated once per call, never freed); null when the library or one of
// the required entries is missing.
const LibusbCalls* loadLibusb(const char* fileName);

// The backend calls through `calls` from now on; null stands for a system
// without libusb (no cameras). The table must outlive its use; device handles
// and subscriptions of the previous table must be gone.
void useLibusbCalls(const LibusbCalls* calls);
// Back to the system's libusb-1.0.so.0, loaded on first use.
void useSystemLibusb();

// The product ids of the cameras the backend lists (vendor 0x04B4).
bool isCameraProduct(uint16_t vendorId, uint16_t productId);

// Number and size of the transfers one bulk request is split into while in
// flight: KYMLOR_USB_TRANSFERS "count[,bytes]", count 1..64 (default 4),
// bytes a multiple of 1024 up to 0x80000 (the default).
struct TransferShape {
    uint32_t count;
    uint32_t bytes;
};
// Parses a value of KYMLOR_USB_TRANSFERS; false (and `shape` untouched) for an
// unusable one.
bool parseTransferShape(const char* text, TransferShape& shape);

} // namespace platform::libusb
