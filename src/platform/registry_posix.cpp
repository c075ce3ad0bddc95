// The settings store as one .reg text file (see registry.h for the contract).
//
// One store per process holds the tree as last read from the file plus the
// writes not yet saved ("pending"). Reads refresh the tree whenever the file's
// identity (inode, size, modification time) has changed, so other processes'
// saves show. A save runs under an exclusive flock() on "<file>.lock": it
// re-reads the file, applies the pending writes on top, writes "<file>.tmp",
// syncs it and renames it over the file. Only the lock holder touches the
// temporary file, so a fixed name is safe and a leftover from a crash is
// simply overwritten by the next save; readers never look at it.
#include "platform/registry.h"

#include "platform/registry_text.h"
#include "product/Product.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& st)
{
    FileIdentity id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

// A file descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Holds an exclusive flock() on the lock file while it lives.
class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
    {
        if (fd_.get() < 0)
            return;
        int rc;
        do {
            rc = ::flock(fd_.get(), LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        locked_ = rc == 0;
    }
    ~FileLock()
    {
        if (locked_)
            ::flock(fd_.get(), LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return locked_; }

private:
    Fd fd_;
    bool locked_ = false;
};

enum class ReadResult { Ok, Missing, Unreadable };

// Reads the whole file; identity is taken from the open descriptor, so it
// belongs to exactly the content read even when the file is being replaced.
ReadResult readFile(const std::string& path, std::string& text, FileIdentity& identity)
{
    text.clear();
    identity = FileIdentity{};
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return ReadResult::Unreadable;
    identity = identityOf(st);
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return ReadResult::Unreadable;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return ReadResult::Ok;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string parentDirectory(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// mkdir -p of the file's directory.
bool makeDirectories(const std::string& dir)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string parent = parentDirectory(dir);
    if (parent != dir && !makeDirectories(parent))
        return false;
    return ::mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

class Store {
public:
    static Store& instance()
    {
        // Never destroyed: keys may be closed by other static destructors.
        static Store* store = new Store;
        return *store;
    }

    std::mutex& mutex() { return mutex_; }

    // Brings the tree up to date with the file. Caller holds mutex().
    void refresh()
    {
        const std::string path = registryFilePath();
        if (path != path_) {
            path_ = path;
            tree_.clear();
            pending_.clear();
            loaded_ = false;
        }
        struct stat st;
        FileIdentity now;
        if (::stat(path_.c_str(), &st) == 0)
            now = identityOf(st);
        if (loaded_ && now == identity_)
            return;
        regtext::Tree base;
        FileIdentity read;
        loaded_ = true;
        if (load(base, read, false) == ReadResult::Unreadable) {
            // Keep what was known; nothing is written over a file that
            // cannot be read (save() fails the same way).
            identity_ = now;
            return;
        }
        identity_ = read;
        base.merge(pending_);
        tree_ = std::move(base);
    }

    // Saves the pending writes. Caller holds mutex().
    int32_t save()
    {
        if (pending_.empty())
            return kRegOk;
        if (path_.empty())
            return kRegWriteFault;
        if (!makeDirectories(parentDirectory(path_)))
            return errno == EACCES ? kRegAccessDenied : kRegWriteFault;

        FileLock lock(path_ + ".lock");
        if (!lock.locked())
            return errno == EACCES ? kRegAccessDenied : kRegWriteFault;

        regtext::Tree base;
        FileIdentity oldIdentity;
        const ReadResult read = load(base, oldIdentity, true);
        if (read == ReadResult::Unreadable)
            return kRegAccessDenied;
        base.merge(pending_);
        const std::string text = regtext::serialize(base);

        const std::string temp = path_ + ".tmp";
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0)
            return errno == EACCES ? kRegAccessDenied : kRegWriteFault;
        struct stat st;
        if (read == ReadResult::Ok && ::stat(path_.c_str(), &st) == 0)
            ::fchmod(fd.get(), st.st_mode & 07777);
        if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 || ::fstat(fd.get(), &st) != 0) {
            fd.reset();
            ::unlink(temp.c_str());
            return kRegWriteFault;
        }
        fd.reset();
        if (::rename(temp.c_str(), path_.c_str()) != 0) {
            ::unlink(temp.c_str());
            return kRegWriteFault;
        }
        Fd dir(::open(parentDirectory(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            ::fsync(dir.get());

        tree_ = std::move(base);
        identity_ = identityOf(st);
        loaded_ = true;
        pending_.clear();
        return kRegOk;
    }

    const regtext::Tree& tree() const { return tree_; }

    void createKey(const std::string& path)
    {
        tree_.ensure(path);
        pending_.ensure(path);
    }

    void setValue(const std::string& path, regtext::Value value)
    {
        pending_.setValue(path, value);
        tree_.setValue(path, std::move(value));
    }

private:
    // Reads and parses the file into base. A file that does not parse is
    // renamed aside under the lock (taken here unless the caller holds it)
    // and base is left empty.
    ReadResult load(regtext::Tree& base, FileIdentity& identity, bool locked)
    {
        std::string text;
        ReadResult r = readFile(path_, text, identity);
        if (r != ReadResult::Ok)
            return r;
        if (regtext::parse(text, base))
            return r;
        base.clear();
        if (!locked) {
            FileLock lock(path_ + ".lock");
            if (!lock.locked())
                return ReadResult::Unreadable;
            // Another process may have saved a good file meanwhile.
            return load(base, identity, true);
        }
        if (!setAside())
            return ReadResult::Unreadable;
        identity = FileIdentity{};
        return ReadResult::Missing;
    }

    // Renames the file to "<file>.bad", or ".bad.1", ".bad.2" ... when
    // earlier ones are kept, so no bad file is ever overwritten.
    bool setAside()
    {
        for (int n = 0; n < 1000; ++n) {
            std::string target = path_ + ".bad";
            if (n > 0)
                target += "." + std::to_string(n);
            struct stat st;
            if (::lstat(target.c_str(), &st) == 0)
                continue;
            if (::rename(path_.c_str(), target.c_str()) == 0)
                return true;
            return false;
        }
        return false;
    }

    std::mutex mutex_;
    std::string path_;
    bool loaded_ = false;
    FileIdentity identity_;
    regtext::Tree tree_;
    regtext::Tree pending_;
};

std::string normalizedSubKey(const char* subKey)
{
    return subKey ? std::string(subKey) : std::string();
}

}  // namespace

std::string registryFilePath()
{
    if (const char* path = std::getenv("KYMLOR_REGISTRY"); path && *path)
        return path;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const struct passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home)
            return std::string();
        base = std::string(home) + "/.config";
    }
    return base + "/Bexlan/" + product::kSettingsFile;
}

struct RegistryKey::Impl {
    std::string path;
    RegAccess access = RegAccess::Read;
    bool dirty = false;
};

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
    if (impl_ && impl_->dirty)
        flush();
    impl_.reset();
}

int32_t RegistryKey::openCurrentUser(const char* subKey, RegAccess access, RegistryKey& out)
{
    RegistryKey root;
    root.impl_ = std::make_unique<Impl>();
    root.impl_->access = access;
    return root.openSubKey(subKey, access, out);
}

int32_t RegistryKey::createCurrentUser(const char* subKey, RegistryKey& out, bool* created)
{
    RegistryKey root;
    root.impl_ = std::make_unique<Impl>();
    root.impl_->access = RegAccess::ReadWrite;
    return root.createSubKey(subKey, out, created);
}

int32_t RegistryKey::openSubKey(const char* subKey, RegAccess access, RegistryKey& out) const
{
    if (!impl_)
        return kRegInvalidHandle;
    const std::string sub = normalizedSubKey(subKey);
    if (!regtext::validPath(sub))
        return kRegInvalidParameter;
    const std::string path = regtext::joinPath(impl_->path, sub);
    Store& store = Store::instance();
    std::lock_guard<std::mutex> guard(store.mutex());
    store.refresh();
    if (!path.empty() && !store.tree().find(path))
        return kRegNotFound;
    RegistryKey key;
    key.impl_ = std::make_unique<Impl>();
    key.impl_->path = path;
    key.impl_->access = access;
    out = std::move(key);
    return kRegOk;
}

int32_t RegistryKey::createSubKey(const char* subKey, RegistryKey& out, bool* created) const
{
    if (!impl_)
        return kRegInvalidHandle;
    if (impl_->access != RegAccess::ReadWrite)
        return kRegAccessDenied;
    const std::string sub = normalizedSubKey(subKey);
    if (!regtext::validPath(sub))
        return kRegInvalidParameter;
    const std::string path = regtext::joinPath(impl_->path, sub);
    Store& store = Store::instance();
    RegistryKey key;
    key.impl_ = std::make_unique<Impl>();
    key.impl_->path = path;
    key.impl_->access = RegAccess::ReadWrite;
    {
        std::lock_guard<std::mutex> guard(store.mutex());
        store.refresh();
        const bool isNew = !path.empty() && !store.tree().find(path);
        if (isNew) {
            store.createKey(path);
            key.impl_->dirty = true;
        }
        if (created)
            *created = isNew;
    }
    out = std::move(key);
    return kRegOk;
}

int32_t RegistryKey::queryValue(const char* name, uint32_t* type, void* data, uint32_t* size) const
{
    if (!impl_)
        return kRegInvalidHandle;
    if (data && !size)
        return kRegInvalidParameter;
    Store& store = Store::instance();
    std::lock_guard<std::mutex> guard(store.mutex());
    store.refresh();
    const regtext::Key* key = store.tree().find(impl_->path);
    const regtext::Value* value = key ? key->find(name ? name : "") : nullptr;
    if (!value)
        return kRegNotFound;
    const uint32_t length = static_cast<uint32_t>(value->data.size());
    if (data) {
        if (*size < length) {
            *size = length;
            return kRegMoreData;
        }
        if (length > 0)
            std::memcpy(data, value->data.data(), length);
    }
    if (type)
        *type = value->type;
    if (size)
        *size = length;
    return kRegOk;
}

int32_t RegistryKey::setValue(const char* name, uint32_t type, const void* data, uint32_t size)
{
    if (!impl_)
        return kRegInvalidHandle;
    if (impl_->access != RegAccess::ReadWrite)
        return kRegAccessDenied;
    if (size > 0 && !data)
        return kRegInvalidParameter;
    regtext::Value value;
    value.name = name ? name : "";
    value.type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    value.data.assign(bytes, bytes + size);
    Store& store = Store::instance();
    std::lock_guard<std::mutex> guard(store.mutex());
    store.refresh();
    store.setValue(impl_->path, std::move(value));
    impl_->dirty = true;
    return kRegOk;
}

int32_t RegistryKey::flush()
{
    if (!impl_)
        return kRegInvalidHandle;
    Store& store = Store::instance();
    std::lock_guard<std::mutex> guard(store.mutex());
    store.refresh();
    const int32_t result = store.save();
    if (result == kRegOk)
        impl_->dirty = false;
    return result;
}

}  // namespace platform
