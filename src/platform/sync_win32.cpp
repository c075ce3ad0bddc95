// The synchronisation seam on the Win32 objects it is modelled on.
#include "platform/sync.h"

#include <windows.h>

#include <mmsystem.h>
#include <process.h>

#include <exception>

namespace platform {

struct CriticalSection::Impl {
    CRITICAL_SECTION section;
};

CriticalSection::CriticalSection() : impl_(std::make_unique<Impl>())
{
    ::InitializeCriticalSection(&impl_->section);
}

CriticalSection::~CriticalSection()
{
    ::DeleteCriticalSection(&impl_->section);
}

void CriticalSection::lock() { ::EnterCriticalSection(&impl_->section); }
bool CriticalSection::try_lock() { return ::TryEnterCriticalSection(&impl_->section) != FALSE; }
void CriticalSection::unlock() { ::LeaveCriticalSection(&impl_->section); }

struct Event::Impl {
    HANDLE event = nullptr;
    bool manualReset = false;
};

Event::Event(bool manualReset, bool initiallySet) : impl_(std::make_unique<Impl>())
{
    impl_->manualReset = manualReset;
    impl_->event = ::CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr);
    // The seam promises events that never fail; a process that cannot get
    // one more kernel object has no way to go on.
    if (!impl_->event)
        std::terminate();
}

Event::~Event()
{
    ::CloseHandle(impl_->event);
}

void Event::set() { ::SetEvent(impl_->event); }
void Event::reset() { ::ResetEvent(impl_->event); }

bool Event::wait(uint32_t timeoutMs)
{
    return ::WaitForSingleObject(impl_->event, timeoutMs == kInfinite ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

bool Event::isSet() const
{
    if (::WaitForSingleObject(impl_->event, 0) != WAIT_OBJECT_0)
        return false;
    // The zero wait has reset an auto-reset event: Win32 has no plain read of
    // an event's state, so it is set again at once.
    if (!impl_->manualReset)
        ::SetEvent(impl_->event);
    return true;
}

struct Thread::Impl {
    HANDLE thread = nullptr;
    DWORD id = 0;
    std::function<void()> body;
};

namespace {

unsigned __stdcall threadMain(void* argument)
{
    auto* impl = static_cast<std::function<void()>*>(argument);
    (*impl)();
    return 0;
}

} // namespace

Thread::Thread() : impl_(std::make_unique<Impl>()) {}

Thread::~Thread()
{
    wait(kInfinite);
}

bool Thread::start(std::function<void()> body, ThreadPriority priority)
{
    if (!wait(0))
        return false;
    impl_->body = std::move(body);
    // Created suspended so that the handle and id are stored before the body
    // can ask isCurrent() or wait() about its own thread.
    unsigned id = 0;
    const uintptr_t handle = ::_beginthreadex(nullptr, 0, threadMain, &impl_->body, CREATE_SUSPENDED, &id);
    if (handle == 0) {
        impl_->body = nullptr;
        return false;
    }
    impl_->thread = reinterpret_cast<HANDLE>(handle);
    impl_->id = id;
    if (priority == ThreadPriority::TimeCritical)
        ::SetThreadPriority(impl_->thread, THREAD_PRIORITY_TIME_CRITICAL);
    ::ResumeThread(impl_->thread);
    return true;
}

bool Thread::wait(uint32_t timeoutMs)
{
    if (!impl_->thread)
        return true;
    if (impl_->id == ::GetCurrentThreadId())
        return false;
    if (::WaitForSingleObject(impl_->thread, timeoutMs == kInfinite ? INFINITE : timeoutMs) != WAIT_OBJECT_0)
        return false;
    ::CloseHandle(impl_->thread);
    impl_->thread = nullptr;
    impl_->id = 0;
    impl_->body = nullptr;
    return true;
}

bool Thread::running() const
{
    return impl_->thread && ::WaitForSingleObject(impl_->thread, 0) == WAIT_TIMEOUT;
}

bool Thread::isCurrent() const
{
    return impl_->thread && impl_->id == ::GetCurrentThreadId();
}

uint32_t processId()
{
    return static_cast<uint32_t>(::GetCurrentProcessId());
}

void sleepMs(uint32_t ms)
{
    ::Sleep(ms);
}

uint32_t tickCount()
{
    return static_cast<uint32_t>(::GetTickCount());
}

uint32_t timeMs()
{
    return static_cast<uint32_t>(::timeGetTime());
}

TimerResolution::TimerResolution()
{
    ::timeBeginPeriod(1);
}

TimerResolution::~TimerResolution()
{
    ::timeEndPeriod(1);
}

void debugOutput(const char* text)
{
    if (detail::toDebugSink(text))
        return;
    if (text)
        ::OutputDebugStringA(text);
}

} // namespace platform
