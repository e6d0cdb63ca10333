// The forwarding rules: game handlers whose whole work is a decision on one
// line (its status, one user id and a recipient test) followed by handing the
// line unchanged to the Flash movie and, for a few words, to the game window.
//
// Each rule belongs to the handler of its name and has up to three clauses;
// the line's status picks the clause, anything else drops the line without a
// trace. The table holds the rules of the shared forwarders (ForwardPlay,
// ForwardIfToMe1, ...) and of the per-row handlers of the same shape
// (OnGame13PlayReady, OnGame8Play, ...); each handler is a function below
// that runs its rule.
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

// The handlers the catalogue binds, one per rule of the table, each running
// its rule on the line.

// Shared forwarders.
void ForwardIfAtMyTable(CMsgProcessor& processor, const CString& line);
void ForwardSetAuto(CMsgProcessor& processor, const CString& line);
void ForwardPlay(CMsgProcessor& processor, const CString& line);
void ForwardDigSet(CMsgProcessor& processor, const CString& line);
void ForwardSetRule(CMsgProcessor& processor, const CString& line);
void ForwardIfAtMyTable3(CMsgProcessor& processor, const CString& line);
void ForwardBankerSet(CMsgProcessor& processor, const CString& line);
void ForwardDeepCard(CMsgProcessor& processor, const CString& line);
void ForwardJinGong(CMsgProcessor& processor, const CString& line);
void ForwardCardSet(CMsgProcessor& processor, const CString& line);
void ForwardNewTurn(CMsgProcessor& processor, const CString& line);
void ForwardIfSeatedAtMyTable(CMsgProcessor& processor, const CString& line);
void ForwardCallPlayer(CMsgProcessor& processor, const CString& line);
void ForwardSeatedPlayReady(CMsgProcessor& processor, const CString& line);
void ForwardSeatedPlayReady2(CMsgProcessor& processor, const CString& line);
void ForwardShowTen(CMsgProcessor& processor, const CString& line);
void ForwardIfToMe(CMsgProcessor& processor, const CString& line);
void ForwardIfToMe1(CMsgProcessor& processor, const CString& line);
void ForwardIfToMe0(CMsgProcessor& processor, const CString& line);
void ForwardPlayReadyToMe(CMsgProcessor& processor, const CString& line);
void ForwardPlayReady(CMsgProcessor& processor, const CString& line);
void ForwardReconnect(CMsgProcessor& processor, const CString& line);
void ForwardFanBei(CMsgProcessor& processor, const CString& line);
void ForwardDeal(CMsgProcessor& processor, const CString& line);
void ForwardDigPlay(CMsgProcessor& processor, const CString& line);
void ForwardReconnectToGameWnd(CMsgProcessor& processor, const CString& line);

// PlayReady words with a rule of their row's own.
void OnGame1PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame3PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame4PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame7PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame13PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame15PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame17PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame19PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame22PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame43PlayReady(CMsgProcessor& processor, const CString& line);
void OnGame49PlayReady(CMsgProcessor& processor, const CString& line);

// Take-back and draw requests of the board games.
void OnGame1SueForPeace(CMsgProcessor& processor, const CString& line);
void OnGame4PullBack(CMsgProcessor& processor, const CString& line);
void OnGame4SueForPeace(CMsgProcessor& processor, const CString& line);

// Row 8's words that its game window reads too.
void OnGame8DigSet1(CMsgProcessor& processor, const CString& line);
void OnGame8Play(CMsgProcessor& processor, const CString& line);
void OnGame8Reconnect(CMsgProcessor& processor, const CString& line);

// Words with a rule no other word shares.
void OnGame3Play(CMsgProcessor& processor, const CString& line);
void OnGame3KaiPai(CMsgProcessor& processor, const CString& line);
void OnGame3TableMatchMingCi(CMsgProcessor& processor, const CString& line);
void OnGame7DownChip(CMsgProcessor& processor, const CString& line);
void OnGame11CallPlayer(CMsgProcessor& processor, const CString& line);
void OnGame15Play(CMsgProcessor& processor, const CString& line);
void OnGame22JinPai(CMsgProcessor& processor, const CString& line);
void OnGame27KaiPai(CMsgProcessor& processor, const CString& line);
void OnGame29GongPai(CMsgProcessor& processor, const CString& line);
void OnGame47JinGong(CMsgProcessor& processor, const CString& line);
void OnGame47XuanGong(CMsgProcessor& processor, const CString& line);

}  // namespace game_routing
