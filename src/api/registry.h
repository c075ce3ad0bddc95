// The handle registry: a ring of records, one per handle, each owning the
// instance behind the handle. Lookups walk the ring from its current record
// and leave the found record current, so that calls repeated on one handle
// find it at once.
#pragma once

#include "KymlorSdk.h"
#include "platform/sync.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CKymlor;

// One record of the registry. Exports that are in progress share ownership of
// the instance, so that a release on another thread cannot free it under them.
struct CSDKDATA {
    int32_t handle = 0;
    std::shared_ptr<CKymlor> instance;
    CSDKDATA* previous = nullptr;
    CSDKDATA* next = nullptr;
};

// A circular doubly linked ring of records that carry handle, previous and
// next. Every operation takes the ring's lock; the lock is recursive, so a
// caller may hold Lock() around several operations to make them one step.
template <class Record>
class CTRing {
public:
    CTRing() = default;
    // Frees every record left (what a record owns is released with it).
    ~CTRing()
    {
        std::lock_guard lock(lock_);
        while (current_)
            RemoveCurrent();
    }
    CTRing(const CTRing&) = delete;
    CTRing& operator=(const CTRing&) = delete;

    // Copies the record into a new node linked in front of the current record
    // (between it and its predecessor), which becomes the current record.
    virtual Record* Insert(Record record)
    {
        std::lock_guard lock(lock_);
        auto* node = new Record(std::move(record));
        if (!current_) {
            node->previous = node;
            node->next = node;
        } else {
            node->previous = current_->previous;
            node->next = current_;
            current_->previous->next = node;
            current_->previous = node;
        }
        current_ = node;
        ++count_;
        return node;
    }

    // Walks forward from the current record, at most one full turn, and
    // leaves the record it found current (or, when none holds the handle, the
    // record just before where the walk began). The record stays valid until
    // it is removed; hold Lock() while using it if other threads may remove it.
    Record* Find(int32_t handle)
    {
        std::lock_guard lock(lock_);
        if (!current_)
            return nullptr;
        const int32_t last = current_->previous->handle;
        if (current_->handle == handle)
            return current_;
        for (;;) {
            if (current_->handle == last)
                return nullptr;
            current_ = current_->next;
            if (current_->handle == handle)
                return current_;
        }
    }

    // Unlinks and frees the current record; its successor becomes current.
    void RemoveCurrent()
    {
        std::lock_guard lock(lock_);
        Record* node = current_;
        if (!node)
            return;
        if (node->next == node) {
            current_ = nullptr;
        } else {
            node->previous->next = node->next;
            node->next->previous = node->previous;
            current_ = node->next;
        }
        --count_;
        delete node;
    }

    // Looks the handle up and removes its record. False when not found.
    bool Remove(int32_t handle)
    {
        std::lock_guard lock(lock_);
        if (!Find(handle))
            return false;
        RemoveCurrent();
        return true;
    }

    // Whether any record holds the handle; unlike Find it does not move the ring.
    bool Holds(int32_t handle) const
    {
        std::lock_guard lock(lock_);
        const Record* node = current_;
        for (int32_t i = 0; i < count_; ++i, node = node->next) {
            if (node->handle == handle)
                return true;
        }
        return false;
    }

    int32_t Count() const
    {
        std::lock_guard lock(lock_);
        return count_;
    }

    Record* Current() const
    {
        std::lock_guard lock(lock_);
        return current_;
    }

    platform::CriticalSection& Lock() const { return lock_; }

private:
    mutable platform::CriticalSection lock_;
    Record* current_ = nullptr;
    int32_t count_ = 0;
};

// The registry of the library's handles; one global object.
class CSdkChain final : public CTRing<CSDKDATA> {
public:
    CSdkChain() = default;
    // Instances still registered when the library unloads are left alone:
    // their threads and devices cannot be shut down safely at that point.
    ~CSdkChain();
};

namespace api {

// The library's registry.
CSdkChain& sdkChain();

// Kymlor_Initialize: registers a new instance under a fresh non-zero handle
// value, initialises it with the notification window and returns the handle;
// 0 when the instance could not be created.
int32_t createHandle(CSdkChain& chain, HWND notifyWindow);

// Kymlor_Release: removes the handle's record and destroys its instance once
// no call on it is in progress. 1, or 0 for an unknown handle.
int32_t releaseHandle(CSdkChain& chain, int32_t handle);

// The instance behind a handle, shared for the duration of one call; null for
// an unknown handle or a record without instance.
std::shared_ptr<CKymlor> findInstance(CSdkChain& chain, int32_t handle);

// The next handle value of the calling thread: tick count + the thread's
// pseudo-random number + count, in 32-bit unsigned arithmetic. The generator
// starts from the same seed on every thread and is never reseeded.
uint32_t drawHandleValue(uint32_t count);

} // namespace api
