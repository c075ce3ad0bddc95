// The device table that every process using the library shares through the
// named mapping "V3U2-MemMap" (KYMLOR_SHM_NAME overrides the name): one entry
// per camera ever seen while any user is alive, in discovery order. An
// entry's position is the device index used everywhere else.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device.h"
#include "platform/shm.h"

static_assert(std::endian::native == std::endian::little, "the shared table is little-endian");

constexpr uint32_t kMaxDevices = 32;
constexpr uint32_t kDevicePathSize = 260;

// One table entry, 268 bytes. A free entry has product id 0 and instance
// number -1.
struct DeviceTableEntry {
    uint16_t vendorId;
    uint16_t productId;
    int32_t instanceNumber; // entries before this one with the same vendor and product id
    char path[kDevicePathSize]; // zero-terminated device interface path
};
static_assert(sizeof(DeviceTableEntry) == 268);
static_assert(offsetof(DeviceTableEntry, path) == 8);

// The whole mapping, 8584 bytes.
struct SharedDeviceTable {
    int32_t userCount; // live CFx3Api objects in all processes
    DeviceTableEntry entries[kMaxDevices];
    int32_t entryCount; // 0..32
};
static_assert(sizeof(SharedDeviceTable) == 8584);
static_assert(offsetof(SharedDeviceTable, entries) == 4);
static_assert(offsetof(SharedDeviceTable, entryCount) == 8580);

// Name of the mapping: KYMLOR_SHM_NAME when set and not empty, else
// "V3U2-MemMap".
std::string deviceTableMappingName();

// One user's attachment to the shared table. Constructing it joins the table
// (the first live user in the system clears it), destroying it leaves; the
// mapping goes with its last user, and a process that dies without leaving
// stops counting as a user. All users
// in a process share one process copy of the table, guarded by a lock; the
// mapping is the copy that counts, so every operation reads it before it
// changes anything.
class DeviceTableUser {
public:
    DeviceTableUser();
    ~DeviceTableUser();
    DeviceTableUser(const DeviceTableUser&) = delete;
    DeviceTableUser& operator=(const DeviceTableUser&) = delete;

    // False when the mapping could not be opened or created (the user then
    // sees an empty table and enumeration finds nothing).
    bool attached() const { return view_ != nullptr; }

    // Rescans the devices of the interface class and appends the new ones:
    // a path already in the table keeps its entry; a new path gets the next
    // entry while fewer than 32 are in use; paths that do not fit an entry
    // and devices that cannot be opened are skipped. Returns the entry count.
    int32_t enumerate(const platform::Guid& interfaceClass);

    // Copy of entry `index` (a free entry for an index >= 32).
    DeviceTableEntry entry(uint32_t index) const;
    int32_t entryCount() const;
    int32_t userCount() const;

private:
    void importView() const;
    void exportView() const;

    std::unique_ptr<platform::SharedMemory> mapping_;
    SharedDeviceTable* view_ = nullptr;
};
