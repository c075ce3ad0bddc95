// The settings dialogs on user32 and the common controls: the frame and page
// templates come from this module's resources, each page is a child dialog
// inside the frame's tab control, and after every action of the user the
// controls are made to show the model's state again.
#include "platform/dialog.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform::dialog {

namespace {

// Ids the templates must use: the tab control is looked up in the frame, and a control with
// kTabCaption on a page supplies that page's tab text (initFrame).
constexpr int32_t kTabControl = 1001;
constexpr int32_t kTabCaption = 1003;
constexpr int32_t kDefaultButton = 3;
// Posted to the frame by the model's waker; frameProc answers it by applying the pending refresh
// and syncing the controls again.
constexpr UINT kRefreshMessage = WM_APP + 0x51;
// Top-left corner of the pages inside the frame, in dialog units.
constexpr int32_t kPageX = 30;
constexpr int32_t kPageY = 25;

std::wstring widen(const std::string& text)
{
    if (text.empty())
        return {};
    // The first call only measures; the second converts into a buffer of exactly that size. For
    // "µs" (3 bytes) n is 2. A failed measure (n 0) gives an empty string, never a partial one.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    // Same two-step scheme as widen. With the length given explicitly, no terminator is written,
    // so the string's size is exactly n.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr,
                            nullptr);
    return utf8;
}

