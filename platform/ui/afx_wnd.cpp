/*
 * Binds C++ window objects to window handles and routes window messages to their handler methods.
 * While a window is being created, a per-thread pointer names the object it belongs to, and a
 * create hook attaches that object and puts AfxWndProc in front of the window's own procedure.
 * From there a message goes through WindowProc and OnWndMsg to the message maps, and what no
 * handler takes goes on to the earlier procedure or the system default. Commands, notifications
 * and similar control messages are first offered back to the control that sent them. WM_NCDESTROY
 * undoes the binding. The message loops here also filter messages through PreTranslateMessage and
 * purge temporary wrappers when idle.
 */
#include "platform/ui/afx_wnd.h"

#include <atomic>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/ui/afx_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_internal.h"

// --- run-time classes ----------------------------------------------------------------------
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}
void CObject::Serialize(CArchive&) {}
void CObject::AssertValid() const {}
void CObject::Dump(CDumpContext&) const {}

// Walks the base chain comparing descriptor addresses, so each class needs exactly one descriptor.
// A class counts as derived from itself, and a null |base| gives FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return TRUE;
    return FALSE;
}

IMPLEMENT_DYNAMIC(CWnd, CObject)

// --- message maps -----------------------------------------------------------------------------
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The root of all maps: one terminating entry, whose null function ends a search, and no base
    // map, which ends the walk up the classes.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

namespace {

// Messages for which a map entry must match on notification code as well as on message number.
bool IsCommandLike(UINT message) {
    return message == WM_COMMAND || message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_COMMAND ||
           message == WM_REFLECT_BASE + WM_NOTIFY;
}

// Searches the most derived map first and then each base, so the first match is the override.
// Entry order within a map matters too: an earlier range hides a later single id that it covers.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    const bool reflected = message >= WM_REFLECT_BASE;
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != message) continue;
            if (IsCommandLike(message)) {
                if (e->nCode != code) continue;
                // An id matches a range with both ends included: 105 fits 100 to 110. Reflected
                // messages skip the test because the map searched is the control's own, and
                // callers pass id 0.
                if (!reflected && (id < e->nID || id > e->nLastID)) continue;
            }
            return e;
        }
    }
    return nullptr;
}

// The message that this thread is handling now. Default() and ReflectLastMsg read it again instead
// of taking parameters.
thread_local MSG t_current;
// The object that waits for the next window created on this thread; null at other times.
thread_local CWnd* t_creating = nullptr;

// Wrappers for windows that have no permanent object, at most one per handle. The mutex guards the
// map because threads share it.
struct TempWindows {
    std::mutex mutex;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> map;
};

TempWindows& Temps() {
    // Never deleted, so windows that go away during static destruction can still look here.
    static TempWindows* t = new TempWindows;
    return *t;
}

// Destroy hook: drops the temporary wrapper of a window that has gone. Pointers that FromHandle
// gave out for it die here.
void OnWindowGone(HWND hwnd) {
    std::unique_ptr<CWnd> temp;
    {
        auto& t = Temps();
        std::lock_guard<std::mutex> g(t.mutex);
        auto it = t.map.find(hwnd);
        if (it != t.map.end()) {
            // Only the move happens under the lock; the wrapper itself is destroyed after the lock
            // is released, with its handle already cleared.
            temp = std::move(it->second);
            t.map.erase(it);
        }
    }
    if (temp) temp->m_hWnd = nullptr;
}

// Procedure of the classes registered in this file. When an object is attached, this becomes its
// m_pfnSuper, so unhandled messages end in the system default.
LRESULT DefaultClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

const char* DefaultClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &DefaultClassProc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "AfxWnd";
        RegisterClass(&wc);
    });
    return "AfxWnd";
}

}  // namespace

// Names the object that the next window created on this thread will be bound to, for creation that
// does not go through CWnd::CreateEx.
void AfxBeginCreate(CWnd* wnd) {
    t_creating = wnd;
}

