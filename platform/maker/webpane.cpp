/*
 * Opens web addresses in a browser, shows notice text in a popup window and keeps a list of user
 * names in a file. The two YeYou calls go through OpenInBrowser, which refuses what IsWebAddress
 * rejects and prefers a handler from SetBrowserForTesting to xdg-open. The child window and the
 * notice popup share one window class, whose PaneProc draws the window's own text. SaveUser is
 * independent of the rest.
 */
#include "platform/maker/webpane.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/process.h"

namespace platform::maker {
namespace {

// Allocated and never deleted, like the handler below, so both stay usable while other statics are
// destroyed at exit.
std::mutex& BrowserMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::function<bool(const std::string&)>& Browser() {
    static auto* b = new std::function<bool(const std::string&)>;
    return *b;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool IsWebAddress(const std::string& url) {
    size_t rest = 0;
    if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else
        return false;
    if (rest >= url.size() || url[rest] == '/') return false;  // no host
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

bool OpenInBrowser(const std::string& url) {
    if (!IsWebAddress(url)) return false;
    std::function<bool(const std::string&)> browser;
    {
        std::lock_guard<std::mutex> g(BrowserMutex());
        // The handler is copied under the lock and called outside it, so it may itself call
        // SetBrowserForTesting without deadlock.
        browser = Browser();
    }
    if (browser) return browser(url);
    platform::Process p;
    platform::SpawnOptions options;
    options.searchPath = true;
    // The address is an argument of its own, and having passed IsWebAddress it starts with "http",
    // so it cannot be taken for an option.
    return p.Spawn("xdg-open", {"xdg-open", url}, options);
}

void SetBrowserForTesting(std::function<bool(const std::string& url)> browser) {
    std::lock_guard<std::mutex> g(BrowserMutex());
    Browser() = std::move(browser);
}

}  // namespace platform::maker

namespace {

LRESULT PaneProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
        char text[300] = {};
        GetWindowText(h, text, sizeof text);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        InflateRect(&rc, -8, -8);
        DrawText(dc, text, -1, &rc, DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
        EndPaint(h, &ps);
        return 0;
    }
    // WM_PAINT fills the whole client area, so erasing first would only add flicker.
    if (m == WM_ERASEBKGND) return 1;
    if (m == WM_LBUTTONUP && !(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) {
        DestroyWindow(h);  // a click dismisses the notice pane
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

const char* PaneClass() {
    // The static initializer runs once, even with several threads, so the class is registered
    // before the first window and not again.
    static const bool once = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &PaneProc;
        wc.lpszClassName = "WebPaneWindow";
        RegisterClass(&wc);
        return true;
    }();
    (void)once;
    return "WebPaneWindow";
}

}  // namespace

HWND CreateHtmlChildWnd(HWND parent, int, int) {
    if (!parent) return nullptr;
    // Created without WS_VISIBLE, so the pane stays hidden until the caller shows it.
    return CreateWindowEx(0, PaneClass(), "", WS_CHILD, 0, 0, 632, 328, parent, nullptr, nullptr, nullptr);
}

long OpenWebPaneYeYou(HWND, int, int, int, LPCSTR, LPCSTR url) {
    return url && platform::maker::OpenInBrowser(url) ? 1 : 0;
}

long OpenWebPaneYeYouNew(HWND, int, int, LPCSTR url) {
    return url && platform::maker::OpenInBrowser(url) ? 1 : 0;
}

long OpenWebPane(HWND parent, int, int width, int height, WebPaneNoticeRecord* record) {
    if (!record || width <= 0 || height <= 0) return 0;
    // The length is bounded by the field's size, so the notice text needs no terminating zero.
    std::string text(record->noticeText, strnlen(record->noticeText, sizeof record->noticeText));
    RECT owner{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (parent) GetWindowRect(parent, &owner);
    // Centres the pane on the parent, or on the screen without one: an owner from 100 to 900 and a
    // width of 400 give x = 300.
    const int x = owner.left + (owner.right - owner.left - width) / 2;
    const int y = owner.top + (owner.bottom - owner.top - height) / 2;
    HWND pane = CreateWindowEx(0, PaneClass(), text.c_str(), WS_POPUP | WS_BORDER | WS_VISIBLE, x, y, width,
                               height, parent, nullptr, nullptr, nullptr);
    return pane ? 1 : 0;
}

void SaveUser(LPCSTR userListFile, LPCSTR userName, LPCSTR) {
    if (!userListFile || !*userListFile || !userName || !*userName) return;
    const std::string name = userName;
    for (unsigned char c : name)
        if (c < 0x20) return;  // a name never holds line breaks or control characters
    std::string content;
    platform::ReadWholeFile(userListFile, content);
    std::vector<std::string> names{name};
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The new name already heads the list, so its old entry is skipped: saving "amy" into
        // "bob", "amy" writes "amy", "bob".
        if (!line.empty() && line != name) names.push_back(line);
    }
    std::string out;
    for (const auto& n : names) out += n + "\n";
    platform::ReplaceFileAtomic(userListFile, out);
}