std::wstring windowText(HWND window)
{
    // One extra slot for the terminator GetWindowTextW writes. Resizing to the copied count drops
    // it, and a failed copy (0) leaves the string empty.
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    // Finds the module that holds this function, not the process's executable, so the templates
    // come from this module's resources. The refcount is unchanged, so nothing has to be freed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

// One open dialog: the model, the frame and its pages.
struct Session {
    Model* model = nullptr;
    bool japanese = false;
    HWND frame = nullptr;
    // Null when the frame template has no tab control; no tab items are inserted then.
    HWND tab = nullptr;
    std::vector<HWND> pages;       // the frame itself for a page without template
    std::vector<std::wstring> captions;
    bool syncing = false;          // the controls are being written: their notifications are ours
    // Set by end; later notifications and refresh messages are ignored while EndDialog unwinds the
    // dialog.
    bool ended = false;
};

// The frame of the open dialog, for the test hooks.
std::atomic<HWND> openFrame{nullptr};

// Makes one window show what the model holds for it.
void syncControl(HWND parent, const Control& c, bool first)
{
    // A control the template lacks is skipped, so the model may describe more controls than a page
    // has.
    HWND w = GetDlgItem(parent, c.id);
    if (!w)
        return;
    switch (c.kind) {
    case ControlKind::Trackbar:
        // Range, tick frequency and page size are set only on the first sync. A tick of 0 or less
        // becomes 1.
        if (first) {
            SendMessageW(w, TBM_SETRANGEMIN, FALSE, c.min);
            SendMessageW(w, TBM_SETRANGEMAX, FALSE, c.max);
            SendMessageW(w, TBM_SETTICFREQ, static_cast<WPARAM>(c.tick > 0 ? c.tick : 1), 0);
            SendMessageW(w, TBM_SETPAGESIZE, 0, c.tick > 0 ? c.tick : 1);
        }
        // Moves the thumb only when it differs, so after the user's own drag the trackbar is left
        // alone.
        if (SendMessageW(w, TBM_GETPOS, 0, 0) != c.position)
            SendMessageW(w, TBM_SETPOS, TRUE, c.position);
        break;
    case ControlKind::UpDown:
        if (first)
            SendMessageW(w, UDM_SETRANGE32, static_cast<WPARAM>(c.min), c.max);
        // Writes its buddy too; the edit box of the row is written after it.
        SendMessageW(w, UDM_SETPOS32, 0, c.position);
        break;
    case ControlKind::Edit:
    case ControlKind::Static: {
        // Only a real change is written, so that typing keeps its caret.
        const std::wstring text = widen(c.text);
        if (windowText(w) != text)
            SetWindowTextW(w, text.c_str());
        break;
    }
    case ControlKind::Check:
    case ControlKind::Radio:
        SendMessageW(w, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case ControlKind::Combo: {
        // The list is rebuilt only when the count or any entry's text differs. Model items
        // {"A","B"} against a box holding "A","B" keep the box; "A","C" resets it.
        const LRESULT count = SendMessageW(w, CB_GETCOUNT, 0, 0);
        bool same = count == static_cast<LRESULT>(c.items.size());
        for (size_t i = 0; same && i < c.items.size(); ++i) {
            // A CB_ERR length (-1) counts as empty; the extra slot takes the terminator and is
            // trimmed off.
            const LRESULT length = SendMessageW(w, CB_GETLBTEXTLEN, i, 0);
            std::wstring item(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
            SendMessageW(w, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
            item.resize(static_cast<size_t>(length > 0 ? length : 0));
            same = item == widen(c.items[i]);
        }
        if (!same) {
            SendMessageW(w, CB_RESETCONTENT, 0, 0);
            for (const std::string& entry : c.items)
                SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(entry).c_str()));
        }
        // A selection of -1 casts to an all-ones WPARAM, which CB_SETCURSEL takes as clearing the
        // selection.
        SendMessageW(w, CB_SETCURSEL, static_cast<WPARAM>(c.selection), 0);
        break;
    }
    // Push buttons on a page only take the enabled and shown states below.
    case ControlKind::Button:
        break;
    }
    // Applied to every kind. SW_SHOWNA shows a control without activating it, so a sync does not
    // take the focus.
    EnableWindow(w, c.enabled ? TRUE : FALSE);
    ShowWindow(w, c.shown ? SW_SHOWNA : SW_HIDE);
}

void sync(Session& s, bool first)
{
    // While set, the notifications these writes raise (EN_CHANGE from SetWindowTextW, for one) are
    // dropped by pageMessage instead of going back into the model.
    s.syncing = true;
    const std::vector<Page>& pages = s.model->pages();
    // Model pages and page windows are paired by index; surplus entries on either side are
    // ignored.
    for (size_t i = 0; i < pages.size() && i < s.pages.size(); ++i) {
        for (const Control& c : pages[i].controls)
            syncControl(s.pages[i], c, first);
    }
    // The frame's buttons take only their enabled state.
    for (const Control& b : s.model->buttons()) {
        if (HWND w = GetDlgItem(s.frame, b.id))
            EnableWindow(w, b.enabled ? TRUE : FALSE);
    }
    s.syncing = false;
}

size_t pageOf(const Session& s, HWND page)
{
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (s.pages[i] == page)
            return i;
    }
    // A window not among the pages is reported as page 0; with every page made from a template,
    // that is where the frame's own controls land.
    return 0;
}

void showPage(Session& s, size_t index)
{
    for (size_t i = 0; i < s.pages.size(); ++i) {
        if (s.pages[i] != s.frame)
            ShowWindow(s.pages[i], i == index ? SW_SHOW : SW_HIDE);
    }
}

bool isClass(HWND window, const wchar_t* name)
{
    // A class name longer than the buffer is cut short; the comparison ignores case.
    wchar_t buffer[64] = {};
    GetClassNameW(window, buffer, 64);
    return lstrcmpiW(buffer, name) == 0;
}

// WM_COMMAND and WM_HSCROLL of a page (or of the frame for its own controls).
bool pageMessage(Session& s, HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (s.syncing || s.ended)
        return false;
    const size_t index = pageOf(s, page);
    // Up-down controls send WM_HSCROLL too, so only trackbars reach onTrackbar. The position is
    // read from the control, since wParam carries it only for some scroll codes.
    if (message == WM_HSCROLL && lParam) {
        HWND control = reinterpret_cast<HWND>(lParam);
        if (!isClass(control, TRACKBAR_CLASSW))
            return false;
        const int id = GetDlgCtrlID(control);
        s.model->onTrackbar(id, static_cast<int32_t>(SendMessageW(control, TBM_GETPOS, 0, 0)), index);
        sync(s, false);
        return true;
    }
    if (message != WM_COMMAND)
        return false;
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    // Menu and accelerator commands carry no control handle and are not handled here.
    if (!control)
        return false;
    if (code == EN_CHANGE) {
        s.model->onEdit(id, narrow(windowText(control)), index);
    } else if (code == CBN_SELCHANGE) {
        s.model->onCombo(id, static_cast<int32_t>(SendMessageW(control, CB_GETCURSEL, 0, 0)), index);
    } else if (code == BN_CLICKED) {
        // Check and radio boxes report their new state; any other button style goes to onButton.
        const LONG style = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_AUTOCHECKBOX || style == BS_CHECKBOX || style == BS_AUTORADIOBUTTON ||
            style == BS_RADIOBUTTON)
            s.model->onCheck(id, SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED, index);
        else
            s.model->onButton(id, index);
    } else {
        return false;
    }
    // After every handled action, all controls are made to show the model again.
    sync(s, false);
    return true;
}

