// Message boxes: the answerer hook, the recording answerer, and the box
// window itself (text and a row of buttons, run modally by the caller).
#include "platform/ui/message_box.h"

#include <chrono>
#include <cstdio>

#include "platform/base/codepage.h"
#include "platform/gfx/rect.h"
#include "platform/thread/thread.h"
#include "platform/ui/screen.h"

namespace platform::ui {

namespace {

// Answers MessageBox in one of three ways: through an installed answerer, at once with the default
// button when the backend is not SDL, or with a modal window run on the calling thread. The
// request is built first, and the answerer is copied under g_mutex and called after the lock is
// released. For a window, ShowBox keeps a BoxState on its own stack and lends it to BoxProc
// through the window's user data; BoxProc sets result and done, and the message loop in ShowBox
// stops on done. RecordingMessageBoxes is an answerer with its own mutex, separate from g_mutex.
std::mutex g_mutex;
MessageBoxAnswerer g_answerer;
std::string g_title = "Quelmo";

struct Button {
    int id;
    const char* label;
    RECT rect;
};

// Shared by ShowBox, which owns it, and BoxProc, which reads and changes it while the box is up.
// Both run on the same thread, so it has no lock.
struct BoxState {
    std::string text;
    std::vector<Button> buttons;
    int defaultIndex = 0;
    // Index of the button the mouse went down on, -1 while none is held.
    int pressed = -1;
    int result = 0;
    bool done = false;
    RECT textRect;
};

// The order here is the order on screen and the order MB_DEFBUTTONn counts in. The list is never
// empty, since an unknown type gives a single OK; the modulo and the index lookups elsewhere rely
// on that. The rectangles stay zero until ShowBox lays them out.
std::vector<Button> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{IDOK, "确定", {}}, {IDCANCEL, "取消", {}}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "中止", {}}, {IDRETRY, "重试", {}}, {IDIGNORE, "忽略", {}}};
        case MB_YESNOCANCEL:
            return {{IDYES, "是", {}}, {IDNO, "否", {}}, {IDCANCEL, "取消", {}}};
        case MB_YESNO:
            return {{IDYES, "是", {}}, {IDNO, "否", {}}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, "重试", {}}, {IDCANCEL, "取消", {}}};
        default:
            return {{IDOK, "确定", {}}};
    }
}

// The answer for Escape and the close button: Cancel if there is one, else the sole button of a
// one-button box. It is 0 for a box such as MB_YESNO, which therefore can't be dismissed without
// choosing a button.
int CancelAnswer(const BoxState& s) {
    for (const Button& b : s.buttons)
        if (b.id == IDCANCEL) return IDCANCEL;
    return s.buttons.size() == 1 ? s.buttons[0].id : 0;
}

LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<BoxState*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    // Messages that arrive while CreateWindowEx is still running come before ShowBox has stored
    // the pointer, and those sent during destruction come after it was cleared.
    if (!s) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            RECT tr = s->textRect;
            // Wraps with the same font and flags as the measurement in ShowBox; if they differed,
            // the lines could break elsewhere and no longer fit textRect.
            DrawText(dc, s->text.c_str(), -1, &tr, DT_WORDBREAK | DT_NOPREFIX);
            for (size_t i = 0; i < s->buttons.size(); ++i) {
                RECT r = s->buttons[i].rect;
                FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
                DrawEdge(dc, &r, static_cast<int>(i) == s->pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
                if (static_cast<int>(i) == s->defaultIndex)
                    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
                DrawText(dc, s->buttons[i].label, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
            }
            SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            int hit = -1;
            for (size_t i = 0; i < s->buttons.size(); ++i)
                if (PtInRect(&s->buttons[i].rect, p)) hit = static_cast<int>(i);
            if (message == WM_LBUTTONDOWN) {
                s->pressed = hit;
                // With the capture held, the release arrives here even if the pointer has left the
                // box; it then hits no button and the press is dropped.
                if (hit >= 0) SetCapture(hwnd);
            } else {
                // A click counts when press and release fall on the same button, so sliding off
                // before letting go cancels it.
                if (hit >= 0 && hit == s->pressed) {
                    s->result = s->buttons[static_cast<size_t>(hit)].id;
                    s->done = true;
                }
                s->pressed = -1;
                ReleaseCapture();
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_SPACE) {
                s->result = s->buttons[static_cast<size_t>(s->defaultIndex)].id;
                s->done = true;
            } else if (wParam == VK_ESCAPE && CancelAnswer(*s)) {
                s->result = CancelAnswer(*s);
                s->done = true;
            } else if (wParam == VK_TAB || wParam == VK_RIGHT || wParam == VK_LEFT) {
                const int n = static_cast<int>(s->buttons.size());
                // Adding n - 1 steps back without going negative: with three buttons, Left from 0
                // gives (0 + 2) % 3 = 2, and Right from 2 gives 3 % 3 = 0.
                s->defaultIndex = (s->defaultIndex + (wParam == VK_LEFT ? n - 1 : 1)) % n;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_CLOSE:
            // The close request is not passed on to DefWindowProc; setting done lets ShowBox leave
            // its loop and destroy the window itself.
            if (CancelAnswer(*s)) {
                s->result = CancelAnswer(*s);
                s->done = true;
            }
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

int ShowBox(HWND owner, const MessageBoxRequest& req) {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &BoxProc;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "#MessageBox";
        RegisterClass(&wc);
    });
    BoxState state;
    state.text = req.text;
    state.buttons = ButtonsOf(req.type);
    // The default button number sits in bits 8 to 11, so MB_DEFBUTTON2 (0x100) gives index 1. A
    // number beyond the last button is held to the last one.
    state.defaultIndex = std::min<int>(static_cast<int>((req.type & MB_DEFMASK) >> 8),
                                       static_cast<int>(state.buttons.size()) - 1);
    // Lay out: text measured with the GUI font, buttons 75 x 23 centred below.
    RECT text{0, 0, 360, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    // DT_CALCRECT draws nothing: it wraps the text at 360 pixels and sets right and bottom to the
    // space used, which the layout below builds on.
    DrawText(dc, req.text.c_str(), -1, &text, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteDC(dc);
    const int n = static_cast<int>(state.buttons.size());
    const int rowWidth = n * 75 + (n - 1) * 8;
    const int clientW = std::max<int>(text.right + 40, rowWidth + 40);
    // For text 13 high this gives 72: the text takes rows 16 to 29, the buttons rows 33 to 56, and
    // 16 stay free below.
    const int clientH = text.bottom + 20 + 23 + 16;
    state.textRect = RECT{20, 16, 20 + text.right, 16 + text.bottom};
    int x = (clientW - rowWidth) / 2;
    for (auto& b : state.buttons) {
        b.rect = RECT{x, clientH - 16 - 23, x + 75, clientH - 16};
        x += 83;
    }
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    RECT wr{0, 0, clientW, clientH};
    AdjustWindowRectEx(&wr, style, FALSE, WS_EX_DLGMODALFRAME);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    RECT screen;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &screen, 0);
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // A root window of another thread is dropped, so the box then has no owner and that window is
    // not disabled.
    if (root && GetWindowThreadProcessId(root, nullptr) != GetCurrentThreadId()) root = nullptr;
    HWND box = CreateWindowEx(WS_EX_DLGMODALFRAME | ((req.type & MB_TOPMOST) ? WS_EX_TOPMOST : 0),
                              "#MessageBox", req.caption.c_str(), style, (screen.right - w) / 2,
                              (screen.bottom - h) / 2, w, h, root, nullptr, nullptr, nullptr);
    if (!box) return 0;
    // Must come before ShowWindow, so that the first paint finds the state.
    SetWindowLongPtr(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    // Remembers whether the owner was enabled, so that one already disabled, for instance by an
    // outer box, stays so afterwards.
    const bool disable = root && IsWindowEnabled(root);
    if (disable) EnableWindow(root, FALSE);
    ShowWindow(box, SW_SHOW);
    while (!state.done && IsWindow(box)) {
        MSG msg;
        BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // This loop has swallowed the WM_QUIT, so it is posted again for the caller's own
            // message loop. The box then ends with result still 0 unless a button had been chosen.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Enabled before the box is destroyed, because a disabled owner could not take the activation
    // back from it.
    if (disable) EnableWindow(root, TRUE);
    if (IsWindow(box)) {
        // The state dies with this function, so the window must not keep the pointer while it
        // handles its destruction messages.
        SetWindowLongPtr(box, GWLP_USERDATA, 0);
        DestroyWindow(box);
    }
    return state.result;
}

}  // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_answerer = std::move(answerer);
}

// A default number beyond the buttons falls back to the first. For example, MB_YESNO with
// MB_DEFBUTTON2 gives index 1 and so IDNO.
int DefaultMessageBoxAnswer(UINT type) {
    auto buttons = ButtonsOf(type);
    size_t index = (type & MB_DEFMASK) >> 8;
    if (index >= buttons.size()) index = 0;
    return buttons[index].id;
}

void SetAppTitle(const std::string& title) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_title = title;
}

std::string AppTitle() {
    std::lock_guard<std::mutex> g(g_mutex);
    return g_title;
}

RecordingMessageBoxes::RecordingMessageBoxes() {
    SetMessageBoxAnswerer([this](const MessageBoxRequest& r) { return Answer(r); });
}

// Leaves no answerer installed; one that was set before this object was made does not come back.
RecordingMessageBoxes::~RecordingMessageBoxes() {
    SetMessageBoxAnswerer(nullptr);
}

void RecordingMessageBoxes::QueueAnswer(int answer) {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back(answer);
}

std::vector<MessageBoxRequest> RecordingMessageBoxes::Boxes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return boxes_;
}