void AfxAttachCreated(HWND hwnd) {
    CWnd* wnd = t_creating;
    if (!wnd) return;
    // Cleared before anything else, so that a further window made during this creation does not
    // bind to the same object.
    t_creating = nullptr;
    // The order matters. AfxWndProc finds its object through the binding made by Attach, and the
    // old procedure has to be read before it is replaced, or m_pfnSuper would be AfxWndProc itself
    // and default processing would never end.
    wnd->Attach(hwnd);
    wnd->m_pfnSuper = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
}

namespace {

// Installs both hooks during static initialization. A window created before that is not attached
// to its object.
struct Hooks {
    Hooks() {
        platform::ui::detail::SetAfxCreateHook(&AfxAttachCreated);
        platform::ui::detail::SetAfxDestroyHook(&OnWindowGone);
    }
} g_hooks;

}  // namespace

BOOL CCmdTarget::DispatchMapMessage(UINT message, UINT code, UINT id, WPARAM wParam, LPARAM lParam,
                                    LRESULT* result) {
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), message, code, id);
    if (!e) return FALSE;
    // |result| carries a value in as well as out: the control colour messages pass the control
    // type to the handler this way. It is written back only when the handler accepts the message.
    LRESULT r = result ? *result : 0;
    BOOL handled = e->pfn(this, wParam, lParam, &r);
    if (handled && result) *result = r;
    return handled;
}

MSG* AfxGetCurrentMessage() {
    return &t_current;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    // The window may have no object, for example after Detach, and must still behave as a normal
    // window.
    if (!wnd) return DefWindowProc(hwnd, message, wParam, lParam);
    // Handlers can send messages that enter here again. Saving the outer message and restoring it
    // at the end keeps a later Default() call in the outer handler on its own message.
    MSG saved = t_current;
    t_current.hwnd = hwnd;
    t_current.message = message;
    t_current.wParam = wParam;
    t_current.lParam = lParam;
    t_current.time = static_cast<DWORD>(GetMessageTime());
    const DWORD pos = GetMessagePos();
    t_current.pt = POINT{GET_X_LPARAM(static_cast<LPARAM>(pos)), GET_Y_LPARAM(static_cast<LPARAM>(pos))};
    LRESULT r = wnd->WindowProc(message, wParam, lParam);
    // The window's last message. The handler may already have detached or deleted the object, so
    // the pointer is only compared with the current binding before it is used.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
        // Puts the old procedure back only if ours is still the one installed; if something has
        // subclassed the window since, its procedure stays.
        if (GetWindowLongPtr(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc) &&
            wnd->m_pfnSuper)
            SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
        // Detach comes first because PostNcDestroy may delete the object. Nothing after that call
        // may touch |wnd|.
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    t_current = saved;
    return r;
}

// Offers the message to the target window's object and then to each parent's. TRUE means that it
// was consumed and must not be translated or dispatched.
BOOL AfxPreTranslateMessage(MSG* msg) {
    // IsWindow is tested at each step because a filter may have destroyed windows.
    for (HWND h = msg->hwnd; h && IsWindow(h);) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(msg)) return TRUE;
        // Stops at the first window that is not a child. For a popup GetParent returns the owner,
        // which must not filter the popup's messages.
        if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) break;
        h = GetParent(h);
    }
    return FALSE;
}

BOOL AfxPumpMessage() {
    MSG msg;
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    // Zero is WM_QUIT and a negative value an error; both end the caller's loop.
    if (got <= 0) return FALSE;
    if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return TRUE;
}

// Handles what is waiting without blocking and returns how many messages were handled. The limit
// ends the call even when handlers keep posting new ones.
int AfxPumpPending() {
    int n = 0;
    MSG msg;
    while (n < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // PeekMessage has taken the quit off the queue, so it is posted again for the loop
            // that should end on it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        ++n;
    }
    AfxPurgeTempMaps();
    return n;
}

