// The instance's error history and how it reaches the notification window.
#include "instance/Kymlor.h"

#include "platform/messages.h"

#include <gtest/gtest.h>

namespace {

class ErrorHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages earlier tests left on this thread's queue.
        platform::WindowMessage m{};
        while (take(nullptr, m))
            ;
    }
    void TearDown() override
    {
        if (window)
            platform::destroyWindow(window);
    }
    // A message waiting at the window, taken off its queue.
    bool take(HWND from, platform::WindowMessage& m) { return platform::peekMessage(m, from, 0, 0, true); }
    // A message posted to the calling thread itself. The thread's queue also
    // holds the messages of its windows (on Windows those the system posts
    // to the windows of earlier tests as well), which are passed over.
    bool takeThreadMessage(platform::WindowMessage& m)
    {
        while (take(nullptr, m))
            if (m.window == nullptr)
                return true;
        return false;
    }

    CKymlor instance;
    HWND window = platform::createMessageWindow();
};

TEST_F(ErrorHistory, KeepsTheTwentyNewestNewestFirst)
{
    ASSERT_TRUE(instance.Initialize(nullptr));
    for (uint32_t code = 1; code <= 21; ++code)
        instance.RecordError(code);
    for (uint32_t code = 21; code >= 2; --code)
        EXPECT_EQ(instance.PopError(), code);
    EXPECT_EQ(instance.PopError(), 0u);
    EXPECT_EQ(instance.PopError(), 0u);
}

TEST_F(ErrorHistory, PopRefillsFromTheEnd)
{
    instance.Initialize(nullptr);
    for (uint32_t code = 1; code <= 20; ++code)
        instance.RecordError(code);
    EXPECT_EQ(instance.PopError(), 20u);
    instance.RecordError(30);
    EXPECT_EQ(instance.PopError(), 30u);
    for (uint32_t code = 19; code >= 1; --code)
        EXPECT_EQ(instance.PopError(), code);
    EXPECT_EQ(instance.PopError(), 0u);
}

TEST_F(ErrorHistory, RecordPostsTheCodeToTheNotificationWindow)
{
    instance.Initialize(window);
    instance.RecordError(ERR_GEOMETRY);
    platform::WindowMessage m{};
    ASSERT_TRUE(take(window, m));
    EXPECT_EQ(m.window, window);
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_CAMERA_ERROR));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, ERR_GEOMETRY);
    EXPECT_FALSE(take(window, m));
    EXPECT_EQ(instance.PopError(), static_cast<uint32_t>(ERR_GEOMETRY));
}

TEST_F(ErrorHistory, RecordWithoutWindowPostsNothing)
{
    instance.Initialize(nullptr);
    instance.RecordError(ERR_BUFFER);
    platform::WindowMessage m{};
    EXPECT_FALSE(takeThreadMessage(m));
    EXPECT_EQ(instance.PopError(), static_cast<uint32_t>(ERR_BUFFER));
}

TEST_F(ErrorHistory, PostOnlyLeavesTheHistoryAlone)
{
    instance.Initialize(window);
    instance.PostError(ERR_NOT_READY);
    platform::WindowMessage m{};
    ASSERT_TRUE(take(window, m));
    EXPECT_EQ(m.lParam, ERR_NOT_READY);
    EXPECT_EQ(instance.PopError(), 0u);
}

TEST_F(ErrorHistory, PostOnlyWithoutWindowGoesToTheCallingThread)
{
    instance.Initialize(nullptr);
    instance.PostError(ERR_INVALID_PARAM);
    platform::WindowMessage m{};
    ASSERT_TRUE(takeThreadMessage(m));
    EXPECT_EQ(m.message, static_cast<uint32_t>(WM_CAMERA_ERROR));
    EXPECT_EQ(m.lParam, ERR_INVALID_PARAM);
}

TEST_F(ErrorHistory, OperationsWithoutCameraCoreAreNotReady)
{
    // Not initialised: the instance has no camera core.
    int32_t success = 1;
    EXPECT_EQ(instance.SnapShot(nullptr, 0, 0), 0);
    EXPECT_EQ(instance.GetFilterValue(1, &success), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(instance.PopError(), static_cast<uint32_t>(ERR_NOT_READY));
    EXPECT_EQ(instance.PopError(), static_cast<uint32_t>(ERR_NOT_READY));
    EXPECT_EQ(instance.PopError(), 0u);
}

} // namespace
