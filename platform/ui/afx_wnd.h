// The class library's object, command-target and window classes, and its
// message maps.
//
// A message map is a table that binds window messages, commands and
// notifications to members named On and the event, declared with the usual
// macros:
//
//   BEGIN_MESSAGE_MAP(CMyDlg, CDialog)
//       ON_WM_PAINT()
//       ON_WM_TIMER()
//       ON_MESSAGE(WM_MY_EVENT, OnMyEvent)
//       ON_BN_CLICKED(IDC_GO, OnGo)
//       ON_NOTIFY(NM_CLICK, IDC_LIST, OnClickList)
//   END_MESSAGE_MAP()
//
// Each entry holds a small function that calls the member with the
// message's arguments unpacked, so a handler has the class library's
// signature and the compiler checks it. Maps chain to the base class's map;
// the first matching entry, derived class first, handles the message, and a
// message without an entry goes to DefWindowProc. Handlers of the base class
// (CWnd::OnPaint and the rest) pass the message being handled on to the
// default processing (Default), as the class library's do.
#pragma once

#include <functional>

#include "platform/base/cstring.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/winuser.h"

#define afx_msg

// References to these two types are enough for the declarations below, so neither has to be
// complete here.
class CArchive;
class CDumpContext;

// One static record per class, joined to its base class's record by address, so kinship can be
// followed from record to record at run time.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    const CRuntimeClass* m_pBaseClass;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

// The name is pasted onto "class", so RUNTIME_CLASS(CWnd) becomes (&CWnd::classCWnd). Pass the
// plain class name, since a qualified one cannot be pasted this way.
#define RUNTIME_CLASS(name) (&name::class##name)
// Leaves the access at public, so members that follow need their own access specifier. The
// override makes the compiler reject a class that does not derive from CObject.
#define DECLARE_DYNAMIC(name)               \
public:                                     \
    static const CRuntimeClass class##name; \
    const CRuntimeClass* GetRuntimeClass() const override;
// Belongs in one source file per class, because it defines the static record. The record needs
// just a string literal, a sizeof and the address of the base's record, so it is constant data,
// and the order in which source files initialise does not matter.
#define IMPLEMENT_DYNAMIC(name, base)                                                                     \
    const CRuntimeClass name::class##name = {#name, static_cast<int>(sizeof(name)), RUNTIME_CLASS(base)}; \
    const CRuntimeClass* name::GetRuntimeClass() const {                                                  \
        return RUNTIME_CLASS(name);                                                                       \
    }

// Root of the hierarchy. The constructor is protected, so it serves purely as a base, and the
// virtual destructor lets an object be deleted through a CObject pointer.
class CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& dc) const;
    // Starts from the record of the object's real class, through the virtual call. A class
    // declared without DECLARE_DYNAMIC reports its nearest base that has one, so it cannot be told
    // apart from that base here.
    BOOL IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
};

// Declared early because the handler function type below takes a pointer to it, while the class
// itself needs the map types first.
class CCmdTarget;
using AFX_PMSG = BOOL (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);

// One row of a message map. ON_BN_CLICKED(IDC_GO, OnGo) yields {WM_COMMAND, BN_CLICKED, IDC_GO,
// IDC_GO, function}; a plain window message such as ON_WM_PAINT() leaves code and both ids at 0.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    // Unsigned, so a negative notification code wraps: -2 is stored as 0xFFFFFFFE. ON_NOTIFY casts
    // its code to UINT for this reason.
    UINT nCode;    // control notification code (commands and notifications)
    UINT nID;      // first control id
    // Equal to nID for a single control. The range macros store both ends, so
    // ON_COMMAND_RANGE(100, 109, fn) keeps 100 and 109.
    UINT nLastID;  // last control id
    // Null in the closing row that END_MESSAGE_MAP adds, which marks the end of the table.
    AFX_PMSG pfn;
};