// Builds the class name from the four parameters, so equal parameters share one class: style 8
// gives a name starting "Afx:8:". The class is registered on first use only.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::mutex mutex;
    // The set is never freed and its strings do not move when others are added, so the returned
    // pointer stays valid.
    static std::set<std::string>* names = new std::set<std::string>;
    char name[128];
    snprintf(name, sizeof name, "Afx:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
             static_cast<void*>(background), static_cast<void*>(icon));
    // Held until RegisterClass has run, so a second thread cannot get the name of a class that is
    // not yet registered.
    std::lock_guard<std::mutex> g(mutex);
    auto [it, added] = names->insert(name);
    if (added) {
        WNDCLASS wc;
        wc.style = classStyle;
        wc.lpfnWndProc = &DefaultClassProc;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.hIcon = icon;
        wc.lpszClassName = it->c_str();
        RegisterClass(&wc);
    }
    return it->c_str();
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    HWND owner = GetActiveWindow();
    return MessageBox(owner, text, platform::ui::AppTitle().c_str(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT helpId) {
    char text[1024];
    // An id that cannot be loaded shows an empty box. Longer strings are cut to fit the buffer.
    if (!LoadString(AfxGetResourceHandle(), textId, text, sizeof text)) text[0] = 0;
    return AfxMessageBox(text, type, helpId);
}

// --- CWnd ----------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
ON_WM_CTLCOLOR()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CWnd::~CWnd() {
    // Only the permanent object takes its window down with it; wrappers leave it alone. By now the
    // derived parts are gone, so overrides no longer see the closing messages. A class that needs
    // them must destroy the window earlier.
    if (m_hWnd && !temporary_ && FromHandlePermanent(m_hWnd) == this) {
        // A window can only be destroyed by the thread that created it. On another thread the
        // object just lets go of it.
        if (GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) {
            ::DestroyWindow(m_hWnd);
        }
        // Destroying normally clears m_hWnd through WM_NCDESTROY in AfxWndProc; this covers the
        // cases where it did not.
        if (m_hWnd) Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd) return nullptr;
    return static_cast<CWnd*>(platform::GetWindowObject(hwnd));
}

// Prefers the permanent object and otherwise makes or reuses a temporary wrapper. Do not store the
// result: a wrapper goes with its window or at a purge.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd)) return p;
    if (!IsWindow(hwnd)) return nullptr;
    auto& t = Temps();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.map.find(hwnd);
    if (it != t.map.end()) return it->second.get();
    auto w = std::make_unique<CWnd>(hwnd);
    // Marks the object so that its destructor never destroys the window.
    w->temporary_ = true;
    CWnd* raw = w.get();
    t.map.emplace(hwnd, std::move(w));
    return raw;
}

BOOL CWnd::Attach(HWND hwnd) {
    // One window has at most one permanent object, so a second Attach fails. An object that still
    // holds another window should be detached first, because m_hWnd is simply overwritten.
    if (!hwnd || !IsWindow(hwnd) || FromHandlePermanent(hwnd)) return FALSE;
    m_hWnd = hwnd;
    platform::SetWindowObject(hwnd, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    // The binding is cleared only if it is ours; a wrapper must not cut off the permanent object.
    // The window procedure stays as it is.
    if (h && FromHandlePermanent(h) == this) platform::SetWindowObject(h, nullptr);
    m_hWnd = nullptr;
    return h;
}

// Takes over a window that already exists. PreSubclassWindow runs with m_hWnd set but before
// messages reach the object.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd)) return FALSE;
    PreSubclassWindow();
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // A window that already ran AfxWndProc has no other procedure to call. Keeping the value would
    // make default processing call itself, so null selects the system default.
    if (m_pfnSuper == &AfxWndProc) m_pfnSuper = nullptr;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND item = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    // The procedure goes back first, while m_hWnd is still known.
    if (m_pfnSuper) SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    CREATESTRUCT cs;
    cs.dwExStyle = exStyle;
    cs.lpszClass = className ? className : DefaultClass();
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.lpCreateParams = param;
    // The override may change any field of |cs|, which is why the call below reads from it and not
    // from the parameters. FALSE cancels before a window exists.
    if (!PreCreateWindow(cs)) return FALSE;
    // Lets the create hook attach this object during CreateWindowEx, so that handlers already run
    // for messages sent while the window is being created.
    t_creating = this;
    HWND h =
        ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                         cs.cx, cs.cy, cs.hwndParent, cs.hMenu, AfxGetInstanceHandle(), cs.lpCreateParams);
    // Needed when creation failed before the hook ran; otherwise the next window on this thread
    // would bind to this object.
    t_creating = nullptr;
    return h != nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
    // A child window's id travels in the menu parameter, hence the cast. The rectangle's edges
    // become a size.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), param);
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void*) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (!OnWndMsg(message, wParam, lParam, &r)) r = DefWindowProc(message, wParam, lParam);
    return r;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // m_pfnSuper is the procedure that was there before ours, such as a standard control's, and
    // keeps that control working.
    if (m_pfnSuper) return CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Commands and notifications have their own overridable paths; all else goes straight to the map.
