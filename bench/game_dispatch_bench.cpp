// Game lines of every catalogue row through DispatchLine, single thread: the
// dispatchers as built (word table, handler registry) against a hand-made
// switch that calls the same handler functions directly.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "client/core/msg_processor.h"
#include "client/routing/forward_rules.h"
#include "client/routing/game_dispatch.h"
#include "client/routing/game_families.h"
#include "client/routing/game_handlers.h"
#include "shared/protocol/field_splitter.h"

namespace {

// Sends one set of game lines through CMsgProcessor and through SwitchProcessor, which overrides
// OnGameCommand, so the two rates show what finding the handler costs. RunMixedStream drives both:
// it seats two users, prepares the handlers and lines before timing, then cycles through the lines
// and empties the queues after each full cycle. MixedGameLines writes the user ids 100 and 200 as
// literals, so they must stay equal to kMe and kSeated.
constexpr int kMe = 100;
constexpr int kSeated = 200;

// Every word of every row, each with the statuses 0 to 3; the fields keep the
// seated user at the player's table whatever the handler writes.
std::vector<CString> MixedGameLines() {
    std::vector<CString> lines;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& entry = GetGameCatalogueRow(row);
        for (int i = 0; i < entry.wordCount; ++i) {
            const std::string word(entry.words[i].word);
            const std::string verb(entry.words[i].verb);
            // The start, loss and result verbs get one line each, with a fixed status and a field
            // layout of their own. Other verbs share one layout and get four lines, for statuses 0
            // to 3.
            if (verb == "GameStart") {
                lines.push_back((word + "|1|0|0|1|100/6/6|200/6/6").c_str());
            } else if (verb == "Loss") {
                lines.push_back((word + "|3|200|0|1|6|7|tail").c_str());
            } else if (verb == "GameResult" || verb == "PeaceResult") {
                lines.push_back((word + "|3|0|0|1|100/1/0/0/6|200/0/0/0/6").c_str());
            } else {
                for (int status = 0; status < 4; ++status)
                    lines.push_back(
                        (word + "|" + std::to_string(status) + "|200|200|0|6|6|6|6|6|6|6|6|6|6|6|6|6")
                            .c_str());
            }
        }
    }
    return lines;
}

void SetUpRoom(StructGlobal& global) {
    global.account.userId = kMe;
    global.clientState = kClientGame;
    global.roomState.CreateTables(2);
    // Both users go to table index 0, the player at position 0 and the other at position 1, since
    // the lines name both of them.
    for (int id : {kMe, kSeated}) {
        auto* user = new StructUser;
        user->userId = id;
        user->state = kUserSeated;
        global.roomState.users.Add(user);
        global.roomState.PlaceUser(0, id == kMe ? 0 : 1, user);
    }
}

// Empties what the handlers queued, as the movie and the panels would.
void Drain(StructGlobal& global) {
    global.flashLines.RemoveAll();
    global.outbound.RemoveAll();
    global.tableLists.Clear();
    // The list stores void pointers, so each record is cast back to its type for delete, and this
    // has to happen before RemoveAll drops the pointers.
    for (void* record : global.roomState.roomPackets) delete static_cast<PacketRecord*>(record);
    global.roomState.roomPackets.RemoveAll();
}

// The same handlers behind a switch over what kind of handler a slot holds.
class SwitchProcessor : public CMsgProcessor {
public:
    // Resolves handler names once, up front, so the timed path compares no handler names. A name
    // that matches no test falls through to kReadyShort, so a handler newly added to the catalogue
    // needs its own test here.
    explicit SwitchProcessor(StructGlobal& global) : CMsgProcessor(global) {
        using namespace game_routing;
        for (int row = 1; row <= kGameRowCount; ++row) {
            const GameCatalogueRow& entry = GetGameCatalogueRow(row);
            // Sized by tableSize, which must be at least wordCount. Entries beyond the words keep
            // kNone and do nothing when dispatched.
            slots_[row].resize(static_cast<size_t>(entry.tableSize));
            for (int i = 0; i < entry.wordCount; ++i) {
                const std::string name(entry.words[i].handler);
                Slot& slot = slots_[row][static_cast<size_t>(i)];
                // Ties a name to its own row: in row 12 only "OnGame12Loss" counts as that row's
                // loss handler.
                const std::string prefix = "OnGame" + std::to_string(row);
                // The forward rules are tried first, so a name with a rule never reaches the
                // comparisons below.
                if ((slot.rule = FindForwardRule(name)) != nullptr)
                    slot.kind = kRule;
                else if (name == prefix + "GameStart")
                    slot.kind = kStart;
                else if (name == prefix + "Loss")
                    slot.kind = kLoss;
                else if (name == prefix + "GameResult" || name == "OnGame57PeaceResult")
                    slot.kind = kResult;
                else if (name == "OnGameReady")
                    slot.kind = kReady;
                else if (name == "OnGame1Play")
                    slot.kind = kPlay1;
                else if (name == "OnGame1PullBack")
                    slot.kind = kPullBack1;
                else if (name == "OnGame27Compare")
                    slot.kind = kCompare;
                else if (name == "OnGame57SetState")
                    slot.kind = kSetState;
                else
                    slot.kind = kReadyShort;
            }
        }
    }