// A class's rows together with the way to its base class's map.
struct AFX_MSGMAP {
    // A function instead of a pointer to the map, because each map built by the macros is a static
    // inside GetThisMessageMap and can be reached just by calling it.
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Message numbers of map entries that are not window messages of their own.
inline constexpr UINT WM_CTLCOLOR = 0x0019;      // every WM_CTLCOLOR* message
// Added to the original message number, so a control's map can tell its own reflected messages
// from those its children send it. WM_CTLCOLOR, 0x0019, becomes 0xBC19 when reflected.
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;  // a parent's message handled by the child
// These codes follow the order of the Win32 messages WM_CTLCOLORMSGBOX (0x0132) to
// WM_CTLCOLORSTATIC (0x0138), so the message number less 0x0132 gives the code: 0x0138 gives 6,
// CTLCOLOR_STATIC.
inline constexpr UINT CTLCOLOR_MSGBOX = 0;
inline constexpr UINT CTLCOLOR_EDIT = 1;
inline constexpr UINT CTLCOLOR_LISTBOX = 2;
inline constexpr UINT CTLCOLOR_BTN = 3;
inline constexpr UINT CTLCOLOR_DLG = 4;
inline constexpr UINT CTLCOLOR_SCROLLBAR = 5;
inline constexpr UINT CTLCOLOR_STATIC = 6;

// The static function names this class's own map, for derived classes to chain to; the virtual one
// finds the map of the object's real class. Leaves the access at protected for the members that
// follow.
#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

// Opens the function and the array that the entries fill, so END_MESSAGE_MAP must close it. Name
// the direct base class: naming a class further up still compiles, but the maps in between are
// then skipped. ThisClass is what the entries cast their target to; a map without entries does not
// use it, hence the attribute.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)              \
    const AFX_MSGMAP* theClass::GetMessageMap() const {     \
        return GetThisMessageMap();                         \
    }                                                       \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {       \
        typedef theClass ThisClass __attribute__((unused)); \
        typedef baseClass TheBaseClass;                     \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Adds the closing row with a null function, then links to the base by taking the address of its
// GetThisMessageMap without calling it.
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, 0, nullptr }                                                                       \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

// Root of the message map chain. Classes that use the map macros must derive from it, since their
// entries receive a CCmdTarget pointer and cast it down to the class.
class CCmdTarget : public CObject {
public:
    // Looks the message up in this object's map; false when no entry handles it.
    BOOL DispatchMapMessage(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    // Written out by hand because DECLARE_MESSAGE_MAP marks GetMessageMap as override, and at the
    // root there is nothing to override. A class derived directly from CCmdTarget takes this
    // function's address for its chain.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

class CWnd;
class CScrollBar;
class CDataExchange;

// The record of the message being dispatched on this thread (window, message,
// parameters, time, point); window procedure hooks save and restore it.
MSG* AfxGetCurrentMessage();
// Has the signature of a Win32 window procedure and is a friend of CWnd, so it can reach the
// protected state of the window object.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Gives each class-library window from the message's window up to its
// top-level window a chance at the message; TRUE when one took it.
BOOL AfxPreTranslateMessage(MSG* msg);
// One message of the calling thread through the class library; FALSE on WM_QUIT.
BOOL AfxPumpMessage();
// Every message waiting now; returns how many were handled.
int AfxPumpPending();
// A registered plain window class for these settings (registered once).
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                           HICON icon = nullptr);
// The next window this thread creates is attached to |wnd| as it is made
// (before WM_NCCREATE), so that every message reaches it; null cancels.
void AfxBeginCreate(CWnd* wnd);
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
// The application's main window (the program's own dialog that runs its
// user-interface loop); null when none is set. Any thread may read it.
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* wnd);
// A literal 0 converts equally well to LPCSTR and UINT, so the compiler rejects such a call as
// ambiguous; pass a UINT to choose this overload.
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = 0);

// Separate bits, 0x0004 and 0x0080, so one can be set or cleared without touching the other.
inline constexpr UINT WF_MODALLOOP = 0x0004;
inline constexpr UINT WF_CONTINUEMODAL = 0x0080;
inline constexpr DWORD MLF_SHOWONIDLE = 0x0002;

