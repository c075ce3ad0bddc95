// The stream-format dialog: colour mode, the capture window list of the camera
// (with "Custom" to add an entry), sub-sample, wait time and clock, written to
// the camera's key of the settings store by OK and Apply. The instance stops
// capture around it and takes the stored values over after OK.
#pragma once

#include "settings/DialogHost.h"
#include "settings/DialogModel.h"
#include "settings/RegistrySettings.h"

#include <array>

namespace settings::dialogs {

class StreamFormatDialog : public DialogModel {
public:
    // The colour-mode entries, in the order of their codes 0..5.
    static const std::array<std::string, 6>& colorLabels();
    static constexpr const char* kCustom = "Custom";

    // Reads the camera's list and stream values from the settings store.
    explicit StreamFormatDialog(DialogHost& host);

    // What OK or Apply last wrote (or what was read).
    const StreamFormat& format() const { return format_; }

private:
    void editChanged(int32_t id, const std::string& text, size_t page) override;
    void comboChanged(int32_t id, int32_t selection, size_t page) override;
    void buttonPressed(int32_t id, size_t page) override;
    bool okPressed() override;

    // Writes the controls' values to the store; false (nothing written) when
    // an edit box does not hold a number the entry can take.
    bool commit();
    void showEntry(const CaptureWindow& window);
    void fillSizeList(int32_t selection);
    void setApplyEnabled(bool enabled);

    int32_t camera_;
    StreamFormat format_;
};

}  // namespace settings::dialogs
