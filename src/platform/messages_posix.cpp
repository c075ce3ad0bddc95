// Message windows on Linux. A window handle is a number that is never reused,
// so a handle of a destroyed window finds nothing instead of freed memory.
// Each thread has one queue; a window keeps its messages in the queue of the
// thread that created it, as a Windows window does.
#include "platform/messages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<WindowMessage> messages;
    std::unordered_set<uintptr_t> windows; // live windows whose messages land here
};

struct WindowTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Queue>> queues;
    uintptr_t nextId = 0x10000;
};

// Never destroyed: library threads may still post while the process exits.
WindowTable& table()
{
    static WindowTable* const instance = new WindowTable;
    return *instance;
}

uintptr_t idOf(HWND window)
{
    return reinterpret_cast<uintptr_t>(window);
}

std::shared_ptr<Queue> threadQueue()
{
    thread_local std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    return queue;
}

std::shared_ptr<Queue> queueOf(HWND window)
{
    if (!window)
        return threadQueue();
    WindowTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.queues.find(idOf(window));
    return it == t.queues.end() ? nullptr : it->second;
}

bool matches(const WindowMessage& m, HWND window, uint32_t first, uint32_t last)
{
    if (window && m.window != window)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.message >= first && m.message <= last;
}

// Oldest matching message; caller holds the queue's lock.
std::deque<WindowMessage>::iterator findMessage(Queue& q, HWND window, uint32_t first, uint32_t last)
{
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (matches(*it, window, first, last))
            return it;
    }
    return q.messages.end();
}

} // namespace

bool postMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Posting reports failure instead of throwing: threads of the library
    // post errors and frames where an exception would end the process.
    try {
        const std::shared_ptr<Queue> queue = queueOf(window);
        if (!queue)
            return false;
        {
            std::lock_guard lock(queue->mutex);
            if (window && !queue->windows.count(idOf(window)))
                return false; // destroyed since it was looked up
            if (queue->messages.size() >= kMaxQueuedMessages)
                return false;
            queue->messages.push_back(WindowMessage{window, message, wParam, lParam});
        }
        queue->arrived.notify_all();
        return true;
    } catch (...) {
        return false;
    }
}

HWND createMessageWindow()
{
    try {
        std::shared_ptr<Queue> queue = threadQueue();
        WindowTable& t = table();
        const std::lock_guard tableLock(t.mutex);
        const std::lock_guard queueLock(queue->mutex);
        const uintptr_t id = t.nextId;
        queue->windows.insert(id);
        try {
            t.queues.emplace(id, queue);
        } catch (...) {
            queue->windows.erase(id);
            throw;
        }
        ++t.nextId;
        return reinterpret_cast<HWND>(id);
    } catch (...) {
        return nullptr;
    }
}

bool destroyWindow(HWND window)
{
    if (!window)
        return false;
    std::shared_ptr<Queue> queue;
    {
        WindowTable& t = table();
        std::lock_guard lock(t.mutex);
        const auto it = t.queues.find(idOf(window));
        if (it == t.queues.end())
            return false;
        queue = std::move(it->second);
        t.queues.erase(it);
    }
    {
        std::lock_guard lock(queue->mutex);
        queue->windows.erase(idOf(window));
        std::erase_if(queue->messages, [window](const WindowMessage& m) { return m.window == window; });
    }
    queue->arrived.notify_all();
    return true;
}

bool isWindow(HWND window)
{
    return window && queueOf(window) != nullptr;
}

bool peekMessage(WindowMessage& out, HWND window, uint32_t first, uint32_t last, bool remove)
{
    const std::shared_ptr<Queue> queue = queueOf(window);
    if (!queue)
        return false;
    std::lock_guard lock(queue->mutex);
    const auto it = findMessage(*queue, window, first, last);
    if (it == queue->messages.end())
        return false;
    out = *it;
    if (remove)
        queue->messages.erase(it);
    return true;
}

bool waitMessage(WindowMessage& out, HWND window, int32_t timeoutMs)
{
    const std::shared_ptr<Queue> queue = queueOf(window);
    if (!queue)
        return false;
    std::unique_lock lock(queue->mutex);
    auto found = queue->messages.end();
    const auto ready = [&] {
        found = queue->messages.end();
        if (window && !queue->windows.count(idOf(window)))
            return true;
        found = findMessage(*queue, window, 0, 0);
        return found != queue->messages.end();
    };
    if (timeoutMs < 0)
        queue->arrived.wait(lock, ready);
    else if (!queue->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (found == queue->messages.end())
        return false; // the window was destroyed
    out = *found;
    queue->messages.erase(found);
    return true;
}

} // namespace platform
