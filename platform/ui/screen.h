// The screen: a virtual desktop of the client's screen width (800 x 600 or
// 1024 x 768) that every top-level window is drawn on, and the backend that
// shows it. Headless keeps it in memory (tests save windows or the whole
// desktop as PNG); SDL2 shows it in a window of a person's display and feeds
// mouse, keyboard and text input back in.
//
// The backend is chosen at start: the environment variable GH_SCREEN
// ("headless" or "sdl") decides when set, otherwise SDL2 when a display is
// there (DISPLAY or WAYLAND_DISPLAY) and headless when not.
#pragma once

#include <string>

#include "platform/ui/winuser.h"

namespace platform::ui {

enum class ScreenBackend { kNone, kHeadless, kSdl };

ScreenBackend ChooseScreenBackend();
// Starts the 1024 x 768 desktop on |backend|. Where this differs: |width|
// (800 or 1024, the player's layout setting) no longer shrinks the desktop,
// so the 1024 x 730 lobby and room windows fit at either setting. SDL2 falls back to headless (false
// returned) when it cannot open its window. Restarting replaces the previous screen.
bool StartScreen(int width, ScreenBackend backend);
void StopScreen();
ScreenBackend CurrentScreenBackend();

// The display's clipboard on the SDL2 backend (UTF-8), used on the SDL
// thread whichever thread asks. False when SDL2 is not the backend, does not
// answer in time, or (reading) holds no text.
bool GetDisplayClipboard(std::string* utf8);
bool SetDisplayClipboard(const std::string& utf8);
// With no taskbar, a minimised top-level window minimises the SDL window and
// restoring that restores the windows. True while the SDL window is
// minimised so (false on the headless screen).
bool DisplayMinimized();

// PNG files of the whole desktop or of a window's rectangle on it.
bool SaveDesktopPng(const std::string& path, std::string* error = nullptr);
bool SaveWindowPng(HWND hwnd, const std::string& path, std::string* error = nullptr);
// Paints every window that waits for it on the calling thread (tests call
// this before they look at pixels).
void FlushPaint();

}  // namespace platform::ui
