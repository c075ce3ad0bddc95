/*
 * Exercises the platform message queue: message windows are created, posted to, peeked and waited
 * on, from one thread and from several. The fixture creates one message window per test as a
 * member initializer and destroys it in TearDown; some tests create and destroy a second window
 * themselves. The checks cover posting order, range filters, the per-thread queue that holds posts
 * to no window, what destruction does to posts, reads and waiters, and the queue limit, with the
 * _WIN32 differences marked.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <thread>

using platform::WindowMessage;

namespace {

class MessageWindow : public ::testing::Test {
protected:
    void TearDown() override { platform::destroyWindow(window); }
    // Created when the fixture is built, before SetUp runs; TearDown destroys it.
    HWND window = platform::createMessageWindow();
};

TEST_F(MessageWindow, PostedMessagesArriveInOrder)
{
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(platform::isWindow(window));
    EXPECT_TRUE(platform::postMessage(window, 0x8003, 0, 7));
    EXPECT_TRUE(platform::postMessage(window, 0x8002, 0x1234, -1));
    WindowMessage m{};
    // Messages leave in posting order: this peek takes the 0x8003 message, and waitMessage with
    // timeout 0 returns the one still queued.
    ASSERT_TRUE(platform::peekMessage(m, window, 0, 0, true));
    EXPECT_EQ(m.window, window);
    EXPECT_EQ(m.message, 0x8003u);
    EXPECT_EQ(m.lParam, 7);
    ASSERT_TRUE(platform::waitMessage(m, window, 0));
    EXPECT_EQ(m.message, 0x8002u);
    EXPECT_EQ(m.wParam, 0x1234u);
    EXPECT_EQ(m.lParam, -1);
    // Both messages were removed, so the queue is empty.
    EXPECT_FALSE(platform::peekMessage(m, window, 0, 0, true));
}

TEST_F(MessageWindow, PeekFiltersByRangeAndCanLeaveTheMessage)
{
    platform::postMessage(window, 0x8002, 0, 1);
    platform::postMessage(window, 0x8003, 0, 2);
    WindowMessage m{};
    // A range filter can take a later message ahead of an earlier one outside the range. Passing
    // false leaves the message queued, so the next peek with true finds the same message and
    // removes it.
    ASSERT_TRUE(platform::peekMessage(m, window, 0x8003, 0x8003, false));
    EXPECT_EQ(m.lParam, 2);
    ASSERT_TRUE(platform::peekMessage(m, window, 0x8003, 0x8003, true));
    EXPECT_FALSE(platform::peekMessage(m, window, 0x8003, 0x8003, true));
    EXPECT_FALSE(platform::peekMessage(m, window, 0x9000, 0x9FFF, true));
    // Range 0, 0 matches every message, so the 0x8002 message that the filters skipped is still
    // there.
    ASSERT_TRUE(platform::peekMessage(m, window, 0, 0, true));
    EXPECT_EQ(m.lParam, 1);
}

TEST_F(MessageWindow, ThreadQueueHoldsNullWindowPostsAndOwnWindowsMessages)
{
    // A post to no window goes to the calling thread's queue.
    EXPECT_TRUE(platform::postMessage(nullptr, 0x8003, 0, 11));
    platform::postMessage(window, 0x8002, 0, 12);
    WindowMessage m{};
    // The window itself sees only its own message.
    ASSERT_TRUE(platform::peekMessage(m, window, 0, 0, false));
    EXPECT_EQ(m.lParam, 12);
    // A null window filter reads the whole thread queue in posting order, including messages for
    // windows this thread created; the earlier peek left the window's message in place, so it
    // comes second.
    ASSERT_TRUE(platform::peekMessage(m, nullptr, 0, 0, true));
    EXPECT_EQ(m.window, nullptr);
    EXPECT_EQ(m.lParam, 11);
    ASSERT_TRUE(platform::peekMessage(m, nullptr, 0, 0, true));
    EXPECT_EQ(m.window, window);
    EXPECT_FALSE(platform::peekMessage(m, nullptr, 0, 0, true));
}

TEST_F(MessageWindow, NullWindowPostStaysWithThePostingThread)
{
    // The post lands in the other thread's queue, which ends with that thread, so this thread
    // finds nothing.
    std::thread([] { EXPECT_TRUE(platform::postMessage(nullptr, 0x8003, 0, 1)); }).join();
    WindowMessage m{};
    EXPECT_FALSE(platform::peekMessage(m, nullptr, 0, 0, true));
}

TEST_F(MessageWindow, OtherThreadsPostAndAWaiterWakes)
{
    std::thread poster([this] { platform::postMessage(window, 0x8002, 0, 99); });
    WindowMessage m{};
    // Timeout -1 waits without limit, and the call returns whether the poster ran before or after
    // the wait began. Joining afterwards ends the thread before TearDown destroys the window.
    ASSERT_TRUE(platform::waitMessage(m, window, -1));
    EXPECT_EQ(m.lParam, 99);
    poster.join();
}

TEST_F(MessageWindow, OnlyTheCreatingThreadReadsEverywhere)
{
    platform::postMessage(window, 0x8003, 0, 5);
    bool otherThreadSaw = false;
    std::thread([&] {
        WindowMessage m{};
        // false leaves the message queued, so the creating thread can still take it below on
        // either platform.
        otherThreadSaw = platform::peekMessage(m, window, 0, 0, false);
    }).join();
#ifdef _WIN32
    EXPECT_FALSE(otherThreadSaw) << "user32 serves a window's messages to its own thread only";
#else
    EXPECT_TRUE(otherThreadSaw) << "KymlorPosix.h lets any thread read a window";
#endif
    WindowMessage m{};
    ASSERT_TRUE(platform::peekMessage(m, window, 0, 0, true));
    EXPECT_EQ(m.lParam, 5);
}

TEST_F(MessageWindow, WaitTimesOutWhenNothingComes)
{
    WindowMessage m{};
    // Nothing has been posted, so the short wait ends with false.
    EXPECT_FALSE(platform::waitMessage(m, window, 1));
}

TEST_F(MessageWindow, DestroyedWindowRefusesPostsQuietly)
{
    const HWND other = platform::createMessageWindow();
    platform::postMessage(other, 0x8003, 0, 1);
    EXPECT_TRUE(platform::destroyWindow(other));
    EXPECT_FALSE(platform::isWindow(other));
    EXPECT_FALSE(platform::postMessage(other, 0x8003, 0, 2));
    EXPECT_FALSE(platform::destroyWindow(other));
    WindowMessage m{};
    // Reads on a destroyed handle fail at once instead of blocking.
    EXPECT_FALSE(platform::peekMessage(m, other, 0, 0, true));
    EXPECT_FALSE(platform::waitMessage(m, other, 0));
    // Its queued message went with it.
    EXPECT_FALSE(platform::peekMessage(m, nullptr, 0, 0, true));
    // Never-issued handles behave the same.
    EXPECT_FALSE(platform::postMessage(reinterpret_cast<HWND>(0x1), 0x8003, 0, 3));
}

TEST_F(MessageWindow, DestroyReleasesAWaiter)
{
    const HWND other = platform::createMessageWindow();
    // Starts true, so the check below passes only if waitMessage itself returned false.
    bool got = true;
    std::thread waiter([&] {
        WindowMessage m{};
        got = platform::waitMessage(m, other, -1);
    });
    // The waiter returns whether it started waiting before or after this.
    platform::destroyWindow(other);
    waiter.join();
    EXPECT_FALSE(got);
}

TEST_F(MessageWindow, FullQueueRefusesFurtherPosts)
{
    // Every post up to kMaxQueuedMessages must succeed.
    for (std::size_t i = 0; i < platform::kMaxQueuedMessages; ++i)
        ASSERT_TRUE(platform::postMessage(window, 0x8003, 0, static_cast<intptr_t>(i)));
#ifndef _WIN32
    // Windows keeps the limit of its own (a system setting, none under Wine).
    EXPECT_FALSE(platform::postMessage(window, 0x8003, 0, -1));
#endif
    WindowMessage m{};
    ASSERT_TRUE(platform::peekMessage(m, window, 0, 0, true));
    EXPECT_EQ(m.lParam, 0);
    // Taking one message frees a place; lParam 0 shows that the oldest message left first.
    EXPECT_TRUE(platform::postMessage(window, 0x8003, 0, -1));
}

} // namespace
