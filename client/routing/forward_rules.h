// The forwarding rules: game handlers whose whole work is a decision on one
// line (its status, one user id and a recipient test) followed by handing the
// line unchanged to the Flash movie and, for a few words, to the game window.
//
// Each rule is a named handler with up to three clauses; the line's status
// picks the clause, anything else drops the line without a trace. The table
// holds the shared forwarders (ForwardPlay, ForwardIfToMe1, ...) and the
// per-row handlers of the same shape (OnGame13PlayReady, OnGame8Play, ...).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/base/cstring.h"

class CMsgProcessor;

namespace game_routing {

// Who the user of the clause's field must be.
enum class Recipient : uint8_t {
    kAnyone,               // no test: every line of the status passes
    kAtMyTable,            // seated at or watching the player's table
    kSeatedAtMyTable,      // seated at the player's table
    kToMe,                 // the player
    kNotMe,                // a user other than the player, anywhere
    kAtMyTableAndToMe,     // the player, at a table
    kSeatedNotMe,          // another user seated at the player's table
    kMyTableAndAtMyTable,  // field 3 is the player's table index, and at my table
};

// Where a passing line goes, in the order written.
enum class Delivery : uint8_t {
    kFlash,              // the Flash movie
    kFlashThenGameWnd,   // the movie, then the game window (WM_GAME_PACKET)
    kGameWndThenFlash,   // the game window, then the movie
    kFlashWithMinCoins,  // the movie, with "|" and the room's minimum coins appended
};

// A set of statuses 0..31; any other status is in no set.
constexpr uint32_t Statuses(std::initializer_list<int> statuses) {
    uint32_t mask = 0;
    for (int s : statuses) mask |= 1u << s;
    return mask;
}

inline bool StatusIn(uint32_t set, int status) {
    return status >= 0 && status < 32 && (set & (1u << status)) != 0;
}

struct ForwardClause {
    uint32_t statuses = 0;  // 0: unused clause
    int userField = 2;
    Recipient test = Recipient::kAnyone;
    Delivery delivery = Delivery::kFlash;
    WPARAM gameWndParam = 0;  // wParam of WM_GAME_PACKET
};

struct ForwardRule {
    std::string_view handler;
    ForwardClause clauses[3];
};

std::span<const ForwardRule> ForwardRules();
// Null for a name that no rule has.
const ForwardRule* FindForwardRule(std::string_view handler);

// The clause whose statuses hold |status|; null when none does.
const ForwardClause* ClauseFor(const ForwardRule& rule, int status);

// Runs |rule| on |line|.
void RunForwardRule(CMsgProcessor& processor, const ForwardRule& rule, const CString& line);

}  // namespace game_routing
