// The present-money dialog run modally: the line it sends when the coins
// cover the amount (compared as signed numbers), notice 217 to the scene
// thread when they do not, the validation of the entry, the cases that send
// nothing, and its looks with and without the background picture.
#include "client/windows/present_money_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/messages.h"
#include "client/core/scene_link.h"
#include "client/windows/dialog_test_support.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/thread/handle.h"
#include "platform/thread/message.h"
#include "platform/thread/thread.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/stand_in.h"

namespace {

namespace fs = std::filesystem;
using client_test::PicturePath;
using client_test::RunModal;
using platform::ui::testing::Pump;

// A made-up handle value and no loaded module; the fixture's program folder is set up with it.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x10D0);
// These two ids reappear as the third and fourth fields of each expected line.
constexpr int kMe = 7001;
constexpr int kOther = 8002;

// A thread standing in for the scene thread: it keeps the notice codes it is sent.
class SceneNotices {
public:
    // Publishing the new thread's id in g_sceneThreadId is what makes the dialog's notices arrive
    // here. Only one such object should live at a time, as each overwrites that id.
    SceneNotices() {
        thread_ = platform::StartThread(
            [this]() -> DWORD {
                MSG msg;
                // GetMessage returns 0 for WM_QUIT, which is how the destructor ends this loop.
                while (GetMessage(&msg, nullptr, 0, 0) > 0) {
                    // Taken for each message, since Codes() reads codes_ and handled_ from the
                    // test's thread.
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (msg.message == WM_SCENE_NOTICE_CODE) codes_.push_back(static_cast<int>(msg.wParam));
                    if (msg.message == kMarker) {
                        handled_ = static_cast<int>(msg.wParam);
                        changed_.notify_all();
                    }
                }
                return 0;
            },
            0, false, &id_);
        g_sceneThreadId = id_;
    }
    ~SceneNotices() {
        // Cleared before the quit message, so that nothing is addressed to a thread that is
        // ending.
        g_sceneThreadId = 0;
        PostThreadMessage(id_, WM_QUIT, 0, 0);
        // The thread's function uses this object's members, so it has to finish before they are
        // destroyed.
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
    }
    // The codes received, everything posted before the call included (a
    // marker goes through the queue behind them).
    std::vector<int> Codes() {
        // Every call takes a new number, so a marker from an earlier call cannot satisfy this
        // wait: the first call waits for 1, the second for 2.
        const int marker = ++posted_;
        PostThreadMessage(id_, kMarker, static_cast<WPARAM>(marker), 0);
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before waiting, so a marker handled early is not missed. The
        // limit of ten seconds turns a lost marker into a failed test, not a hang.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return handled_ >= marker; });
        EXPECT_GE(handled_, marker);
        return codes_;
    }

private:
    // Must differ from WM_SCENE_NOTICE_CODE, or the markers would be counted as notices.
    static constexpr UINT kMarker = WM_APP + 7;
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
    // Touched only by the thread that calls Codes(), so it needs no lock; handled_ and codes_ are
    // shared and do.
    int posted_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int handled_ = 0;
    std::vector<int> codes_;
};

// The program folder of the build, where the stand-in pictures are made.
fs::path BuildBin() {
    // GH_BIN wins when it is set and not empty; otherwise the folder comes from the build
    // directory compiled in.
    const char* bin = std::getenv("GH_BIN");
    return bin && *bin ? fs::path(bin) : fs::path(GH_BUILD_DIR) / "bin";
}

// Holds a room with the player (500 coins) and one other user who is selected, which is the state
// in which OK sends a line. The dialogs get global_ through the constructor, so no running
// application is needed. Each test changes just the part it is about: the coins, the state, the
// entry, the selection or the background picture.
class PresentMoneyDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        dir_ = folder_.Open();
        global_.account.userId = kMe;
        me_ = AddUser(kMe, "我自己", 500);
        other_ = AddUser(kOther, "小王", 0);
        // Both pointers refer to records in the room's own user list, so a change through me_ or
        // other_ is what the dialog sees.
        global_.roomState.me = me_;
        global_.roomState.selectedUser = other_;
    }
    void TearDown() override {
        global_.roomState.Clear();
        Pump();
        folder_.Close();
    }
    StructUser* AddUser(int id, const char* nickname, int coins) {
        auto* u = new StructUser;
        u->userId = id;
        u->nickName = nickname;
        u->coins = coins;
        global_.roomState.users.Add(u);
        return u;
    }
    // Tests that do not call this run the dialog without a background picture.
    void UseBackground() {
        fs::create_directories(dir_ / "MainImage");
        fs::copy_file(BuildBin() / "MainImage" / "BackMoney.bmp", dir_ / "MainImage" / "BackMoney.bmp");
    }
    // Reading also empties the queue, so each call returns just the lines queued since the one
    // before.
    std::vector<CString> Sent() {
        std::vector<CString> lines(global_.outbound.Lines().begin(), global_.outbound.Lines().end());
        global_.outbound.RemoveAll();
        return lines;
    }
    // Runs the dialog with |entry| typed and OK clicked; the dialog's result.
    INT_PTR Present(const char* entry, bool* stayedOpen = nullptr) {
        CPresentMoneyDlg dlg(global_);
        return RunModal(dlg, [&](HWND d) {
            SetDlgItemText(d, IDC_PRESENT_MONEY_AMOUNT, entry);
            // The click is sent and not posted, so OnOK has run to its end when this returns, and
            // the check on the next line sees its outcome.
            SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
            if (stayedOpen) *stayedOpen = IsWindow(d) && IsWindowVisible(d);
        });
    }

    client_test::ProgramFolder folder_{"gh_present_money_dlg", kModule, false};
    fs::path dir_;
    StructGlobal global_;
    StructUser* me_ = nullptr;
    StructUser* other_ = nullptr;
    // Validation messages are collected here, where the tests read their number and texts. The
    // list grows over the whole test.
    platform::ui::RecordingMessageBoxes boxes_;
};

