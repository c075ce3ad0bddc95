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

}  // namespace platform::dialog
