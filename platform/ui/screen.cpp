// The virtual desktop and its two backends. The SDL2 backend runs on a
// thread of its own: it owns the SDL window, shows the desktop about sixty
// times a second and turns SDL events into input of the window system. It
// copies the desktop's pixels under the display lock, so a frame never shows
// half a blit.
//
// Threads: every SDL call is made on the SDL thread (SDL's video and
// clipboard calls are not safe from others); other threads hand it work
// through SdlScreen::Call. The one exception is SDL_PushEvent, which SDL
// allows from any thread and which wakes it.
#include "platform/ui/screen.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gfx/rect.h"
#include "platform/gfx/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/window_internal.h"

namespace platform::ui {

namespace {

std::atomic<ScreenBackend> g_backend{ScreenBackend::kNone};

// The visible top-level windows that are minimised, in z-order.
std::vector<HWND> MinimizedTopLevels() {
    std::vector<HWND> out;
    detail::Lock g(detail::S().mutex);
    for (HWND h : detail::S().topLevels) {
        const DWORD style = detail::Style(h);
        if ((style & WS_VISIBLE) && (style & WS_MINIMIZE)) out.push_back(h);
    }
    return out;
}

class SdlScreen {
public:
    // Long enough for a clipboard read that waits for another program
    // (SDL gives that a second).
    static constexpr int kCallWaitMs = 3000;

    bool Start(std::shared_ptr<Surface> desktop) {
        desktop_ = std::move(desktop);
        std::promise<bool> ready;
        auto started = ready.get_future();
        stop_ = false;
        minimized_ = false;
        thread_ = std::thread([this, &ready] { Run(&ready); });
        if (!started.get()) {
            thread_.join();
            return false;
        }
        return true;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Runs |task| on the SDL thread and waits for it, at most kCallWaitMs.
    // False when the thread does not run or did not get to it in time; the
    // task may still run later then, so it must own what it touches.
    bool Call(std::function<void()> task) {
        auto t = std::make_shared<Task>();
        t->fn = std::move(task);
        auto ran = t->ran.get_future();
        if (std::this_thread::get_id() == sdlThread_.load()) {
            t->fn();
            return true;
        }
        {
            std::lock_guard<std::mutex> g(tasksMutex_);
            if (!accepting_) return false;
            tasks_.push_back(t);
            SDL_Event wake{};
            wake.type = wakeEvent_;
            SDL_PushEvent(&wake);
        }
        return ran.wait_for(std::chrono::milliseconds(kCallWaitMs)) == std::future_status::ready && ran.get();
    }

    // True from the moment the SDL window was minimised (by us, because a
    // top-level window was, or by the person) until the display restores it.
    bool Minimized() const { return minimized_; }

private:
    struct Task {
        std::function<void()> fn;
        std::promise<bool> ran;
    };

    void RunTasks() {
        std::deque<std::shared_ptr<Task>> now;
        {
            std::lock_guard<std::mutex> g(tasksMutex_);
            now.swap(tasks_);
        }
        for (auto& t : now) {
            t->fn();
            t->ran.set_value(true);
        }
    }
    // No more tasks: the ones still queued are answered as not run.
    void CloseTasks() {
        std::deque<std::shared_ptr<Task>> left;
        {
            std::lock_guard<std::mutex> g(tasksMutex_);
            accepting_ = false;
            left.swap(tasks_);
        }
        for (auto& t : left) t->ran.set_value(false);
    }

    // There is no taskbar to bring a minimised window back from: a
    // top-level window that becomes minimised minimises the SDL window, and
    // restoring that restores every minimised window (WatchMinimized and
    // SDL_WINDOWEVENT_RESTORED). Watched each frame, as the cursor is.
    void WatchMinimized(SDL_Window* window) {
        std::vector<HWND> now = MinimizedTopLevels();
        bool newly = false;
        for (HWND h : now)
            newly |= std::find(minimizedSeen_.begin(), minimizedSeen_.end(), h) == minimizedSeen_.end();
        minimizedSeen_ = std::move(now);
        if (!newly) return;
        SDL_MinimizeWindow(window);
        minimized_ = true;
    }
    void OnDisplayRestored() {
        minimized_ = false;
        // As a click on a taskbar button does; the window's own thread acts on it.
        for (HWND h : MinimizedTopLevels()) PostMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    }

    void Run(std::promise<bool>* ready) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            fprintf(stderr, "SDL: %s\n", SDL_GetError());
            ready->set_value(false);
            return;
        }
        SDL_Window* window = SDL_CreateWindow("Quelmo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                              desktop_->Width(), desktop_->Height(), 0);
        if (!window) {
            fprintf(stderr, "SDL: %s\n", SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            ready->set_value(false);
            return;
        }
        SDL_StartTextInput();
        sdlThread_ = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> g(tasksMutex_);
            wakeEvent_ = SDL_RegisterEvents(1);
            accepting_ = wakeEvent_ != static_cast<Uint32>(-1);
        }
        minimizedSeen_ = MinimizedTopLevels();
        ready->set_value(true);
        int shownShape = -1;
        bool shownVisible = true;
        SDL_Cursor* cursor = nullptr;
        while (!stop_) {
            SDL_Event ev;
            while (SDL_WaitEventTimeout(&ev, 16)) {
                if (ev.type == wakeEvent_)
                    RunTasks();
                else
                    Handle(ev);
                if (stop_) break;
            }
            RunTasks();
            WatchMinimized(window);
            const int shape = CurrentCursorShape();
            if (shape != shownShape) {
                if (cursor) SDL_FreeCursor(cursor);
                cursor = SDL_CreateSystemCursor(SdlShape(shape));
                if (cursor) SDL_SetCursor(cursor);
                shownShape = shape;
            }
            if (CursorVisible() != shownVisible) {
                shownVisible = CursorVisible();
                SDL_ShowCursor(shownVisible ? SDL_ENABLE : SDL_DISABLE);
            }
            Present(window);
        }
        CloseTasks();
        sdlThread_ = std::thread::id{};  // ids are reused by later threads
        if (cursor) SDL_FreeCursor(cursor);
        SDL_StopTextInput();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }

