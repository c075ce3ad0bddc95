/*
 * Builds the stream-format dialog from the camera's stored list and stream values, keeps the
 * window edits in step with the chosen capture window entry, and writes the controls back through
 * commit. The constructor loads format_ with loadStreamFormat, offers only the colour codes the
 * camera supports, and enables each window edit by the camera's horizontal or vertical windowing
 * ability. Any edit or selection enables Apply. commit checks every edit first, saves a copy of
 * format_, and replaces format_ only once the save succeeds, so a failed commit leaves the held
 * values unchanged.
 */
#include "settings/StreamFormatDialog.h"

#include <cstdio>

namespace settings::dialogs {

namespace {

// The dialog has a single page, so every control goes on page 0.
constexpr size_t kPage = 0;
// The capture window edits in the order of the entry's values.
constexpr int32_t kWindowEdits[] = {IDC_SF_TH, IDC_SF_TV, IDC_SF_EH, IDC_SF_EV, IDC_SF_EHS, IDC_SF_EVS};
// These edits follow canWindowH; the other window edits (TV, EV, EVS) follow canWindowV.
constexpr int32_t kHorizontalEdits[] = {IDC_SF_TH, IDC_SF_EH, IDC_SF_EHS};

// Labels an entry by capture width and height only, e.g. eh 1024 and ev 768 give "1024 x 768", so
// two entries that differ in other values show the same label.
std::string sizeLabel(const CaptureWindow& w)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(w.eh), static_cast<int>(w.ev));
    return text;
}

std::string wideLabel()
{
    char text[48];
    std::snprintf(text, sizeof text, "Monochrome %dbit *", 12);
    return text;
}

std::string highClockLabel()
{
    char text[48];
    std::snprintf(text, sizeof text, "High(%dMHz)", 54);
    return text;
}

}  // namespace

// Built once. commit turns the selected text back into a code by its position here, so the order
// must stay codes 0..5 and each label must be unique.
const std::array<std::string, 6>& StreamFormatDialog::colorLabels()
{
    static const std::array<std::string, 6> labels = {"Monochrome 8bit", wideLabel(),     "Color 24bit",
                                                      "Color 32bit",     "Color 48bit *", "Color 64bit *"};
    return labels;
}

StreamFormatDialog::StreamFormatDialog(DialogHost& host)
    : DialogModel(IDD_STREAM_FRAME_JA, IDD_STREAM_FRAME_EN), camera_(host.cameraNumber())
{
    const StreamCapabilities caps = host.streamCapabilities();
    // Kept when the stored WaitTime is missing or negative; 1 is the WaitTime written when the
    // keys are first created.
    format_.stream.waitTime = 1;
    loadStreamFormat(camera_, caps.colors, format_);

    pages_.push_back(Page{"Stream Format", 0, 0, {}});

    Control color{.id = IDC_SF_COLOR, .kind = ControlKind::Combo};
    const auto& labels = colorLabels();
    std::vector<int32_t> codes;
    if (caps.colors.supports8Bit)
        codes.push_back(0);
    if (caps.colors.supportsWide)
        codes.push_back(1);
    if (caps.colors.isColor)
        codes.insert(codes.end(), {2, 3, 4, 5});
    // A stored code the camera does not offer matches no item, and the check below then selects
    // the first offered one.
    for (int32_t code : codes) {
        color.items.push_back(labels[code]);
        if (code == format_.stream.colorMode)
            color.selection = static_cast<int32_t>(color.items.size()) - 1;
    }
    if (color.selection < 0 && !color.items.empty())
        color.selection = 0;
    add(kPage, std::move(color));

    const bool windowing = caps.canWindowH || caps.canWindowV;
    add(kPage, Control{.id = IDC_SF_SIZE, .kind = ControlKind::Combo, .enabled = windowing});
    for (int32_t id : kWindowEdits) {
        bool horizontal = false;
        for (int32_t h : kHorizontalEdits)
            horizontal = horizontal || h == id;
        add(kPage, Control{.id = id, .kind = ControlKind::Edit,
                           .enabled = horizontal ? caps.canWindowH : caps.canWindowV});
    }
    add(kPage, Control{.id = IDC_SF_SUBSAMPLE, .kind = ControlKind::Combo, .items = {"1/1"}, .selection = 0,
                       .enabled = false});
    add(kPage, Control{.id = IDC_SF_WAIT, .kind = ControlKind::Edit,
                       .text = std::to_string(format_.stream.waitTime)});
    // Shown as the camera runs; the clock is not chosen here.
    add(kPage, Control{.id = IDC_SF_CLOCK, .kind = ControlKind::Combo,
                       .items = {"Normal(24MHz)", "Half(12MHz)", highClockLabel()}, .selection = 2,
                       .enabled = false});

    const int32_t count = static_cast<int32_t>(format_.sizes.size());
    // An out-of-range Size selects index count, which is the "Custom" item that fillSizeList
    // appends after the entries, and the edits then show the default full-frame window.
    fillSizeList(format_.size >= 0 && format_.size < count ? format_.size : count);
    if (format_.size >= 0 && format_.size < count)
        showEntry(format_.sizes[format_.size]);
    else
        showEntry(CaptureWindow{});

    addButton(IDC_OK);
    addButton(IDC_CANCEL);
    // Apply stays disabled until a control changes.
    addButton(IDC_APPLY, false);
}

