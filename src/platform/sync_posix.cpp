/*
 * Builds the synchronisation seam on the C++ standard library and POSIX: a recursive mutex for the
 * critical section, a flag guarded by a mutex and a condition variable for the event, and
 * std::thread for the thread. Thread pairs its std::thread with a manual-reset Event that the
 * thread sets when its body returns, so that wait() can honour a timeout before it joins. Both
 * clocks read CLOCK_MONOTONIC, and the timer resolution object does nothing.
 */
#include "platform/sync.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace platform {

struct CriticalSection::Impl {
    std::recursive_mutex mutex;
};

CriticalSection::CriticalSection() : impl_(std::make_unique<Impl>()) {}
CriticalSection::~CriticalSection() = default;
void CriticalSection::lock() { impl_->mutex.lock(); }
bool CriticalSection::try_lock() { return impl_->mutex.try_lock(); }
void CriticalSection::unlock() { impl_->mutex.unlock(); }

struct Event::Impl {
    // Mutable so that the const isSet() can lock it.
    mutable std::mutex mutex;
    std::condition_variable cond;
    bool manualReset;
    // The event's state, read and written only with mutex held.
    bool set;
};

Event::Event(bool manualReset, bool initiallySet) : impl_(std::make_unique<Impl>())
{
    impl_->manualReset = manualReset;
    impl_->set = initiallySet;
}

Event::~Event() = default;

void Event::set()
{
    // Notified under the lock: a waiter that returns may destroy the event at
    // once, so nothing here may touch it after the unlock.
    std::lock_guard lock(impl_->mutex);
    impl_->set = true;
    if (impl_->manualReset)
        impl_->cond.notify_all();
    else
        impl_->cond.notify_one();
}

void Event::reset()
{
    std::lock_guard lock(impl_->mutex);
    impl_->set = false;
}

bool Event::wait(uint32_t timeoutMs)
{
    std::unique_lock lock(impl_->mutex);
    // The predicate makes a spurious wakeup wait on, and lets an event that was set before the
    // call return at once.
    auto ready = [this] { return impl_->set; };
    if (timeoutMs == kInfinite)
        impl_->cond.wait(lock, ready);
    else if (!impl_->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    // Consumed under the same lock that woke this waiter, so a second waiter that wakes finds the
    // flag false and keeps waiting.
    if (!impl_->manualReset)
        impl_->set = false;
    return true;
}

bool Event::isSet() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->set;
}

struct Thread::Impl {
    std::thread thread;
    // Held by start() until `thread` is assigned, so that the body's own
    // calls of wait() and isCurrent() see the thread they run on.
    std::mutex starting;
    // Manual reset and initially set, so that with no thread started it reads as finished; start()
    // resets it and the thread sets it after the body returns.
    Event finished{true, true};
};

Thread::Thread() : impl_(std::make_unique<Impl>()) {}

Thread::~Thread()
{
    wait(kInfinite);
}

bool Thread::start(std::function<void()> body, ThreadPriority priority)
{
    // Joins an earlier thread that has ended; assigning to a std::thread that is still joinable
    // would call std::terminate.
    if (!wait(0))
        return false;
    impl_->finished.reset();
    std::lock_guard starting(impl_->starting);
    try {
        impl_->thread = std::thread([this, body = std::move(body), priority] {
            { std::lock_guard started(impl_->starting); }
            if (priority == ThreadPriority::TimeCritical) {
                sched_param param{};
                param.sched_priority = sched_get_priority_max(SCHED_FIFO);
                // Refused without the capability; the thread then runs at
                // normal priority, which is all an ordinary user can have.
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            }
            body();
            impl_->finished.set();
        });
    } catch (...) {
        // std::thread throws when no thread can be created; setting the event again keeps
        // running() false and wait() true.
        impl_->finished.set();
        return false;
    }
    return true;
}

bool Thread::wait(uint32_t timeoutMs)
{
    if (!impl_->thread.joinable())
        return true;
    // Joining its own thread would throw, so the body's own wait() only answers false.
    if (impl_->thread.get_id() == std::this_thread::get_id())
        return false;
    if (!impl_->finished.wait(timeoutMs))
        return false;
    impl_->thread.join();
    return true;
}

bool Thread::running() const
{
    // Between the body's finished.set() and the join, the thread is still joinable but already
    // counts as ended.
    return impl_->thread.joinable() && !impl_->finished.isSet();
}

bool Thread::isCurrent() const
{
    return impl_->thread.joinable() && impl_->thread.get_id() == std::this_thread::get_id();
}

uint32_t processId()
{
    return static_cast<uint32_t>(::getpid());
}

void sleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static uint32_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, tv_sec 5 and tv_nsec 250000000 give 5250; the cast to 32 bits then wraps the
    // count after about 49.7 days, like GetTickCount.
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

uint32_t tickCount() { return monotonicMs(); }
uint32_t timeMs() { return monotonicMs(); }

TimerResolution::TimerResolution() = default;
TimerResolution::~TimerResolution() = default;

void debugOutput(const char* text)
{
    if (detail::toDebugSink(text))
        return;
    // Read at the first call only; later changes to the environment have no effect.
    static const bool enabled = std::getenv("KYMLOR_DEBUG") != nullptr;
    if (enabled && text)
        std::fprintf(stderr, "%s\n", text);
}

} // namespace platform
