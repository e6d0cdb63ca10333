/*
 * Checks the lookups, the online counts, the bulletins and each outcome of loading, using real
 * files in a temporary directory. The fixture gives each test its own directory and collects
 * client log lines in a vector, so tests can check how many lines a load writes as well as what it
 * loads. Most expectations rest on one shared set of records that includes duplicate ids and an id
 * below the room range. Some checks address those records by index, so reordering them breaks
 * tests further down.
 */
#include "client/core/game_kind_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/core/app.h"
#include "platform/base/file.h"
#include "platform/base/path.h"

namespace {

class GameKindListTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_kinds_XXXXXX";
        // mkdtemp writes the final name into its argument, which is why tmpl is a writable array
        // and is copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        list_ = dir_ + "/list.dll";
        ini_ = dir_ + "/userinfo.ini";
        SetClientLogSink([this](const std::string& line) { log_.push_back(line); });
    }
    void TearDown() override {
        // The sink captures this fixture, so it has to be replaced before the fixture is
        // destroyed.
        SetClientLogSink({});
        // The override outlives a single test, so it is reset here for whichever test runs next.
        platform::OverrideProgramDir("");
        std::filesystem::remove_all(dir_);
    }

    // Positions matter: GetRoom(4) is the entry 9999 and GetRoom(5) the second 10001. The second
    // server 104 has a different address, so a lookup that picked the wrong duplicate would show.
    static ListFileContents Directory() {
        ListFileContents c;
        c.servers.push_back(MakeServerLineRecord(100, "10.0.0.1", "一线"));
        c.servers.push_back(MakeServerLineRecord(104, "10.0.0.4", "二线"));
        c.servers.push_back(MakeServerLineRecord(104, "10.9.9.9", "duplicate"));
        const struct {
            uint16_t id;
            const char* name;
            uint16_t game;
        } rooms[] = {
            {10001, "first", 1}, {10002, "second", 2}, {10003, "third", 3},
            {10412, "far", 4},   {9999, "low", 5},     {10001, "again", 6},
        };
        for (const auto& r : rooms) {
            RoomRecord rec = MakeRoomRecord(r.id, r.name, r.game, std::string("game") + r.name);
            // The values differ from each other and from the defaults of RoomEntry, so a swapped
            // or forgotten field is noticed.
            rec.valueA = 11;
            rec.valueB = 22;
            rec.minCoins = 500;
            rec.valueC = 33;
            rec.roomType = 4;
            // Passing through a signed byte would turn this into -1 in flagText.
            rec.roomFlag = 255;
            c.rooms.push_back(rec);
        }
        return c;
    }

    // Keeps order and duplicates, so one comparison covers the number, the order and the ids of
    // the entries.
    std::vector<int> ServerIds(const CGameKindList& list) {
        std::vector<int> ids;
        for (int i = 0; i < list.GetServerCount(); ++i) ids.push_back(list.GetServer(i)->id);
        return ids;
    }

    std::string dir_, list_, ini_;
    std::vector<std::string> log_;
};