// |result| is written only when TRUE is returned.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        if (!lParam || !OnNotify(wParam, lParam, &r)) return FALSE;
        *result = r;
        return TRUE;
    }
    UINT key = message;
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        key = WM_CTLCOLOR;
        // The separate colour messages share one map entry. The offset tells the handler the
        // control type: WM_CTLCOLORMSGBOX gives 0 and WM_CTLCOLOREDIT, the next one, gives 1.
        r = message - WM_CTLCOLORMSGBOX;
    }
    if (!DispatchMapMessage(key, 0, 0, wParam, lParam, &r)) return FALSE;
    *result = r;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    // Without this an accelerator would miss map entries that are made for menu commands, whose
    // code is 0.
    if (!control && code == 1) code = 0;  // accelerators are commands too
    // The control's own object gets the first chance; this window's map is searched only if it
    // declines.
    if (control && ReflectLastMsg(control)) return TRUE;
    return DispatchMapMessage(WM_COMMAND, code, id, wParam, lParam, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm->hwndFrom && ReflectLastMsg(nm->hwndFrom, result)) return TRUE;
    return DispatchMapMessage(WM_NOTIFY, nm->code, static_cast<UINT>(nm->idFrom), wParam, lParam, result);
}

// Replays the current message to the child's object. It takes the message from
// AfxGetCurrentMessage, so call it only while handling the message to be reflected. Children
// without a permanent object have no handlers and give FALSE.
BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
    CWnd* c = FromHandlePermanent(child);
    if (!c) return FALSE;
    const MSG* m = AfxGetCurrentMessage();
    LRESULT r = 0;
    BOOL handled = c->OnChildNotify(m->message, m->wParam, m->lParam, &r);
    if (handled && result) *result = r;
    return handled;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return ReflectChildNotify(message, wParam, lParam, result);
}

// Runs on the control's object. Adding WM_REFLECT_BASE keeps these messages apart from those the
// control receives for itself, such as commands from its own children.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    BOOL handled = FALSE;
    if (message == WM_COMMAND) {
        handled = DispatchMapMessage(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, wParam, lParam, &r);
    } else if (message == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        handled = nm && DispatchMapMessage(WM_REFLECT_BASE + WM_NOTIFY, nm->code, 0, wParam, lParam, &r);
    } else if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        r = message - WM_CTLCOLORMSGBOX;
        // A handler that returns no brush counts as not handled, so the parent can still choose
        // the colours.
        handled = DispatchMapMessage(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, wParam, lParam, &r) && r != 0;
    } else {
        handled = DispatchMapMessage(WM_REFLECT_BASE + message, 0, 0, wParam, lParam, &r);
    }
    if (handled && result) *result = r;
    return handled;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}
void CWnd::PreSubclassWindow() {}
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}
// Last call on the object after its window is gone and detached. An object made with new can
// delete itself in an override.
void CWnd::PostNcDestroy() {}
void CWnd::DoDataExchange(CDataExchange*) {}

