/*
 * Decides whether a game line is passed on, and where, from a constant table instead of separate
 * code per handler. A handler finds its rule by name during compilation and gives it to
 * RunForwardRule, which reads the status, picks a clause, tests the user that clause points at and
 * then delivers. Nothing here keeps state between lines; the player's table and the minimum coins
 * are read from the processor's global state for each line. Changing what a handler does therefore
 * means changing its table row, while a new handler needs a row, a function here and a declaration
 * in the header.
 */
#include "client/routing/forward_rules.h"

#include "client/core/msg_processor.h"
#include "client/routing/game_recipients.h"

namespace game_routing {

namespace {

using R = Recipient;
using D = Delivery;

// Puts the arguments that vary most first, so that most rows need only statuses and a test. A row
// that sets the window parameter must also spell out the user field, as the rows of OnGame8Play do
// with 2, 1.
constexpr ForwardClause On(uint32_t statuses, Recipient test, Delivery delivery = D::kFlash,
                           int userField = 2, WPARAM gameWndParam = 0) {
    // The values follow the field order of ForwardClause, where the user field comes second, and
    // not the parameter order above.
    return ForwardClause{statuses, userField, test, delivery, gameWndParam};
}

// Which user a clause tests is field 2 unless the clause names field 3.
constexpr int kField3 = 3;

// clang-format off
constexpr ForwardRule kRules[] = {
    // Shared forwarders.
    {"ForwardIfAtMyTable",        {On(Statuses({1}), R::kAtMyTable)}},
    {"ForwardSetAuto",            {On(Statuses({1}), R::kAtMyTable)}},
    {"ForwardPlay",               {On(Statuses({1, 2}), R::kAtMyTable)}},
    {"ForwardDigSet",             {On(Statuses({0}), R::kAtMyTable)}},
    {"ForwardSetRule",            {On(Statuses({0}), R::kAtMyTable)}},
    {"ForwardIfAtMyTable3",       {On(Statuses({3}), R::kAtMyTable)}},
    {"ForwardBankerSet",          {On(Statuses({0, 1, 3}), R::kAtMyTable)}},
    {"ForwardDeepCard",           {On(Statuses({0, 1, 3}), R::kAtMyTable)}},
    {"ForwardJinGong",            {On(Statuses({0, 1}), R::kAtMyTable)}},
    {"ForwardCardSet",            {On(Statuses({0, 1}), R::kAtMyTable)}},
    {"ForwardNewTurn",            {On(Statuses({3}), R::kAtMyTable, D::kFlash, kField3)}},
    {"ForwardIfSeatedAtMyTable",  {On(Statuses({1}), R::kSeatedAtMyTable)}},
    {"ForwardCallPlayer",         {On(Statuses({0}), R::kSeatedAtMyTable)}},
    {"ForwardSeatedPlayReady",    {On(Statuses({3}), R::kSeatedAtMyTable)}},
    {"ForwardSeatedPlayReady2",   {On(Statuses({3}), R::kSeatedAtMyTable)}},
    {"ForwardShowTen",            {On(Statuses({1, 3}), R::kSeatedAtMyTable)}},
    {"ForwardIfToMe",             {On(Statuses({1}), R::kToMe)}},
    {"ForwardIfToMe1",            {On(Statuses({1}), R::kToMe)}},
    {"ForwardIfToMe0",            {On(Statuses({0}), R::kToMe)}},
    {"ForwardPlayReadyToMe",      {On(Statuses({0}), R::kToMe)}},
    {"ForwardPlayReady",          {On(Statuses({3}), R::kToMe)}},
    {"ForwardReconnect",          {On(Statuses({1}), R::kAtMyTableAndToMe)}},
    {"ForwardFanBei",             {On(Statuses({0, 1}), R::kAtMyTableAndToMe)}},
    {"ForwardDeal",               {On(Statuses({1}), R::kAtMyTable), On(Statuses({2}), R::kToMe)}},
    {"ForwardDigPlay",            {On(Statuses({1}), R::kAtMyTable, D::kGameWndThenFlash),
                                   On(Statuses({2}), R::kAtMyTable)}},
    {"ForwardReconnectToGameWnd", {On(Statuses({1}), R::kAtMyTableAndToMe, D::kFlashThenGameWnd)}},

    // PlayReady words with a rule of their row's own.
    {"OnGame1PlayReady",  {On(Statuses({3}), R::kSeatedAtMyTable, D::kFlash, kField3)}},
    {"OnGame3PlayReady",  {On(Statuses({3}), R::kToMe)}},
    {"OnGame4PlayReady",  {On(Statuses({3}), R::kSeatedAtMyTable, D::kFlash, kField3)}},
    {"OnGame7PlayReady",  {On(Statuses({3}), R::kAnyone)}},
    {"OnGame13PlayReady", {On(Statuses({0, 1, 3}), R::kSeatedAtMyTable)}},
    {"OnGame15PlayReady", {On(Statuses({0}), R::kSeatedAtMyTable)}},
    {"OnGame17PlayReady", {On(Statuses({0}), R::kToMe), On(Statuses({3, 4}), R::kSeatedAtMyTable)}},
    {"OnGame19PlayReady", {On(Statuses({0}), R::kSeatedAtMyTable),
                           On(Statuses({3}), R::kSeatedAtMyTable, D::kFlash, kField3)}},
    {"OnGame22PlayReady", {On(Statuses({0, 3}), R::kAtMyTable)}},
    {"OnGame43PlayReady", {On(Statuses({0, 3}), R::kSeatedAtMyTable)}},
    {"OnGame49PlayReady", {On(Statuses({0}), R::kToMe), On(Statuses({3}), R::kSeatedAtMyTable)}},

    // Take-back and draw requests of the board games (row 1's moves and
    // take-backs also reach its game window and are written out by hand).
    {"OnGame1SueForPeace", {On(Statuses({0}), R::kSeatedNotMe), On(Statuses({2}), R::kToMe)}},
    {"OnGame4PullBack",    {On(Statuses({0}), R::kNotMe), On(Statuses({1}), R::kAtMyTable),
                            On(Statuses({2}), R::kToMe)}},
    {"OnGame4SueForPeace", {On(Statuses({0}), R::kNotMe), On(Statuses({2}), R::kToMe)}},

    // Row 8's game window reads these lines too; wParam says which word it is.
    {"OnGame8DigSet1",   {On(Statuses({0}), R::kAtMyTable, D::kFlashThenGameWnd, 2, 0)}},
    {"OnGame8Play",      {On(Statuses({1}), R::kAtMyTable, D::kFlashThenGameWnd, 2, 1),
                          On(Statuses({2}), R::kAtMyTable)}},
    {"OnGame8Reconnect", {On(Statuses({1}), R::kAtMyTableAndToMe, D::kFlashThenGameWnd, 2, 2)}},

    // Words with a rule no other word shares.
    {"OnGame3Play",             {On(Statuses({1}), R::kAnyone), On(Statuses({2}), R::kToMe)}},
    {"OnGame3KaiPai",           {On(Statuses({1}), R::kAnyone), On(Statuses({2}), R::kToMe)}},
    {"OnGame3TableMatchMingCi", {On(Statuses({0}), R::kAnyone)}},
    {"OnGame7DownChip",         {On(Statuses({1}), R::kAtMyTable),
                                 On(Statuses({0}), R::kAtMyTable, D::kFlashWithMinCoins)}},
    {"OnGame11CallPlayer",      {On(Statuses({0, 1}), R::kToMe)}},
    {"OnGame15Play",            {On(Statuses({1, 2}), R::kToMe), On(Statuses({3}), R::kAtMyTable)}},
    {"OnGame22JinPai",          {On(Statuses({0, 1, 2, 3}), R::kAtMyTable)}},
    {"OnGame27KaiPai",          {On(Statuses({0}), R::kMyTableAndAtMyTable)}},
    {"OnGame29GongPai",         {On(Statuses({2, 3, 4}), R::kAtMyTable)}},
    {"OnGame47JinGong",         {On(Statuses({0, 1}), R::kSeatedAtMyTable)}},
    {"OnGame47XuanGong",        {On(Statuses({0}), R::kAtMyTableAndToMe)}},
};
// clang-format on

// The rule of |handler|, found while compiling: a handler without a rule in
// the table does not build.
consteval const ForwardRule& RuleOf(std::string_view handler) {
    // Returns a reference into the static table, so nothing is copied and no search is left for
    // run time.
    for (const ForwardRule& rule : kRules)
        if (rule.handler == handler) return rule;
    // Never thrown while the program runs: reaching this during constant evaluation is a compile
    // error. RuleOf("ForwardIfToMe9") would stop the build here.
    throw "no forwarding rule of this name";
}

// |userId| is the field the clause chose; |line| is needed only by the test that compares a table
// index as well.
bool Passes(const StructGlobal& global, Recipient test, int userId, const CString& line) {
    switch (test) {
        case R::kAnyone:
            // The user id is not looked at, so even a line with user 0 passes.
            return true;
        case R::kAtMyTable:
            return IsAtMyTable(global, userId);
        case R::kSeatedAtMyTable:
            return IsSeatedAtMyTable(global, userId);
        case R::kToMe:
            return IsToMe(global, userId);
        // No table is asked for: a status 0 line of OnGame4PullBack passes for another user
        // wherever he is.
        case R::kNotMe:
            // A line naming nobody comes from no other user either.
            return userId != 0 && !IsToMe(global, userId);
        case R::kAtMyTableAndToMe:
            // Both tests are needed: the line must name the player, and he must be at a table when
            // it arrives.
            return IsToMe(global, userId) && IsAtMyTable(global, userId);
        case R::kSeatedNotMe:
            // The player's own id is ruled out first, so his own request is not handed back to
            // him; another user must still be seated at his table.
            return !IsToMe(global, userId) && IsSeatedAtMyTable(global, userId);
        case R::kMyTableAndAtMyTable:
            // Reads two fields: the table index from field 3 and the user from the clause's field,
            // which is field 2 in OnGame27KaiPai. Both must match.
            return global.roomState.IsMyTable(FieldInt(line, 3, "|")) && IsAtMyTable(global, userId);
    }
    // Reached only by a value outside the enumerators; such a line is dropped. The switch has no
    // default, so compilers can warn when a new recipient is not handled.
    return false;
}

}  // namespace

// The span views the static table and stays valid for the whole run.
std::span<const ForwardRule> ForwardRules() {
    return kRules;
}

// The run-time counterpart of RuleOf, for names not known while compiling. The match is exact and
// case-sensitive, and the result points into the static table, so the caller must not free it.
const ForwardRule* FindForwardRule(std::string_view handler) {
    for (const ForwardRule& rule : kRules)
        if (rule.handler == handler) return &rule;
    return nullptr;
}

// The first clause holding the status wins. No row lists a status twice, so clause order does not
// matter now; it would if sets overlapped. For ForwardDeal the masks are 2 and 4: status 2 skips
// the first and takes the second, status 5 finds none.
const ForwardClause* ClauseFor(const ForwardRule& rule, int status) {
    // Goes over all three slots. Slots a row leaves out have the empty set 0, which holds no
    // status, so they need no separate count.
    for (const ForwardClause& clause : rule.clauses)
        if (StatusIn(clause.statuses, status)) return &clause;
    return nullptr;
}

// The status alone selects the clause, and the clause then says which field holds the user.
// OnGame19PlayReady shows why this order matters: status 0 reads the user from field 2, status 3
// from field 3.
void RunForwardRule(CMsgProcessor& processor, const ForwardRule& rule, const CString& line) {
    const ForwardClause* clause = ClauseFor(rule, LineStatus(line));
    if (clause == nullptr) return;
    StructGlobal& global = processor.Global();
    // A failed test ends the work; no other clause is tried. A ForwardDeal line of status 2 for
    // another user is dropped even if he is at the player's table.
    if (!Passes(global, clause->test, LineUser(line, clause->userField), line)) return;
    switch (clause->delivery) {
        case D::kFlash:
            processor.PostToFlash(line);
            break;
        case D::kFlashThenGameWnd:
            processor.PostToFlash(line);
            // The window gets the same line as the movie. wParam tells row 8's words apart: 0 for
            // OnGame8DigSet1, 1 for OnGame8Play, 2 for OnGame8Reconnect.
            processor.PostToGameWnd(WM_GAME_PACKET, clause->gameWndParam, line);
            break;
        case D::kGameWndThenFlash:
            // The reverse order is part of the rule and must not be merged with the case above;
            // ForwardDigPlay uses it for status 1.
            processor.PostToGameWnd(WM_GAME_PACKET, clause->gameWndParam, line);
            processor.PostToFlash(line);
            break;
        // Used by OnGame7DownChip for status 0. The amount goes at the end, so the fields before
        // it keep their numbers; with minimum coins of 500 the line gains "|500".
        case D::kFlashWithMinCoins: {
            CString withCoins;
            // The cast passes a plain character pointer, which is what %s needs from a variable
            // argument list.
            withCoins.Format("%s|%d", (LPCTSTR)line, global.roomState.minCoins);
            processor.PostToFlash(withCoins);
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// The bound handlers, one per rule.

// Shared forwarders.

void ForwardIfAtMyTable(CMsgProcessor& processor, const CString& line) {
    // The string must equal the name in the table row. As with the handlers below, a rename on one
    // side only stops the build.
    RunForwardRule(processor, RuleOf("ForwardIfAtMyTable"), line);
}

void ForwardSetAuto(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardSetAuto"), line);
}

// Statuses 1 and 2 share one clause, so both are tested and delivered alike; 0 and 3 are dropped.
void ForwardPlay(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardPlay"), line);
}

void ForwardDigSet(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardDigSet"), line);
}

void ForwardSetRule(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardSetRule"), line);
}

void ForwardIfAtMyTable3(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardIfAtMyTable3"), line);
}

// The set {0, 1, 3} is the mask 1 + 2 + 8 = 11; status 2 is missing from it, so such a line goes
// nowhere.
void ForwardBankerSet(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardBankerSet"), line);
}

void ForwardDeepCard(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardDeepCard"), line);
}

void ForwardJinGong(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardJinGong"), line);
}

void ForwardCardSet(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardCardSet"), line);
}

// Takes the user from field 3, unlike the other shared forwarders, which use field 2.
void ForwardNewTurn(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardNewTurn"), line);
}

void ForwardIfSeatedAtMyTable(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardIfSeatedAtMyTable"), line);
}

void ForwardCallPlayer(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardCallPlayer"), line);
}

// Handles status 3 as ForwardIfAtMyTable3 does, but with the stricter seated test.
void ForwardSeatedPlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardSeatedPlayReady"), line);
}

void ForwardSeatedPlayReady2(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardSeatedPlayReady2"), line);
}

void ForwardShowTen(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardShowTen"), line);
}

void ForwardIfToMe(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardIfToMe"), line);
}

void ForwardIfToMe1(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardIfToMe1"), line);
}

// Differs from ForwardIfToMe only in the status: 0 here, 1 there.
void ForwardIfToMe0(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardIfToMe0"), line);
}

void ForwardPlayReadyToMe(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardPlayReadyToMe"), line);
}

void ForwardPlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardPlayReady"), line);
}

// Being named is not enough: the player must also be at a table, which ForwardIfToMe does not ask.
void ForwardReconnect(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardReconnect"), line);
}

void ForwardFanBei(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardFanBei"), line);
}

// Status 1 passes for a user at the player's table, status 2 only for the player himself.
void ForwardDeal(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardDeal"), line);
}

// For status 1 the game window gets the line before the movie; for status 2 the movie alone gets
// it.
void ForwardDigPlay(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardDigPlay"), line);
}

// The same test as ForwardReconnect, but the game window follows the movie, with wParam 0.
void ForwardReconnectToGameWnd(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("ForwardReconnectToGameWnd"), line);
}

// PlayReady words with a rule of their row's own.

void OnGame1PlayReady(CMsgProcessor& processor, const CString& line) {
    // The user comes from field 3, and he must be seated at the player's table.
    RunForwardRule(processor, RuleOf("OnGame1PlayReady"), line);
}

void OnGame3PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame3PlayReady"), line);
}

