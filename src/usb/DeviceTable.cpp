#include "usb/DeviceTable.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDefaultMappingName = "V3U2-MemMap";
// Where the ids sit in a USB device interface path
// ("\\?\usb#vid_04b4&pid_31e0#...").
constexpr size_t kVendorIdColumn = 12;
constexpr size_t kProductIdColumn = 21;
// SetupAPI detail buffer: its size field and the path must fit.
constexpr uint32_t kDetailBufferSize = 1000;

// The copy of the table that all users in this process share. The mapping is
// the copy that counts; this one mirrors it under the lock.
struct ProcessCopy {
    std::mutex lock;
    SharedDeviceTable table{};
};

ProcessCopy& processCopy()
{
    // Never destroyed: a table user may be a static object that outlives
    // this one.
    static ProcessCopy* const copy = new ProcessCopy;
    return *copy;
}

void clearTable(SharedDeviceTable& table)
{
    for (DeviceTableEntry& entry : table.entries) {
        entry.vendorId = 0;
        entry.productId = 0;
        entry.instanceNumber = -1;
        std::memset(entry.path, 0, sizeof entry.path);
    }
    table.entryCount = 0;
}

bool parseHex4(const std::string& text, size_t column, uint16_t& value)
{
    if (text.size() < column + 4)
        return false;
    uint32_t result = 0;
    for (size_t i = column; i < column + 4; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            return false;
        result = result * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    value = static_cast<uint16_t>(result);
    return true;
}

int32_t clampedCount(int32_t count) { return count < 0 ? 0 : (count > int32_t(kMaxDevices) ? int32_t(kMaxDevices) : count); }

} // namespace

std::string deviceTableMappingName()
{
    const char* name = std::getenv("KYMLOR_SHM_NAME");
    return (name && *name) ? name : kDefaultMappingName;
}

DeviceTableUser::DeviceTableUser()
{
    const std::string name = deviceTableMappingName();
    mapping_ = platform::SharedMemory::open(name, sizeof(SharedDeviceTable));
    if (!mapping_)
        mapping_ = platform::SharedMemory::openOrCreate(name, sizeof(SharedDeviceTable));
    ProcessCopy& copy = processCopy();
    std::lock_guard lock(copy.lock);
    if (!mapping_) {
        clearTable(copy.table);
        return;
    }
    view_ = static_cast<SharedDeviceTable*>(mapping_->data());
    // The count is changed atomically in the mapping itself, so that users
    // joining and leaving in different processes never lose an update. The
    // mapping knows whether anyone else holds it: a count left raised by a
    // process that was killed never keeps stale entries alive.
    if (mapping_->firstUser()) {
        clearTable(*view_);
        std::atomic_ref<int32_t>(view_->userCount).store(1);
    } else {
        std::atomic_ref<int32_t>(view_->userCount).fetch_add(1);
    }
    importView();
}

DeviceTableUser::~DeviceTableUser()
{
    if (!view_)
        return;
    ProcessCopy& copy = processCopy();
    std::lock_guard lock(copy.lock);
    std::atomic_ref<int32_t> count(view_->userCount);
    int32_t current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
    copy.table.userCount = count.load();
}

void DeviceTableUser::importView() const
{
    if (view_)
        std::memcpy(&processCopy().table, view_, sizeof(SharedDeviceTable));
    SharedDeviceTable& table = processCopy().table;
    table.entryCount = clampedCount(table.entryCount);
}

void DeviceTableUser::exportView() const
{
    if (!view_)
        return;
    const SharedDeviceTable& table = processCopy().table;
    std::memcpy(view_->entries, table.entries, sizeof table.entries);
    view_->entryCount = table.entryCount;
}

int32_t DeviceTableUser::enumerate(const platform::Guid& interfaceClass)
{
    const std::vector<std::string> paths =
        platform::findDeviceInterfaces(interfaceClass, kMaxDevices, kDetailBufferSize);

    ProcessCopy& copy = processCopy();
    std::lock_guard lock(copy.lock);
    importView();
    SharedDeviceTable& table = copy.table;
    for (const std::string& path : paths) {
        // A path that does not fit an entry (with its terminating zero) could
        // only be stored cut short, and would then never match again.
        if (path.size() >= kDevicePathSize)
            continue;
        platform::DeviceHandle probe = platform::openDevice(path, true);
        if (!probe)
            continue;
        platform::closeDevice(probe);
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        if (!parseHex4(path, kVendorIdColumn, vendorId) || !parseHex4(path, kProductIdColumn, productId) ||
            productId == 0)
            continue;

        int32_t sameIds = 0;
        bool registered = false;
        for (const DeviceTableEntry& entry : table.entries) {
            if (entry.vendorId != vendorId || entry.productId != productId)
                continue;
            if (std::strncmp(entry.path, path.c_str(), kDevicePathSize) == 0) {
                registered = true;
                break;
            }
            ++sameIds;
        }
        if (registered || table.entryCount >= int32_t(kMaxDevices))
            continue;
        DeviceTableEntry& entry = table.entries[table.entryCount];
        entry.vendorId = vendorId;
        entry.productId = productId;
        entry.instanceNumber = sameIds;
        std::memset(entry.path, 0, sizeof entry.path);
        std::memcpy(entry.path, path.c_str(), path.size());
        ++table.entryCount;
    }
    exportView();
    return table.entryCount;
}

DeviceTableEntry DeviceTableUser::entry(uint32_t index) const
{
    DeviceTableEntry result{};
    result.instanceNumber = -1;
    if (index >= kMaxDevices)
        return result;
    ProcessCopy& copy = processCopy();
    std::lock_guard lock(copy.lock);
    importView();
    result = copy.table.entries[index];
    result.path[kDevicePathSize - 1] = '\0';
    return result;
}

int32_t DeviceTableUser::entryCount() const
{
    ProcessCopy& copy = processCopy();
    std::lock_guard lock(copy.lock);
    importView();
    return copy.table.entryCount;
}

int32_t DeviceTableUser::userCount() const
{
    ProcessCopy& copy = processCopy();
    std::lock_guard lock(copy.lock);
    importView();
    return copy.table.userCount;
}
