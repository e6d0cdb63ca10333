// The local hall server's state: logins, room entry and its refusals, who
// hears of whom, echoes and chat within a room, and leaving.
#include "tools/hall_server/hall_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hall::HallState;
using hall::Outgoing;

// Loads one small hall description into a fresh state before each test, then plays client lines
// into it, with a connection number standing for each client. The answers for the sender come back
// as the return value, while lines sent to the room are collected in a vector that the next Send
// empties, so they have to be checked before that. The room test is one long story in which each
// step depends on the seats and people the earlier steps left behind. The last test leaves the
// fixture's state alone and loads faulty texts into states of its own.
const char kHall[] =
    "version|1\n"
    "server|100|127.0.0.1/1|one\n"
    "room|10001|open|1|G|0|0|0|0|0|0\n"
    "room|10002|rich|1|G|0|0|1000|0|0|0\n"
    "room|10003|shut|1|G|0|0|0|0|0|1\n"
    "tables|10001|3\n"
    "user|ann|pa|500\n"
    "user|bob|pb|5000\n"
    "bulletin|hello\n";

// Fields count from zero: for "Login|2|0|ErrorNameOrPwd|" and field 3 the loop steps past three
// bars and the result is "ErrorNameOrPwd". A line with too few bars gives an empty string.
std::string Word(const std::string& line, int field) {
    size_t start = 0;
    for (int i = 0; i < field; ++i) {
        start = line.find('|', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    // For the last field find returns npos; npos minus start is still larger than what is left, so
    // substr stops at the end of the line.
    return line.substr(start, line.find('|', start) - start);
}

class HallStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes the test framework skip the test body, so no test runs on a
        // half-loaded hall.
        ASSERT_TRUE(state_.Load(kHall, &error)) << error;
    }
    // Puts the client's frame around the line and empties others_ first, so that afterwards
    // others_ holds only what this one line caused.
    std::vector<std::string> Send(int connection, const std::string& line) {
        others_.clear();
        return state_.Handle(connection, "{99999|" + line + "}", &others_);
    }
    HallState state_;
    std::vector<Outgoing> others_;
};

TEST_F(HallStateTest, LoginAnswersTheAccountAndOpensTheLobbyOrRefuses) {
    const std::vector<std::string> ok = Send(1, "Login|0|0|ann|pa|0|2|1000|1010|mac");
    ASSERT_EQ(ok.size(), 2u);
    // ann is the first user record and has id 1001, bob the second with 1002. The 500 is ann's
    // coins from the data, and each room is listed with its head count, zero because a login
    // enters no room.
    EXPECT_EQ(ok[0], "Login|1|1001|0|500|0|10001*0/10002*0/10003*0|hello|0|0||0||||0|||||");
    EXPECT_EQ(ok[1], "UpdateGame|1|0|");
    EXPECT_EQ(Send(1, "Login|0|0|ann|wrong|0"), std::vector<std::string>{"Login|2|0|ErrorNameOrPwd|"});
    EXPECT_EQ(Send(1, "Login|0|0|nobody|pa|0"), std::vector<std::string>{"Login|2|0|ErrorNameOrPwd|"});
    // The id in the line decides whose coins are told: this connection logged in as ann, yet 1002
    // gives bob's 5000.
    EXPECT_EQ(Send(1, "LobbyGetUserGold|0|1002"), std::vector<std::string>{"LobbyGetUserGold|1|1002|5000"});
}