// An object paired with a Win32 window. The two have separate lifetimes: a default-constructed
// object has no window until one is created for it or joined to it, and most inline members simply
// pass m_hWnd on to the Win32 function of the same name. The leading :: in those bodies is
// required, as the member would otherwise hide the function.
class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    // Stores the handle and does nothing more: the window's procedure is left as it is, so
    // constructing an object this way does not route messages to it.
    explicit CWnd(HWND hwnd) : m_hWnd(hwnd) {}
    // A copy would leave two objects claiming one window and one saved procedure, so copying is
    // ruled out.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override;

    // Null while the object has no window. The inline members do not test it before calling Win32.
    HWND m_hWnd = nullptr;

    // Gives null for an object without a window, but the object itself must exist: the member is
    // read through this.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Lets a CWnd be passed where Win32 expects an HWND.
    operator HWND() const { return m_hWnd; }  // NOLINT(google-explicit-constructor)
    // Compares windows, not objects: two different objects that both have no window are equal.
    bool operator==(const CWnd& o) const { return m_hWnd == o.m_hWnd; }
    bool operator!=(const CWnd& o) const { return m_hWnd != o.m_hWnd; }

    // The permanent object of a window, else a wrapper that lives as long as the window.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // For a child window idOrMenu carries the control id cast to HMENU, as Win32 does; for other
    // windows it is a menu. A derived class that declares one CreateEx hides the other overload
    // unless it adds a using declaration.
    virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, void* context = nullptr);
    virtual BOOL DestroyWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Whether the message was handled is the return value and the message's answer goes to
    // |result|, because 0 is a valid answer to a handled message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The low word of wParam is the control or menu id and the high word the notification code;
    // lParam is the control's handle, or 0 from a menu. A wParam of 0x03000065 is code 0x0300 from
    // id 101.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual void PreSubclassWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PostNcDestroy();
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Hands the message being dispatched to the default processing.
    LRESULT Default();
    // Static because the record belongs to the thread, not to one window. The const keeps handlers
    // from altering the message that Default passes on.
    static const MSG* GetCurrentMessage() { return AfxGetCurrentMessage(); }
    // Sends the message being dispatched to |child|'s object, as a reflected message.
    static BOOL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // Modal loops
    int RunModalLoop(DWORD flags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int result);

    // Windows
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
    // Window styles are 32 bits wide, so narrowing the pointer-sized result loses nothing; the
    // same holds for GetStyle.
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    // Returns whether the window was visible before the call, not whether the call succeeded.
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    // Takes the parents into account: a window with WS_VISIBLE inside a hidden parent counts as
    // not visible.
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    // Returns nonzero if the window was disabled before the call, so it cannot be read as success
    // or failure.
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, w, h, repaint);
    }
    // Turns edges into a size: {10, 20, 110, 70} becomes position 10, 20 with width 100 and height
    // 50.
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    // A null |after| is the same value as HWND_TOP, so it raises the window to the top of the Z
    // order unless the flags include SWP_NOZORDER.
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    // Centres over |alternate|, else the owner (parent for a child), else the screen.
    void CenterWindow(CWnd* alternate = nullptr);
    // In screen coordinates, whereas GetClientRect gives left and top as 0, so its right and
    // bottom are the width and height.
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    // A null |to| means the screen, so the points come out in screen coordinates. They are
    // converted in place.
    void MapWindowPoints(CWnd* to, LPPOINT pts, UINT count) const {
        ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, pts, count);
    }
    // A RECT has the layout of two POINTs, left-top and right-bottom, so it is passed as an array
    // of 2. With exactly 2 points Win32 also keeps left and right in order when a window is
    // mirrored.
    void MapWindowPoints(CWnd* to, LPRECT r) const {
        ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(r), 2);
    }
    // The null rectangle marks the whole client area. Painting waits for the next WM_PAINT;
    // UpdateWindow brings that forward if something is invalid.
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // By default this paints before it returns, because of RDW_UPDATENOW, so a paint handler can
    // run inside the call. A region, when given, takes precedence over the rectangle.
    BOOL RedrawWindow(LPCRECT r = nullptr, CRgn* rgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr, flags);
    }
    CDC* GetDC();
    CDC* GetWindowDC();
    int ReleaseDC(CDC* dc);
    // For use while handling WM_PAINT, paired with EndPaint on the same structure. It validates
    // the update region; a paint handler that calls neither this nor the default processing is
    // sent WM_PAINT again and again.
    CDC* BeginPaint(LPPAINTSTRUCT ps) { return CDC::FromHandle(::BeginPaint(m_hWnd, ps)); }
    void EndPaint(LPPAINTSTRUCT ps) { ::EndPaint(m_hWnd, ps); }
    // Without a |proc| the ticks arrive as WM_TIMER and reach OnTimer with this id. Using an id
    // that is already running on this window replaces that timer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    // Returns once the message is queued, before it is handled, so lParam must not point to a
    // local variable of the caller. SendMessage waits for the answer and has no such limit.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

    void SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
    void GetWindowText(CString& text) const;
    int GetWindowText(LPSTR buffer, int size) const { return ::GetWindowText(m_hWnd, buffer, size); }
    // Does not count the terminating null, while the size given to GetWindowText does: a length of
    // 5 needs a buffer of 6.
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;

    CWnd* GetDlgItem(int id) const;
    // Yields the bare handle without involving a CWnd object, null when there is no such control.
    // |out| is written unconditionally, so it must not be null.
    void GetDlgItem(int id, HWND* out) const { *out = ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Returns the previous id.
    int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtr(m_hWnd, GWLP_ID, id)); }
    void SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
    int GetDlgItemText(int id, CString& text) const;
    int GetDlgItemText(int id, LPSTR buffer, int size) const {
        return static_cast<int>(::GetDlgItemText(m_hWnd, id, buffer, size));
    }
    // |isSigned| decides how the bits are shown: 0xFFFFFFFF appears as -1 when TRUE and as
    // 4294967295 when FALSE.
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) {
        ::SetDlgItemInt(m_hWnd, id, value, isSigned);
    }
    // Returns 0 both for the text "0" and for text that is not a number; pass |translated| to tell
    // them apart. A negative number comes back as its unsigned bit pattern, so cast it to int.
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendDlgItemMessage(m_hWnd, id, message, wParam, lParam);
    }
    CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;

    // For a popup window Win32 returns the owner here, not a parent.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    // Returns the previous parent. A null |parent| makes the desktop the parent; WS_CHILD and
    // WS_POPUP are not adjusted by the call.
    CWnd* SetParent(CWnd* parent) {
        return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr));
    }
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    // Follows parents but not owners, so a popup dialog is its own top-level window.
    CWnd* GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
    CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
    // True for descendants at any depth, not just direct children; a null |wnd| gives FALSE.
    BOOL IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }
    // Returns the window that had the focus before, as SetCapture and SetActiveWindow do for their
    // own state.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
    static CWnd* WindowFromPoint(POINT p) { return FromHandle(::WindowFromPoint(p)); }
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    UINT m_nFlags = 0;
    // Starts at -1, which cannot be mistaken for a button id such as IDOK (1) or IDCANCEL (2).
    int m_nModalResult = -1;

