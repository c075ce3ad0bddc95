// The image dialog: the Image Filter page and, in the monochrome colour modes,
// the Gray Filter page. Every change goes to the instance at once, so the next
// frame shows it; the instance restores its copy when the dialog does not end
// with OK.
#pragma once

#include "settings/DialogHost.h"
#include "settings/DialogModel.h"

namespace settings::dialogs {

class ImageDialog : public DialogModel {
public:
    static constexpr size_t kImagePage = 0;
    static constexpr size_t kGrayPage = 1;

    // monochrome: the colour mode gives a monochrome image (8 or 16 bits).
    ImageDialog(DialogHost& host, bool monochrome);

private:
    void sliderChanged(int32_t edit, int32_t value, size_t page) override;
    void checkChanged(int32_t id, bool checked, size_t page) override;
    void buttonPressed(int32_t id, size_t page) override;
    bool okPressed() override;
    void refresh() override;

    // Shows the instance's current values in every control.
    void load();
    void showBayerMode(int32_t mode);
    void showGrayMode(int32_t mode);

    DialogHost& host_;
    bool monochrome_;
};

}  // namespace settings::dialogs
