/*
 * Checks what CClientNetLinks answers from a StructGlobal and an optional pointer to the chosen
 * server index, and how CGameClientApp puts such links in force and takes them back. The first
 * test is a table: a row gets a new Client, may change it in arrange, and compares the text from
 * ask with answer. LoginResultText lives outside the Client, so the loop has to empty it itself.
 * The install test depends on scope: the application's end is what removes the links.
 */
#include "client/core/client_net_links.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client/core/app.h"
#include "client/core/login_result.h"

namespace {

constexpr int kMe = 100;

// A client record with two server entries and the player in the room.
struct Client {
    Client() {
        AddServer(100, "10.0.0.1/15168");
        // Room 10412 is expected to lead to this entry, 104; room 20001 has no entry here and must
        // give an empty address.
        AddServer(104, "10.0.0.4/16000");
        g.account.userId = kMe;
        auto* me = new StructUser;
        me->userId = kMe;
        // The same record goes into the list and into roomState.me, so Me() sees a change
        // whichever of the two the links went through.
        g.roomState.users.Add(me);
        g.roomState.me = me;
    }

    void AddServer(int id, const char* address) {
        auto* e = new ServerEntry;
        e->id = id;
        e->address = address;
        g.gameKinds.serverEntries.Add(e);
    }

    StructUser* Me() { return g.roomState.FindUser(kMe); }

    StructGlobal g;
    std::atomic<int> selected{-1};
    // Must stay declared after g and selected: members are built in order, and the links take a
    // reference to one and the address of the other.
    CClientNetLinks links{g, &selected};
};

TEST(ClientNetLinks, AnswersFromTheClientsState) {
    using Fixture = Client;
    const struct {
        const char* what;
        // May be null for a row that needs no change; the loop tests it before the call, since
        // calling an empty std::function throws.
        std::function<void(Fixture&)> arrange;
        std::function<std::string(Fixture&)> ask;
        // Text, so that numbers, addresses and window handles share one column: the handle 0x1234
        // is expected as "4660", its decimal form.
        std::string answer;
    } cases[] = {
        {"room id", [](Fixture& f) { f.g.roomState.roomId = 10412; },
         [](Fixture& f) { return std::to_string(f.links.RoomId()); }, "10412"},
        {"chosen room's server", nullptr, [](Fixture& f) { return f.links.ChosenServerAddress(10412).str(); },
         "10.0.0.4/16000"},
        {"room of a server not listed", nullptr,
         [](Fixture& f) { return f.links.ChosenServerAddress(20001).str(); }, ""},
        {"id below the rooms", nullptr, [](Fixture& f) { return f.links.ChosenServerAddress(104).str(); }, ""},
        {"server count", nullptr, [](Fixture& f) { return std::to_string(f.links.ServerListCount()); }, "2"},
        {"server count, empty list", [](Fixture& f) { f.g.gameKinds.RemoveAllEntries(); },
         [](Fixture& f) { return std::to_string(f.links.ServerListCount()); }, "0"},
        {"list entry", nullptr, [](Fixture& f) { return f.links.ServerListAddress(1).str(); }, "10.0.0.4/16000"},
        {"list entry past the end", nullptr, [](Fixture& f) { return f.links.ServerListAddress(2).str(); }, ""},
        {"negative list entry", nullptr, [](Fixture& f) { return f.links.ServerListAddress(-1).str(); }, ""},
        {"no choice", nullptr, [](Fixture& f) { return std::to_string(f.links.SelectedServerIndex()); }, "-1"},
        {"the dialog's choice", [](Fixture& f) { f.selected = 1; },
         [](Fixture& f) { return std::to_string(f.links.SelectedServerIndex()); }, "1"},
        {"dropped", [](Fixture& f) { f.links.SetOwnDropped(true); },
         [](Fixture& f) { return std::to_string(f.Me()->dropped); }, "1"},
        {"back", [](Fixture& f) { f.Me()->dropped = 1; f.links.SetOwnDropped(false); },
         [](Fixture& f) { return std::to_string(f.Me()->dropped); }, "0"},
        {"dropped without an own record",
         [](Fixture& f) {
             // Takes the player's own record away. The row then asks for the size of the list, to
             // show that marking the player as dropped adds no record.
             f.g.roomState.Clear();
             f.links.SetOwnDropped(true);
         },
         [](Fixture& f) { return std::to_string(f.g.roomState.users.GetSize()); }, "0"},
        {"login result text", [](Fixture& f) { f.links.SetLoginResultText("no way through"); },
         [](Fixture&) { return LoginResultText.Get().str(); }, "no way through"},
        {"no main window yet", nullptr,
         [](Fixture& f) { return std::to_string(reinterpret_cast<uintptr_t>(f.links.MainWindow())); }, "0"},
        {"main window", [](Fixture& f) { f.links.SetMainWindow(reinterpret_cast<HWND>(0x1234)); },
         [](Fixture& f) { return std::to_string(reinterpret_cast<uintptr_t>(f.links.MainWindow())); }, "4660"},
        {"built-in server stays the local one", nullptr,
         [](Fixture& f) { return f.links.BuiltInServerAddress(1).str(); }, "127.0.0.1/15168"},
    };
    for (const auto& c : cases) {
        // Text left by the "login result text" row would otherwise still be there for the rows
        // after it.
        LoginResultText.Empty();
        auto client = std::make_unique<Client>();
        if (c.arrange) c.arrange(*client);
        EXPECT_EQ(c.ask(*client), c.answer) << c.what;
    }
    LoginResultText.Empty();
}

TEST(ClientNetLinks, ServerChoiceWithoutAnApplication) {
    StructGlobal g;
    // A null choice pointer is allowed and must read as -1, the same answer as no choice.
    CClientNetLinks bare(g, nullptr);
    EXPECT_EQ(bare.SelectedServerIndex(), -1);
}

// The application installs the links for its record when it is made, with
// its own server choice, and takes them back when it goes.
TEST(ClientNetLinksInstall, FollowTheApplication) {
    StructGlobal global;
    {
        CGameClientApp app(global);
        CClientNetLinks* installed = InstalledClientNetLinks();
        ASSERT_NE(installed, nullptr);
        EXPECT_EQ(&NetLinks(), installed);
        EXPECT_TRUE(installed->IsFor(global));
        // Changed after the links were installed: they must read the application's current value,
        // not one copied at the start.
        app.SelectedServerIndex = 3;
        EXPECT_EQ(NetLinks().SelectedServerIndex(), 3);

        // Removing on behalf of another record leaves them in force.
        StructGlobal other;
        RemoveClientNetLinks(other);
        EXPECT_EQ(&NetLinks(), installed);
    }
    // With the application gone nothing is installed, yet NetLinks() must still return a usable
    // object that answers -1 and 0.
    EXPECT_EQ(InstalledClientNetLinks(), nullptr);
    EXPECT_EQ(NetLinks().SelectedServerIndex(), -1);
    EXPECT_EQ(NetLinks().RoomId(), 0);
}

}  // namespace
