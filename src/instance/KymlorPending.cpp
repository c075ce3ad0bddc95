// Operations that need the camera core, which instances do not have yet:
// each records ERR_NOT_READY and returns its export's failure value. A member
// leaves this file when its real implementation lands in its own file.
#include "instance/Kymlor.h"

// ---- Dialogs ----

int32_t CKymlor::SetCameraDlg(HWND)
{
    RecordError(ERR_NOT_READY);
    return 0;
}

int32_t CKymlor::SetAnalogDlg(HWND)
{
    RecordError(ERR_NOT_READY);
    return 0;
}

int32_t CKymlor::SetImageDlg(HWND)
{
    RecordError(ERR_NOT_READY);
    return 0;
}
