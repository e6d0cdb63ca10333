// Every handler the catalogue binds, with the function that runs it. The build
// writes this table from the catalogue's word lists (cmake/catalogue_gen.cpp)
// as pointers to the functions of those names, so a word bound to a handler
// that has no function stops the build; RegisterGameHandlers
// (game_dispatch.h) binds the catalogue's slots from it.
#pragma once

#include <span>
#include <string_view>

#include "client/routing/forward_rules.h"
#include "client/routing/game_families.h"
#include "client/routing/game_handlers.h"
#include "platform/base/cstring.h"

class CMsgProcessor;

namespace game_routing {

using GameHandlerFunction = void (*)(CMsgProcessor& processor, const CString& line);

struct GameHandlerBinding {
    std::string_view name;  // as the catalogue's word lists name it
    GameHandlerFunction run;
};

// Each handler once, in the order of its first word in the catalogue.
std::span<const GameHandlerBinding> GameHandlerBindings();

}  // namespace game_routing