size_t RecordingMessageBoxes::Count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return boxes_.size();
}

// Returns at once if enough boxes are already recorded, and false when the time runs out. The wait
// gives up the mutex, so Answer can record from another thread meanwhile.
bool RecordingMessageBoxes::WaitForCount(size_t n, int realMs) const {
    std::unique_lock<std::mutex> g(mutex_);
    return changed_.wait_for(g, std::chrono::milliseconds(realMs), [&] { return boxes_.size() >= n; });
}

// Runs on the thread that called MessageBox. The box is recorded before an answer is picked, and a
// queued answer is returned as it is, without checking that the box has such a button.
int RecordingMessageBoxes::Answer(const MessageBoxRequest& request) {
    std::lock_guard<std::mutex> g(mutex_);
    boxes_.push_back(request);
    changed_.notify_all();
    if (!answers_.empty()) {
        int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    return DefaultMessageBoxAnswer(request.type);
}

}  // namespace platform::ui

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace platform::ui;
    MessageBoxRequest req;
    req.owner = owner;
    req.text = text ? text : "";
    // Only a null caption takes the application title; an empty string stays empty.
    req.caption = caption ? caption : AppTitle();
    req.type = type;
    req.thread = GetCurrentThreadId();
    MessageBoxAnswerer answerer;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        // Calling the copy keeps g_mutex free, so an answerer may itself call MessageBox, AppTitle
        // or SetMessageBoxAnswerer without locking the mutex twice.
        answerer = g_answerer;
    }
    if (answerer) return answerer(req);
    if (CurrentScreenBackend() != ScreenBackend::kSdl) {
        const int answer = DefaultMessageBoxAnswer(type);
        fprintf(stderr, "[message box] %s: %s -> %d\n", platform::Cp936ToUtf8(req.caption).c_str(),
                platform::Cp936ToUtf8(req.text).c_str(), answer);
        return answer;
    }
    return ShowBox(owner, req);
}

BOOL MessageBeep(UINT) {
    return TRUE;
}
