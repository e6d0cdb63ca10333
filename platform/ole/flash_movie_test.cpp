// The movie control: a movie registered by file name plays in a control made
// from a dialog template, its calls arrive in order, FSCommand events reach
// the parent only after the call that raised them has returned, and a movie
// module is looked for in the program folder only.
#include "platform/ole/flash_movie.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/path.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/ui_test_support.h"
#include "testing/scripted_movie.h"

namespace {

constexpr UINT kMovieDlg = 9301;
constexpr int kMovieId = 1000;

// Building the first host registers the dialog template through a function-local static, so it is
// registered once per process and before the tests call Create. The template holds a single movie
// control that fills the dialog.
class CMovieHostDlg : public CDialog {
public:
    CMovieHostDlg() : CDialog(kMovieDlg) {
        static bool once = [] {
            platform::ui::DialogTemplate t;
            t.style = WS_POPUP | WS_VISIBLE;
            t.cx = 200;
            t.cy = 120;
            t.items.push_back({kMovieControlClass, kMovieId, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 200, 120});
            platform::ui::RegisterDialogTemplate(nullptr, kMovieDlg, t);
            return true;
        }();
        (void)once;
    }
    // The control already exists as a template item here. Subclassing it ties the movie member to
    // that window, which LoadMovie needs once Create has returned.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        movie.SubclassDlgItem(kMovieId, this);
        return TRUE;
    }
    // Each event is kept as "command|args", so one vector comparison checks content and order
    // together. With destroyOnEvent set, the control is destroyed from inside its own event
    // delivery.
    void OnFSCommand(LPCSTR command, LPCSTR args) {
        events.push_back(std::string(command) + "|" + args);
        if (destroyOnEvent) movie.DestroyWindow();
    }

    CFlashMovie movie;
    std::vector<std::string> events;
    bool destroyOnEvent = false;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMovieHostDlg, CDialog)
ON_FSCOMMAND(kMovieId, OnFSCommand)
END_MESSAGE_MAP()

TEST(FlashMovieTest, CallsArriveInOrderAndEventsWaitForTheCallToReturn) {
    testing_support::ScriptedMovieRegistration lobby("lobby.swf");
    CMovieHostDlg dlg;
    ASSERT_TRUE(dlg.Create(kMovieDlg));
    // The path carries a folder and a backslash, yet it has to find the factory registered as
    // "lobby.swf", because only the last path element counts.
    ASSERT_TRUE(dlg.movie.LoadMovie(0, "movies\\lobby.swf"));
    testing_support::ScriptedMovie* movie = lobby.Last();
    ASSERT_NE(movie, nullptr);

    // These two lines only arm the events: each is raised when the named call reaches the movie.
    // SetVariable runs before Play below, so the EnterServer event is expected first although it
    // is armed second.
    movie->RaiseOn("Play", "Process", "{Login|0}");
    movie->RaiseOn("SetVariable", "Process", "{EnterServer|0|1}");
    dlg.movie.Stop();
    dlg.movie.SetVariable("gProtocal.SevData", "{UpdateGame|2|0|101}");
    dlg.movie.Play();
    EXPECT_TRUE(dlg.events.empty());  // nothing re-entered the dialog inside the calls
    // Queued events are delivered while messages are pumped, so the dialog's list can fill only
    // from here on.
    platform::ui::testing::Pump();
    EXPECT_EQ(movie->Calls(), (std::vector<std::string>{
                                  "Stop", "SetVariable gProtocal.SevData={UpdateGame|2|0|101}", "Play"}));
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"Process|{EnterServer|0|1}", "Process|{Login|0}"}));
    dlg.DestroyWindow();
}

TEST(FlashMovieTest, AControlDestroyedByItsParentGetsNoFurtherEvents) {
    testing_support::ScriptedMovieRegistration lobby("lobby.swf");
    CMovieHostDlg dlg;
    ASSERT_TRUE(dlg.Create(kMovieDlg));
    ASSERT_TRUE(dlg.movie.LoadMovie(0, "lobby.swf"));
    dlg.destroyOnEvent = true;
    // Both events are queued before any is delivered. The handler of the first destroys the
    // control, so the second must be dropped with it.
    lobby.Last()->Raise("Process", "first");
    lobby.Last()->Raise("Process", "second");
    platform::ui::testing::Pump();
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"Process|first"}));
    EXPECT_FALSE(dlg.movie.IsLoaded());
    dlg.DestroyWindow();
}

TEST(FlashMovieTest, MovieModulesComeOnlyFromTheProgramFolder) {
    const std::string dir = (std::filesystem::temp_directory_path() / "gh_movie_dir").string();
    std::filesystem::create_directories(dir);
    // The program folder is process-wide state, so the test sets it again at its end, before the
    // folder is removed.
    platform::OverrideProgramDir(dir);
    CMovieHostDlg dlg;
    ASSERT_TRUE(dlg.Create(kMovieDlg));
    struct Case {
        const char* url;
    } cases[] = {{"/usr/lib/missing.swf"}, {"..\\..\\missing.swf"}, {"missing.swf"}};
    // An absolute path, a path climbing upwards and a bare name must all come down to the same
    // file. The folder part is dropped, and the error text shows dir + "/missing.swf" for each.
    for (const Case& c : cases) {
        EXPECT_FALSE(dlg.movie.LoadMovie(0, c.url)) << c.url;
        EXPECT_NE(dlg.movie.LastError().find(dir + "/missing.swf"), std::string::npos)
            << dlg.movie.LastError();
    }
    // Here the last path element is itself "..", which is no file name, so the load must fail too.
    EXPECT_FALSE(dlg.movie.LoadMovie(0, ".."));
    // A file that is no module gives the loader's refusal, and the control stays empty.
    {
        std::FILE* f = std::fopen((dir + "/bad.swf").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("FWS not a module", f);
        std::fclose(f);
    }
    // This file exists in the right folder, so the refusal comes from loading it and not from the
    // search.
    EXPECT_FALSE(dlg.movie.LoadMovie(0, "bad.swf"));
    EXPECT_FALSE(dlg.movie.IsLoaded());
    dlg.DestroyWindow();
    platform::OverrideProgramDir("");
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The window text works as the movie name during creation: the factory has already been used when
// CreateWindowEx returns. A name that cannot be loaded makes creation itself fail with a null
// handle.
TEST(FlashMovieTest, AControlWhoseTextNamesAMovieLoadsItOrIsNotMade) {
    testing_support::ScriptedMovieRegistration named("named.swf");
    HWND host = platform::ui::testing::MakeTop(0, 0, 100, 100);
    HWND made = CreateWindowEx(0, kMovieControlClass, "named.swf", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, host,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(named.Last(), nullptr);
    CFlashMovie movie;
    movie.Attach(made);
    EXPECT_TRUE(movie.IsLoaded());
    EXPECT_EQ(movie.GetMovie(), "named.swf");
    // Detaching gives the window back before its parent is destroyed, so the wrapper does not hold
    // a dead handle.
    movie.Detach();
    EXPECT_EQ(CreateWindowEx(0, kMovieControlClass, "missing.swf", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, host,
                             nullptr, nullptr, nullptr),
              nullptr);
    DestroyWindow(host);
}

}  // namespace
