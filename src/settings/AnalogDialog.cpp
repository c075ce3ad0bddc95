/*
 * Builds the model of a one-page analog settings dialog from the host's limits. The page has a
 * colour or monochrome layout, and optional controls are hidden or shown by capability flags. The
 * constructor creates the controls and fills them from the host's current settings and filter
 * values. Each change handler sends one value to the host and, where a change can move other
 * values, reads the settings back and shows them again. firstUnit_ ties the exposure unit box's
 * indices to TimeUnit values.
 */
#include "settings/AnalogDialog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace settings::dialogs {

namespace {

constexpr size_t kPage = 0;

struct ColourRow {
    int32_t trackbar, updown, edit;
    // Member pointer to the AnalogSettings value each colour row shows.
    int32_t AnalogSettings::*field;
};

constexpr ColourRow kColourRows[] = {
    {IDC_AN_G1_TB, IDC_AN_G1_UD, IDC_AN_G1_ED, &AnalogSettings::colorGainG1},
    {IDC_AN_R_TB, IDC_AN_R_UD, IDC_AN_R_ED, &AnalogSettings::colorGainR},
    {IDC_AN_B_TB, IDC_AN_B_UD, IDC_AN_B_ED, &AnalogSettings::colorGainB},
    {IDC_AN_G2_TB, IDC_AN_G2_UD, IDC_AN_G2_ED, &AnalogSettings::colorGainG2},
};

// About eight ticks over the range.
int32_t tickOf(int32_t min, int32_t max)
{
    // Computed in 64 bits so wide ranges cannot overflow. A range of 0-1000 gives 125, and one
    // narrower than 8 gives 1.
    return std::max<int32_t>(1, static_cast<int32_t>((int64_t{max} - min) / 8));
}

std::string millisecondsText(int32_t exposure)
{
    char text[48];
    // Exposure is in tenths of a millisecond: 125 gives "=12.50ms".
    std::snprintf(text, sizeof text, "=%.2fms", exposure / 10.0);
    return text;
}

bool parseDouble(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Rejects text with no number, out-of-range or infinite values, and anything but spaces or
    // tabs after the number. "12.5 " passes and "12.5ms" fails.
    if (end == begin || errno == ERANGE || !std::isfinite(v))
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    value = v;
    return true;
}

}  // namespace

