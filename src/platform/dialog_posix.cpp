// No dialogs here: the settings they show are reached through the exported
// setters and getters (the kymlor tool's get and set, the Python package).
#include "platform/dialog.h"

namespace platform::dialog {

bool available()
{
    return false;
}

bool japaneseSystem()
{
    return false;
}

DialogEnd runModal(Model&, HWND)
{
    return DialogEnd::Cancel;
}

namespace testing {

HWND waitForDialog(int32_t)
{
    return nullptr;
}

std::string text(HWND, int32_t)
{
    return {};
}

bool moveTrackbar(HWND, int32_t, int32_t)
{
    return false;
}

bool clickButton(HWND, int32_t)
{
    return false;
}

}  // namespace testing

}  // namespace platform::dialog
