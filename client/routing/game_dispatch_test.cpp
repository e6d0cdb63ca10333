/*
 * Tests the way from a line's first word to its handler, and the registry that binds the two. Most
 * tests replace the real handlers by recorders that note their own name and the line they got, so
 * a test can compare what ran with what the catalogue says. The last test uses small registries of
 * its own to check unbound names, replacement and the default registry.
 */
#include "client/routing/game_dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/core/msg_processor.h"

namespace {

struct Ran {
    std::string handler;
    std::string line;
};

// A registry in which every handler name of the catalogue records its runs.
class RecordingRegistry : public CGameHandlerRegistry {
public:
    // Collects the names in a set first, because one handler may serve several words and needs
    // registering only once. The vector is kept by reference and has to outlive the registry.
    explicit RecordingRegistry(std::vector<Ran>& runs) {
        std::set<std::string> names;
        for (int row = 1; row <= kGameRowCount; ++row) {
            const GameCatalogueRow& entry = GetGameCatalogueRow(row);
            for (int i = 0; i < entry.wordCount; ++i) names.insert(std::string(entry.words[i].handler));
        }
        for (const std::string& name : names)
            Register(name, [&runs, name](CMsgProcessor&, const CString& line) {
                // The name is captured by copy, since the set it comes from is gone when the
                // constructor returns.
                runs.push_back({name, line.str()});
            });
    }
};

class GameDispatchTest : public ::testing::Test {
protected:
    void SetUp() override { p.SetGameHandlers(&registry); }

    std::vector<Ran> Dispatch(int row, const std::string& line) {
        // Cleared before each line, so the result holds the runs of this line alone.
        runs.clear();
        p.OnGameCommand(row, line.c_str());
        return runs;
    }

    // Declared before the registry, whose recorders refer to it; members are built in this order
    // and destroyed in reverse.
    std::vector<Ran> runs;
    RecordingRegistry registry{runs};
    StructGlobal g;
    CMsgProcessor p{g};
};

TEST_F(GameDispatchTest, EveryWordRunsTheHandlerOfItsSlotOnceWithTheWholeLine) {
    int words = 0;
    for (int row = 1; row <= kGameRowCount; ++row) {
        const GameCatalogueRow& entry = GetGameCatalogueRow(row);
        for (int i = 0; i < entry.wordCount; ++i) {
            const std::string word(entry.words[i].word);
            // The bare word matters as a case of its own: with no separator, field 0 is the entire
            // line.
            for (const std::string& line : {word + "|1|2|3", word}) {
                std::vector<Ran> ran = Dispatch(row, line);
                // Fatal, because the next checks read the first run.
                ASSERT_EQ(ran.size(), 1u) << row << " " << line;
                EXPECT_EQ(ran[0].handler, entry.words[i].handler) << row << " " << line;
                EXPECT_EQ(ran[0].line, line);
            }
            ++words;
        }
    }
    // Guards against an empty or nearly empty catalogue, with which the loops above would pass
    // without testing much.
    EXPECT_GT(words, kGameRowCount);
}

TEST_F(GameDispatchTest, TextsThatAreNoWordOfTheRowRunNothing) {
    const GameCatalogueRow& row1 = GetGameCatalogueRow(1);
    const std::string first(row1.words[0].word);
    std::string otherCase = first;
    // Changes only the case of the last letter, to show that words are matched exactly.
    otherCase.back() = static_cast<char>(std::islower(static_cast<unsigned char>(otherCase.back()))
                                             ? std::toupper(static_cast<unsigned char>(otherCase.back()))
                                             : std::tolower(static_cast<unsigned char>(otherCase.back())));
    // A word of another row that row 1 lacks, with row 1's prefix.
    std::string foreign;
    for (int row = 2; row <= kGameRowCount && foreign.empty(); ++row) {
        const GameCatalogueRow& entry = GetGameCatalogueRow(row);
        for (int i = 0; i < entry.wordCount && foreign.empty(); ++i) {
            std::string candidate = std::string(row1.prefix) + std::string(entry.words[i].verb);
            // For a text that is no word of the row, the finder returns the table's size, so this
            // keeps the first verb of another row that row 1 does not have.
            if (FindGame1Word(candidate.c_str()) == static_cast<int>(GameWordTable(1).size))
                foreign = candidate;
        }
    }
    ASSERT_FALSE(foreign.empty());
    for (const std::string& line : {std::string(row1.code), std::string(row1.code) + "|1|2", otherCase + "|1",
                                    foreign + "|1|2", std::string()})
        EXPECT_TRUE(Dispatch(1, line).empty()) << line;
    // Rows outside the catalogue have no dispatcher.
    for (int row : {0, -1, kGameRowCount + 1, 71}) EXPECT_TRUE(Dispatch(row, first + "|1").empty()) << row;
}

// Compares each pair of rows once and keeps those whose codes have equal length and differ only in
// upper and lower case. A lookup that ignored case would send both codes to the same row.
TEST_F(GameDispatchTest, CodesDifferingInCaseRouteToTheirOwnRows) {
    bool found = false;
    for (int a = 1; a <= kGameRowCount; ++a)
        for (int b = a + 1; b <= kGameRowCount; ++b) {
            std::string ca(GetGameCatalogueRow(a).code), cb(GetGameCatalogueRow(b).code);
            if (ca == cb || ca.size() != cb.size()) continue;
            bool sameIgnoringCase = true;
            for (size_t i = 0; i < ca.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(ca[i])) !=
                    std::tolower(static_cast<unsigned char>(cb[i])))
                    sameIgnoringCase = false;
            if (!sameIgnoringCase) continue;
            found = true;
            EXPECT_EQ(FindGameCode(ca.c_str()), a);
            EXPECT_EQ(FindGameCode(cb.c_str()), b);
            // Row b's first word in row a's dispatcher runs nothing.
            std::string wordB(GetGameCatalogueRow(b).words[0].word);
            // Even if the code were told apart correctly, the word table must also refuse the
            // neighbour's word.
            EXPECT_TRUE(Dispatch(a, wordB + "|1").empty()) << wordB;
        }
    // Without such a pair the loops check nothing, so the test reports a skip and not a pass.
    if (!found) GTEST_SKIP() << "the catalogue has no codes that differ only in case";
}