AnalogDialog::AnalogDialog(DialogHost& host)
    : DialogModel(IDD_ANALOG_FRAME_JA, IDD_ANALOG_FRAME_EN), host_(host), limits_(host.analogLimits())
{
    const AnalogLimits& l = limits_;
    const bool colour = l.isColor;
    if (colour)
        pages_.push_back(Page{"Analog Gain", IDD_ANALOG_COLOR_JA, IDD_ANALOG_COLOR_EN, {}});
    else
        pages_.push_back(Page{"Analog Gain", IDD_ANALOG_MONO_JA, IDD_ANALOG_MONO_EN, {}});

    addSlider(kPage, IDC_AN_GAIN_TB, IDC_AN_GAIN_UD, IDC_AN_GAIN_ED, l.gainMin, l.gainMax,
              tickOf(l.gainMin, l.gainMax), 0);
    // The colour gains follow the global gain; they are shown, not edited.
    if (colour) {
        for (const ColourRow& r : kColourRows)
            addSlider(kPage, r.trackbar, r.updown, r.edit, l.colorGainMin, l.colorGainMax,
                      tickOf(l.colorGainMin, l.colorGainMax), 0, false);
    }
    // The tenths-of-ms slider and its ms label are shown only when the camera has no real
    // exposure. Otherwise the edit, unit box and range text are shown instead.
    addSlider(kPage, IDC_AN_EXPOSURE_TB, IDC_AN_EXPOSURE_UD, IDC_AN_EXPOSURE_ED, l.exposureMin, l.exposureMax,
              tickOf(l.exposureMin, l.exposureMax), 0, true, !l.realExposure);
    add(kPage, Control{.id = IDC_AN_EXPOSURE_MS, .kind = ControlKind::Static, .shown = !l.realExposure});

    Control unitBox{.id = IDC_AN_EXPEX_UNIT, .kind = ControlKind::Combo, .shown = l.realExposure};
    if (l.realExposure) {
        // The unit box lists every unit from the one that suits the minimum to the one that suits
        // the maximum. Item i is firstUnit_ + i.
        firstUnit_ = unitOf(l.realMin);
        for (int32_t u = static_cast<int32_t>(firstUnit_); u <= static_cast<int32_t>(unitOf(l.realMax)); ++u)
            unitBox.items.push_back(unitName(static_cast<TimeUnit>(u)));
    }
    add(kPage, Control{.id = IDC_AN_EXPEX_ED, .kind = ControlKind::Edit, .shown = l.realExposure});
    add(kPage, std::move(unitBox));
    add(kPage, Control{.id = IDC_AN_EXPEX_RANGE, .kind = ControlKind::Static,
                       .text = l.realExposure ? rangeText(l.realMin, l.realMax) : std::string(),
                       .shown = l.realExposure});

    add(kPage, Control{.id = IDC_AN_MIRROR_V, .kind = ControlKind::Check});
    add(kPage, Control{.id = IDC_AN_MIRROR_H, .kind = ControlKind::Check});
    add(kPage, Control{.id = IDC_AN_IRIS_GAIN, .kind = ControlKind::Check});
    add(kPage, Control{.id = IDC_AN_IRIS_EXPOSURE, .kind = ControlKind::Check});

    addSlider(kPage, IDC_AN_BLACK_TB, IDC_AN_BLACK_UD, IDC_AN_BLACK_ED, l.blackMin, l.blackMax,
              tickOf(l.blackMin, l.blackMax), 0, true, l.blackLevel);
    if (!colour) {
        add(kPage, Control{.id = IDC_AN_PELTIER, .kind = ControlKind::Check, .shown = l.cooler});
        add(kPage, Control{.id = IDC_AN_SHORT_EXPOSURE, .kind = ControlKind::Check, .shown = l.dualRange});
    }
    add(kPage, Control{.id = IDC_AN_GAIN_MODE, .kind = ControlKind::Combo, .items = {"High Gain", "Low Gain"},
                       .shown = l.modeSwitch});

    addButton(IDC_OK);
    addButton(IDC_CANCEL);
    addButton(IDC_DEFAULT);

    const AnalogSettings analog = host_.analogSettings();
    showGains(analog);
    showExposure(analog, true);
    find(IDC_AN_MIRROR_V)->checked = analog.mirrorV != 0;
    find(IDC_AN_MIRROR_H)->checked = analog.mirrorH != 0;
    showIris(analog.autoIris);
    if (l.blackLevel)
        showSlider(IDC_AN_BLACK_ED, host_.filterValue(FilterId::BlackLevel));
    if (!colour && l.cooler)
        find(IDC_AN_PELTIER)->checked = host_.filterValue(FilterId::Peltier) == 1;
    if (!colour && l.dualRange)
        find(IDC_AN_SHORT_EXPOSURE)->checked = host_.filterValue(FilterId::ShortExposureMode) == 1;
    if (l.modeSwitch) {
        const int32_t mode = host_.filterValue(FilterId::GainMode);
        // A gain mode other than 0 or 1 shows no selection.
        find(IDC_AN_GAIN_MODE)->selection = mode == 0 || mode == 1 ? mode : -1;
    }
}

TimeUnit AnalogDialog::selectedUnit() const
{
    const Control* box = control(IDC_AN_EXPEX_UNIT);
    // With no selection, the first offered unit is used.
    return static_cast<TimeUnit>(static_cast<int32_t>(firstUnit_) + std::max(box->selection, 0));
}

std::vector<TimeUnit> AnalogDialog::units() const
{
    std::vector<TimeUnit> result;
    for (size_t i = 0; i < control(IDC_AN_EXPEX_UNIT)->items.size(); ++i)
        result.push_back(static_cast<TimeUnit>(static_cast<int32_t>(firstUnit_) + static_cast<int32_t>(i)));
    return result;
}

void AnalogDialog::showGains(const AnalogSettings& analog)
{
    showSlider(IDC_AN_GAIN_ED, analog.globalGain);
    if (limits_.isColor) {
        for (const ColourRow& r : kColourRows)
            showSlider(r.edit, analog.*r.field);
    }
}

void AnalogDialog::showExposure(const AnalogSettings& analog, bool withSeconds)
{
    showSlider(IDC_AN_EXPOSURE_ED, analog.exposure);
    find(IDC_AN_EXPOSURE_MS)->text = millisecondsText(analog.exposure);
    if (!limits_.realExposure || !withSeconds)
        return;
    // The unit that suits the value, within the units the box offers.
    Control* box = find(IDC_AN_EXPEX_UNIT);
    // The unit that suits the value is clamped to the offered units. A value below the minimum's
    // unit shows in the first unit, one above in the last.
    const int32_t last = static_cast<int32_t>(box->items.size()) - 1;
    const int32_t index = std::clamp(static_cast<int32_t>(unitOf(analog.exposureSeconds)) -
                                         static_cast<int32_t>(firstUnit_), 0, last);
    box->selection = index;
    find(IDC_AN_EXPEX_ED)->text = formatInUnit(analog.exposureSeconds, selectedUnit());
}

void AnalogDialog::showIris(int32_t mode)
{
    find(IDC_AN_IRIS_GAIN)->checked = mode == 2;
    find(IDC_AN_IRIS_EXPOSURE)->checked = mode == 1;
}

