// The vocabulary every game handler shares: a game line's status and user
// fields, the three recipient tests and the window posts the handlers make.
//
// All of it runs on the message-processor thread inside the state lock that
// CMsgProcessor::DispatchLine holds around the game dispatchers.
#pragma once

#include <cstdint>

#include "client/core/global.h"
#include "client/core/line_number.h"
#include "platform/base/cstring.h"

namespace game_routing {

// Field 1 of a game line: the direction and status (a missing or non-numeric
// field reads as 0).
inline int LineStatus(const CString& line) {
    return FieldInt(line, 1, "|");
}

// A user id of a game line (field 2 for most handlers); 0 names nobody.
inline int LineUser(const CString& line, int field = 2) {
    return FieldInt(line, field, "|");
}

// "to me": the id is the player's own. Id 0 names nobody, not even a player
// whose record is not set yet.
inline bool IsToMe(const StructGlobal& global, int userId) {
    return userId != 0 && userId == global.account.userId;
}

inline bool IsAtMyTable(const StructGlobal& global, int userId) {
    return global.roomState.IsAtMyTable(userId);
}

inline bool IsSeatedAtMyTable(const StructGlobal& global, int userId) {
    return global.roomState.IsSeatedAtMyTable(userId);
}

// Posts to a window of another module; a handle of 0 (no such window open)
// is skipped.
inline void PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd != nullptr) PostMessage(hwnd, message, wParam, lParam);
}

// Numbers packed into one lParam for a game module. The arithmetic is that of
// the 32-bit value the modules read, so a large field wraps there instead of
// overflowing here; the value travels sign-extended, as a 32-bit LPARAM would.
inline LPARAM PackedLParam(uint32_t value) {
    return static_cast<LPARAM>(static_cast<int32_t>(value));
}

}  // namespace game_routing