protected:
    WNDPROC m_pfnSuper = nullptr;  // the procedure this object passes unhandled messages to
    bool temporary_ = false;

    // Handlers of the base class: each passes the message on to Default.
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    // Arrives while the child windows still exist; by the time of OnNcDestroy they are gone.
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnPaint();
    // Nonzero says the background is done; 0 leaves it marked for erasing, which BeginPaint then
    // reports in fErase.
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    // The rectangle is in screen coordinates and may be changed in place to constrain the drag;
    // OnMoving works the same way.
    afx_msg void OnSizing(UINT side, LPRECT rect);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnMoving(UINT side, LPRECT rect);
    afx_msg void OnTimer(UINT_PTR id);
    // The default processing destroys the window, so a handler keeps it open by not calling the
    // base handler.
    afx_msg void OnClose();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMButtonDown(UINT flags, CPoint point);
    afx_msg void OnMButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    // |delta| is signed, positive when the wheel turns away from the user, with 120 for one notch.
    // |point| is in screen coordinates, unlike that of OnMouseMove and the button handlers.
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    // Sent only after tracking was requested with TrackMouseEvent, and each request covers one
    // leave.
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT flags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg int OnMouseActivate(CWnd* topParent, UINT hitTest, UINT message);
    // |flags| is the high word of lParam, so the bit numbers in the Win32 description drop by 16:
    // the previous key state, bit 30, is 0x4000 here.
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    // Alt combinations such as Alt+F4 take effect in the default processing, so pass on the keys
    // that are not handled.
    afx_msg void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnCaptureChanged(CWnd* wnd);
    // The system does not free the returned brush, so it must stay valid after the handler returns
    // and its owner must delete it.
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnEnable(BOOL enable);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnNcPaint();
    // When |calcValidRects| is FALSE the message carries a single RECT, so only the first
    // rectangle of |params| may be used.
    afx_msg void OnNcCalcSize(BOOL calcValidRects, NCCALCSIZE_PARAMS* params);
    afx_msg BOOL OnNcActivate(BOOL active);
    afx_msg BOOL OnNcCreate(LPCREATESTRUCT cs);
    afx_msg void OnNcMouseMove(UINT hitTest, CPoint point);
    afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcLButtonUp(UINT hitTest, CPoint point);
    afx_msg void OnNcLButtonDblClk(UINT hitTest, CPoint point);
    // The system uses the low four bits of |id| itself, and the map entry passes them on. Compare
    // with (id & 0xFFF0): 0xF012 then matches SC_MOVE, 0xF010.
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();
    // |pos| has meaning only for the thumb codes and is 16 bits wide: position 70000 arrives as
    // 4464. Ask the scroll bar for the full value when the range is larger.
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    // Can arrive before WM_NCCREATE for a window being created, so do not rely on anything set up
    // in OnCreate.
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
    afx_msg void OnWindowPosChanged(WINDOWPOS* pos);
    afx_msg UINT OnGetDlgCode();
    // |point| is in screen coordinates, or (-1, -1) when the menu was asked for from the keyboard.
    afx_msg void OnContextMenu(CWnd* wnd, CPoint point);

    DECLARE_MESSAGE_MAP()

    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend void AfxAttachCreated(HWND);
};

