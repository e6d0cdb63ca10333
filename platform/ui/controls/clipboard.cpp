// Clipboard text: kept in the process on the headless screen, the display's
// clipboard on SDL2 (which holds UTF-8; the screen reads and writes it on its
// SDL thread).
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/screen.h"

namespace platform::ui {
namespace {

// The mutex guards all the fields. text and hasText serve only the in-process clipboard, while
// open and openedBy are used with either backend. hasText is separate so that a stored empty
// string still counts as text.
struct Clip {
    std::mutex mutex;
    std::string text;
    bool hasText = false;
    HWND openedBy = nullptr;
    bool open = false;
};
// Created on first use and never deleted, so it stays usable while static objects are destroyed at
// exit.
Clip& C() {
    static Clip* c = new Clip;
    return *c;
}
bool OnDisplay() {
    return CurrentScreenBackend() == ScreenBackend::kSdl;
}

}  // namespace

// On failure *text is left as it was.
bool GetClipboardText(std::string* text) {
    if (OnDisplay()) {
        std::string utf8;
        if (!GetDisplayClipboard(&utf8)) return false;
        *text = Utf8ToCp936(utf8);
        return true;
    }
    std::lock_guard<std::mutex> g(C().mutex);
    if (!C().hasText) return false;
    *text = C().text;
    return true;
}

void SetClipboardText(const std::string& text) {
    if (OnDisplay()) {
        SetDisplayClipboard(Cp936ToUtf8(text));
        return;
    }
    std::lock_guard<std::mutex> g(C().mutex);
    C().text = text;
    C().hasText = true;
}

void ClearClipboard() {
    if (OnDisplay()) {
        SetDisplayClipboard("");
        return;
    }
    std::lock_guard<std::mutex> g(C().mutex);
    C().text.clear();
    C().hasText = false;
}

}  // namespace platform::ui

// A second open fails until CloseClipboard, even for the same owner. The open flag is needed
// because owner may be null.
BOOL OpenClipboard(HWND owner) {
    auto& c = platform::ui::C();
    std::lock_guard<std::mutex> g(c.mutex);
    if (c.open) return FALSE;
    c.open = true;
    c.openedBy = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    auto& c = platform::ui::C();
    std::lock_guard<std::mutex> g(c.mutex);
    if (!c.open) return FALSE;
    c.open = false;
    c.openedBy = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    platform::ui::ClearClipboard();
    return TRUE;
}

// Fetches the whole text just to learn whether there is one, including the conversion on a
// display.
BOOL IsClipboardFormatAvailable(UINT format) {
    std::string t;
    return format == CF_TEXT && platform::ui::GetClipboardText(&t) ? TRUE : FALSE;
}