    void Present(SDL_Window* window) {
        SDL_Surface* target = SDL_GetWindowSurface(window);
        if (!target) return;
        SDL_Surface* source =
            SDL_CreateRGBSurfaceWithFormatFrom(desktop_->Data(), desktop_->Width(), desktop_->Height(), 32,
                                               desktop_->Pitch(), SDL_PIXELFORMAT_RGB888);
        if (source) {
            std::lock_guard<std::recursive_mutex> pixels(platform::DisplayPixelMutex());
            SDL_BlitSurface(source, nullptr, target, nullptr);
            SDL_FreeSurface(source);
        }
        SDL_UpdateWindowSurface(window);
    }

    static SDL_SystemCursor SdlShape(int shape) {
        switch (shape) {
            case 32513:
                return SDL_SYSTEM_CURSOR_IBEAM;
            case 32514:
                return SDL_SYSTEM_CURSOR_WAIT;
            case 32515:
                return SDL_SYSTEM_CURSOR_CROSSHAIR;
            case 32642:
                return SDL_SYSTEM_CURSOR_SIZENWSE;
            case 32643:
                return SDL_SYSTEM_CURSOR_SIZENESW;
            case 32644:
                return SDL_SYSTEM_CURSOR_SIZEWE;
            case 32645:
                return SDL_SYSTEM_CURSOR_SIZENS;
            case 32646:
                return SDL_SYSTEM_CURSOR_SIZEALL;
            case 32648:
                return SDL_SYSTEM_CURSOR_NO;
            case 32649:
                return SDL_SYSTEM_CURSOR_HAND;
            default:
                return SDL_SYSTEM_CURSOR_ARROW;
        }
    }