// --- message map entries ---------------------------------------------------------------
#define AFX_ENTRY(msg, code, id, last, body)                                                      \
    {msg, code, id, last, [](CCmdTarget* t_, WPARAM wParam, LPARAM lParam, LRESULT* r_) -> BOOL { \
         (void)wParam;                                                                            \
         (void)lParam;                                                                            \
         (void)r_;                                                                                \
         ThisClass* self_ = static_cast<ThisClass*>(t_);                                          \
         (void)self_;                                                                             \
         body;                                                                                    \
         return TRUE;                                                                             \
     }},

// The words are read as signed, because a point can lie left of or above the origin: 0xFFF6 is
// -10, where LOWORD alone would give 65526.
#define AFX_PT(lp) CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))
#define AFX_WND(h) CWnd::FromHandle(reinterpret_cast<HWND>(h))

// The handler gets both parameters raw and its return value becomes the message's answer. As with
// the other entries, running the handler counts as handling the message.
#define ON_MESSAGE(msg, fn) AFX_ENTRY(msg, 0, 0, 0, *r_ = self_->fn(wParam, lParam))
// Uses code 0, which is also BN_CLICKED, so ON_COMMAND and ON_BN_CLICKED for one id make equal
// rows and the earlier one in the map takes the message.
#define ON_COMMAND(id, fn) AFX_ENTRY(WM_COMMAND, 0, id, id, self_->fn())
// The handler receives the id, so one member can serve the whole range: a command from id 103
// calls fn(103).
#define ON_COMMAND_RANGE(id, last, fn) AFX_ENTRY(WM_COMMAND, 0, id, last, self_->fn(LOWORD(wParam)))
#define ON_CONTROL(code, id, fn) AFX_ENTRY(WM_COMMAND, code, id, id, self_->fn())
#define ON_CONTROL_RANGE(code, id, last, fn) AFX_ENTRY(WM_COMMAND, code, id, last, self_->fn(LOWORD(wParam)))
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
// A single-line edit control also sends this when the program sets its text, so a handler that
// changes the same control is entered again.
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
// Notification codes have meaning per kind of control (a list box's selection change is 1 as
// well), so the id is what ties the entry to a combo box.
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(1, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(7, id, fn)
// A static control sends its clicks only if it has the SS_NOTIFY style.
#define ON_STN_CLICKED(id, fn) ON_CONTROL(0, id, fn)
// The handler receives |r_| and writes the answer itself. The entry reports the message as handled
// whatever is written there.
#define ON_NOTIFY(code, id, fn) \
    AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, id, self_->fn(reinterpret_cast<NMHDR*>(lParam), r_))
