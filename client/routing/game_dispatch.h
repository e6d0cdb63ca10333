// The game dispatchers: for a line of catalogue row N, field 0 is looked up in
// row N's word table and the handler bound to that slot runs with the whole
// line. The catalogue names each slot's handler; the registry turns names
// into functions. A slot whose handler name is not registered runs nothing,
// like a word that is not in the table.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/cstring.h"
#include "shared/protocol/game_catalogue.h"

class CMsgProcessor;

using GameHandler = std::function<void(CMsgProcessor& processor, const CString& line)>;
using GameHandlerMember = void (CMsgProcessor::*)(const CString& line);

class CGameHandlerRegistry {
public:
    CGameHandlerRegistry();
    // The slots point into the registry's own map.
    CGameHandlerRegistry(const CGameHandlerRegistry&) = delete;
    CGameHandlerRegistry& operator=(const CGameHandlerRegistry&) = delete;

    // Binds |name| to every catalogue slot that names it; a second call with
    // the same name replaces the first.
    void Register(std::string_view name, GameHandler handler);
    void Register(std::string_view name, GameHandlerMember member);

    bool IsRegistered(std::string_view name) const;
    // The handler of slot |slot| (1-based) of row |row|; null for an empty or
    // unbound slot and for any number outside the tables.
    const GameHandler* SlotHandler(int row, int slot) const;

private:
    std::unordered_map<std::string, GameHandler> handlers_;
    // Per row and slot, the bound handler (pointers into handlers_, whose
    // nodes stay put).
    std::array<std::vector<const GameHandler*>, kGameRowCount + 1> slots_;
};

// The process's registry, filled by RegisterGameHandlers on first use.
const CGameHandlerRegistry& ProcessGameHandlers();

// Binds every game handler of the client by its catalogue name, from the
// table the build writes from the catalogue (game_handler_table.h).
void RegisterGameHandlers(CGameHandlerRegistry& registry);