    static UINT VirtualKey(SDL_Keycode k) {
        if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
        if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
        if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + static_cast<UINT>(k - SDLK_F1);
        switch (k) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                return VK_RETURN;
            case SDLK_ESCAPE:
                return VK_ESCAPE;
            case SDLK_BACKSPACE:
                return VK_BACK;
            case SDLK_TAB:
                return VK_TAB;
            case SDLK_SPACE:
                return VK_SPACE;
            case SDLK_DELETE:
                return VK_DELETE;
            case SDLK_INSERT:
                return VK_INSERT;
            case SDLK_HOME:
                return VK_HOME;
            case SDLK_END:
                return VK_END;
            case SDLK_PAGEUP:
                return VK_PRIOR;
            case SDLK_PAGEDOWN:
                return VK_NEXT;
            case SDLK_LEFT:
                return VK_LEFT;
            case SDLK_RIGHT:
                return VK_RIGHT;
            case SDLK_UP:
                return VK_UP;
            case SDLK_DOWN:
                return VK_DOWN;
            case SDLK_LSHIFT:
            case SDLK_RSHIFT:
                return VK_SHIFT;
            case SDLK_LCTRL:
            case SDLK_RCTRL:
                return VK_CONTROL;
            case SDLK_LALT:
            case SDLK_RALT:
                return VK_MENU;
            default:
                return 0;
        }
    }

    // Control characters come with their keys, as a keyboard gives them:
    // Enter, Escape, Backspace, Tab, and Ctrl with a letter (Ctrl+A is 1,
    // so an edit selects, copies, pastes and cuts). SDL sends no text for
    // these; printable text arrives as SDL text input.
    static void InjectControlChar(UINT vk, Uint16 mod) {
        switch (vk) {
            case VK_RETURN:
                InjectChar('\r');
                return;
            case VK_ESCAPE:
                InjectChar(0x1B);
                return;
            case VK_BACK:
                InjectChar(0x08);
                return;
            case VK_TAB:
                InjectChar('\t');
                return;
            default:
                break;
        }
        if ((mod & KMOD_CTRL) && !(mod & (KMOD_ALT | KMOD_GUI)) && vk >= 'A' && vk <= 'Z')
            InjectChar(vk - 'A' + 1);
    }

    void Handle(const SDL_Event& ev) {
        switch (ev.type) {
            case SDL_MOUSEMOTION:
                InjectMouseMove(ev.motion.x, ev.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                MouseButton b = ev.button.button == SDL_BUTTON_RIGHT    ? kRightButton
                                : ev.button.button == SDL_BUTTON_MIDDLE ? kMiddleButton
                                                                        : kLeftButton;
                InjectMouseButton(b, ev.type == SDL_MOUSEBUTTONDOWN, ev.button.x, ev.button.y);
                break;
            }
            case SDL_MOUSEWHEEL: {
                POINT p;
                GetCursorPos(&p);
                InjectMouseWheel(ev.wheel.y * WHEEL_DELTA, p.x, p.y);
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                UINT vk = VirtualKey(ev.key.keysym.sym);
                if (!vk) break;
                const bool down = ev.type == SDL_KEYDOWN;
                InjectKey(vk, down);
                if (down) InjectControlChar(vk, ev.key.keysym.mod);
                break;
            }
            case SDL_TEXTINPUT:
                InjectText(platform::Utf8ToCp936(ev.text.text));
                break;
            case SDL_QUIT: {
                HWND active = GetForegroundWindow();
                if (active) PostMessage(active, WM_CLOSE, 0, 0);
                break;
            }
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) InvalidateRect(nullptr, nullptr, FALSE);
                if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) minimized_ = true;
                if (ev.window.event == SDL_WINDOWEVENT_RESTORED) OnDisplayRestored();
                break;
            default:
                break;
        }
    }

    std::shared_ptr<Surface> desktop_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::atomic<std::thread::id> sdlThread_{};
    std::atomic<bool> minimized_{false};
    std::vector<HWND> minimizedSeen_;  // SDL thread only

    std::mutex tasksMutex_;
    std::deque<std::shared_ptr<Task>> tasks_;  // guarded by tasksMutex_
    bool accepting_ = false;                   // guarded by tasksMutex_
    Uint32 wakeEvent_ = 0;                     // guarded by tasksMutex_ while accepting_ changes
};