INT_PTR CALLBACK pageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // The Session pointer given to CreateDialogParamW. Messages before WM_INITDIALOG find no
        // pointer and get the default handling.
        SetWindowLongPtrW(page, GWLP_USERDATA, lParam);
        return FALSE;
    }
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(page, GWLP_USERDATA));
    if (!s)
        return FALSE;
    // FALSE leaves the colouring to the dialog manager's default.
    if (message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC)
        return FALSE;
    return pageMessage(*s, page, message, wParam, lParam) ? TRUE : FALSE;
}

// Sets up the pages, the tab captions and the controls.
void initFrame(Session& s, HWND frame)
{
    s.frame = frame;
    s.tab = GetDlgItem(frame, kTabControl);
    const std::vector<Page>& pages = s.model->pages();
    // Dialog units are turned into pixels of the frame's font.
    RECT origin{kPageX, kPageY, 0, 0};
    MapDialogRect(frame, &origin);
    for (const Page& p : pages) {
        // Template id 0, or a page that cannot be made, leaves the frame itself as the page.
        const int32_t id = s.japanese ? p.templateJapanese : p.templateEnglish;
        HWND page = frame;
        if (id != 0) {
            page = CreateDialogParamW(thisModule(), MAKEINTRESOURCEW(id), frame, pageProc,
                                      reinterpret_cast<LPARAM>(&s));
            if (!page)
                page = frame;
            else
                SetWindowPos(page, HWND_TOP, origin.left, origin.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        }
        // One entry per model page, failures included: sync and pageOf depend on the indexes
        // matching.
        s.pages.push_back(page);
        // The template names its tab; the model's caption where it does not.
        std::wstring caption;
        if (HWND label = GetDlgItem(page, kTabCaption))
            caption = windowText(label);
        if (caption.empty())
            caption = widen(p.caption);
        s.captions.push_back(caption);
    }
    if (s.tab) {
        for (size_t i = 0; i < s.captions.size(); ++i) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = s.captions[i].data();
            SendMessageW(s.tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        // The frame's own controls lie above the tab control.
        SetWindowPos(s.tab, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // Each up-down control works on the edit box of its row.
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::vector<Control>& controls = pages[i].controls;
        for (size_t c = 0; c + 2 < controls.size(); ++c) {
            // A row is a trackbar, an up-down and an edit box, consecutive in the model. For
            // controls [Trackbar, UpDown, Edit, Combo], only c 0 matches.
            if (controls[c].kind == ControlKind::Trackbar && controls[c + 1].kind == ControlKind::UpDown &&
                controls[c + 2].kind == ControlKind::Edit) {
                HWND updown = GetDlgItem(s.pages[i], controls[c + 1].id);
                HWND edit = GetDlgItem(s.pages[i], controls[c + 2].id);
                if (updown && edit)
                    SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
            }
        }
    }
    // Only the first page shows at first. The first sync sets the ranges.
    showPage(s, 0);
    sync(s, true);
    // Posting lets the waker be called from any thread, while the refresh runs on the dialog's
    // thread. The frame handle is captured by value.
    s.model->setWaker([frame] { PostMessageW(frame, kRefreshMessage, 0, 0); });
    // Published last, so waitForDialog only sees a frame that is fully set up.
    openFrame.store(frame);
}

void drawTab(const Session& s, const DRAWITEMSTRUCT& item)
{
    // Tabs are drawn by the owner. An item with no caption gets only the background.
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    if (item.itemID >= s.captions.size())
        return;
    RECT r = item.rcItem;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(item.hDC, s.captions[item.itemID].c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void end(Session& s, HWND frame, DialogEnd result)
{
    // The waker is cleared before EndDialog, so no refresh is posted to a closing frame.
    s.ended = true;
    openFrame.store(nullptr);
    s.model->setWaker(nullptr);
    EndDialog(frame, result == DialogEnd::Ok ? IDOK : IDCANCEL);
}

INT_PTR CALLBACK frameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(frame, GWLP_USERDATA, lParam);
        // The Session pointer given to DialogBoxParamW; stored before initFrame, whose work raises
        // messages that need it.
        initFrame(*reinterpret_cast<Session*>(lParam), frame);
        return TRUE;
    }
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(frame, GWLP_USERDATA));
    if (!s)
        return FALSE;
    switch (message) {
    case kRefreshMessage:
        // A refresh arriving after end is dropped.
        if (!s->ended && s->model->applyPendingRefresh())
            sync(*s, false);
        return TRUE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item && item->hwndItem == s->tab) {
            drawTab(*s, *item);
            return TRUE;
        }
        return FALSE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->hwndFrom == s->tab && header->code == TCN_SELCHANGE) {
            showPage(*s, static_cast<size_t>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0)));
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        end(*s, frame, DialogEnd::Cancel);
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (s->syncing || s->ended)
            return FALSE;
        if (id == IDOK && HIWORD(wParam) == BN_CLICKED) {
            // If onOk refuses, the dialog stays open and the controls are synced, so they show the
            // model's state.
            if (s->model->onOk())
                end(*s, frame, DialogEnd::Ok);
            else
                sync(*s, false);
            return TRUE;
        }
        // Not limited to BN_CLICKED: the dialog manager sends IDCANCEL for Escape as well.
        if (id == IDCANCEL) {
            end(*s, frame, DialogEnd::Cancel);
            return TRUE;
        }
        if ((id == kDefaultButton || id == 1002) && HIWORD(wParam) == BN_CLICKED) {
            // Default and Apply are reported as page 0.
            s->model->onButton(id, 0);
            sync(*s, false);
            return TRUE;
        }
        // Any other command comes from the frame's own controls.
        return pageMessage(*s, frame, message, wParam, lParam) ? TRUE : FALSE;
    }
    case WM_HSCROLL:
        return pageMessage(*s, frame, message, wParam, lParam) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