TEST_F(GameKindListTest, LookupsFollowTheRoomAndServerIds) {
    CGameKindList kinds;
    kinds.LoadFrom(Directory());
    ASSERT_EQ(kinds.GetRoomCount(), 6);
    struct Case {
        int roomId;
        const char* kindName;  // server address
        const char* roomName;  // "" when FindServer gives null
        int gameId;
    } cases[] = {
        {10412, "10.0.0.4/15168", "far", 4},
        {10001, "10.0.0.1/15168", "first", 1},  // the first of two entries
        {10499, "10.0.0.4/15168", "", 0},       // a server but no such room
        {10002, "10.0.0.1/15168", "second", 2},
        {9999, "", "", 0},  // below 10000, even with an entry
        {0, "", "", 0},
        {-10412, "", "", 0},
        {20001, "", "", 0},  // no server 200
    };
    for (const Case& c : cases) {
        // Adds the room id to a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.roomId);
        EXPECT_EQ(kinds.GetKindName(c.roomId), c.kindName);
        RoomEntry* e = kinds.FindServer(c.roomId);
        EXPECT_EQ(e != nullptr, c.roomName[0] != '\0');
        EXPECT_EQ(kinds.GetRoomName(c.roomId), c.roomName);
        EXPECT_EQ(kinds.GetRoomGameId(c.roomId), c.gameId);
        // The records name each game "game" plus the room name, so 10412 gives "gamefar".
        EXPECT_EQ(kinds.GetRoomGameName(c.roomId), c.roomName[0] ? CString("game") + c.roomName : CString());
    }

    // Online counts: the empty item ends the list, unknown ids are skipped,
    // and only the first entry of an id is changed.
    kinds.FindServer(10003)->onlineCount = 5;
    // "junk" reads as 0, which matches no room. The item for 10003 stands after the empty one, so
    // the 5 set above must survive.
    kinds.SetOnlineCounts("10001*35/10002*0/77777*9/junk*4//10003*7");
    EXPECT_EQ(kinds.FindServer(10001)->onlineCount, 35);
    // The second entry for 10001 keeps 0 while the first one gets 35.
    EXPECT_EQ(kinds.GetRoom(5)->onlineCount, 0);
    EXPECT_EQ(kinds.FindServer(10002)->onlineCount, 0);
    EXPECT_EQ(kinds.FindServer(10003)->onlineCount, 5);
    // The leading slash is skipped rather than taken as an empty item, and the eleven-digit count
    // stops at the largest int.
    kinds.SetOnlineCounts("/10003*99999999999/9999*3");
    EXPECT_EQ(kinds.FindServer(10003)->onlineCount, INT32_MAX);
    EXPECT_EQ(kinds.GetRoom(4)->onlineCount, 0);  // room 9999 is never found
    // A line feed before a number is blank space, as in every server field.
    kinds.SetOnlineCounts("\n10001*\n36");
    EXPECT_EQ(kinds.FindServer(10001)->onlineCount, 36);

    // Bulletins only grow.
    kinds.AddExtraList("a/b");
    kinds.AddExtraList("a/b");
    kinds.AddExtraList("c//d");
    kinds.AddExtraList("");
    std::vector<std::string> bulletins;
    for (const CString& s : kinds.bulletins) bulletins.push_back(s.str());
    // Repeated texts stay, "d" is lost behind the empty item, and the empty text adds nothing.
    EXPECT_EQ(bulletins, (std::vector<std::string>{"a", "b", "a", "b", "c"}));
}

TEST_F(GameKindListTest, RecordsBecomeEntriesWithThePortAndFixedValues) {
    ASSERT_TRUE(WriteListFile(list_, Directory()));
    CGameKindList kinds;
    ASSERT_EQ(kinds.LoadListFile(list_, ini_), ListReadStatus::kOk);
    // The duplicate 104 is loaded as an entry of its own; only lookups prefer the first.
    EXPECT_EQ(ServerIds(kinds), (std::vector<int>{100, 104, 104}));
    const ServerEntry* s = kinds.GetServer(0);
    EXPECT_EQ(s->address, "10.0.0.1/15168");
    EXPECT_EQ(s->label, "一线");
    // These three, like fixed and zero below, are not set from the record and keep the defaults of
    // the struct.
    EXPECT_EQ(s->value4, 1);
    EXPECT_EQ(s->value5, 0);
    EXPECT_EQ(s->value6, 0);
    const RoomEntry* r = kinds.GetRoom(0);
    EXPECT_EQ(r->roomId, 10001);
    EXPECT_EQ(r->valueA, 11);
    EXPECT_EQ(r->fixed, 200);
    EXPECT_EQ(r->onlineCount, 0);
    EXPECT_EQ(r->valueB, 22);
    EXPECT_EQ(r->zero, 0);
    EXPECT_EQ(r->minCoins, 500);
    EXPECT_EQ(r->roomType, 4);
    EXPECT_EQ(r->valueC, 33);
    EXPECT_EQ(r->flagText, "255");
}

