// Modal property dialogs made from the library's own dialog templates: a
// frame with a tab control, one child page per tab, and the controls of each
// page (trackbars, up-down controls, edit boxes, combo boxes, check and radio
// boxes, push buttons). What the controls show and what the user's actions do
// is the dialog model's (src/settings); this seam only makes the windows,
// keeps them in step with the model and reports the user's actions to it.
// dialog_win32.cpp shows real dialogs; dialog_posix.cpp has none.
#pragma once

#include "KymlorSdk.h"  // HWND

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::dialog {

enum class ControlKind { Trackbar, UpDown, Edit, Static, Check, Radio, Combo, Button };

// What one control shows. Texts are UTF-8.
struct Control {
    int32_t id = 0;
    ControlKind kind = ControlKind::Static;
    int32_t min = 0;          // trackbar and up-down range
    int32_t max = 0;
    int32_t tick = 0;         // trackbar tick frequency
    int32_t position = 0;     // trackbar and up-down position
    std::string text{};       // edit and static text
    bool checked = false;     // check and radio boxes
    std::vector<std::string> items{};  // combo entries
    int32_t selection = -1;   // combo selection, -1 none
    bool enabled = true;
    bool shown = true;
};

// One tab: a child dialog made from a template inside the frame's tab
// control, or (both templates 0) the frame's own controls.
struct Page {
    std::string caption;
    int32_t templateJapanese = 0;
    int32_t templateEnglish = 0;
    std::vector<Control> controls;
};

enum class DialogEnd { Ok, Cancel };

// The dialog as the window side sees it. Every member is called on the
// thread that runs the dialog, except requestRefresh.
class Model {
public:
    virtual ~Model() = default;
    virtual int32_t frameTemplate(bool japanese) const = 0;
    virtual const std::vector<Page>& pages() const = 0;
    // The frame's push buttons (OK 1, Cancel 2, and Default 3 or Apply 1002).
    virtual const std::vector<Control>& buttons() const = 0;

    virtual void onTrackbar(int32_t id, int32_t position, size_t page) = 0;
    virtual void onEdit(int32_t id, const std::string& text, size_t page) = 0;
    virtual void onCheck(int32_t id, bool checked, size_t page) = 0;
    virtual void onCombo(int32_t id, int32_t selection, size_t page) = 0;
    virtual void onButton(int32_t id, size_t page) = 0;
    // OK pressed: true closes the dialog with DialogEnd::Ok.
    virtual bool onOk() = 0;
    // A refresh requested from another thread is run here (on the dialog's
    // thread); true when one was pending.
    virtual bool applyPendingRefresh() = 0;
    // The window side's way of being woken for a refresh; called once
    // before the dialog shows and with an empty function after it closed.
    virtual void setWaker(std::function<void()> waker) = 0;
};

// True where this system can show the dialogs.
bool available();

// True when the system's default language is Japanese (LANGID 1041); the
// Japanese templates are used then, the English ones otherwise.
bool japaneseSystem();

// Shows the model as a modal dialog over parent (null: no owner) and returns
// when the user has closed it: Ok when OK closed it, Cancel for Cancel, the
// close box, Escape, or when the dialog could not be made. Blocks the
// calling thread, which runs the dialog's message loop meanwhile.
DialogEnd runModal(Model& model, HWND parent);

// Hooks for tests: another thread stands in for the user of an open dialog.
// Where there are no dialogs each one fails.
namespace testing {

// The frame of the dialog now open in this process, waiting up to timeoutMs
// for one to open; null when none does.
HWND waitForDialog(int32_t timeoutMs);
// The window text of the frame (its title) or of a control of the frame or
// any of its pages, as UTF-8.
std::string text(HWND frame, int32_t controlId = 0);
// Moves a trackbar of any page as the user's drag does, and reports it.
bool moveTrackbar(HWND frame, int32_t trackbarId, int32_t position);
// Clicks a push button of the frame (OK 1, Cancel 2, Default 3, Apply 1002).
bool clickButton(HWND frame, int32_t buttonId);

}  // namespace testing

}  // namespace platform::dialog
