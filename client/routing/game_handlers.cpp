// The bindings of the game handlers: each handler family registers its
// members here under the names the catalogue gives them, e.g.
//   registry.Register("ForwardPlay", &CMsgProcessor::ForwardPlay);
#include "client/routing/game_dispatch.h"

void RegisterGameHandlers(CGameHandlerRegistry& /*registry*/) {}
