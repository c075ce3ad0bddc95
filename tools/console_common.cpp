/*
 * Records Ctrl-C in one process-wide flag while an InterruptGuard holds the SIGINT handler; the
 * guard's destruction puts back the previous handler, or the default one if installing failed.
 */
#include "console.h"

namespace kymlor_tool {

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int)
{
    interruptRequested = 1;
}

} // namespace

InterruptGuard::InterruptGuard() : previous_(std::signal(SIGINT, onInterrupt)) {}

InterruptGuard::~InterruptGuard()
{
    std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_);
}

bool InterruptGuard::interrupted() const
{
    return interruptRequested != 0;
}

} // namespace kymlor_tool
