// The road of `make run` end to end: the local hall server with the demo
// hall of data/hall.txt, and two headless clients (tests/road_client), each
// in a program folder of its own, that log in, see the lobby with its rooms
// and enter the same room, where each sees the other, then take seats of
// one table and get the game window.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/list_file.h"
#include "platform/base/codepage.h"
#include "platform/base/file.h"
#include "platform/base/process.h"
#include "platform/ole/flash_movie.h"
#include "testing/net_harness.h"
#include "testing/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using testkit::NetHarness;

std::string ReadText(const fs::path& path) {
    std::string text;
    platform::ReadWholeFile(path.string(), text);
    return text;
}

// The list lines of the demo hall with every server on |port|.
std::string ListDescription(const std::string& hall, int port) {
    std::istringstream in(hall);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("server|", 0) == 0)
            line = std::regex_replace(line, std::regex("127\\.0\\.0\\.1/[0-9]+"),
                                      "127.0.0.1/" + std::to_string(port));
        if (line.rfind("version|", 0) == 0 || line.rfind("server|", 0) == 0 || line.rfind("room|", 0) == 0)
            out += line + "\n";
    }
    return out;
}

class TwoClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("GH_BIN");
        const char* source = std::getenv("GH_SOURCE_DIR");
        if (!source) source = GH_SOURCE_DIR;  // the build's own source folder
        ASSERT_TRUE(bin && source);
        bin_ = bin;
        hall_ = fs::path(source) / "data" / "hall.txt";
        char tmpl[] = "/tmp/gh_two_clients_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (server_.Id() > 0) {
            ::kill(server_.Id(), SIGTERM);
            server_.Wait(10000);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    int StartServer() {
        const std::string program = (bin_ / "hall_server").string();
        const std::string portFile = (dir_ / "port").string();
        if (!server_.Spawn(program,
                           {program, "--port", "0", "--port-file", portFile, "--data", hall_.string()}))
            return 0;
        int port = 0;
        NetHarness::WaitFor([&] {
            std::ifstream in(portFile);
            return static_cast<bool>(in >> port);
        });
        return port;
    }

    // A program folder with the room list and links to the modules.
    fs::path MakeFolder(const std::string& name, int port) {
        const fs::path folder = dir_ / name;
        fs::create_directories(folder);
        ListFileContents contents;
        std::string error;
        EXPECT_TRUE(ParseListDescription(platform::Utf8ToCp936(ListDescription(ReadText(hall_), port)),
                                         &contents, &error))
            << error;
        EXPECT_TRUE(WriteListFile((folder / "list.dll").string(), contents));
        // The lobby, the program's own pictures, the room scene's resource
        // modules and maps, and the game modules.
        for (const char* module :
             {"HallHost.dll", "VormiLobby.swf", "packs", "PixPainter.dll", "FigureReel.dll", "ChatDeck.dll",
              "PosePicker.dll", "SeatSeeker.dll", "MainImage", "MenFace", "Cards", "Chess", "Tiles", "Casual",
              "Arcade", "Sports", "Party"})
            fs::create_symlink(bin_ / module, folder / module);
        // The maps' data files are read only from inside the program folder
        // (no way out through a link), so they are copied; the modules are linked.
        for (const auto& family : fs::directory_iterator(bin_ / "Room")) {
            const fs::path to = folder / "Room" / family.path().filename();
            fs::create_directories(to);
            for (const auto& file : fs::directory_iterator(family.path())) {
                if (file.path().extension() == ".dat")
                    fs::copy_file(file.path(), to / file.path().filename());
                else
                    fs::create_symlink(file.path(), to / file.path().filename());
            }
        }
        return folder;
    }

    // Both players log in, see the lobby, enter room 10001 and see each other.
    void WalkTheRoad(const std::string& screen, const std::string& pictureTag);

    fs::path bin_, hall_, dir_;
    platform::Process server_;
};

// Sets an environment variable for the children started meanwhile.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

void TwoClientsTest::WalkTheRoad(const std::string& screen, const std::string& pictureTag) {
    const int port = StartServer();
    ASSERT_GT(port, 0);
    const std::string client = (bin_ / ".." / "tests" / "road_client").string();
    const fs::path pictures = bin_ / ".." / "screenshots";
    fs::create_directories(pictures);
    struct Player {
        const char* name;  // CP936, as the program's literals are
        const char* password;
        platform::Process process;
        fs::path report;
    } players[] = {{"玩家一", "111111", {}, {}}, {"玩家二", "222222", {}, {}}};
    int n = 0;
    for (Player& p : players) {
        ++n;
        const fs::path folder = MakeFolder("client" + std::to_string(n), port);
        p.report = dir_ / ("report" + std::to_string(n) + ".txt");
        const std::string picture =
            (pictures / ("road_lobby_" + pictureTag + std::to_string(n) + ".png")).string();
        // Each takes a seat of the same table once they have met.
        ASSERT_TRUE(p.process.Spawn(client, {client, folder.string(), p.name, p.password, "0", "2",
                                             p.report.string(), picture, std::to_string(n - 1)}));
    }
    // Both stay in the room until each has seen the other and sat down.
    const bool met = NetHarness::WaitFor(
        [&] {
            for (Player& p : players)
                if (ReadText(p.report).find("game window ") == std::string::npos) return false;
            return true;
        },
        90000);
    for (Player& p : players) std::ofstream(p.report.string() + ".leave") << "go\n";
    EXPECT_TRUE(met);
    for (Player& p : players) {
        ASSERT_TRUE(p.process.Wait(90000)) << p.password;
        EXPECT_EQ(p.process.ExitCode(), 0u) << platform::Cp936ToUtf8(ReadText(p.report));
    }
    for (Player& p : players) {
        const std::string report = ReadText(p.report);
        const std::string shown = platform::Cp936ToUtf8(report);
        EXPECT_NE(report.find("screen " + screen), std::string::npos) << shown;
        EXPECT_NE(report.find("lobby shown"), std::string::npos) << shown;
        EXPECT_NE(report.find("room 10001"), std::string::npos) << shown;
        EXPECT_NE(report.find("room window 1"), std::string::npos) << shown;
        EXPECT_NE(report.find("user card 1"), std::string::npos) << shown;
        EXPECT_NE(report.find("game window 1"), std::string::npos) << shown;
        for (const Player& other : players)
            EXPECT_NE(report.find(std::string("user ") + other.name), std::string::npos) << shown;
    }
}

TEST_F(TwoClientsTest, BothLogInSeeTheLobbyAndMeetInTheRoom) {
    ScopedEnv screen("GH_SCREEN", "headless");
    WalkTheRoad("headless", "");
}

TEST_F(TwoClientsTest, TheSameRoadRunsOnTheDisplayBackend) {
    if (!testkit::XvfbDisplay::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    testkit::XvfbDisplay display;
    ASSERT_TRUE(display.Start(1280, 1024)) << display.Error();
    ScopedEnv screen("GH_SCREEN", "sdl");
    ScopedEnv name("DISPLAY", display.Name());
    // The display's libraries (D-Bus, GL) keep memory until exit.
    ScopedEnv leaks("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1");
    WalkTheRoad("sdl", "sdl_");
}

}  // namespace