TEST_F(GameKindListTest, WithoutAUsableFileTheBuiltInServersComeFromTheSettings) {
    CGameKindList kinds;
    // Added before the first load and checked at the very end, after four loads with different
    // outcomes.
    kinds.AddExtraList("kept");
    ASSERT_TRUE(WriteListFile(list_, Directory()));
    // A good load comes first, so the later checks also prove that old entries are removed.
    kinds.LoadListFile(list_, ini_);
    ASSERT_EQ(kinds.GetRoomCount(), 6);

    // Missing: the four built-in entries on loopback, no rooms.
    std::filesystem::remove(list_);
    // No ini file exists yet, so all four addresses come from the default.
    EXPECT_EQ(kinds.LoadListFile(list_, ini_), ListReadStatus::kMissing);
    EXPECT_EQ(ServerIds(kinds), (std::vector<int>{100, 104, 200, 201}));
    EXPECT_EQ(kinds.GetRoomCount(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kinds.GetServer(i)->address, "127.0.0.1/15168");
        EXPECT_FALSE(kinds.GetServer(i)->label.IsEmpty());
    }
    // Neither a missing list file nor an unset address is worth a log line.
    EXPECT_TRUE(log_.empty());

    // Cut short: the built-in entries again, addresses from userinfo.ini,
    // and a line in the log; an address that is not one stays loopback.
    ASSERT_TRUE(
        platform::WriteWholeFile(ini_, "[BuiltInServers]\n104=10.20.30.40\n200=1.2.3.4;x\n201=1.2.3\n"));
    std::string bytes;
    ASSERT_TRUE(EncodeListFile(Directory(), &bytes));
    // Dropping the last 50 bytes leaves less data than the records need.
    ASSERT_TRUE(platform::WriteWholeFile(list_, bytes.substr(0, bytes.size() - 50)));
    EXPECT_EQ(kinds.LoadListFile(list_, ini_), ListReadStatus::kTruncated);
    EXPECT_EQ(ServerIds(kinds), (std::vector<int>{100, 104, 200, 201}));
    EXPECT_EQ(kinds.GetServer(0)->address, "127.0.0.1/15168");
    EXPECT_EQ(kinds.GetServer(1)->address, "10.20.30.40/15168");
    EXPECT_EQ(kinds.GetServer(2)->address, "127.0.0.1/15168");
    EXPECT_EQ(kinds.GetServer(3)->address, "127.0.0.1/15168");
    EXPECT_EQ(kinds.GetRoomCount(), 0);
    // One line for the file and one each for 200 and 201. Key 100 is merely unset and adds none.
    // The file's line comes first because it is logged before the addresses are read.
    ASSERT_EQ(log_.size(), 3u);
    EXPECT_NE(log_[0].find("cut short"), std::string::npos) << log_[0];

    // Counts over the limits: both lists empty, no built-in entries.
    log_.clear();
    // The body written below has the full 101 * 66 = 6666 bytes, so the file is refused for its
    // count and not taken as cut short.
    ListFileHeader h{1, 20, 101, 20 + 66 * 101, 0};
    ASSERT_TRUE(platform::WriteWholeFile(
        list_, std::string(reinterpret_cast<const char*>(&h), sizeof h) + std::string(101 * 66, '\0')));
    EXPECT_EQ(kinds.LoadListFile(list_, ini_), ListReadStatus::kRefused);
    EXPECT_EQ(kinds.GetServerCount(), 0);
    EXPECT_EQ(kinds.GetRoomCount(), 0);
    // The ini file still holds two malformed addresses, so a single line also shows that the
    // built-in servers were not tried.
    EXPECT_EQ(log_.size(), 1u);

    ASSERT_EQ(kinds.bulletins.GetSize(), 1);
    EXPECT_EQ(kinds.bulletins[0], "kept");
}

TEST_F(GameKindListTest, TheListFileIsTheOneBesideTheProgram) {
    // Must come before the load, which builds its paths from the program directory.
    platform::OverrideProgramDir(dir_);
    ListFileContents c;
    c.servers.push_back(MakeServerLineRecord(7, "8.8.4.4", "x"));
    c.servers.push_back(MakeServerLineRecord(8, "8.8.8.8", "y"));
    ASSERT_TRUE(WriteListFile(list_, c));
    CGameKindList kinds;
    kinds.LoadListFile();
    // Ids 7 and 8 are not in the built-in table, so they can only come from the file. This
    // overload returns no status, so the entries are the evidence.
    EXPECT_EQ(ServerIds(kinds), (std::vector<int>{7, 8}));
    EXPECT_EQ(kinds.GetServer(1)->address, "8.8.8.8/15168");
    EXPECT_EQ(kinds.GetRoomCount(), 0);
}

}  // namespace
