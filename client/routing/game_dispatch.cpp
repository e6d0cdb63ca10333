/*
 * Leads a game line from its row number to the function bound to its first word. OnGameCommand
 * picks the row's dispatcher, which looks the word up in the row's table and asks the registry for
 * the handler of that slot. Handlers are found by name only while registering; a running line
 * needs just an index.
 */
#include "client/routing/game_dispatch.h"

#include "client/core/msg_processor.h"
#include "shared/protocol/field_splitter.h"
#include "shared/protocol/keyword_tables.h"

CGameHandlerRegistry::CGameHandlerRegistry() {
    // Register writes by index and SlotHandler checks against these sizes, so every row needs its
    // full length first. Entry 0 stays empty.
    for (int row = 1; row <= kGameRowCount; ++row)
        slots_[row].assign(static_cast<size_t>(GetGameCatalogueRow(row).wordCount), nullptr);
}

void CGameHandlerRegistry::Register(std::string_view name, GameHandler handler) {
    auto [it, inserted] = handlers_.insert_or_assign(std::string(name), std::move(handler));
    // Registering a name again assigns into the same map node, so pointers stored earlier stay
    // valid and see the new function.
    const GameHandler* bound = &it->second;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& entry = GetGameCatalogueRow(row);
        for (int i = 0; i < entry.wordCount; ++i)
            if (entry.words[i].handler == name) slots_[row][static_cast<size_t>(i)] = bound;
    }
}

void CGameHandlerRegistry::Register(std::string_view name, GameHandlerMember member) {
    Register(name, [member](CMsgProcessor& processor, const CString& line) { (processor.*member)(line); });
}

bool CGameHandlerRegistry::IsRegistered(std::string_view name) const {
    return handlers_.find(std::string(name)) != handlers_.end();
}

const GameHandler* CGameHandlerRegistry::SlotHandler(int row, int slot) const {
    if (row < 1 || row > kGameRowCount) return nullptr;
    const std::vector<const GameHandler*>& bound = slots_[static_cast<size_t>(row)];
    // For a row of three words, slots 1 to 3 read entries 0 to 2, while 0 and 4 give null.
    if (slot < 1 || slot > static_cast<int>(bound.size())) return nullptr;
    return bound[static_cast<size_t>(slot - 1)];
}

const CGameHandlerRegistry& ProcessGameHandlers() {
    struct ProcessRegistry : CGameHandlerRegistry {
        // Filling the registry in a constructor makes it part of the static's one-time,
        // thread-safe initialization.
        ProcessRegistry() { RegisterGameHandlers(*this); }
    };
    static const ProcessRegistry registry;
    return registry;
}

const CGameHandlerRegistry& CMsgProcessor::GameHandlerRegistry() const {
    return gameHandlers_ != nullptr ? *gameHandlers_ : ProcessGameHandlers();
}

// One body for all rows: the rows differ only in their tables.
#define GH_DEFINE_GAME_DISPATCHER(n)                                                         \
    void CMsgProcessor::OnGame##n##Command(const CString& line) {                            \
        const GameHandler* handler =                                                         \
            GameHandlerRegistry().SlotHandler(n, FindGame##n##Word(GetField(line, 0, "|"))); \
        if (handler != nullptr) (*handler)(*this, line);                                     \
    }
GH_FOR_EACH_GAME_ROW(GH_DEFINE_GAME_DISPATCHER)
#undef GH_DEFINE_GAME_DISPATCHER

void CMsgProcessor::OnGameCommand(int row, const CString& line) {
    switch (row) {
#define GH_GAME_DISPATCHER_CASE(n) \
    case n:                        \
        OnGame##n##Command(line);  \
        break;
        GH_FOR_EACH_GAME_ROW(GH_GAME_DISPATCHER_CASE)
#undef GH_GAME_DISPATCHER_CASE
        default:
            break;
    }
}