// Walks the edges of OnOK's decision. With 500 coins, 500 is covered and 501 is not. INT_MIN with
// an amount of 0 needs the signed comparison, because as an unsigned number it would be 2147483648
// and would cover 0. The rows with state 5, 7 and 9 expect neither a line nor a notice, yet the
// same IDOK.
TEST_F(PresentMoneyDialogTest, OkSendsWhatTheCoinsCoverElsePostsNotice217AndClosesEitherWay) {
    struct Case {
        int coins;
        int state;
        const char* entry;
        const char* line;  // nullptr: nothing sent
        bool notice;
    } cases[] = {
        {500, 0, "500", "PresentMoney|0|7001|8002|500", false},
        {500, 0, "501", nullptr, true},
        {500, 0, "0", "PresentMoney|0|7001|8002|0", false},
        {999999999, 0, "999999999", "PresentMoney|0|7001|8002|999999999", false},
        {INT_MAX, 1, "999999999", "PresentMoney|0|7001|8002|999999999", false},  // walking
        {-5, 0, "1", nullptr, true},       // a negative balance is no large one
        {INT_MIN, 0, "0", nullptr, true},  // nor the smallest
        {500, 5, "10", nullptr, false},    // seated
        {500, 7, "10", nullptr, false},    // playing
        {500, 9, "10", nullptr, false},    // watching
    };
    for (const Case& c : cases) {
        // A fresh receiver for each case, so its codes start empty and a notice cannot be credited
        // to the wrong row.
        SceneNotices notices;
        me_->coins = c.coins;
        me_->state = c.state;
        EXPECT_EQ(Present(c.entry), IDOK) << c.entry;
        const std::vector<CString> sent = Sent();
        if (c.line)
            EXPECT_EQ(sent, std::vector<CString>{c.line}) << c.coins << " " << c.entry;
        else
            EXPECT_TRUE(sent.empty()) << c.coins << " " << c.entry;
        EXPECT_EQ(notices.Codes(), c.notice ? std::vector<int>{217} : std::vector<int>{})
            << c.coins << " " << c.entry;
        // All the entries are numbers in range, so no row may raise a validation message.
        EXPECT_EQ(boxes_.Count(), 0u);
    }
}

// Two kinds of refusal are told apart. 4294967296 is one more than a 32-bit unsigned number holds
// and fails as no integer, while 1000000000 can be read but is one above the maximum and fails the
// range check.
TEST_F(PresentMoneyDialogTest, AnEntryThatIsNoAmountShowsTheValidationMessageAndKeepsTheDialogOpen) {
    struct Case {
        const char* entry;
        const char* message;
    } cases[] = {
        {"", "请输入一个整数。"},
        {"12a", "请输入一个整数。"},
        {"4294967296", "请输入一个整数。"},
        {"1000000000", "请输入 0 到 999999999 之间的整数。"},
    };
    for (const Case& c : cases) {
        SceneNotices notices;
        bool open = false;
        // Boxes from earlier rows are still in the list, so the count is compared with the one
        // taken before this run.
        const size_t before = boxes_.Count();
        Present(c.entry, &open);
        EXPECT_TRUE(open) << c.entry;
        // An assertion that stops the test, because back() on the next line needs at least one
        // box.
        ASSERT_EQ(boxes_.Count(), before + 1) << c.entry;
        EXPECT_EQ(boxes_.Boxes().back().text, c.message);
        EXPECT_TRUE(Sent().empty()) << c.entry;
        EXPECT_TRUE(notices.Codes().empty()) << c.entry;
    }
}

