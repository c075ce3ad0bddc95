/*
 * Presents the image-filter settings as sliders, radios and buttons, and sends every change
 * straight to the host's filter values, with no copy kept in the dialog. Two tables describe the
 * slider rows: their control ids, filter id, range, tick, whether the row needs a colour camera,
 * and the value the Default button writes. A colour camera gets one page; a monochrome one gets
 * the Image Filter page with its colour controls disabled plus a Gray Filter page that repeats the
 * Once, All frames and Bayer controls. load reads every value from the host at construction and
 * after Default, while refresh redraws only what automatic white balance and automatic gray gains
 * change.
 */
#include "settings/ImageDialog.h"

namespace settings::dialogs {

namespace {

// One slider row; defaultValue is written only by the Default button.
struct Row {
    int32_t trackbar, updown, edit;
    int32_t filterId;
    int32_t min, max, tick;
    bool colourOnly;
    int32_t defaultValue;
};

// The gain rows default to 100 and have range 0..400.
constexpr Row kImageRows[] = {
    {IDC_IF_BRIGHTNESS_TB, IDC_IF_BRIGHTNESS_UD, IDC_IF_BRIGHTNESS_ED, FilterId::Brightness, -255, 255, 64, false, 0},
    {IDC_IF_CONTRAST_TB, IDC_IF_CONTRAST_UD, IDC_IF_CONTRAST_ED, FilterId::Contrast, -127, 127, 32, false, 0},
    {IDC_IF_HUE_TB, IDC_IF_HUE_UD, IDC_IF_HUE_ED, FilterId::Hue, -360, 360, 90, true, 0},
    {IDC_IF_SATURATION_TB, IDC_IF_SATURATION_UD, IDC_IF_SATURATION_ED, FilterId::Saturation, -255, 255, 64, true, 0},
    {IDC_IF_SHARPNESS_TB, IDC_IF_SHARPNESS_UD, IDC_IF_SHARPNESS_ED, FilterId::Sharpness, 0, 30, 4, false, 0},
    {IDC_IF_RGAIN_TB, IDC_IF_RGAIN_UD, IDC_IF_RGAIN_ED, FilterId::BayerGainRed, 0, 400, 32, true, 100},
    {IDC_IF_GGAIN_TB, IDC_IF_GGAIN_UD, IDC_IF_GGAIN_ED, FilterId::BayerGainGreen, 0, 400, 32, true, 100},
    {IDC_IF_BGAIN_TB, IDC_IF_BGAIN_UD, IDC_IF_BGAIN_ED, FilterId::BayerGainBlue, 0, 400, 32, true, 100},
    {IDC_IF_GAMMA_TB, IDC_IF_GAMMA_UD, IDC_IF_GAMMA_ED, FilterId::Gamma, 0, 200, 32, false, 100},
};

// Gray gains take 0..255 here as through Kymlor_SetGrayGain* and in the
// settings file: a larger value would be saved but refused when read back.
constexpr Row kGrayRows[] = {
    {IDC_GF_GAIN_R, IDC_GF_GAIN_R + 1, IDC_GF_GAIN_R + 2, FilterId::GrayGainR, 0, 255, 32, false, 128},
    {IDC_GF_GAIN_G1, IDC_GF_GAIN_G1 + 1, IDC_GF_GAIN_G1 + 2, FilterId::GrayGainG1, 0, 255, 32, false, 128},
    {IDC_GF_GAIN_G2, IDC_GF_GAIN_G2 + 1, IDC_GF_GAIN_G2 + 2, FilterId::GrayGainG2, 0, 255, 32, false, 128},
    {IDC_GF_GAIN_B, IDC_GF_GAIN_B + 1, IDC_GF_GAIN_B + 2, FilterId::GrayGainB, 0, 255, 32, false, 128},
    {IDC_GF_OFFSET_R, IDC_GF_OFFSET_R + 1, IDC_GF_OFFSET_R + 2, FilterId::GrayOffsetR, -255, 255, 32, false, 128},
    {IDC_GF_OFFSET_G1, IDC_GF_OFFSET_G1 + 1, IDC_GF_OFFSET_G1 + 2, FilterId::GrayOffsetG1, -255, 255, 32, false, 128},
    {IDC_GF_OFFSET_G2, IDC_GF_OFFSET_G2 + 1, IDC_GF_OFFSET_G2 + 2, FilterId::GrayOffsetG2, -255, 255, 32, false, 128},
    {IDC_GF_OFFSET_B, IDC_GF_OFFSET_B + 1, IDC_GF_OFFSET_B + 2, FilterId::GrayOffsetB, -255, 255, 32, false, 128},
};

// A radio's index in these arrays is the mode value written to the host.
constexpr int32_t kBayerRadios[] = {IDC_BAYER0, IDC_BAYER1, IDC_BAYER2, IDC_BAYER3};
constexpr int32_t kGrayModeRadios[] = {IDC_GF_BAYER, IDC_GF_BAYER_CONVERT, IDC_GF_GRAYSCALE};

template <size_t N>
const Row* rowOf(const Row (&rows)[N], int32_t edit)
{
    for (const Row& r : rows) {
        if (r.edit == edit)
            return &r;
    }
    return nullptr;
}

template <size_t N>
int32_t indexOf(const int32_t (&ids)[N], int32_t id)
{
    for (size_t i = 0; i < N; ++i) {
        if (ids[i] == id)
            return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

ImageDialog::ImageDialog(DialogHost& host, bool monochrome)
    : DialogModel(IDD_IMAGE_FRAME_JA, IDD_IMAGE_FRAME_EN), host_(host), monochrome_(monochrome)
{
    pages_.push_back(Page{"Image Filter", IDD_IMAGE_PAGE_JA, IDD_IMAGE_PAGE_EN, {}});
    if (monochrome_)
        pages_.push_back(Page{"Gray Filter", IDD_GRAY_PAGE_JA, IDD_GRAY_PAGE_EN, {}});

    const bool colour = !monochrome_;
    // Every row starts at 0 and gets the host's value from load at the end of the constructor.
    for (const Row& r : kImageRows)
        addSlider(kImagePage, r.trackbar, r.updown, r.edit, r.min, r.max, r.tick, 0, colour || !r.colourOnly);
    // These colour-only controls stay disabled on a monochrome camera, where the Gray Filter page
    // has working ones with the same ids.
    add(kImagePage, Control{.id = IDC_ONCE, .kind = ControlKind::Button, .enabled = colour});
    add(kImagePage, Control{.id = IDC_ALL_FRAMES, .kind = ControlKind::Check, .enabled = colour});
    for (int32_t id : kBayerRadios)
        add(kImagePage, Control{.id = id, .kind = ControlKind::Radio, .enabled = colour});

    if (monochrome_) {
        for (const Row& r : kGrayRows)
            addSlider(kGrayPage, r.trackbar, r.updown, r.edit, r.min, r.max, r.tick, 0);
        for (int32_t id : kGrayModeRadios)
            add(kGrayPage, Control{.id = id, .kind = ControlKind::Radio});
        add(kGrayPage, Control{.id = IDC_ONCE, .kind = ControlKind::Button});
        add(kGrayPage, Control{.id = IDC_ALL_FRAMES, .kind = ControlKind::Check});
        for (int32_t id : kBayerRadios)
            add(kGrayPage, Control{.id = id, .kind = ControlKind::Radio});
    }

    addButton(IDC_OK);
    addButton(IDC_CANCEL);
    addButton(IDC_DEFAULT);
    load();
}

void ImageDialog::load()
{
    for (const Row& r : kImageRows)
        showSlider(r.edit, host_.filterValue(r.filterId), kImagePage);
    // whiteBalanceAutomatic decides the check, so All frames reflects the host even if it was
    // switched elsewhere.
    find(IDC_ALL_FRAMES, kImagePage)->checked = host_.whiteBalanceAutomatic();
    showBayerMode(host_.filterValue(FilterId::BayerMode));
    if (monochrome_) {
        for (const Row& r : kGrayRows)
            showSlider(r.edit, host_.filterValue(r.filterId), kGrayPage);
        showGrayMode(host_.filterValue(FilterId::GrayMode));
        // Only -1, every frame, counts as checked; 0 and a pending once (1) leave it clear.
        find(IDC_ALL_FRAMES, kGrayPage)->checked = host_.grayAutoCounter() < 0;
    }
}

void ImageDialog::showBayerMode(int32_t mode)
{
    // Both pages' Bayer radios are updated so they stay in step; a mode outside 0..3 leaves all
    // four clear.
    for (size_t page = 0; page < pages_.size(); ++page) {
        for (int32_t i = 0; i < 4; ++i)
            find(kBayerRadios[i], page)->checked = i == mode;
    }
}

void ImageDialog::showGrayMode(int32_t mode)
{
    for (int32_t i = 0; i < 3; ++i)
        find(kGrayModeRadios[i], kGrayPage)->checked = i == mode;
}

void ImageDialog::sliderChanged(int32_t edit, int32_t value, size_t page)
{
    // The table is picked by page because both pages use the same dispatch.
    const Row* r = page == kGrayPage ? rowOf(kGrayRows, edit) : rowOf(kImageRows, edit);
    if (r)
        host_.setFilterValue(r->filterId, value);
}

void ImageDialog::checkChanged(int32_t id, bool checked, size_t page)
{
    if (id == IDC_ALL_FRAMES) {
        if (page == kGrayPage)
            host_.setGrayAutoCounter(checked ? -1 : 0);
        else
            host_.setWhiteBalance(checked, false);
        return;
    }
    // Clicking a radio reports the newly checked one; an unchecked report needs no action.
    if (!checked)
        return;
    if (const int32_t mode = indexOf(kBayerRadios, id); mode >= 0) {
        host_.setFilterValue(FilterId::BayerMode, mode);
        showBayerMode(mode);
    } else if (const int32_t gray = indexOf(kGrayModeRadios, id); gray >= 0 && page == kGrayPage) {
        host_.setFilterValue(FilterId::GrayMode, gray);
        showGrayMode(gray);
    }
}

void ImageDialog::buttonPressed(int32_t id, size_t page)
{
    if (id == IDC_ONCE) {
        // Once is a single measurement, so continuous mode is shown as off; on the gray page the
        // counter 1 means one frame.
        find(IDC_ALL_FRAMES, page)->checked = false;
        if (page == kGrayPage)
            host_.setGrayAutoCounter(1);
        else
            host_.setWhiteBalance(true, true);
        return;
    }
    if (id != IDC_DEFAULT)
        return;
    for (const Row& r : kImageRows)
        host_.setFilterValue(r.filterId, r.defaultValue);
    // Bayer mode 1 is the default; it has no table row.
    host_.setFilterValue(FilterId::BayerMode, 1);
    if (monochrome_) {
        for (const Row& r : kGrayRows)
            host_.setFilterValue(r.filterId, r.defaultValue);
    }
    // Reads back from the host, so the controls show what it accepted rather than the table
    // values.
    load();
}

bool ImageDialog::okPressed()
{
    // Re-sends each page's edit text, so a number typed but not yet applied is taken over; the
    // result is always true, so OK closes the dialog.
    for (size_t page = 0; page < pages_.size(); ++page)
        reapplySliders(page);
    return true;
}

void ImageDialog::refresh()
{
    // Automatic white balance and automatic gray gains change these.
    for (const Row& r : kImageRows) {
        // Only the three Bayer gains among the image rows change without the user, through
        // automatic white balance.
        if (r.filterId == FilterId::BayerGainRed || r.filterId == FilterId::BayerGainGreen ||
            r.filterId == FilterId::BayerGainBlue)
            showSlider(r.edit, host_.filterValue(r.filterId), kImagePage);
    }
    find(IDC_ALL_FRAMES, kImagePage)->checked = host_.whiteBalanceAutomatic();
    if (monochrome_) {
        for (const Row& r : kGrayRows)
            showSlider(r.edit, host_.filterValue(r.filterId), kGrayPage);
        find(IDC_ALL_FRAMES, kGrayPage)->checked = host_.grayAutoCounter() < 0;
    }
}

}  // namespace settings::dialogs
