// Settings store under the current user (HKEY_CURRENT_USER): keys, DWORD and
// binary values, with the results of the Win32 Reg* functions. Every member of
// RegistryKey maps onto one Win32 call:
//
//   openCurrentUser / openSubKey      RegOpenKeyExA
//   createCurrentUser / createSubKey  RegCreateKeyExA
//   queryValue                        RegQueryValueExA
//   setValue                          RegSetValueExA
//   flush                             RegFlushKey
//   destructor                        RegCloseKey
//
// registry_win32.cpp is the system registry; there KYMLOR_REGISTRY, when set
// and not empty, names a key path below HKEY_CURRENT_USER ("Software\\Test\\1")
// that stands in for HKEY_CURRENT_USER, so that tests never touch the user's
// settings. registry_posix.cpp keeps the
// keys in one text file in the .reg format ("Windows Registry Editor Version
// 5.00"), at $KYMLOR_REGISTRY, else $XDG_CONFIG_HOME/Bexlan/Kymlor<model>U3T2Sdk.reg
// (the model of the build: Kymlor7700QZU3T2Sdk.reg by default; XDG_CONFIG_HOME defaults to ~/.config). There:
//  - reads see the file as last written by any process (it is re-read when it
//    has changed) together with this process's own unsaved writes;
//  - writes are held in memory and saved by flush() or when the key that made
//    them is closed. A save takes a file lock, re-reads the file, applies this
//    process's writes on top and replaces the file atomically (temporary file,
//    then rename), so concurrent savers lose none of each other's values and a
//    crash mid-save leaves the previous file whole;
//  - a file that cannot be parsed is renamed with a ".bad" suffix (never
//    overwritten) and the store starts empty.
// Keys and value names compare case-insensitively, as in the system registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Results: the Win32 error codes the calls return.
constexpr int32_t kRegOk = 0;                 // ERROR_SUCCESS
constexpr int32_t kRegNotFound = 2;           // ERROR_FILE_NOT_FOUND: key or value missing
constexpr int32_t kRegAccessDenied = 5;       // ERROR_ACCESS_DENIED
constexpr int32_t kRegInvalidHandle = 6;      // ERROR_INVALID_HANDLE: key not open
constexpr int32_t kRegWriteFault = 29;        // ERROR_WRITE_FAULT: the store could not be saved
constexpr int32_t kRegInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr int32_t kRegMoreData = 234;         // ERROR_MORE_DATA: buffer too small

// Value types (REG_*).
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegString = 1;  // REG_SZ
constexpr uint32_t kRegBinary = 3;  // REG_BINARY
constexpr uint32_t kRegDword = 4;   // REG_DWORD, little-endian

enum class RegAccess {
    Read,       // KEY_READ: setValue answers kRegAccessDenied
    ReadWrite,  // KEY_ALL_ACCESS
};

// One open key (an HKEY). Closed when destroyed; a key with unsaved writes is
// saved then, the result ignored (call flush() to learn it). Not for use by
// two threads at once; different keys may be used on different threads.
class RegistryKey {
public:
    RegistryKey();
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool isOpen() const;
    // Closes now (RegCloseKey); saves unsaved writes as the destructor does.
    void close();

    // Opens the existing key subKey ("A\\B\\C") below HKEY_CURRENT_USER into
    // out (closing what out held). kRegNotFound when it does not exist.
    static int32_t openCurrentUser(const char* subKey, RegAccess access, RegistryKey& out);
    // Opens or creates subKey below HKEY_CURRENT_USER, with every missing key
    // on the way; full access. *created (when not null) tells whether the key
    // is new.
    static int32_t createCurrentUser(const char* subKey, RegistryKey& out, bool* created = nullptr);
    // The same below this key. A null or empty subKey opens this key again.
    int32_t openSubKey(const char* subKey, RegAccess access, RegistryKey& out) const;
    int32_t createSubKey(const char* subKey, RegistryKey& out, bool* created = nullptr) const;

    // RegQueryValueExA: type (when not null) receives the value's type. With
    // data null only *size is set to the value's length. With data, *size is
    // the buffer length on entry and the value's length on return;
    // kRegMoreData when the buffer is too small (nothing copied). A null or
    // empty name is the key's default value. kRegNotFound when missing.
    int32_t queryValue(const char* name, uint32_t* type, void* data, uint32_t* size) const;
    // RegSetValueExA: creates or replaces the value. kRegAccessDenied on a key
    // opened with RegAccess::Read.
    int32_t setValue(const char* name, uint32_t type, const void* data, uint32_t size);

    // RegFlushKey: saves every unsaved write of this process now; blocks
    // while another process saves. kRegWriteFault (or kRegAccessDenied) when
    // the store could not be written; the writes stay pending then.
    int32_t flush();

    // A REG_DWORD value of exactly 4 bytes. kRegNotFound when missing,
    // kRegInvalidParameter when the value has another type or length.
    int32_t queryDword(const char* name, uint32_t& value) const;
    int32_t setDword(const char* name, uint32_t value);
    // A REG_BINARY value of exactly size bytes; kRegInvalidParameter when the
    // stored value has another type or length.
    int32_t queryBinary(const char* name, void* data, uint32_t size) const;
    int32_t setBinary(const char* name, const void* data, uint32_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The file that holds the store on systems without a registry (empty where
// the system registry is used). Read from the environment at every call.
std::string registryFilePath();

inline int32_t RegistryKey::queryDword(const char* name, uint32_t& value) const
{
    uint32_t type = kRegNone;
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    const int32_t result = queryValue(name, &type, bytes, &size);
    if (result == kRegMoreData)
        return kRegInvalidParameter;
    if (result != kRegOk)
        return result;
    if (type != kRegDword || size != sizeof bytes)
        return kRegInvalidParameter;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return kRegOk;
}

inline int32_t RegistryKey::setDword(const char* name, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return setValue(name, kRegDword, bytes, sizeof bytes);
}

inline int32_t RegistryKey::queryBinary(const char* name, void* data, uint32_t size) const
{
    uint32_t type = kRegNone;
    uint32_t stored = 0;
    int32_t result = queryValue(name, &type, nullptr, &stored);
    if (result != kRegOk)
        return result;
    if (type != kRegBinary || stored != size)
        return kRegInvalidParameter;
    return queryValue(name, nullptr, data, &stored);
}

inline int32_t RegistryKey::setBinary(const char* name, const void* data, uint32_t size)
{
    return setValue(name, kRegBinary, data, size);
}

}  // namespace platform