#define ON_NOTIFY_RANGE(code, id, last, fn)                                          \
    AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, last,                          \
              self_->fn(static_cast<UINT>(reinterpret_cast<NMHDR*>(lParam)->idFrom), \
                        reinterpret_cast<NMHDR*>(lParam), r_))
// No control id is stored, since the control is handling its own notification and the code alone
// tells such entries apart.
#define ON_NOTIFY_REFLECT(code, fn)                                       \
    AFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, \
              self_->fn(reinterpret_cast<NMHDR*>(lParam), r_))
#define ON_CONTROL_REFLECT(code, fn) AFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, self_->fn())
// |r_| carries data both ways: it holds the CTLCOLOR_* type on entry and the brush afterwards. The
// type is read as an argument, before the brush is stored over it.
#define ON_WM_CTLCOLOR_REFLECT()                               \
    AFX_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,          \
              *r_ = reinterpret_cast<LRESULT>(self_->CtlColor( \
                  CDC::FromHandle(reinterpret_cast<HDC>(wParam)), static_cast<UINT>(r_ ? *r_ : 0))))

// Returning 0 goes on with the creation and -1 stops it; OnNcCreate is the reverse, where FALSE
// stops it.
#define ON_WM_CREATE() \
    AFX_ENTRY(WM_CREATE, 0, 0, 0, *r_ = self_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_NCCREATE() \
    AFX_ENTRY(WM_NCCREATE, 0, 0, 0, *r_ = self_->OnNcCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
// Entries for void handlers like this one do not write |r_|, so the answer stays what it was
// before the handler ran.
#define ON_WM_DESTROY() AFX_ENTRY(WM_DESTROY, 0, 0, 0, self_->OnDestroy())
#define ON_WM_NCDESTROY() AFX_ENTRY(WM_NCDESTROY, 0, 0, 0, self_->OnNcDestroy())
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, 0, self_->OnPaint())
#define ON_WM_ERASEBKGND()            \
    AFX_ENTRY(WM_ERASEBKGND, 0, 0, 0, \
              *r_ = self_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))))
#define ON_WM_SIZE() \
    AFX_ENTRY(WM_SIZE, 0, 0, 0, self_->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))
// The body is two statements joined by a semicolon, as a bare comma would split the macro
// argument. The TRUE tells the system that the message was processed, so changes to the rectangle
// count.
#define ON_WM_SIZING()                                                                      \
    AFX_ENTRY(WM_SIZING, 0, 0, 0,                                                           \
              self_->OnSizing(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam)); \
              *r_ = TRUE)
// The casts to SHORT keep negative positions, which occur on a monitor left of or above the
// primary one. ON_WM_SIZE needs none, as sizes are not negative.
#define ON_WM_MOVE()            \
    AFX_ENTRY(WM_MOVE, 0, 0, 0, \
              self_->OnMove(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))))
#define ON_WM_MOVING()                                                                      \
    AFX_ENTRY(WM_MOVING, 0, 0, 0,                                                           \
              self_->OnMoving(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam)); \
              *r_ = TRUE)