// TRUE moves data from the controls to the members, FALSE the other way. A failed check throws
// CUserException and gives FALSE here; members exchanged before it keep their new values, and
// other exceptions pass through.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

// Uses the message as it arrived, so changing a handler's arguments does not change what the
// default processing sees.
LRESULT CWnd::Default() {
    const MSG* m = AfxGetCurrentMessage();
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

// Runs messages until EndModalLoop, the window's end or a quit. The object must outlive the loop,
// because its members are used after it.
int CWnd::RunModalLoop(DWORD flags) {
    bool showIdle = (flags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    // Copied because m_hWnd becomes null when the window is destroyed inside the loop.
    HWND self = m_hWnd;
    for (;;) {
        if (!IsWindow(self) || !ContinueModal()) break;
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // Shows a hidden window once, when the queue first runs empty, so that it appears
            // after its set-up messages. Then it goes round again, as showing may have ended the
            // loop or queued messages.
            if (showIdle) {
                ShowWindow(SW_SHOWNORMAL);
                UpdateWindow();
                showIdle = false;
                continue;
            }
            AfxPurgeTempMaps();
        }
        BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The quit belongs to the outer loop.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

BOOL CWnd::ContinueModal() {
    return (m_nFlags & WF_CONTINUEMODAL) != 0;
}

void CWnd::EndModalLoop(int result) {
    // Stored before the flag is cleared, and stored even when no loop is running.
    m_nModalResult = result;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // Wakes GetMessage, which would otherwise block until some other message arrived and leave
        // the loop running.
        PostMessage(WM_NULL);
    }
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    // |add| wins over |remove| for a bit in both: style 6 with remove 2 and add 1 gives 5. FALSE
    // below means that nothing had to change.
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(next));
    // |flags| are extra SetWindowPos flags, such as SWP_FRAMECHANGED to have the frame
    // recalculated; with zero the window is not told to refresh.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetExStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    SetWindowLongPtr(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(next));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

// Centres a child in its parent, and any other window over |alternate| or its owner. A centre
// window that is hidden or minimised has no useful position, so the work area is used instead.
void CWnd::CenterWindow(CWnd* alternate) {
    RECT r;
    ::GetWindowRect(m_hWnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const bool child = (GetStyle() & WS_CHILD) != 0;
    RECT area;
    if (child) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        ::MapWindowPoints(parent, nullptr, reinterpret_cast<LPPOINT>(&area), 2);
    } else {
        HWND center = alternate ? alternate->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
        RECT screen;
        SystemParametersInfo(SPI_GETWORKAREA, 0, &screen, 0);
        if (center && ::IsWindowVisible(center) && !::IsIconic(center))
            ::GetWindowRect(center, &area);
        else
            area = screen;
        (void)screen;
    }
    // Both cases work in screen coordinates here: an area from 100 to 500 and a width of 200 give
    // x = 100 + (400 - 200) / 2 = 200.
    int x = area.left + (area.right - area.left - w) / 2;
    int y = area.top + (area.bottom - area.top - h) / 2;
    if (!child) {
        RECT screen;
        SystemParametersInfo(SPI_GETWORKAREA, 0, &screen, 0);
        // Right and bottom are limited first, left and top last, so a window larger than the work
        // area keeps its top left corner visible.
        if (x + w > screen.right) x = screen.right - w;
        if (y + h > screen.bottom) y = screen.bottom - h;
        if (x < screen.left) x = screen.left;
        if (y < screen.top) y = screen.top;
    } else {
        // A child is positioned in its parent's client coordinates, so the result is converted
        // back.
        POINT p{x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::ClientToScreen(LPRECT r) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2);
}

void CWnd::ScreenToClient(LPRECT r) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2);
}

CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}
CDC* CWnd::GetWindowDC() {
    return CDC::FromHandle(::GetWindowDC(m_hWnd));
}