void StreamFormatDialog::fillSizeList(int32_t selection)
{
    Control* box = find(IDC_SF_SIZE);
    box->items.clear();
    for (const CaptureWindow& w : format_.sizes)
        box->items.push_back(sizeLabel(w));
    // "Custom" is always the last item, at index sizes.size(), which is why a selection of
    // sizes.size() or more is treated as a new entry.
    box->items.push_back(kCustom);
    box->selection = selection;
}

void StreamFormatDialog::showEntry(const CaptureWindow& w)
{
    const int32_t values[] = {w.th, w.tv, w.eh, w.ev, w.ehs, w.evs};
    for (size_t i = 0; i < std::size(kWindowEdits); ++i)
        find(kWindowEdits[i])->text = std::to_string(values[i]);
}

void StreamFormatDialog::setApplyEnabled(bool enabled)
{
    button(IDC_APPLY)->enabled = enabled;
}

void StreamFormatDialog::editChanged(int32_t, const std::string&, size_t)
{
    setApplyEnabled(true);
}

void StreamFormatDialog::comboChanged(int32_t id, int32_t selection, size_t)
{
    // "Custom" starts from the values shown, so a new entry is a small edit.
    if (id == IDC_SF_SIZE && selection < static_cast<int32_t>(format_.sizes.size()))
        showEntry(format_.sizes[selection]);
    setApplyEnabled(true);
}

void StreamFormatDialog::buttonPressed(int32_t id, size_t)
{
    if (id == IDC_APPLY && commit())
        setApplyEnabled(false);
}

bool StreamFormatDialog::okPressed()
{
    return commit();
}

bool StreamFormatDialog::commit()
{
    // A non-numeric or negative value in any edit aborts before anything is saved.
    int32_t values[6];
    for (size_t i = 0; i < std::size(kWindowEdits); ++i) {
        if (!parseInt(find(kWindowEdits[i])->text, values[i]) || values[i] < 0)
            return false;
    }
    int32_t wait = 0;
    if (!parseInt(find(IDC_SF_WAIT)->text, wait) || wait < 0)
        return false;

    const Control* sizeBox = control(IDC_SF_SIZE);
    int32_t index = sizeBox->selection;
    const int32_t count = static_cast<int32_t>(format_.sizes.size());
    // A custom selection adds an entry, which is refused once the list is full: with 100 entries,
    // choosing "Custom" makes commit return false.
    const bool custom = index < 0 || index >= count;
    if (custom && count >= kMaxSizeEntries)
        return false;

    StreamFormat next = format_;
    // A new entry starts from the default window, so its buf is 4; an edited entry keeps its
    // stored buf, which has no edit.
    CaptureWindow entry = custom ? CaptureWindow{} : format_.sizes[index];
    entry.th = values[0];
    entry.tv = values[1];
    entry.eh = values[2];
    entry.ev = values[3];
    entry.ehs = values[4];
    entry.evs = values[5];
    if (custom) {
        next.sizes.push_back(entry);
        index = count;
    } else {
        next.sizes[index] = entry;
    }
    next.size = index;

    // The code is found by the entry's text, 0 when none matches.
    const Control* colorBox = control(IDC_SF_COLOR);
    int32_t code = 0;
    if (colorBox->selection >= 0) {
        const std::string& text = colorBox->items[colorBox->selection];
        const auto& labels = colorLabels();
        for (size_t i = 0; i < labels.size(); ++i) {
            if (labels[i] == text) {
                code = static_cast<int32_t>(i);
                break;
            }
        }
    }
    next.stream.colorMode = code;
    // Always 0, matching the disabled "1/1" box.
    next.stream.subSample = 0;
    next.stream.waitTime = wait;
    // The clock box only shows the camera's clock: the stored one stays.

    if (!saveStreamSettings(camera_, next))
        return false;
    // After a successful save, the list is rebuilt from the saved entries with the saved entry
    // selected, so a "Custom" entry becomes a listed one and "Custom" moves after it.
    format_ = std::move(next);
    fillSizeList(format_.size);
    return true;
}

}  // namespace settings::dialogs