#define ON_WM_TIMER() AFX_ENTRY(WM_TIMER, 0, 0, 0, self_->OnTimer(static_cast<UINT_PTR>(wParam)))
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, 0, self_->OnClose())
#define AFX_MOUSE(msg, fn) AFX_ENTRY(msg, 0, 0, 0, self_->fn(static_cast<UINT>(wParam), AFX_PT(lParam)))
#define ON_WM_LBUTTONDOWN() AFX_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_MOUSE(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MOUSEMOVE() AFX_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEHOVER() AFX_MOUSE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE() AFX_ENTRY(WM_MOUSELEAVE, 0, 0, 0, self_->OnMouseLeave())
// The high word must be read as signed: 0xFF88 is -120, one notch towards the user.
#define ON_WM_MOUSEWHEEL()            \
    AFX_ENTRY(WM_MOUSEWHEEL, 0, 0, 0, \
              *r_ = self_->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), AFX_PT(lParam)))
// The hit-test code is widened as signed, so HTERROR (-2) reaches the UINT parameter as 0xFFFFFFFE
// and still compares equal to HTERROR; as a plain word it would be 0xFFFE and not match.
#define ON_WM_SETCURSOR()            \
    AFX_ENTRY(WM_SETCURSOR, 0, 0, 0, \
              *r_ = self_->OnSetCursor(AFX_WND(wParam), static_cast<SHORT>(LOWORD(lParam)), HIWORD(lParam)))
#define ON_WM_MOUSEACTIVATE()      \
    AFX_ENTRY(                     \
        WM_MOUSEACTIVATE, 0, 0, 0, \
        *r_ = self_->OnMouseActivate(AFX_WND(wParam), static_cast<SHORT>(LOWORD(lParam)), HIWORD(lParam)))
// Splits lParam into the repeat count (low word) and the key flags (high word).
#define AFX_KEY(msg, fn) \
    AFX_ENTRY(msg, 0, 0, 0, self_->fn(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_CHAR() AFX_KEY(WM_CHAR, OnChar)
#define ON_WM_KEYDOWN() AFX_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_KEY(WM_SYSKEYDOWN, OnSysKeyDown)
// The handle names the other window, the one losing the focus here and the one gaining it in
// ON_WM_KILLFOCUS; Win32 passes null when there is none.
#define ON_WM_SETFOCUS() AFX_ENTRY(WM_SETFOCUS, 0, 0, 0, self_->OnSetFocus(AFX_WND(wParam)))
#define ON_WM_KILLFOCUS() AFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, self_->OnKillFocus(AFX_WND(wParam)))
#define ON_WM_CAPTURECHANGED() AFX_ENTRY(WM_CAPTURECHANGED, 0, 0, 0, self_->OnCaptureChanged(AFX_WND(lParam)))
// One entry covers the whole WM_CTLCOLOR* family, so the kind of control has to come in through
// |r_|, which must hold it before the entry runs and holds the brush after.
#define ON_WM_CTLCOLOR()                                         \
    AFX_ENTRY(WM_CTLCOLOR, 0, 0, 0,                              \
              *r_ = reinterpret_cast<LRESULT>(self_->OnCtlColor( \
                  CDC::FromHandle(reinterpret_cast<HDC>(wParam)), AFX_WND(lParam), static_cast<UINT>(*r_))))
// The control id is 0 when the item belongs to a menu.
#define ON_WM_DRAWITEM()                                                                               \
    AFX_ENTRY(WM_DRAWITEM, 0, 0, 0,                                                                    \
              self_->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); \
              *r_ = TRUE)
#define ON_WM_MEASUREITEM()                                                                                  \
    AFX_ENTRY(WM_MEASUREITEM, 0, 0, 0,                                                                       \
              self_->OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); \
              *r_ = TRUE)
