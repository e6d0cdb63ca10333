/*
 * Moves values between controls and variables, and creates and runs dialogs from templates. The
 * exchange functions work both ways, as m_bSaveAndValidate says, and a failed one leaves through
 * an exception thrown by Fail. A dialog fills its controls when WM_INITDIALOG arrives; OK reads
 * them back and closes the dialog only if that succeeds. DoModal disables the owner, runs the loop
 * until EndDialog and then undoes both steps in a fixed order.
 */
#include "platform/ui/afx_dialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/ui/message_box.h"

// --- data exchange -----------------------------------------------------------------------------
HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (!h) Fail();
    // Set only after the lookup succeeded. Fail uses it for the focus, and DDV_MaxChars, which
    // gets no id, uses it to find its control.
    m_hWndLastControl = h;
    return h;
}

// Moves the focus only when saving, so the user lands on the control that was refused. The
// exception skips the rest of the exchange: variables read earlier keep their new values, later
// ones stay as they were.
void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl && IsWindow(m_hWndLastControl)) SetFocus(m_hWndLastControl);
    throw CUserException();
}

namespace {

std::string ControlText(HWND h) {
    const int n = GetWindowTextLength(h);
    // One byte more than the length, for the terminating null. The string is then cut to the
    // number of characters really copied, which can be smaller than the length asked for before.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    s.resize(static_cast<size_t>(GetWindowText(h, s.data(), n + 1)));
    return s;
}

// Accepts one decimal number with blanks or tabs around it: " 42 " gives 42, while "42x", "4.2"
// and a blank text are refused. The result is written only on success.
bool ParseLong(const std::string& text, long long low, long long high, long long* out) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return false;
    // strtoll reports overflow through errno and does not clear it, so an old ERANGE would reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(p, &end, 10);
    if (end == p || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end || v < low || v > high) return false;
    *out = v;
    return true;
}

// Limits and parsing use long long so that one routine serves int, UINT and long; 4294967295 would
// not fit a 32-bit int. The variable is untouched on bad input, because Fail does not return. The
// format has to take a long long.
template <typename T>
void TextNumber(CDataExchange* dx, int id, T& value, long long low, long long high, const char* format) {
    HWND h = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        long long v = 0;
        if (!ParseLong(ControlText(h), low, high, &v)) {
            AfxMessageBox("请输入一个整数。", MB_ICONEXCLAMATION);
            dx->Fail();
        }
        value = static_cast<T>(v);
    } else {
        char text[32];
        snprintf(text, sizeof text, format, static_cast<long long>(value));
        SetWindowText(h, text);
    }
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = CString(ControlText(h));
    else
        SetWindowText(h, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    TextNumber(dx, id, value, INT_MIN, INT_MAX, "%lld");
}
void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    TextNumber(dx, id, value, 0, UINT_MAX, "%lld");
}
// The limits are those of int, also where long is 64 bits wide.
void DDX_Text(CDataExchange* dx, int id, long& value) {
    TextNumber(dx, id, value, INT_MIN, INT_MAX, "%lld");
}

// A variable outside 0 to 2 shows as unchecked: -1 and 3 are both sent as 0.
void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(SendMessage(h, BM_GETCHECK, 0, 0));
    else
        SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value < 0 || value > 2 ? 0 : value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND first = dx->PrepareCtrl(id);
    // The group runs in creation (tab) order from |first| to the next WS_GROUP.
    std::vector<HWND> group{first};
    for (HWND h = GetNextDlgTabItem(dx->m_pDlgWnd->m_hWnd, first, FALSE); h && h != first;
         h = GetNextDlgTabItem(dx->m_pDlgWnd->m_hWnd, h, FALSE)) {
        // Tested from the second button on, so the WS_GROUP style of the first one does not end
        // the group at once. Without such a style further on, the loop ends when the tab order
        // comes back to the first button.
        if (GetWindowLongPtr(h, GWL_STYLE) & WS_GROUP) break;
        group.push_back(h);
    }
    if (dx->m_bSaveAndValidate) {
        // Stays -1 when no button is checked. In the other direction -1 matches no index and so
        // clears the whole group.
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (SendMessage(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) value = static_cast<int>(i);
    } else {
        for (size_t i = 0; i < group.size(); ++i)
            SendMessage(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // The exchange runs again on each UpdateData, and a control that already has its window must
    // not be subclassed twice.
    if (control.m_hWnd) return;
    HWND h = dx->PrepareCtrl(id);
    if (!control.SubclassWindow(h)) dx->Fail();
}

// Has to follow the DDX call for the same control, since both the focus and the typing limit go to
// the control prepared last. When saving, a text of exactly maxChars passes; when loading, the
// edit control itself is told the limit.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
    if (dx->m_bSaveAndValidate) {
        if (value.GetLength() > maxChars) {
            char text[96];
            snprintf(text, sizeof text, "输入的内容不能超过 %d 个字符。", maxChars);
            AfxMessageBox(text, MB_ICONEXCLAMATION);
            dx->Fail();
        }
    } else if (dx->m_hWndLastControl) {
        SendMessage(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
    }
}

// Both bounds are allowed: with 1 to 5, 5 passes and 6 is refused. Nothing is checked while the
// controls are being filled.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue) {
    if (dx->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        char text[96];
        snprintf(text, sizeof text, "请输入 %d 到 %d 之间的整数。", minValue, maxValue);
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        dx->Fail();
    }
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue) {
    if (dx->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        char text[96];
        snprintf(text, sizeof text, "请输入 %u 到 %u 之间的整数。", minValue, maxValue);
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        dx->Fail();
    }
}

// --- CDialog -------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

// The name can be a small integer packed into a pointer; that one is stored as an id and must not
// be read as a string. A real name is copied, so the caller's buffer need not outlive the dialog.
CDialog::CDialog(LPCSTR templateName, CWnd* parent) : m_pParentWnd(parent) {
    if (IS_INTRESOURCE(templateName)) {
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<uintptr_t>(templateName));
    } else if (templateName) {
        templateName_ = templateName;
        m_lpszTemplateName = templateName_.c_str();
    }
}