TEST(GameHandlerRegistry, UnregisteredNamesRunNothingAndMembersCanBeBound) {
    const GameCatalogueRow& row1 = GetGameCatalogueRow(1);
    const std::string line = std::string(row1.words[0].word) + "|1|5";
    StructGlobal g;
    CMsgProcessor p(g);
    CGameHandlerRegistry empty;
    p.SetGameHandlers(&empty);
    p.OnGameCommand(1, line.c_str());
    // The word is in the table but has no function bound, so the line must vanish without reaching
    // the movie's queue.
    EXPECT_TRUE(g.flashLines.IsEmpty());
    EXPECT_EQ(empty.SlotHandler(1, 1), nullptr);
    EXPECT_EQ(empty.SlotHandler(1, 0), nullptr);
    EXPECT_EQ(empty.SlotHandler(1, 999), nullptr);
    EXPECT_EQ(empty.SlotHandler(70, 1), nullptr);

    // Any member of the processor that takes a line can be bound by name;
    // a later registration of the name replaces the earlier one.
    CGameHandlerRegistry members;
    // Bound first so that the empty lobby queue further down proves the second registration took
    // its place.
    members.Register(row1.words[0].handler, &CMsgProcessor::PostToLobby);
    members.Register(row1.words[0].handler, &CMsgProcessor::PostToFlash);
    EXPECT_TRUE(members.IsRegistered(row1.words[0].handler));
    EXPECT_FALSE(members.IsRegistered("NoSuchHandler"));
    p.SetGameHandlers(&members);
    p.OnGameCommand(1, line.c_str());
    ASSERT_EQ(g.flashLines.GetCount(), 1u);
    // The queue holds the line in its framed form, with braces around it.
    EXPECT_EQ(g.flashLines.Lines()[0], ("{" + line + "}").c_str());
    EXPECT_TRUE(g.lobbyLines.IsEmpty());

    // The process's registry is what a processor uses by default.
    p.SetGameHandlers(nullptr);
    // Compares addresses, so an equally filled second registry would not do.
    EXPECT_EQ(&p.GameHandlerRegistry(), &ProcessGameHandlers());
}

}  // namespace