#define ON_WM_SHOWWINDOW()            \
    AFX_ENTRY(WM_SHOWWINDOW, 0, 0, 0, \
              self_->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
// The low word of wParam is the activation state and the high word is nonzero for a minimized
// window.
#define ON_WM_ACTIVATE() \
    AFX_ENTRY(WM_ACTIVATE, 0, 0, 0, self_->OnActivate(LOWORD(wParam), AFX_WND(lParam), HIWORD(wParam)))
#define ON_WM_ENABLE() AFX_ENTRY(WM_ENABLE, 0, 0, 0, self_->OnEnable(static_cast<BOOL>(wParam)))
#define ON_WM_NCHITTEST() AFX_ENTRY(WM_NCHITTEST, 0, 0, 0, *r_ = self_->OnNcHitTest(AFX_PT(lParam)))
// The update region in wParam is not given to the handler; CWnd::OnNcPaint still passes it on,
// because Default works from the message being dispatched.
#define ON_WM_NCPAINT() AFX_ENTRY(WM_NCPAINT, 0, 0, 0, self_->OnNcPaint())
#define ON_WM_NCCALCSIZE()            \
    AFX_ENTRY(WM_NCCALCSIZE, 0, 0, 0, \
              self_->OnNcCalcSize(static_cast<BOOL>(wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)))
#define ON_WM_NCACTIVATE() \
    AFX_ENTRY(WM_NCACTIVATE, 0, 0, 0, *r_ = self_->OnNcActivate(static_cast<BOOL>(wParam)))
// Unpacks like AFX_MOUSE, but wParam is a hit-test code instead of key flags and the point is in
// screen coordinates.
#define AFX_NCMOUSE(msg, fn) AFX_ENTRY(msg, 0, 0, 0, self_->fn(static_cast<UINT>(wParam), AFX_PT(lParam)))
#define ON_WM_NCMOUSEMOVE() AFX_NCMOUSE(WM_NCMOUSEMOVE, OnNcMouseMove)
#define ON_WM_NCLBUTTONDOWN() AFX_NCMOUSE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() AFX_NCMOUSE(WM_NCLBUTTONUP, OnNcLButtonUp)
#define ON_WM_NCLBUTTONDBLCLK() AFX_NCMOUSE(WM_NCLBUTTONDBLCLK, OnNcLButtonDblClk)
#define ON_WM_SYSCOMMAND() \
    AFX_ENTRY(WM_SYSCOMMAND, 0, 0, 0, self_->OnSysCommand(static_cast<UINT>(wParam), lParam))
#define ON_WM_QUERYDRAGICON() \
    AFX_ENTRY(WM_QUERYDRAGICON, 0, 0, 0, *r_ = reinterpret_cast<LRESULT>(self_->OnQueryDragIcon()))
// lParam is 0 when the scroll bar is the window's own standard one and not a control.
#define ON_WM_HSCROLL()      \
    AFX_ENTRY(               \
        WM_HSCROLL, 0, 0, 0, \
        self_->OnHScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CScrollBar*>(AFX_WND(lParam))))
#define ON_WM_VSCROLL()      \
    AFX_ENTRY(               \
        WM_VSCROLL, 0, 0, 0, \
        self_->OnVScroll(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<CScrollBar*>(AFX_WND(lParam))))
#define ON_WM_GETMINMAXINFO() \
    AFX_ENTRY(WM_GETMINMAXINFO, 0, 0, 0, self_->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)))
// The handler edits the structure in place, and the system applies the changed position, size or
// flags. At ON_WM_WINDOWPOSCHANGED the move is done.
#define ON_WM_WINDOWPOSCHANGING() \
    AFX_ENTRY(WM_WINDOWPOSCHANGING, 0, 0, 0, self_->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam)))
#define ON_WM_WINDOWPOSCHANGED() \
    AFX_ENTRY(WM_WINDOWPOSCHANGED, 0, 0, 0, self_->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)))
#define ON_WM_GETDLGCODE() AFX_ENTRY(WM_GETDLGCODE, 0, 0, 0, *r_ = self_->OnGetDlgCode())
#define ON_WM_CONTEXTMENU() AFX_ENTRY(0x007B, 0, 0, 0, self_->OnContextMenu(AFX_WND(wParam), AFX_PT(lParam)))