const platform::ui::DialogTemplate* CDialog::FindTemplate() const {
    // A name takes precedence, so m_nIDHelp counts only while no name is set.
    LPCSTR name = m_lpszTemplateName ? m_lpszTemplateName : MAKEINTRESOURCE(m_nIDHelp);
    return platform::ui::FindDialogTemplate(AfxGetResourceHandle(), name);
}

// Goes up to the top-level window, because disabling a mere child would leave the rest of its
// frame usable. The desktop is turned into no owner, so that it is never disabled.
HWND CDialog::OwnerForModal() const {
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetActiveWindow();
    if (parent) parent = GetAncestor(parent, GA_ROOT);
    if (parent == ::GetDesktopWindow()) parent = nullptr;
    return parent;
}

BOOL CDialog::CreateDlgIndirect(const platform::ui::DialogTemplate* tmpl, HWND parent) {
    if (!tmpl || m_hWnd) return FALSE;
    AfxBeginCreate(this);
    HWND h = ::CreateDialogIndirectParam(AfxGetResourceHandle(), tmpl, parent, nullptr, 0);
    AfxBeginCreate(nullptr);
    // A window alone is not enough: it must also be the one this object is attached to.
    return h != nullptr && m_hWnd == h;
}

INT_PTR CDialog::DoModal() {
    const platform::ui::DialogTemplate* tmpl = FindTemplate();
    if (!tmpl) return -1;
    HWND owner = OwnerForModal();
    // An owner that was already disabled is left alone here and at the end, so a nested dialog
    // does not enable a window that an outer one still blocks.
    const bool enableOwner = owner && ::IsWindowEnabled(owner);
    if (enableOwner) ::EnableWindow(owner, FALSE);
    // OnInitDialog may already call EndDialog. The flag is therefore set before creation and
    // tested again after it, and a dialog that has ended by then skips the loop.
    m_nFlags |= WF_CONTINUEMODAL;
    m_nModalResult = -1;
    if (CreateDlgIndirect(tmpl, owner)) {
        if (m_nFlags & WF_CONTINUEMODAL) RunModalLoop(MLF_SHOWONIDLE);
    }
    m_nFlags &= ~(WF_CONTINUEMODAL | WF_MODALLOOP);
    // The owner takes activation back when the dialog goes away.
    if (enableOwner) ::EnableWindow(owner, TRUE);
    if (m_hWnd) {
        // Asked before the window is hidden, since hiding can move the activation elsewhere.
        const bool wasActive = ::GetActiveWindow() == m_hWnd;
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        if (owner && wasActive) ::SetActiveWindow(owner);
        DestroyWindow();
    }
    return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDHelp = templateId;
    // A name left from before would win over the new id in FindTemplate.
    m_lpszTemplateName = nullptr;
    m_pParentWnd = parent;
    return CreateDlgIndirect(FindTemplate(), parent ? parent->m_hWnd : nullptr);
}

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
    if (IS_INTRESOURCE(templateName))
        return Create(static_cast<UINT>(reinterpret_cast<uintptr_t>(templateName)), parent);
    templateName_ = templateName ? templateName : "";
    m_lpszTemplateName = templateName_.c_str();
    m_pParentWnd = parent;
    return CreateDlgIndirect(FindTemplate(), parent ? parent->m_hWnd : nullptr);
}

BOOL CDialog::CreateIndirect(const platform::ui::DialogTemplate* tmpl, CWnd* parent) {
    m_pParentWnd = parent;
    return CreateDlgIndirect(tmpl, parent ? parent->m_hWnd : nullptr);
}

// Works for both kinds of dialog: the loop is ended only if one is running or about to run.
// DoModal destroys the window afterwards, if it is still there.
void CDialog::EndDialog(int result) {
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(result);
    m_nModalResult = result;
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

void CDialog::OnOK() {
    // After a failed exchange the dialog stays open, with the focus on the refused control.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // Only key messages are offered to IsDialogMessage, which handles keys such as Tab, Enter and
    // Escape; the others go their usual way.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd)
        return ::IsDialogMessage(m_hWnd, msg);
    return FALSE;
}

void CDialog::NextDlgCtrl() const {
    ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}
void CDialog::PrevDlgCtrl() const {
    ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}
void CDialog::GotoDlgCtrl(CWnd* control) {
    // The final 1 says that wParam is a window handle. In the two methods above it is 0, and
    // wParam gives the direction instead.
    if (control) ::SendMessage(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}
