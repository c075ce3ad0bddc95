/*
 * Keeps every control of a dialog as plain state in pages_ and buttons_, turns the view's reports
 * of user actions into calls of the virtual hooks a dialog overrides, and holds the helpers that
 * parse numbers and format ExposureEx times. A slider row is three controls (trackbar, up-down,
 * edit) recorded in sliders_ and kept in step by showSlider. Trackbar moves go through onEdit, so
 * a moved trackbar and typed text take the same route, and only a number inside the trackbar's
 * range reaches sliderChanged. requestRefresh may run on any thread and only sets a flag and wakes
 * the view, which then calls applyPendingRefresh on the dialog's thread.
 */
#include "settings/DialogModel.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace settings::dialogs {

DialogModel::DialogModel(int32_t frameJapanese, int32_t frameEnglish)
    : frameJapanese_(frameJapanese), frameEnglish_(frameEnglish)
{
}

const Control* DialogModel::control(int32_t id, size_t page) const
{
    // An unknown page gives null, like an unknown id.
    if (page >= pages_.size())
        return nullptr;
    for (const Control& c : pages_[page].controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

Control* DialogModel::find(int32_t id, size_t page)
{
    // Shares the lookup of the const overload instead of repeating it.
    return const_cast<Control*>(static_cast<const DialogModel*>(this)->control(id, page));
}

Control& DialogModel::add(size_t page, Control control)
{
    // No bounds check: the page must already be in pages_. The returned reference is valid only
    // until the next add to the same page, since the vector may reallocate.
    return pages_[page].controls.emplace_back(std::move(control));
}

void DialogModel::addSlider(size_t page, int32_t trackbar, int32_t updown, int32_t edit, int32_t min, int32_t max,
                            int32_t tick, int32_t value, bool enabled, bool shown)
{
    Control tb{.id = trackbar, .kind = ControlKind::Trackbar, .min = min, .max = max, .tick = tick};
    Control ud{.id = updown, .kind = ControlKind::UpDown, .min = min, .max = max};
    Control ed{.id = edit, .kind = ControlKind::Edit};
    // The three controls of a row share enabled and shown, so a row is never half disabled when it
    // is created.
    for (Control* c : {&tb, &ud, &ed}) {
        c->enabled = enabled;
        c->shown = shown;
        add(page, *c);
    }
    sliders_.push_back({page, trackbar, updown, edit});
    showSlider(edit, value, page);
}

int32_t DialogModel::sliderEdit(int32_t id, size_t page) const
{
    for (const SliderIds& s : sliders_) {
        if (s.page == page && (s.trackbar == id || s.updown == id || s.edit == id))
            return s.edit;
    }
    // 0 means no row, so no slider control may have the id 0.
    return 0;
}

void DialogModel::showSlider(int32_t id, int32_t value, size_t page)
{
    for (const SliderIds& s : sliders_) {
        if (s.page != page || (s.trackbar != id && s.updown != id && s.edit != id))
            continue;
        Control* tb = find(s.trackbar, page);
        // The window clamps positions to the range; the edit keeps the value.
        const int32_t position = value < tb->min ? tb->min : value > tb->max ? tb->max : value;
        tb->position = position;
        find(s.updown, page)->position = position;
        find(s.edit, page)->text = std::to_string(value);
        // Only the first row holding the id is updated.
        return;
    }
}

void DialogModel::enableRow(std::initializer_list<int32_t> ids, bool enabled, size_t page)
{
    for (int32_t id : ids) {
        if (Control* c = find(id, page))
            c->enabled = enabled;
    }
}

void DialogModel::showRow(std::initializer_list<int32_t> ids, bool shown, size_t page)
{
    for (int32_t id : ids) {
        if (Control* c = find(id, page))
            c->shown = shown;
    }
}

void DialogModel::addButton(int32_t id, bool enabled)
{
    buttons_.push_back(Control{.id = id, .kind = ControlKind::Button, .enabled = enabled});
}

Control* DialogModel::button(int32_t id)
{
    for (Control& c : buttons_) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

void DialogModel::onTrackbar(int32_t id, int32_t position, size_t page)
{
    const int32_t edit = sliderEdit(id, page);
    Control* tb = find(id, page);
    // A disabled trackbar is ignored, and the position becomes text so the edit's range check and
    // hooks run exactly as for typing.
    if (!edit || !tb || !tb->enabled)
        return;
    onEdit(edit, std::to_string(position), page);
}

void DialogModel::onEdit(int32_t id, const std::string& text, size_t page)
{
    Control* c = find(id, page);
    if (!c || !c->enabled || c->kind != ControlKind::Edit)
        return;
    c->text = text;
    // Only a slider's own edit id equals its sliderEdit result; plain edit boxes go to editChanged
    // with the raw text.
    if (sliderEdit(id, page) == id) {
        const Control* tb = nullptr;
        for (const SliderIds& s : sliders_) {
            if (s.page == page && s.edit == id)
                tb = find(s.trackbar, page);
        }
        int32_t value = 0;
        // A half-typed or out-of-range number is left in the box, not applied.
        if (!parseInt(text, value) || value < tb->min || value > tb->max)
            return;
        showSlider(id, value, page);
        sliderChanged(id, value, page);
        return;
    }
    editChanged(id, text, page);
}

void DialogModel::onCheck(int32_t id, bool checked, size_t page)
{
    Control* c = find(id, page);
    if (!c || !c->enabled || (c->kind != ControlKind::Check && c->kind != ControlKind::Radio))
        return;
    c->checked = checked;
    checkChanged(id, checked, page);
}

void DialogModel::onCombo(int32_t id, int32_t selection, size_t page)
{
    Control* c = find(id, page);
    if (!c || !c->enabled || c->kind != ControlKind::Combo || selection < 0 ||
        selection >= static_cast<int32_t>(c->items.size()))
        return;
    c->selection = selection;
    comboChanged(id, selection, page);
}

void DialogModel::onButton(int32_t id, size_t page)
{
    // Frame buttons are searched first, so their enabled state decides when a page control has the
    // same id.
    const Control* c = button(id);
    if (!c)
        c = find(id, page);
    if (!c || !c->enabled)
        return;
    buttonPressed(id, page);
}

bool DialogModel::onOk()
{
    return okPressed();
}

void DialogModel::reapplySliders(size_t page)
{
    for (const SliderIds& s : sliders_) {
        if (s.page != page)
            continue;
        const Control* ed = find(s.edit, page);
        // Hidden rows are skipped; disabled ones would be refused by onEdit anyway.
        if (ed->enabled && ed->shown)
            onEdit(s.edit, std::string(ed->text), page);
    }
}

void DialogModel::requestRefresh()
{
    // The flag is set before the waker runs, so the refresh it triggers finds it set; release here
    // pairs with the acq_rel exchange.
    refreshPending_.store(true, std::memory_order_release);
    // The lock keeps setWaker from replacing waker_ while it is being called.
    std::lock_guard lock(wakerLock_);
    if (waker_)
        waker_();
}

bool DialogModel::applyPendingRefresh()
{
    // The exchange clears the flag, so several requests before one wake-up give a single refresh.
    if (!refreshPending_.exchange(false, std::memory_order_acq_rel))
        return false;
    refresh();
    return true;
}

void DialogModel::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(wakerLock_);
    waker_ = std::move(waker);
}

bool parseInt(const std::string& text, int32_t& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared so that a stale ERANGE from an earlier call cannot reject a valid number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    // strtoll skips leading whitespace; trailing blanks are skipped below, and any other trailing
    // character rejects the text.
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

// ---- ExposureEx ----

const char* unitName(TimeUnit unit)
{
    switch (unit) {
    case TimeUnit::Ns: return "ns";
    case TimeUnit::Us: return "\xC2\xB5s";  // micro sign
    case TimeUnit::Ms: return "ms";
    default: return "sec";
    }
}

double unitScale(TimeUnit unit)
{
    switch (unit) {
    case TimeUnit::Ns: return 1e9;
    case TimeUnit::Us: return 1e6;
    case TimeUnit::Ms: return 1e3;
    default: return 1.0;
    }
}

TimeUnit unitOf(double seconds)
{
    // Exactly 1.0 s is not above 1 s, so it falls to ms and shows as 1000 ms.
    if (seconds > 1.0)
        return TimeUnit::Sec;
    if (seconds >= 0.001)
        return TimeUnit::Ms;
    if (seconds >= 0.000001)
        return TimeUnit::Us;
    return TimeUnit::Ns;
}

namespace {

// The value in the unit, rounded to a millionth of the unit.
double scaled(double seconds, TimeUnit unit)
{
    // Example: 0.000999 s in µs may multiply to 998.9999999…; rounding at a millionth gives 999.
    return std::round(seconds * unitScale(unit) * 1e6) / 1e6;
}

}  // namespace

std::string formatInUnit(double seconds, TimeUnit unit)
{
    const double v = scaled(seconds, unit);
    const double fraction = v - std::floor(v);
    char text[64];
    // Example: 0.0015 s in ms is 1.5, fraction 0.5, giving "1.500"; 0.000999 s in µs is 999,
    // fraction 0, giving "999".
    if (fraction >= 0.001)
        std::snprintf(text, sizeof text, "%.3f", v);
    else if (fraction >= 0.000001)
        std::snprintf(text, sizeof text, "%.6f", v);
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    return text;
}

std::string rangeText(double minSeconds, double maxSeconds)
{
    const TimeUnit lo = unitOf(minSeconds);
    const TimeUnit hi = unitOf(maxSeconds);
    char text[96];
    // Each bound is cut to a whole number in its own unit: 0.00001 s and 2.0 s give "10" µs and
    // "2sec".
    std::snprintf(text, sizeof text, "range: %lld%s - %lld%s", static_cast<long long>(scaled(minSeconds, lo)),
                  unitName(lo), static_cast<long long>(scaled(maxSeconds, hi)), unitName(hi));
    return text;
}

}  // namespace settings::dialogs