SdlScreen& Sdl() {
    static SdlScreen* s = new SdlScreen;
    return *s;
}

}  // namespace

ScreenBackend ChooseScreenBackend() {
    const char* forced = getenv("GH_SCREEN");
    if (forced && *forced) {
        if (strcmp(forced, "sdl") == 0) return ScreenBackend::kSdl;
        return ScreenBackend::kHeadless;
    }
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland) ? ScreenBackend::kSdl : ScreenBackend::kHeadless;
}

bool StartScreen(int /*width*/, ScreenBackend backend) {
    StopScreen();
    detail::EnsureInit();
    // The desktop is never below 1024 x 768, so the 1024 x 730 lobby and
    // room windows fit at either width; the width setting only chooses layouts.
    const int w = 1024;
    const int h = 768;
    auto desktop = Surface::Create(w, h, PixelFormat::Xrgb8888());
    platform::SetDisplaySurface(desktop);
    {
        detail::Lock g(detail::S().mutex);
        if (detail::Win* d = detail::Find(detail::S().desktop)) {
            d->rect = RECT{0, 0, w, h};
            d->client = d->rect;
        }
    }
    // Everything is drawn again on the new desktop.
    std::vector<DWORD> wake;
    {
        detail::Lock g(detail::S().mutex);
        detail::ExposeLocked(platform::Region(RECT{0, 0, w, h}), &wake);
    }
    detail::WakeAll(wake);
    bool ok = true;
    if (backend == ScreenBackend::kSdl) {
        ok = Sdl().Start(desktop);
        if (!ok) backend = ScreenBackend::kHeadless;
    }
    g_backend = backend == ScreenBackend::kNone ? ScreenBackend::kHeadless : backend;
    return ok;
}

void StopScreen() {
    if (g_backend == ScreenBackend::kSdl) Sdl().Stop();
    g_backend = ScreenBackend::kNone;
}

ScreenBackend CurrentScreenBackend() {
    return g_backend;
}

bool GetDisplayClipboard(std::string* utf8) {
    if (g_backend != ScreenBackend::kSdl) return false;
    struct Answer {
        bool has = false;
        std::string text;
    };
    auto answer = std::make_shared<Answer>();
    if (!Sdl().Call([answer] {
            if (!SDL_HasClipboardText()) return;
            char* text = SDL_GetClipboardText();
            if (!text) return;
            answer->has = true;
            answer->text = text;
            SDL_free(text);
        }))
        return false;
    if (!answer->has) return false;
    *utf8 = std::move(answer->text);
    return true;
}

bool SetDisplayClipboard(const std::string& utf8) {
    if (g_backend != ScreenBackend::kSdl) return false;
    auto ok = std::make_shared<bool>(false);
    return Sdl().Call([utf8, ok] { *ok = SDL_SetClipboardText(utf8.c_str()) == 0; }) && *ok;
}

bool DisplayMinimized() {
    return g_backend == ScreenBackend::kSdl && Sdl().Minimized();
}

bool SaveDesktopPng(const std::string& path, std::string* error) {
    std::lock_guard<std::recursive_mutex> pixels(platform::DisplayPixelMutex());
    return platform::SavePng(*platform::GetDisplaySurface(), path, nullptr, error);
}

bool SaveWindowPng(HWND hwnd, const std::string& path, std::string* error) {
    RECT r;
    if (!GetWindowRect(hwnd, &r)) {
        if (error) *error = "no such window";
        return false;
    }
    auto desktop = platform::GetDisplaySurface();
    RECT area = platform::RectIntersect(r, desktop->Bounds());
    if (platform::RectEmpty(area)) {
        if (error) *error = "the window lies outside the screen";
        return false;
    }
    std::lock_guard<std::recursive_mutex> pixels(platform::DisplayPixelMutex());
    return platform::SavePng(*desktop, path, &area, error);
}

void FlushPaint() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
        DispatchMessage(&msg);
}

}  // namespace platform::ui
