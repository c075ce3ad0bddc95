/* A Windows application's source: KymlorSdk.h first, then <windows.h> as the
 * application wants it, whole, with the common-dialog and shell declarations
 * that a lean <windows.h> leaves out. Compiled, never run. Written in C89 so
 * that it compiles in every C mode. */
#include "KymlorSdk.h"
#include <windows.h>

/* Asks for a mask file and loads it into the camera. */
int loadMaskChosenByUser(HWND owner, int camera)
{
    char path[MAX_PATH] = "";
    OPENFILENAMEA dialog;
    ZeroMemory(&dialog, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = "Mask files\0*.msk\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.Flags = OFN_FILEMUSTEXIST;
    return GetOpenFileNameA(&dialog) && Kymlor_LoadMaskFile(camera, path);
}

/* Saves the latest image as PNG and opens it with the program the shell
 * associates with PNG files. */
int saveAndShow(HWND owner, int camera, const char* path)
{
    if (!Kymlor_SaveImage(camera, path, 5))
        return 0;
    return (INT_PTR)ShellExecuteA(owner, "open", path, NULL, NULL, SW_SHOWNORMAL) > 32;
}

/* The frame window's procedure: the frame-info record of each frame. */
LRESULT CALLBACK frameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CAMERA_FRAME && wParam != 0) {
        const KymlorFrameInfo* info = (const KymlorFrameInfo*)wParam;
        return (LRESULT)info->width * info->height;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

#ifdef KYMLOR_CHECK_FALSE_LAYOUT
KYMLOR_STATIC_ASSERT(sizeof(KymlorFrameInfo) == 31, "a wrong layout must stop the build");
#endif