void OnGame4PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame4PlayReady"), line);
}

// Every line of status 3 is passed on, whoever it names.
void OnGame7PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame7PlayReady"), line);
}

void OnGame13PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame13PlayReady"), line);
}

void OnGame15PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame15PlayReady"), line);
}

// Status 0 must name the player, while 3 and 4 need a user seated at his table; 1 and 2 are
// dropped.
void OnGame17PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame17PlayReady"), line);
}

// Both statuses use the seated test but read different fields, so they need two clauses.
void OnGame19PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame19PlayReady"), line);
}

void OnGame22PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame22PlayReady"), line);
}

// One clause covers both statuses here, since field 2 holds the user in each.
void OnGame43PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame43PlayReady"), line);
}

void OnGame49PlayReady(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame49PlayReady"), line);
}

// Take-back and draw requests of the board games.

void OnGame1SueForPeace(CMsgProcessor& processor, const CString& line) {
    // Status 0 needs another user seated at the player's table, status 2 the player himself;
    // status 1 is dropped.
    RunForwardRule(processor, RuleOf("OnGame1SueForPeace"), line);
}

// Fills all three clauses: status 0 for any other user, 1 for a user at the player's table, 2 for
// the player.
void OnGame4PullBack(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame4PullBack"), line);
}

