// The settings dialogs without a window system: every control of a dialog by
// its id with what the window shows (range, tick frequency, text, check,
// combo entries, enabled, shown), and the reactions to what the user does.
// A view (src/platform/dialog_win32.cpp) creates the windows from the dialog
// templates, copies this state into them and reports the user's actions back
// through the on* members; tests drive the same members directly.
//
// Texts are UTF-8. Every member runs on the thread that shows the dialog,
// except requestRefresh, which any thread may call.
#pragma once

#include "platform/dialog.h"
#include "platform/sync.h"
#include "settings/DialogIds.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace settings::dialogs {

using platform::dialog::Control;
using platform::dialog::ControlKind;
using platform::dialog::DialogEnd;
using platform::dialog::Page;

class DialogModel : public platform::dialog::Model {
public:
    DialogModel(const DialogModel&) = delete;
    DialogModel& operator=(const DialogModel&) = delete;

    int32_t frameTemplate(bool japanese) const override { return japanese ? frameJapanese_ : frameEnglish_; }
    const std::vector<Page>& pages() const override { return pages_; }
    // The control of a page by id; null when the page has none.
    const Control* control(int32_t id, size_t page = 0) const;
    // The frame's buttons that exist on this dialog (OK, Cancel and Default
    // or Apply) and whether they are enabled.
    const std::vector<Control>& buttons() const override { return buttons_; }

    // ---- The user's actions ----
    // A trackbar moved to position: its edit box shows it, which applies it.
    void onTrackbar(int32_t id, int32_t position, size_t page = 0) override;
    // An edit box's text changed (typed, or written by its up-down control).
    void onEdit(int32_t id, const std::string& text, size_t page = 0) override;
    // A check or radio box was clicked; checked is its new state.
    void onCheck(int32_t id, bool checked, size_t page = 0) override;
    // A combo box's selection changed.
    void onCombo(int32_t id, int32_t selection, size_t page = 0) override;
    // A push button (on a page or the frame: Default, Apply, a page button).
    void onButton(int32_t id, size_t page = 0) override;
    // OK: takes over what the controls show; false keeps the dialog open.
    bool onOk() override;

    // ---- Refresh from another thread ----
    // Marks the dialog for a refresh from the camera's or instance's current
    // values and calls the waker (the view posts itself a message), without
    // blocking. Safe from any thread.
    void requestRefresh();
    // Runs a requested refresh; true when one was pending.
    bool applyPendingRefresh() override;
    // The view's waker; called by requestRefresh after the flag is set.
    void setWaker(std::function<void()> waker) override;

protected:
    DialogModel(int32_t frameJapanese, int32_t frameEnglish);

    Control* find(int32_t id, size_t page = 0);
    Control& add(size_t page, Control control);
    // A trackbar, up-down and signed edit box working as one row.
    void addSlider(size_t page, int32_t trackbar, int32_t updown, int32_t edit, int32_t min, int32_t max,
                   int32_t tick, int32_t value, bool enabled = true, bool shown = true);
    // Shows value in a slider row (edit, trackbar and up-down); the row is
    // found by any of its ids.
    void showSlider(int32_t edit, int32_t value, size_t page = 0);
    void enableRow(std::initializer_list<int32_t> ids, bool enabled, size_t page = 0);
    void showRow(std::initializer_list<int32_t> ids, bool shown, size_t page = 0);
    void addButton(int32_t id, bool enabled = true);
    Control* button(int32_t id);

    // What a dialog does with its controls. Slider edits arrive as numbers in
    // the row's range (other texts are not applied).
    virtual void sliderChanged(int32_t /*edit*/, int32_t /*value*/, size_t /*page*/) {}
    virtual void editChanged(int32_t /*id*/, const std::string& /*text*/, size_t /*page*/) {}
    virtual void checkChanged(int32_t /*id*/, bool /*checked*/, size_t /*page*/) {}
    virtual void comboChanged(int32_t /*id*/, int32_t /*selection*/, size_t /*page*/) {}
    virtual void buttonPressed(int32_t /*id*/, size_t /*page*/) {}
    virtual bool okPressed() { return true; }
    virtual void refresh() {}

    // The edit box of the slider row that id belongs to (0 when none).
    int32_t sliderEdit(int32_t id, size_t page) const;
    // Re-applies every slider row's edit text (OK reads the edits once more).
    void reapplySliders(size_t page);

    std::vector<Page> pages_;
    std::vector<Control> buttons_;

private:
    struct SliderIds {
        size_t page;
        int32_t trackbar, updown, edit;
    };
    std::vector<SliderIds> sliders_;
    int32_t frameJapanese_;
    int32_t frameEnglish_;
    std::atomic<bool> refreshPending_{false};
    // The frame thread wakes the dialog while its thread sets the waker.
    platform::CriticalSection wakerLock_;
    std::function<void()> waker_;
};

// A signed decimal integer filling the whole text (surrounding blanks
// allowed); false for anything else.
bool parseInt(const std::string& text, int32_t& value);

// ---- ExposureEx: exposure times in seconds shown in ns, µs, ms or sec ----
enum class TimeUnit { Ns = 0, Us = 1, Ms = 2, Sec = 3 };
const char* unitName(TimeUnit unit);
double unitScale(TimeUnit unit);  // units per second
// sec above 1 s, else ms from 1 ms, else µs from 1 µs, else ns.
TimeUnit unitOf(double seconds);
// The value in the unit: "%.3f" when its fractional part is at least 0.001,
// "%.6f" when at least 0.000001, else a whole number. The value is first
// rounded to a millionth of the unit, so that 999 µs does not show as
// 998.999999.
std::string formatInUnit(double seconds, TimeUnit unit);
// "range: %d%s - %d%s" with the minimum and maximum each in its own unit.
std::string rangeText(double minSeconds, double maxSeconds);

}  // namespace settings::dialogs