    void OnGameCommand(int row, const CString& line) override {
        using namespace game_routing;
        // The word's position counts from 1 while the slots count from 0, so position 1 reads slot
        // 0. The line must begin with a word of this row, which holds for the benchmark's lines
        // because they are made from the catalogue.
        const int slot = FindGameWord(row, GetField(line, 0, "|"));
        const Slot& s = slots_[static_cast<size_t>(row)][static_cast<size_t>(slot - 1)];
        switch (s.kind) {
            case kNone:
                break;
            case kRule:
                RunForwardRule(*this, *s.rule, line);
                break;
            case kStart:
                OnGameStart(*this, row, line);
                break;
            case kLoss:
                OnGameLoss(*this, row, line);
                break;
            case kResult:
                OnGameResult(*this, row, line);
                break;
            case kReady:
                OnGameReady(*this, line);
                break;
            case kReadyShort:
                OnGameReadyShortened(*this, line);
                break;
            case kPlay1:
                OnGame1Play(*this, line);
                break;
            case kPullBack1:
                OnGame1PullBack(*this, line);
                break;
            case kCompare:
                OnGame27Compare(*this, line);
                break;
            case kSetState:
                OnGame57SetState(*this, line);
                break;
        }
    }

private:
    // kNone comes with the default Slot, so an unfilled slot is harmless to dispatch.
    enum Kind {
        kNone,
        kRule,
        kStart,
        kLoss,
        kResult,
        kReady,
        kReadyShort,
        kPlay1,
        kPullBack1,
        kCompare,
        kSetState
    };
    struct Slot {
        Kind kind = kNone;
        // Non-null exactly when kind is kRule, which is why OnGameCommand can dereference it there
        // without a test.
        const game_routing::ForwardRule* rule = nullptr;
    };
    // Rows are numbered from 1, so there is one extra element and index 0 stays an empty vector.
    std::array<std::vector<Slot>, kGameRowCount + 1> slots_;
};

template <typename Processor>
void RunMixedStream(benchmark::State& state) {
    StructGlobal global;
    SetUpRoom(global);
    Processor processor(global);
    ProcessGameHandlers();  // built before the clock starts
    std::vector<CString> lines;
    // DispatchLine is given whole lines in braces, as in "{word|1|200|...}", while MixedGameLines
    // leaves the braces off.
    for (const CString& line : MixedGameLines()) lines.push_back("{" + line + "}");
    size_t i = 0;
    for (auto _ : state) {
        processor.DispatchLine(lines[i]);
        // Draining once per cycle keeps the queues from growing with the iteration count. The cost
        // falls inside the timed loop, but equally for both processors.
        if (++i == lines.size()) {
            i = 0;
            Drain(global);
        }
    }
    // The loop can stop in the middle of a cycle, so the records queued since the last drain are
    // freed here.
    Drain(global);
    state.SetItemsProcessed(state.iterations());
}

void BM_GameLines_Table(benchmark::State& state) {
    RunMixedStream<CMsgProcessor>(state);
}
BENCHMARK(BM_GameLines_Table);

// Uses the same template as the table version, so setup, lines and draining are identical and a
// change to RunMixedStream affects both sides alike.
void BM_GameLines_Switch(benchmark::State& state) {
    RunMixedStream<SwitchProcessor>(state);
}
BENCHMARK(BM_GameLines_Switch);

}  // namespace
