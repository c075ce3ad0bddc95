// Synchronisation, threads and time: the Win32 primitives the SDK is built on,
// with the same semantics on every system. sync_posix.cpp builds them on std::
// primitives, sync_win32.cpp on the Win32 API.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Timeout value meaning "no limit" (INFINITE).
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A recursive lock (CRITICAL_SECTION): the owning thread may lock it again.
// Never fails; lock() blocks until the lock is free.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An event object. Manual reset: stays set until reset(), releasing every
// waiter. Auto reset: set() releases exactly one waiter (or the next one to
// wait), and the successful wait resets it.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Blocks up to timeoutMs (kInfinite: no limit; 0: only tests). True when
    // the event was set (an auto-reset event is then reset again).
    bool wait(uint32_t timeoutMs);
    // The state without waiting and without resetting. (Windows reads an
    // auto-reset event by a zero wait and sets it again at once, so a waiter
    // on another thread may be released a moment later than set() did.)
    bool isSet() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class ThreadPriority {
    Normal,
    // The highest priority the system grants the process: time-critical on
    // Windows; a real-time policy on Linux where permitted, else normal.
    TimeCritical,
};

// One thread of execution. start() runs the body on a new thread; wait()
// waits for its end. The object must outlive the thread: the destructor waits
// without limit for a thread that is still running.
class Thread {
public:
    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a thread is still running from an earlier start or the system
    // could not create one.
    bool start(std::function<void()> body, ThreadPriority priority = ThreadPriority::Normal);
    // Blocks up to timeoutMs for the thread's end; true when it has ended (or
    // none was started). After true, start() may be called again.
    bool wait(uint32_t timeoutMs);
    // True while a started thread has not yet ended.
    bool running() const;
    // True when called on this object's own thread (a thread must not wait
    // for itself).
    bool isCurrent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Identifier of the calling process (GetCurrentProcessId). A child made by
// fork has an identifier of its own and none of its parent's other threads.
uint32_t processId();

// Blocks the calling thread for ms milliseconds (Sleep).
void sleepMs(uint32_t ms);

// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount).
uint32_t tickCount();

// Milliseconds from the multimedia timer (timeGetTime), same wrap.
uint32_t timeMs();

// Asks for 1 ms timer resolution while the object lives
// (timeBeginPeriod/timeEndPeriod); a no-op where timers are already precise.
class TimerResolution {
public:
    TimerResolution();
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
};

// Writes one text to the debug log (OutputDebugStringA on Windows; standard
// error on Linux when the environment variable KYMLOR_DEBUG is set), or to the
// debug sink while one is set.
void debugOutput(const char* text);

// Receives the debug texts in place of the debug log while it is set, so
// that tests can read what the library writes there. It runs on the thread
// that wrote the text, one text at a time, and must not write debug output
// itself. nullptr restores the debug log; setting returns once no text is
// being handed to the previous sink.
using DebugSink = void (*)(void* context, const char* text);
void setDebugSink(DebugSink sink, void* context);

namespace detail {
// For the debug log of each system: hands text to the sink and returns
// true when one is set.
bool toDebugSink(const char* text);
}  // namespace detail

} // namespace platform
