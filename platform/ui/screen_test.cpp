// The SDL2 screen on a real (virtual) X server: it shows the desktop, turns
// Ctrl+A/X/V into an edit's select, cut and paste through the display's
// clipboard, and brings a minimised window back when the display restores
// its window. Xvfb is started here and ended at the end of the test.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "platform/ui/controls/afx_controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "testing/xvfb_display.h"

namespace platform::ui {
namespace {

using testing::MakeTop;
using testing::Pump;
using testing::Recorder;

// Sets an environment variable for the test's length.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Pumps this thread's messages until |done| holds, for at most 5 s: the
// SDL thread and the X server run in real time.
bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        Pump();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Events as the X server would hand them to SDL.
void PushKey(SDL_Keycode key, bool down, Uint16 mod) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = key;
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}
void PushCtrl(SDL_Keycode letter) {
    PushKey(SDLK_LCTRL, true, KMOD_LCTRL);
    PushKey(letter, true, KMOD_LCTRL);
    PushKey(letter, false, KMOD_LCTRL);
    PushKey(SDLK_LCTRL, false, KMOD_NONE);
}
void PushText(const char* utf8) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
    SDL_PushEvent(&ev);
}

// "名字ab" as the display holds it.
const char* const kUtf8Text = reinterpret_cast<const char*>(u8"名字ab");

std::string TextOf(HWND h) {
    char buf[256] = {};
    GetWindowText(h, buf, sizeof buf);
    return buf;
}

TEST(SdlScreenOnX, ShowsTheDesktopTakesCtrlKeysAndRestoresAMinimisedWindow) {
    if (!testkit::XvfbDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    testkit::XvfbDisplay x;
    ASSERT_TRUE(x.Start(1024, 768)) << x.Error();
    {
        ScopedEnv display("DISPLAY", x.Name());
        ScopedEnv driver("SDL_VIDEODRIVER", "x11");
        // Mesa's GL framebuffer and a session bus leave library memory behind
        // at exit that the leak checker reports; SDL's plain X11 framebuffer
        // and no bus keep the run clean.
        ScopedEnv framebuffer("SDL_FRAMEBUFFER_ACCELERATION", "0");
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        ASSERT_TRUE(StartScreen(1024, ScreenBackend::kSdl));
        ASSERT_EQ(CurrentScreenBackend(), ScreenBackend::kSdl);

        // A window painted in one colour, with two edits; the SDL window
        // fills the X screen, so desktop and X coordinates agree.
        HWND top = MakeTop(100, 100, 300, 200, WS_POPUP | WS_VISIBLE);
        Recorder::Get().Override(top, WM_ERASEBKGND, [](HWND h, WPARAM w, LPARAM) -> LRESULT {
            RECT rc;
            GetClientRect(h, &rc);
            HBRUSH b = CreateSolidBrush(RGB(200, 30, 90));
            FillRect(reinterpret_cast<HDC>(w), &rc, b);
            DeleteObject(b);
            return 1;
        });
        InvalidateRect(top, nullptr, TRUE);
        HWND first = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 22, top,
                                    reinterpret_cast<HMENU>(1), nullptr, nullptr);
        HWND second = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 40, 200, 22, top,
                                     reinterpret_cast<HMENU>(2), nullptr, nullptr);
        SetActiveWindow(top);
        FlushPaint();
        uint32_t shown = 0;
        EXPECT_TRUE(PumpUntil([&] { return x.Pixel(100 + 250, 100 + 150, &shown) && shown == 0xC81E5A; }))
            << std::hex << "the X server shows " << shown;

        // Typed, selected with Ctrl+A, cut with Ctrl+X into the display's
        // clipboard, pasted with Ctrl+V into the other edit.
        SetFocus(first);
        PushText(kUtf8Text);
        EXPECT_TRUE(PumpUntil([&] { return TextOf(first) == "名字ab"; })) << TextOf(first);
        PushCtrl(SDLK_a);
        PushCtrl(SDLK_x);
        EXPECT_TRUE(PumpUntil([&] { return TextOf(first).empty(); })) << TextOf(first);
        std::string utf8;
        EXPECT_TRUE(GetDisplayClipboard(&utf8));
        EXPECT_EQ(utf8, kUtf8Text);
        SetFocus(second);
        PushCtrl(SDLK_v);
        EXPECT_TRUE(PumpUntil([&] { return TextOf(second) == "名字ab"; })) << TextOf(second);

        // No taskbar: minimising the window minimises the SDL window, and
        // the display restoring that restores the window.
        ShowWindow(top, SW_MINIMIZE);
        EXPECT_TRUE(PumpUntil([] { return DisplayMinimized(); }));
        SDL_Event restored{};
        restored.type = SDL_WINDOWEVENT;
        restored.window.event = SDL_WINDOWEVENT_RESTORED;
        SDL_PushEvent(&restored);
        EXPECT_TRUE(PumpUntil([&] { return !IsIconic(top); }));
        EXPECT_FALSE(DisplayMinimized());
        RECT r;
        GetWindowRect(top, &r);
        EXPECT_EQ(r.left, 100);

        DestroyWindow(top);
        Recorder::Get().ClearOverrides();
        StopScreen();
    }
    StartScreen(1024, ScreenBackend::kHeadless);
    x.Stop();
}

}  // namespace
}  // namespace platform::ui