// The edit's ES_NUMBER style filters typed characters only, so pasted text can still hold others
// and has to be caught at OK.
TEST_F(PresentMoneyDialogTest, ANonNumericPasteIsRefusedAtOk) {
    CPresentMoneyDlg dlg(global_);
    bool open = false;
    RunModal(dlg, [&](HWND d) {
        HWND edit = GetDlgItem(d, IDC_PRESENT_MONEY_AMOUNT);
        // Removes the initial text, so the field holds nothing but what is pasted.
        SetWindowText(edit, "");
        platform::ui::SetClipboardText("3元");
        SendMessage(edit, WM_PASTE, 0, 0);
        SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
        open = IsWindow(d) && IsWindowVisible(d);
        SetWindowText(edit, "3");  // corrected, the dialog goes on
        SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
    });
    // The clipboard is not part of the dialog and would keep this text for later tests.
    platform::ui::ClearClipboard();
    EXPECT_TRUE(open);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "请输入一个整数。");
    // OK was clicked twice, but only the corrected entry produced a line.
    EXPECT_EQ(Sent(), std::vector<CString>{"PresentMoney|0|7001|8002|3"});
}

TEST_F(PresentMoneyDialogTest, NothingIsSentWhenTheAskedUserIsNoLongerSelected) {
    SceneNotices notices;
    for (int variant = 0; variant < 2; ++variant) {
        // The round before removed or replaced the selection, and the dialog picks its user when
        // it opens, so it is set again first.
        global_.roomState.selectedUser = other_;
        CPresentMoneyDlg dlg(global_);
        EXPECT_EQ(RunModal(dlg,
                           [&](HWND d) {
                               // Above the maximum on purpose: if OnOK validated before looking at
                               // the selection, a message box would appear and the count at the
                               // end would not be 0.
                               SetDlgItemText(d, IDC_PRESENT_MONEY_AMOUNT, "1000000000");  // not even checked
                               if (variant == 0) {
                                   global_.roomState.RemoveUser(kOther);  // left the room
                               } else {
                                   // Somebody is still selected here, but 9003 is not the 8002 the
                                   // dialog asked about.
                                   global_.roomState.selectedUser = AddUser(9003, "小李", 0);
                               }
                               SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
                           }),
                  IDOK)
            << variant;
        // The question was built once when the dialog opened, so it still names the first user.
        EXPECT_EQ(dlg.question, "你想给小王赠送多少Vormi币？");
        // Gives the next round a record for this id again, since the first round removed the old
        // one.
        other_ = AddUser(kOther, "小王", 0);
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(notices.Codes().empty());
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(PresentMoneyDialogTest, CancelClosesWithoutSending) {
    CPresentMoneyDlg dlg(global_);
    EXPECT_EQ(RunModal(dlg,
                       [](HWND d) {
                           // An amount that 500 coins would cover, so the empty queue is due to
                           // Cancel and not to a refused entry.
                           SetDlgItemText(d, IDC_PRESENT_MONEY_AMOUNT, "5");
                           SendDlgItemMessage(d, IDCANCEL, BM_CLICK, 0, 0);
                       }),
              IDCANCEL);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PresentMoneyDialogTest, TheControlsArePlacedFromTheClientRectangleAndTheButtonImage) {
    const CRect client(0, 0, 352, 144);
    CPresentMoneyDlg::Layout l = CPresentMoneyDlg::PlaceControls(client, 45, 30);
    // The right edge is 352 - 15 = 337 and the left 337 - 45 = 292; the bottom is 144 - 5 = 139
    // and the top 139 - 30 = 109.
    EXPECT_EQ(l.cancel, CRect(292, 109, 337, 139));
    // A width of 45 is the limit case: 45 + 5 is exactly 50, so both rules give the same shift.
    EXPECT_EQ(l.ok, CRect(242, 109, 287, 139));  // 50 pixels to the left
    EXPECT_EQ(l.edit, CRect(60, 58, 190, 78));
    // Wider images would overlap at 50: OK keeps 5 pixels off Cancel.
    l = CPresentMoneyDlg::PlaceControls(client, 70, 30);
    EXPECT_EQ(l.cancel, CRect(267, 109, 337, 139));
    // The shift is now 70 + 5 = 75, and 267 - 75 = 192.
    EXPECT_EQ(l.ok, CRect(192, 109, 262, 139));
}

TEST_F(PresentMoneyDialogTest, TheBackgroundSizesTheWindowAndTheTextsAskAboutTheSelectedUser) {
    UseBackground();
    CPresentMoneyDlg dlg(global_);
    RunModal(dlg, [&](HWND d) {
        RECT w;
        GetWindowRect(d, &w);
        EXPECT_EQ(w.right - w.left, 360);
        EXPECT_EQ(w.bottom - w.top, 150 + 26);
        const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
        // One pixel of tolerance covers the rounding of the halves.
        EXPECT_LE(std::abs((w.left + w.right) / 2 - cx / 2), 1);
        EXPECT_LE(std::abs((w.top + w.bottom) / 2 - cy / 2), 1);
        platform::ui::FlushPaint();

        CRect client;
        GetClientRect(d, &client);
        // One button image is 280 / 4 = 70 wide, which is over 45, so the buttons on screen follow
        // the 5 pixel gap rule.
        const CPresentMoneyDlg::Layout l = CPresentMoneyDlg::PlaceControls(client, 280 / 4, 30);
        auto childRect = [&](int id) {
            RECT r;
            GetWindowRect(GetDlgItem(d, id), &r);
            // The rectangle is passed as two points, turned from screen to client coordinates to
            // match the layout.
            MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
            return CRect(r);
        };
        EXPECT_EQ(childRect(IDOK), l.ok);
        EXPECT_EQ(childRect(IDCANCEL), l.cancel);
        EXPECT_EQ(childRect(IDC_PRESENT_MONEY_AMOUNT), l.edit);

        POINT origin{0, 0};
        // Pixels are read from the whole display, so every client position needs this offset.
        ClientToScreen(d, &origin);
        auto code = [&](int x, int y) {
            return resources::DecodeStandIn(
                platform::GetDisplaySurface()->GetRgb(origin.x + x, origin.y + y));
        };
        // (20, 10) lies above the question's band, which starts at row 30, so only the background
        // shows there.
        EXPECT_EQ(code(20, 10).pack, 1);
        EXPECT_EQ(code(20, 10).id, 16383);  // the background
        // Sampled 5 pixels inside each button; 144 and 145 are the bitmaps OnInitDialog loads for
        // OK and Cancel, so swapped images would show.
        EXPECT_EQ(code(l.ok.left + 5, l.ok.top + 5).id, 144);
        EXPECT_EQ(code(l.cancel.left + 5, l.cancel.top + 5).id, 145);
        // Both texts leave ink in their bands, centred: none at the far left.
        const uint32_t ground = platform::GetDisplaySurface()->GetRgb(origin.x + 20, origin.y + 10);
        // Any pixel that differs from the background's colour counts as ink, so the searched areas
        // must leave out the controls.
        auto inked = [&](int top, int bottom, int left, int right) {
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if (platform::GetDisplaySurface()->GetRgb(origin.x + x, origin.y + y) != ground)
                        return true;
            return false;
        };
        // Stops at row 58, where the edit begins; the search for the fee text starts at 79, just
        // below the edit's end at 78.
        EXPECT_TRUE(inked(30, 58, client.Width() / 2 - 40, client.Width() / 2 + 40));
        EXPECT_TRUE(inked(79, 105, client.Width() / 2 - 40, client.Width() / 2 + 40));
        EXPECT_FALSE(inked(30, 58, 3, 40));
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(d, PicturePath("present_money_dialog.png"), &error)) << error;
    });
    EXPECT_EQ(dlg.question, "你想给小王赠送多少Vormi币？");
}

TEST_F(PresentMoneyDialogTest, WithoutTheBackgroundTheDialogKeepsItsTemplateSize) {
    CPresentMoneyDlg dlg(global_);
    RunModal(dlg, [&](HWND d) {
        RECT w;
        GetWindowRect(d, &w);
        // Lower bounds only, because the window's frame may add to the template's size.
        EXPECT_GE(w.right - w.left, 360);  // the template's client size and the frame
        EXPECT_GE(w.bottom - w.top, 176);
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(d, PicturePath("present_money_dialog_plain.png"), &error))
            << error;
    });
}

}  // namespace
