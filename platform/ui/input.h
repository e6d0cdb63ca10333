// Input into the window system: the screen backends and tests hand mouse,
// keyboard and character events in here, in screen coordinates. Each event
// is queued for the thread of the window it concerns (the capture window,
// else the window under the point; the focus window for keys) and becomes a
// message when that thread next looks into its queue.
#pragma once

#include <string_view>

#include "platform/ui/winuser.h"

namespace platform::ui {

enum MouseButton { kLeftButton = 0, kRightButton = 1, kMiddleButton = 2 };

void InjectMouseMove(int x, int y);
void InjectMouseButton(MouseButton button, bool down, int x, int y);
void InjectMouseWheel(int delta, int x, int y);
// Move, press and release at (x, y).
void InjectClick(int x, int y, MouseButton button = kLeftButton);
void InjectKey(UINT vk, bool down);
// A character code as WM_CHAR carries it (one byte of CP936 text).
void InjectChar(UINT ch);
// CP936 text, one WM_CHAR per byte (a double-byte character gives two).
void InjectText(std::string_view cp936);
// Key down and up; Enter, Escape, Tab and Backspace also give their
// control character, as a keyboard does.
void InjectKeyStroke(UINT vk);

// The system cursor id (32512 arrow, 32649 hand, ...) of the cursor now set,
// for the display backend.
int CurrentCursorShape();
bool CursorVisible();
// The system shape the display shows for a cursor of our own resources.
void SetCursorShape(HCURSOR cursor, int systemShape);

}  // namespace platform::ui
