// Window messages: window handles that receive posted messages, and posting
// to a window or to the calling thread's own queue. Windows backs this with
// user32 (PostMessageA and message-only windows); Linux with message windows
// that own a queue, readable by applications through include/KymlorPosix.h.
//
// What holds on both systems, and what code above this seam may rely on:
//  - any thread may post to any window; a window's messages land in the queue
//    of the thread that created it;
//  - a window is read, waited on and destroyed by the thread that created it.
//    Windows refuses the others (false at once); Linux also lets other
//    threads read and destroy a window (KymlorPosix.h promises that), and
//    destroying it there releases their waits;
//  - on Windows the thread's queue also carries the system's own messages for
//    the thread's windows (painting, activation, ...); a reader filters by
//    message number where that matters;
//  - WM_DEVICECHANGE, which Windows sends instead of posting, is read from a
//    message window like a posted message, with lParam 0, on both.
#pragma once

#include "KymlorSdk.h"

#include <cstddef>
#include <cstdint>

namespace platform {

struct WindowMessage {
    HWND window;       // null for a message posted to a thread's queue
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Upper bound of messages waiting in one thread's queue; a post beyond it
// fails, so that a queue nobody reads cannot grow without limit. On Linux the
// bound is exactly this; on Windows it is the system's (USERPostMessageLimit,
// 10000 unless an administrator changed it; Wine sets none), so at least this
// many posts always fit where the system is left at its default.
constexpr std::size_t kMaxQueuedMessages = 10000;

// Posts (never sends) a message and returns at once. A null window posts to
// the calling thread's own queue. False, with nothing queued, when the window
// is unknown or destroyed or its queue is full. Never blocks on the reader.
bool postMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Creates a window that only receives messages (a message-only window on
// Windows: never shown, so a child window made inside it is never visible
// either); its messages are kept in the calling thread's queue. Null on
// failure.
HWND createMessageWindow();

// Destroys a window made by createMessageWindow and drops the messages still
// queued for it; waiters on it return. False for an unknown window, and on
// Windows for a window of another thread.
bool destroyWindow(HWND window);

// True while the window exists.
bool isWindow(HWND window);

// Copies the oldest waiting message whose number lies in [first, last]
// (0, 0: any) into out; remove takes it off the queue. A window reads its own
// messages; a null window reads the calling thread's queue (its thread
// messages and the messages of the windows it created). Never blocks. False
// when nothing matches or the window is unknown (on Windows also when another
// thread created it).
bool peekMessage(WindowMessage& out, HWND window, uint32_t first, uint32_t last, bool remove);

// Waits up to timeoutMs (negative: no limit) for any message of the window
// (null: the calling thread's queue, as in peekMessage) and takes it off the
// queue. False on time-out, for an unknown window, or when the window is
// destroyed while waiting; on Windows false at once for a window of another
// thread.
bool waitMessage(WindowMessage& out, HWND window, int32_t timeoutMs);

} // namespace platform
