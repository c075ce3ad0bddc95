// The debug sink of both systems: a function and its context behind one lock,
// so that a sink is never called after it has been replaced.
#include <mutex>

#include "platform/sync.h"

namespace platform {

namespace {

struct Sink {
    std::mutex lock;
    DebugSink function = nullptr;
    void* context = nullptr;
};

// Never destroyed: threads may still write debug output while the process
// ends.
Sink& sink()
{
    static Sink* const instance = new Sink;
    return *instance;
}

}  // namespace

void setDebugSink(DebugSink function, void* context)
{
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    s.function = function;
    s.context = context;
}

namespace detail {

bool toDebugSink(const char* text)
{
    Sink& s = sink();
    std::lock_guard guard(s.lock);
    if (s.function == nullptr)
        return false;
    if (text)
        s.function(s.context, text);
    return true;
}

}  // namespace detail

}  // namespace platform
