// The dialogs on the screen of Windows: each opens over a window of the
// application, a second thread finds it, moves a trackbar and presses OK or
// Cancel, and the instance holds the result. The templates are the Japanese
// ones exactly when the system's default language is Japanese. Other systems
// have no dialogs; dialogs_test.cpp states what the exports do there.
#ifdef _WIN32
#include "instance_fixture.h"

#include "instance/FilterId.h"
#include "platform/dialog.h"
#include "platform/display.h"

#include <functional>
#include <thread>

namespace insttest {
namespace {

namespace view = platform::dialog::testing;

class DialogView : public InstanceTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::dialog::available());
        // Set where the run knows the system language, so that a wrong choice
        // of templates fails instead of being expected.
        const std::string language = test_support::getEnv("KYMLOR_TEST_DIALOG_LANGUAGE");
        if (!language.empty())
            ASSERT_EQ(platform::dialog::japaneseSystem(), language == "ja") << language;
        InstanceTest::SetUp();
        platform::display::registerWindowClass(kClass);
        owner_ = platform::display::createWindow(kClass, "dialog owner", platform::display::kStyleOverlappedWindow,
                                                 0, 0, 0, 640, 480, nullptr, 0);
        ASSERT_NE(owner_, nullptr);
        platform::display::showWindow(owner_);
        RecordProperty("language", platform::dialog::japaneseSystem() ? "Japanese" : "English");
    }

    void TearDown() override
    {
        platform::display::destroyWindow(owner_);
        platform::display::unregisterWindowClass(kClass);
        InstanceTest::TearDown();
    }

    // Runs open (which shows a dialog over the owner) while user acts on it.
    int32_t withUser(const std::function<int32_t(HWND)>& open, const std::function<void(HWND)>& user)
    {
        std::thread person([&] {
            HWND frame = view::waitForDialog(20000);
            ASSERT_NE(frame, nullptr);
            user(frame);
        });
        const int32_t result = open(owner_);
        person.join();
        return result;
    }

    int32_t value(int32_t id)
    {
        int32_t ok = 0;
        return instance->GetFilterValue(id, &ok);
    }

    static constexpr const char* kClass = "KymlorDialogOwner";
    HWND owner_ = nullptr;
};

// "プロパティ" and "ストリーム形式" in UTF-8.
constexpr const char* kPropertyJa = "\xE3\x83\x97\xE3\x83\xAD\xE3\x83\x91\xE3\x83\x86\xE3\x82\xA3";
constexpr const char* kStreamFormatJa =
    "\xE3\x82\xB9\xE3\x83\x88\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xA0\xE5\xBD\xA2\xE5\xBC\x8F";

std::string expected(const char* english, const char* japanese)
{
    return platform::dialog::japaneseSystem() ? japanese : english;
}

TEST_F(DialogView, ImageDialogCancelAndOk)
{
    CKymlor& k = start("31E0");
    const int32_t brightness = value(FilterId::Brightness);
    const int32_t moved = brightness == 60 ? 61 : 60;
    for (int32_t button : {2, 1}) {
        const int32_t result = withUser([&](HWND owner) { return k.SetImageDlg(owner); },
                                        [&](HWND frame) {
                                            EXPECT_EQ(view::text(frame), expected("Property", kPropertyJa));
                                            EXPECT_TRUE(view::moveTrackbar(frame, 2001, moved));
                                            EXPECT_EQ(view::text(frame, 2002), std::to_string(moved));
                                            EXPECT_EQ(value(FilterId::Brightness), moved);
                                            EXPECT_TRUE(view::clickButton(frame, button));
                                        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(value(FilterId::Brightness), button == 1 ? moved : brightness);
    }
}

TEST_F(DialogView, AnalogDialogCancelAndOk)
{
    CKymlor& k = start("31E0");
    CKymlorV3U2Base& core = *k.Core();
    const int32_t gain = core.GetGain();
    const int32_t moved = gain == core.GetGainMin() ? core.GetGainMax() : core.GetGainMin();
    for (int32_t button : {2, 1}) {
        const int32_t result = withUser([&](HWND owner) { return k.SetAnalogDlg(owner); },
                                        [&](HWND frame) {
                                            EXPECT_TRUE(view::moveTrackbar(frame, 1013, moved));
                                            EXPECT_EQ(core.GetGain(), moved);
                                            EXPECT_TRUE(view::clickButton(frame, button));
                                        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(core.GetGain(), button == 1 ? moved : gain);
        EXPECT_EQ(value(FilterId::GlobalGain), button == 1 ? moved : gain);
    }
}

TEST_F(DialogView, StreamFormatDialogInTheSystemLanguage)
{
    CKymlor& k = start("31E0");
    int32_t th, ehs, eh, tv, evs, ev;
    ASSERT_EQ(k.GetCaptureWindowEx(&th, &ehs, &eh, &tv, &evs, &ev), 1);
    const std::string size = std::to_string(eh) + " x " + std::to_string(ev);
    const int32_t result = withUser([&](HWND owner) { return k.SetCameraDlg(owner); },
                                    [&](HWND frame) {
                                        EXPECT_EQ(view::text(frame, 1003),
                                                  expected("Stream Format", kStreamFormatJa));
                                        EXPECT_EQ(view::text(frame, 1010), size);
                                        EXPECT_TRUE(view::clickButton(frame, 2));
                                    });
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace insttest
#endif  // _WIN32
