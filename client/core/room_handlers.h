// Refusal notices of the room handlers: a refused request (status 2) carries
// a reason word, which the handler of that word turns into the code of the
// room notice the scene shows.
#pragma once

#include <string_view>

#include "platform/base/cstring.h"

// Notice shown when the player's password was changed.
inline constexpr int kNoticePasswordChanged = 216;

// The notice code for |reason| refused to a request of |word| (SitDown,
// StandUp, LookOn, PresentMoney, MinusScoreToZero, ChangePoser, Buy,
// ModifyPassword); -1 for a word the scene has no notice for, which then
// shows nothing.
int RoomRefusalCode(std::string_view word, const CString& reason);
