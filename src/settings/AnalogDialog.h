// The analog dialog: gains, exposure (in 100 us units or, where the camera
// takes it, in seconds with a unit box), mirrors, automatic iris, black level
// and the camera's own switches. Every change goes to the camera at once; the
// instance sends its copy back when the dialog does not end with OK.
#pragma once

#include "settings/DialogHost.h"
#include "settings/DialogModel.h"

namespace settings::dialogs {

class AnalogDialog : public DialogModel {
public:
    explicit AnalogDialog(DialogHost& host);

    // The unit the ExposureEx box shows, and the units it offers (from the
    // unit of the shortest to that of the longest exposure).
    TimeUnit selectedUnit() const;
    std::vector<TimeUnit> units() const;

private:
    void sliderChanged(int32_t edit, int32_t value, size_t page) override;
    void editChanged(int32_t id, const std::string& text, size_t page) override;
    void checkChanged(int32_t id, bool checked, size_t page) override;
    void comboChanged(int32_t id, int32_t selection, size_t page) override;
    void buttonPressed(int32_t id, size_t page) override;
    void refresh() override;

    // Shows the instance's gains and exposure (all forms).
    void showGains(const AnalogSettings& analog);
    void showExposure(const AnalogSettings& analog, bool withSeconds);
    void showIris(int32_t mode);

    DialogHost& host_;
    AnalogLimits limits_;
    TimeUnit firstUnit_ = TimeUnit::Ns;
};

}  // namespace settings::dialogs