TEST_F(HallStateTest, RegisteringAddsAPlayerForThisRunOnly) {
    const std::vector<std::string> r = Send(2, "Register|0|0|cat|pc|Cat Full|1|0|0|0|1|1000|1010");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], "Register|1|1003|cat|pc|0|1000|10001*0/10002*0/10003*0|hello||||||");
    EXPECT_EQ(r[1], "UpdateGame|1|0|");
    // rfind with position 0 can match only at the start, so this is a prefix test. Another
    // connection logs in here, which shows that the new account belongs to the hall and not to the
    // connection that registered it.
    EXPECT_EQ(Send(3, "Login|0|0|cat|pc|0")[0].rfind("Login|1|1003|", 0), 0u);
    EXPECT_EQ(Send(3, "Register|0|0|ann|x|A|0|0|0|0|1|0|1010"),
              std::vector<std::string>{"Register|2|0|IsBeenUsed|"});
    // The slash separates the parts of a player entry, as in "1001/ann/" below, so a name holding
    // one is refused.
    EXPECT_EQ(Send(3, "Register|0|0|a/b|x|A|0|0|0|0|1|0|1010"),
              std::vector<std::string>{"Register|2|0|ErrorNameOrPwd|"});
}

TEST_F(HallStateTest, EnteringARoomIsRefusedWithAReasonOrAnnouncedToTheOthers) {
    // The cases are a wrong password, a room the data lacks, room 10003 whose record ends in the
    // flag 1 and which is answered like a missing one, and room 10002 whose minimum of 1000 coins
    // is above ann's 500.
    struct Case {
        const char* line;
        const char* reason;
    } refusals[] = {
        {"EnterServer|0|1001|ann|bad|0|1|10001|1000|0", "ErrorNameOrPwd"},
        {"EnterServer|0|1001|ann|pa|0|1|10009|1000|0", "NoSuchRoom"},
        {"EnterServer|0|1001|ann|pa|0|1|10003|1000|0", "NoSuchRoom"},
        {"EnterServer|0|1001|ann|pa|0|1|10002|1000|0", "NoEnoughMoney"},
    };
    for (const Case& c : refusals) {
        const std::vector<std::string> r = Send(5, c.line);
        ASSERT_EQ(r.size(), 1u) << c.line;
        EXPECT_EQ(Word(r[0], 1), "2") << c.line;
        EXPECT_EQ(Word(r[0], 3), c.reason) << c.line;
        EXPECT_TRUE(others_.empty()) << c.line;
    }

    // Connection 5 has sent no Login: the entry line carries the name and password itself.
    std::vector<std::string> ann = Send(5, "EnterServer|0|1001|ann|pa|0|1|10001|1000|0");
    ASSERT_EQ(ann.size(), 2u);
    EXPECT_EQ(ann[0].rfind("NewEnterInfo|0|1001|3|10001|ann|", 0), 0u) << ann[0];
    EXPECT_EQ(ann[1], "EnterServer|1|0|");  // nobody else yet
    EXPECT_TRUE(others_.empty());

    std::vector<std::string> bob = Send(6, "EnterServer|0|1002|bob|pb|0|1|10001|1000|0");
    ASSERT_EQ(bob.size(), 2u);
    EXPECT_EQ(bob[1].rfind("EnterServer|1|0|1001/ann/", 0), 0u) << bob[1];
    ASSERT_EQ(others_.size(), 1u);
    EXPECT_EQ(others_[0].connection, 5);
    // The people already in the room get the very line that bob gets about himself; only bob gets
    // the second line, the list of those present.
    EXPECT_EQ(others_[0].line, bob[0]);
    EXPECT_EQ(state_.OnlineCounts(), "10001*2/10002*0/10003*0");

    // Echoes and chat reach everyone in the room, the sender too.
    Send(6, "RoomChat|0|1002|Public|0||hi");
    ASSERT_EQ(others_.size(), 2u);
    EXPECT_EQ(others_[0].line, "RoomChat|3|1002|Public|0||hi");
    Send(5, "Move|0|1001|0|3|400|300");
    ASSERT_EQ(others_.size(), 2u);
    EXPECT_EQ(others_[1].line, "Move|1|1001|0|3|400|300");
    Send(1, "Move|0|1001|0|3|400|300");  // a hall connection is in no room
    EXPECT_TRUE(others_.empty());

    // Seats and watcher slots: a taken seat is refused to the sender alone.
    Send(5, "SitDown|0|1001|1|2");
    EXPECT_EQ(others_.size(), 2u);
    EXPECT_EQ(Send(6, "SitDown|0|1002|1|2"), std::vector<std::string>{"SitDown|2|1002|1|2|IsFulled"});
    EXPECT_TRUE(others_.empty());
    // The data gives this room 3 tables, numbered 0 to 2, so table 9 does not exist.
    EXPECT_EQ(Send(6, "SitDown|0|1002|9|0"), std::vector<std::string>{"SitDown|2|1002|9|0|NoSuchSeat"});
    Send(6, "LookOn|0|1002|1|2");
    // A table is written as its number, eight seats, a slash and eight watcher slots. ann in seat
    // 2 is the S in the third place; bob watches that seat but takes watcher slot 0. Tables with
    // nobody at them are left out.
    EXPECT_EQ(state_.Tables(10001), "1:..S...../W....... ");
    Send(6, "SitDown|0|1002|0|7");  // leaves the watcher slot for the seat
    EXPECT_EQ(state_.Tables(10001), "0:.......S/........ 1:..S...../........ ");
    Send(5, "StandUp|0|1001|1|2");
    EXPECT_EQ(state_.Tables(10001), "0:.......S/........ ");
    // The client's form names the room first; the room hears the booking
    // and the seat in the fields the client reads.
    Send(5, "BookSeat|0|1001|10001|2|1|640|480");
    ASSERT_EQ(others_.size(), 2u);
    EXPECT_EQ(others_[0].line, "BookSeat|1|1001|10001|2|1|3|640|480");
    Send(5, "SitDown|0|1001|10001|2|1|640|480");
    ASSERT_EQ(others_.size(), 2u);
    // Unlike the booking's answer, this one drops the room id, so table 2 and seat 1 follow the
    // user id directly.
    EXPECT_EQ(others_[0].line, "SitDown|1|1001|2|1|5|640|480|0|0||");
    EXPECT_EQ(state_.Tables(10001), "0:.......S/........ 2:.S....../........ ");
    EXPECT_EQ(Send(6, "SitDown|0|1002|10001|2|1|640|480"),
              std::vector<std::string>{"SitDown|2|1002|2|1|IsFulled"});
    Send(5, "StandUp|0|1001|10001|2|1|640|480");
    EXPECT_EQ(state_.Tables(10001), "0:.......S/........ ");

    // A closed connection leaves its room; the others hear of it.
    others_.clear();
    // This call does not go through Send, which is why others_ is emptied by hand just before it.
    state_.Closed(5, &others_);
    ASSERT_EQ(others_.size(), 1u);
    EXPECT_EQ(others_[0].connection, 6);
    EXPECT_EQ(others_[0].line, "NewExitInfo|0|1001");
    EXPECT_EQ(state_.OnlineCounts(), "10001*1/10002*0/10003*0");
    EXPECT_EQ(Send(6, "ExitServer|3|1002|10001"), std::vector<std::string>{"ExitServer|1|1002"});
    EXPECT_EQ(state_.OnlineCounts(), "10001*0/10002*0/10003*0");
}

TEST_F(HallStateTest, ABadDataLineIsRefusedWithItsNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"user|ann|pa\n", "line 1: user|<name>|<password>|<coins> expected"},
        {"user|ann|pa|1\nuser|ann|pb|2\n", "line 2: the user ann is there twice"},
        {"# c\nroom|1|a\n",
         "line 2: room|<id>|<name>|<game id>|<game name>|<A>|<B>|<min coins>|<C>|<type>|<flag> expected"},
        {"tables|10001|101\n", "line 1: tables|<room id>|<count up to 100> expected"},
        {"bulletin|a/b\n", "line 1: bulletin|<text without '/'> expected"},
        {"what|1\n", "line 1: unknown record \"what\""},
    };
    for (const Case& c : cases) {
        HallState state;
        std::string error;
        EXPECT_FALSE(state.Load(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