// A control of the frame or of one of its pages.
HWND findControl(HWND frame, int32_t id)
{
    // The frame is searched first, then the pages in order; the first match wins when ids repeat.
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrW(frame, GWLP_USERDATA));
    if (HWND w = GetDlgItem(frame, id))
        return w;
    if (!s)
        return nullptr;
    for (HWND page : s->pages) {
        if (HWND w = GetDlgItem(page, id))
            return w;
    }
    return nullptr;
}

}  // namespace

bool available()
{
    return true;
}

bool japaneseSystem()
{
    // 0x0411 is the LANGID 1041 the header names.
    return GetSystemDefaultLangID() == 0x0411;
}

DialogEnd runModal(Model& model, HWND parent)
{
    // Registers the tab, trackbar and up-down classes before any template creates them.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    // Lives on this stack for the whole modal loop; the pointers to it kept in the windows are
    // valid only that long.
    Session session;
    session.model = &model;
    session.japanese = japaneseSystem();
    // A parent that is not a window of this system (a message window of the
    // messages seam, say) gives a dialog without owner.
    HWND owner = parent && IsWindow(parent) ? parent : nullptr;
    const INT_PTR result =
        DialogBoxParamW(thisModule(), MAKEINTRESOURCEW(model.frameTemplate(session.japanese)), owner, frameProc,
                        reinterpret_cast<LPARAM>(&session));
    // Cleared again for a dialog that never reached end, such as one that could not be made. A
    // failed DialogBoxParamW result (0 or -1) becomes Cancel.
    model.setWaker(nullptr);
    return result == IDOK ? DialogEnd::Ok : DialogEnd::Cancel;
}

namespace testing {

HWND waitForDialog(int32_t timeoutMs)
{
    // Polls every 10 ms. A timeout of 0 checks once; a negative one turns into a huge unsigned
    // value and keeps waiting.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (HWND frame = openFrame.load())
            return frame;
        if (GetTickCount64() - start >= static_cast<ULONGLONG>(timeoutMs))
            return nullptr;
        Sleep(10);
    }
}

std::string text(HWND frame, int32_t controlId)
{
    // Control id 0 means the frame's title.
    HWND w = controlId ? findControl(frame, controlId) : frame;
    return w ? narrow(windowText(w)) : std::string();
}

bool moveTrackbar(HWND frame, int32_t trackbarId, int32_t position)
{
    HWND trackbar = findControl(frame, trackbarId);
    if (!trackbar)
        return false;
    // Sent: the dialog's thread runs both before this returns.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
    // The position is set first because pageMessage reads it back with TBM_GETPOS. WM_HSCROLL goes
    // to the trackbar's parent (page or frame), as a drag's would.
    SendMessageW(GetParent(trackbar), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(trackbar));
    return true;
}

bool clickButton(HWND frame, int32_t buttonId)
{
    // Only the frame's own buttons are found; a button on a page is not.
    HWND button = GetDlgItem(frame, buttonId);
    if (!button)
        return false;
    // Posted: the dialog may end while handling it.
    return PostMessageW(frame, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), reinterpret_cast<LPARAM>(button)) != 0;
}

}  // namespace testing

}  // namespace platform::dialog
