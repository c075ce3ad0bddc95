// The settings store as the system registry: each member is its Win32 call.
// KYMLOR_REGISTRY, when set and not empty, names a key below
// HKEY_CURRENT_USER that stands in for HKEY_CURRENT_USER itself, so that a
// test run keeps its settings apart from the user's.
#include "platform/registry.h"

#include "platform/registry_text.h"

#include <windows.h>

#include <cstdlib>

namespace platform {

namespace {

REGSAM samFor(RegAccess access)
{
    return access == RegAccess::ReadWrite ? KEY_ALL_ACCESS : KEY_READ;
}

// The key below HKEY_CURRENT_USER that holds the store (empty: the user's own
// root). Read at every call, as the file of the other systems is.
std::string storeRoot()
{
    const char* value = std::getenv("KYMLOR_REGISTRY");
    std::string root = value ? value : "";
    while (!root.empty() && root.back() == '\\')
        root.pop_back();
    return root;
}

std::string belowRoot(const char* subKey)
{
    std::string path = storeRoot();
    if (subKey && subKey[0] != '\0')
        path = path.empty() ? std::string(subKey) : path + "\\" + subKey;
    return path;
}

}  // namespace

struct RegistryKey::Impl {
    HKEY key = nullptr;
    RegAccess access = RegAccess::Read;
};

std::string registryFilePath()
{
    return std::string();
}

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey()
{
    close();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept
{
    if (this != &other) {
        close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool RegistryKey::isOpen() const
{
    return impl_ != nullptr;
}

void RegistryKey::close()
{
    if (impl_ && impl_->key)
        ::RegCloseKey(impl_->key);
    impl_.reset();
}

int32_t RegistryKey::openCurrentUser(const char* subKey, RegAccess access, RegistryKey& out)
{
    RegistryKey root;
    root.impl_ = std::make_unique<Impl>();
    root.impl_->key = HKEY_CURRENT_USER;
    root.impl_->access = access;
    if (!regtext::validPath(subKey ? subKey : ""))
        return kRegInvalidParameter;
    const int32_t rc = root.openSubKey(belowRoot(subKey).c_str(), access, out);
    root.impl_->key = nullptr;  // predefined: never closed
    return rc;
}

int32_t RegistryKey::createCurrentUser(const char* subKey, RegistryKey& out, bool* created)
{
    RegistryKey root;
    root.impl_ = std::make_unique<Impl>();
    root.impl_->key = HKEY_CURRENT_USER;
    root.impl_->access = RegAccess::ReadWrite;
    if (!regtext::validPath(subKey ? subKey : ""))
        return kRegInvalidParameter;
    const int32_t rc = root.createSubKey(belowRoot(subKey).c_str(), out, created);
    root.impl_->key = nullptr;  // predefined: never closed
    return rc;
}

int32_t RegistryKey::openSubKey(const char* subKey, RegAccess access, RegistryKey& out) const
{
    if (!impl_)
        return kRegInvalidHandle;
    // The system takes some malformed paths (empty components) that the
    // store of the other systems refuses; both refuse them here.
    if (!regtext::validPath(subKey ? subKey : ""))
        return kRegInvalidParameter;
    HKEY key = nullptr;
    const LONG rc = ::RegOpenKeyExA(impl_->key, subKey ? subKey : "", 0, samFor(access), &key);
    if (rc != ERROR_SUCCESS)
        return static_cast<int32_t>(rc);
    RegistryKey opened;
    opened.impl_ = std::make_unique<Impl>();
    opened.impl_->key = key;
    opened.impl_->access = access;
    out = std::move(opened);
    return kRegOk;
}

int32_t RegistryKey::createSubKey(const char* subKey, RegistryKey& out, bool* created) const
{
    if (!impl_)
        return kRegInvalidHandle;
    // A key opened for reading creates nothing below it, as on the other
    // systems (Wine would allow it).
    if (impl_->access != RegAccess::ReadWrite)
        return kRegAccessDenied;
    if (!regtext::validPath(subKey ? subKey : ""))
        return kRegInvalidParameter;
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LONG rc = ::RegCreateKeyExA(impl_->key, subKey ? subKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS)
        return static_cast<int32_t>(rc);
    if (created)
        *created = disposition == REG_CREATED_NEW_KEY;
    RegistryKey opened;
    opened.impl_ = std::make_unique<Impl>();
    opened.impl_->key = key;
    opened.impl_->access = RegAccess::ReadWrite;
    out = std::move(opened);
    return kRegOk;
}

int32_t RegistryKey::queryValue(const char* name, uint32_t* type, void* data, uint32_t* size) const
{
    if (!impl_)
        return kRegInvalidHandle;
    if (data && !size)
        return kRegInvalidParameter;
    DWORD valueType = REG_NONE;
    DWORD length = size ? *size : 0;
    const LONG rc = ::RegQueryValueExA(impl_->key, name, nullptr, &valueType, static_cast<LPBYTE>(data),
                                       size ? &length : nullptr);
    if (size && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA))
        *size = length;
    if (rc != ERROR_SUCCESS)
        return static_cast<int32_t>(rc);
    if (type)
        *type = valueType;
    return kRegOk;
}

int32_t RegistryKey::setValue(const char* name, uint32_t type, const void* data, uint32_t size)
{
    if (!impl_)
        return kRegInvalidHandle;
    if (impl_->access != RegAccess::ReadWrite)
        return kRegAccessDenied;
    return static_cast<int32_t>(
        ::RegSetValueExA(impl_->key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)));
}

int32_t RegistryKey::flush()
{
    if (!impl_)
        return kRegInvalidHandle;
    return static_cast<int32_t>(::RegFlushKey(impl_->key));
}

}  // namespace platform