// Unlike OnGame1SueForPeace, status 0 does not require the other user to be at the player's table.
void OnGame4SueForPeace(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame4SueForPeace"), line);
}

// Row 8's words that its game window reads too.

void OnGame8DigSet1(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame8DigSet1"), line);
}

// Only status 1 reaches the game window; status 2 goes to the movie alone.
void OnGame8Play(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame8Play"), line);
}

void OnGame8Reconnect(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame8Reconnect"), line);
}

// Words with a rule no other word shares.

void OnGame3Play(CMsgProcessor& processor, const CString& line) {
    // Status 1 passes without a user test, status 2 only when it names the player.
    RunForwardRule(processor, RuleOf("OnGame3Play"), line);
}

void OnGame3KaiPai(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame3KaiPai"), line);
}

void OnGame3TableMatchMingCi(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame3TableMatchMingCi"), line);
}

// Status 1 goes on unchanged; status 0 has the minimum coins appended. Both need a user at the
// player's table.
void OnGame7DownChip(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame7DownChip"), line);
}

void OnGame11CallPlayer(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame11CallPlayer"), line);
}

// Statuses 1 and 2 must name the player; status 3 needs only a user at his table.
void OnGame15Play(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame15Play"), line);
}

void OnGame22JinPai(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame22JinPai"), line);
}

// The only rule that also checks a table index, in field 3, besides the user in field 2.
void OnGame27KaiPai(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame27KaiPai"), line);
}

// The set is the mask 4 + 8 + 16 = 28, so statuses 0 and 1 are dropped.
void OnGame29GongPai(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame29GongPai"), line);
}

// Takes the same statuses as ForwardJinGong but requires the user to be seated.
void OnGame47JinGong(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame47JinGong"), line);
}

// Passes status 0 only, and only for the player himself while he is at a table.
void OnGame47XuanGong(CMsgProcessor& processor, const CString& line) {
    RunForwardRule(processor, RuleOf("OnGame47XuanGong"), line);
}

}  // namespace game_routing