// The wrapper forgets the handle before it is released, so later use of |dc| cannot draw on a
// context that belongs to someone else.
int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    HDC h = dc->m_hDC;
    dc->m_hDC = nullptr;
    return ::ReleaseDC(m_hWnd, h);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
    // The next sibling is looked up after the message was sent, so a handler must not destroy or
    // reorder these windows.
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        ::SendMessage(c, message, wParam, lParam);
        // A local object is enough for the recursion. It is not the bound object of |c|, so its
        // destructor leaves the window alone.
        if (deep) CWnd(c).SendMessageToDescendants(message, wParam, lParam, TRUE);
    }
}

void CWnd::GetWindowText(CString& text) const {
    const int n = ::GetWindowTextLength(m_hWnd);
    // One extra character for the terminating null. The buffer is then cut to the length really
    // copied.
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    const int got = ::GetWindowText(m_hWnd, buffer.data(), n + 1);
    buffer.resize(static_cast<size_t>(got));
    text = CString(buffer);
}

// The window keeps only the handle, so the CFont must live as long as the window uses it. Null
// selects the default font.
void CWnd::SetFont(CFont* font, BOOL redraw) {
    ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)));
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        ::SendMessage(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(::SendMessage(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    CWnd* item = GetDlgItem(id);
    // A missing control gives empty text, not the string's old content.
    if (!item) {
        text.Empty();
        return 0;
    }
    item->GetWindowText(text);
    return text.GetLength();
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    std::string title = caption ? caption : platform::ui::AppTitle();
    return ::MessageBox(m_hWnd, text, title.c_str(), type);
}

// Base handlers: the message goes to the default processing.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcDestroy() {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnSizing(UINT, LPRECT) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnMoving(UINT, LPRECT) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnMouseLeave() {
    Default();
}
void CWnd::OnMouseHover(UINT, CPoint) {
    Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) {
    return static_cast<int>(Default());
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
    LRESULT r = 0;
    // The control's own object may supply the brush; otherwise the default processing does.
    if (wnd && ReflectLastMsg(wnd->m_hWnd, &r)) return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    if (dis && ReflectLastMsg(dis->hwndItem)) return;
    Default();
}

void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT) {
    // This message carries only the control's id and no handle, so the window is looked up before
    // reflecting.
    if (HWND item = ::GetDlgItem(m_hWnd, id); item && ReflectLastMsg(item)) return;
    Default();
}

void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
void CWnd::OnEnable(BOOL) {
    Default();
}
LRESULT CWnd::OnNcHitTest(CPoint) {
    return Default();
}
void CWnd::OnNcPaint() {
    Default();
}
void CWnd::OnNcCalcSize(BOOL, NCCALCSIZE_PARAMS*) {
    Default();
}
BOOL CWnd::OnNcActivate(BOOL) {
    return static_cast<BOOL>(Default());
}
BOOL CWnd::OnNcCreate(LPCREATESTRUCT) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnNcMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnNcLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnNcLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnNcLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar* bar) {
    // |bar| is null when the window's own scroll bar was used, and then there is no control to
    // reflect to.
    if (bar && ReflectLastMsg(reinterpret_cast<CWnd*>(bar)->m_hWnd)) return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar* bar) {
    if (bar && ReflectLastMsg(reinterpret_cast<CWnd*>(bar)->m_hWnd)) return;
    Default();
}

void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}
void CWnd::OnWindowPosChanging(WINDOWPOS*) {
    Default();
}
void CWnd::OnWindowPosChanged(WINDOWPOS*) {
    Default();
}
UINT CWnd::OnGetDlgCode() {
    return static_cast<UINT>(Default());
}
void CWnd::OnContextMenu(CWnd*, CPoint) {
    Default();
}

namespace {
// Atomic because threads may ask for the main window while another sets it. It does not own the
// object, so store null before the object is deleted.
std::atomic<CWnd*> g_mainWnd{nullptr};
}  // namespace

CWnd* AfxGetMainWnd() {
    return g_mainWnd.load();
}

void AfxSetMainWnd(CWnd* wnd) {
    g_mainWnd.store(wnd);
}