void AnalogDialog::sliderChanged(int32_t edit, int32_t value, size_t)
{
    switch (edit) {
    case IDC_AN_GAIN_ED:
        // The colour gains are shown again because they follow the global gain. They are shown
        // again only when the host accepted the value.
        if (host_.setFilterValue(FilterId::GlobalGain, value))
            showGains(host_.analogSettings());
        break;
    case IDC_AN_EXPOSURE_ED:
        if (host_.setFilterValue(FilterId::ExposureTime, value))
            showExposure(host_.analogSettings(), true);
        break;
    case IDC_AN_BLACK_ED:
        host_.setFilterValue(FilterId::BlackLevel, value);
        break;
    default:
        break;
    }
}

void AnalogDialog::editChanged(int32_t id, const std::string& text, size_t)
{
    if (id != IDC_AN_EXPEX_ED)
        return;
    double value = 0.0;
    if (!parseDouble(text, value) || value < 0.0)
        return;
    // The typed value is converted out of the selected unit. Unparsable or negative text is
    // ignored without feedback.
    if (host_.setExposureSeconds(value / unitScale(selectedUnit())))
        showExposure(host_.analogSettings(), false);  // the box keeps what is typed
}

void AnalogDialog::checkChanged(int32_t id, bool checked, size_t)
{
    switch (id) {
    case IDC_AN_MIRROR_V:
    case IDC_AN_MIRROR_H:
        host_.setMirror(id == IDC_AN_MIRROR_V, checked);
        break;
    case IDC_AN_IRIS_GAIN:
    case IDC_AN_IRIS_EXPOSURE: {
        // Checking gain sets mode 2 and checking exposure sets mode 1; unchecking either sets 0.
        // showIris then clears the other box, so at most one stays checked.
        const int32_t mode = !checked ? 0 : id == IDC_AN_IRIS_GAIN ? 2 : 1;
        host_.setAutoIris(mode);
        showIris(mode);
        break;
    }
    case IDC_AN_PELTIER:
        host_.setFilterValue(FilterId::Peltier, checked ? 1 : 0);
        break;
    case IDC_AN_SHORT_EXPOSURE:
        host_.setFilterValue(FilterId::ShortExposureMode, checked ? 1 : 0);
        break;
    default:
        break;
    }
}

void AnalogDialog::comboChanged(int32_t id, int32_t selection, size_t)
{
    if (id == IDC_AN_GAIN_MODE) {
        host_.setFilterValue(FilterId::GainMode, selection);
    } else if (id == IDC_AN_EXPEX_UNIT) {
        // Changing the unit only re-expresses the current exposure in it. Nothing is sent to the
        // host.
        find(IDC_AN_EXPEX_ED)->text = formatInUnit(host_.analogSettings().exposureSeconds, selectedUnit());
    }
}

void AnalogDialog::buttonPressed(int32_t id, size_t)
{
    if (id != IDC_DEFAULT)
        return;
    const AnalogLimits& l = limits_;
    // Every default is sent to the host, but the black level, cooler, short exposure and gain mode
    // controls change only when the host accepts. The cooler defaults to on, short exposure to off
    // and gain mode to 0.
    host_.setFilterValue(FilterId::GlobalGain, l.gainDefault);
    for (int32_t colourId : {FilterId::ColorGainGreen1, FilterId::ColorGainRed, FilterId::ColorGainBlue,
                             FilterId::ColorGainGreen2})
        host_.setFilterValue(colourId, l.colorGainDefault);
    if (l.realExposure)
        host_.setExposureSeconds(l.realDefault);
    else
        host_.setFilterValue(FilterId::ExposureTime, l.exposureDefault);
    if (l.blackLevel && host_.setFilterValue(FilterId::BlackLevel, l.blackDefault))
        showSlider(IDC_AN_BLACK_ED, l.blackDefault);
    if (l.cooler && host_.setFilterValue(FilterId::Peltier, 1) && find(IDC_AN_PELTIER))
        find(IDC_AN_PELTIER)->checked = true;
    if (l.dualRange && host_.setFilterValue(FilterId::ShortExposureMode, 0) && find(IDC_AN_SHORT_EXPOSURE))
        find(IDC_AN_SHORT_EXPOSURE)->checked = false;
    if (l.modeSwitch && host_.setFilterValue(FilterId::GainMode, 0))
        find(IDC_AN_GAIN_MODE)->selection = 0;
    // Gains and exposure are read back from the host rather than taken from the defaults, so they
    // show what the camera accepted.
    const AnalogSettings analog = host_.analogSettings();
    showGains(analog);
    showExposure(analog, true);
}

void AnalogDialog::refresh()
{
    // The automatic iris changes the gain or the exposure while frames run.
    const AnalogSettings analog = host_.analogSettings();
    // The unit box is re-chosen for the new value on each refresh.
    showGains(analog);
    showExposure(analog, true);
}

}  // namespace settings::dialogs
