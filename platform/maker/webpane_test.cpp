// Pages open only for web addresses, through the browser double; the child
// pane and the notice pane are windows; the user list keeps names only.
#include "platform/maker/webpane.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/file.h"
#include "platform/maker/edgeskin.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

// The browser double captures the fixture itself, so TearDown must take it out again: each test
// gets its own fixture, and a double left behind would push into a destroyed vector.
class WebPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        platform::maker::SetBrowserForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { platform::maker::SetBrowserForTesting(nullptr); }
    std::vector<std::string> opened;
};

TEST_F(WebPaneTest, OnlyWebAddressesReachTheBrowser) {
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"http://example.test/a?b=1", true},
        {"HTTPS://example.test/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"-h", false},
        {"http://", false},
        {"http:///path", false},
        {"http://a b/", false},
        {"http://host/\n--help", false},
        {"", false},
    };
    // Each address goes through both entry points, so an accepted one reaches the double twice and
    // a refused one not at all; clearing |opened| first keeps the cases independent.
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_EQ(OpenWebPaneYeYou(nullptr, 538, 617, 7, "t", c.url), c.opens ? 1 : 0) << c.url;
        EXPECT_EQ(OpenWebPaneYeYouNew(nullptr, 538, 617, c.url), c.opens ? 1 : 0) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 2u : 0u) << c.url;
    }
    EXPECT_EQ(OpenWebPaneYeYou(nullptr, 1, 1, 0, "t", nullptr), 0);
}

TEST_F(WebPaneTest, ChildPaneAndNoticePaneAreWindows) {
    HWND top = platform::ui::testing::MakeTop(10, 10, 700, 400);
    HWND child = CreateHtmlChildWnd(top, 1, 0);
    ASSERT_TRUE(child);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(CreateHtmlChildWnd(nullptr, 0, 0), nullptr);
    WebPaneNoticeRecord notice;
    strcpy(notice.noticeText, "公告");
    EXPECT_NE(OpenWebPane(top, 0, 300, 200, &notice), 0);
    EXPECT_EQ(OpenWebPane(top, 0, 300, 200, nullptr), 0);
    // The second SetShowFrame is expected to return 9, the value set by the call before it, and
    // not the 3 it is given.
    CMyEdgeSkin skin;
    EXPECT_EQ(skin.InstallFrame(CWnd::FromHandle(top), 0), 1);
    skin.SetShowFrame(9);
    EXPECT_EQ(skin.SetShowFrame(3), 9);
    DestroyWindow(top);
    platform::ui::testing::Pump();
}

TEST_F(WebPaneTest, UserListKeepsNamesNewestFirstWithoutPasswords) {
    const std::string path = ::testing::TempDir() + "webpane_users.txt";
    // A list left by an earlier run would add names to the expected content, so the test starts
    // without the file.
    platform::RemoveFile(path);
    SaveUser(path.c_str(), "alice", "secret");
    SaveUser(path.c_str(), "bob", "");
    // Saving alice again must move her line to the front: the list goes from bob, alice to alice,
    // bob and does not grow to three lines.
    SaveUser(path.c_str(), "alice", "");
    // A name holding a newline would turn into two entries in a file of one name a line; it and
    // the empty name must leave the list unchanged.
    SaveUser(path.c_str(), "bad\nname", "");
    SaveUser(path.c_str(), "", "");
    std::string content;
    ASSERT_TRUE(platform::ReadWholeFile(path, content));
    EXPECT_EQ(content, "alice\nbob\n");
    EXPECT_EQ(content.find("secret"), std::string::npos);
    platform::RemoveFile(path);
}

}  // namespace
