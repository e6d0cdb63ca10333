// The real-information dialog run modally: the form checks in their order
// with their messages, the spaces dropped (whole characters only), the
// question that Escape, the close box and "退出房间" ask alike, and that the
// entries reach no log.
#include "client/windows/real_info_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/core/client_log.h"
#include "client/windows/dialog_test_support.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using client_test::PicturePath;
using client_test::RunModal;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x10D1);
// Repeats the dialog's own text, which has internal linkage in its source file; the comparison is
// exact, so a new wording must be entered in both places.
constexpr const char* kQuestion =
    "现在不填写真实资料将无法参加比赛，系统将默认退出房间，\n您确认不填写真实资料并退出房间吗？";

void Fill(HWND d, const char* name, const char* phone, const char* idCard) {
    SetDlgItemText(d, IDC_REAL_INFO_NAME, name);
    SetDlgItemText(d, IDC_REAL_INFO_PHONE, phone);
    SetDlgItemText(d, IDC_REAL_INFO_ID_CARD, idCard);
}

// Runs |dlg| modally through |steps|, each called inside the modal loop
// until it returns true (again at the next timer tick while it returns
// false: a timer comes after the input waiting in the queue; bounded).
INT_PTR RunSteps(CDialog& dlg, std::vector<std::function<bool(HWND)>> steps) {
    // The timer needs a window of its own because the dialog has none until DoModal creates it.
    HWND helper = platform::ui::testing::MakeTop(0, 0, 10, 10, WS_POPUP);
    size_t step = 0;
    int tries = 0;
    // The callback captures locals by reference, so it must be removed with ClearOverrides before
    // this function returns.
    Recorder::Get().Override(helper, WM_TIMER, [&](HWND self, WPARAM, LPARAM) -> LRESULT {
        // The count restarts with each finished step, so each step gets 2000 ticks; ending the
        // dialog with -2 then gives a result that neither button can produce.
        if (++tries > 2000) {
            ADD_FAILURE() << "step " << step << " never done";
            KillTimer(self, 1);
            if (IsWindow(dlg.m_hWnd)) dlg.EndDialog(-2);
            return 0;
        }
        if (!dlg.m_hWnd) return 0;
        if (step == 0) ShowWindow(dlg.m_hWnd, SW_SHOW);
        if (step < steps.size() && steps[step](dlg.m_hWnd)) {
            ++step;
            tries = 0;
        }
        // No tick follows the last step, so that step must itself have set off the closing of the
        // dialog, or DoModal would not return.
        if (step == steps.size()) KillTimer(self, 1);
        return 0;
    });
    SetTimer(helper, 1, 1, nullptr);
    const INT_PTR result = dlg.DoModal();
    // Also stops the timer when the dialog closed before all steps ran, which the step count below
    // then reports.
    KillTimer(helper, 1);
    DestroyWindow(helper);
    Recorder::Get().ClearOverrides();
    Pump();
    EXPECT_EQ(step, steps.size());
    return result;
}

class RealInfoDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        folder_.Open();
        // This title is the caption expected for a box that the dialog opens with a null caption.
        platform::ui::SetAppTitle("Quelmo");
    }
    void TearDown() override {
        Pump();
        folder_.Close();
    }
    client_test::ProgramFolder folder_{"gh_real_info_dlg", kModule, false};
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(RealInfoDialogTest, TheChecksRunInOrderAndOnlyTheFirstFailureShows) {
    // Rows sit on both sides of the limits: 10 and 12 bytes of name, 6, 7, 12 and 13 of phone, 14,
    // 15, 18 and 19 of ID card. The rows with several bad entries fix which message wins.
    struct Case {
        const char* name;
        const char* phone;
        const char* idCard;
        const char* message;  // nullptr: the entries pass
    } cases[] = {
        {"张三李四王", "1234567", "123456789012345", nullptr},  // 10 bytes of name
        {"张三李四王五", "1234567", "123456789012345", "真实姓名填写错误，请核实！"},
        {"Zhang", "123456789012", "123456789012345678", nullptr},
        {"Zhang", "123456", "123456789012345", "联系电话填写错误，请核实！"},
        {"Zhang", "1234567890123", "123456789012345", "联系电话填写错误，请核实！"},
        {"Zhang", "1234567", "12345678901234", "身份证号码填写错误，请核实！"},
        {"Zhang", "1234567", "1234567890123456", nullptr},
        {"Zhang", "1234567", "12345678901234567", nullptr},
        {"Zhang", "1234567", "123456789012345678X", "身份证号码填写错误，请核实！"},
        {"", "", "", "真实姓名不能为空！"},
        {"Zhang", "", "", "联系电话不能为空！"},
        {"Zhang", "1234567", "", "身份证号码不能为空！"},
        {" 　 ", "1234567", "123456789012345", "真实姓名不能为空！"},  // only spaces
        {"张三李四王五", "", "1", "联系电话不能为空！"},               // empties come first
        {"张三李四王五", "1", "1", "真实姓名填写错误，请核实！"},      // then the name
        {"Zhang", "1", "1", "联系电话填写错误，请核实！"},
    };
    for (const Case& c : cases) {
        CRealInfoDlg dlg;
        size_t shown = 0;
        bool open = false;
        const size_t before = boxes_.Count();
        const INT_PTR result = RunModal(dlg, [&](HWND d) {
            Fill(d, c.name, c.phone, c.idCard);
            SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
            // Counted before the run ends, because closing a dialog that is still open goes
            // through OnCancel and adds the question as one more box.
            shown = boxes_.Count() - before;
            open = IsWindowVisible(d);
        });
        if (c.message) {
            ASSERT_EQ(shown, 1u) << c.name << "/" << c.phone << "/" << c.idCard;
            // Index |before| is this row's first box, the refusal; the question asked on closing
            // is the last one.
            const platform::ui::MessageBoxRequest box = boxes_.Boxes()[before];
            EXPECT_EQ(box.text, c.message);
            EXPECT_EQ(box.caption, "Quelmo");
            // The low four bits of the type hold the button set; icon and default-button flags lie
            // above them.
            EXPECT_EQ(box.type & 0xF, static_cast<UINT>(MB_OK));
            EXPECT_TRUE(open);
            EXPECT_EQ(result, IDCANCEL);  // closed by the run's end, through the question
            EXPECT_EQ(boxes_.Boxes().back().text, kQuestion);
        } else {
            EXPECT_EQ(shown, 0u) << c.name << "/" << c.phone << "/" << c.idCard;
            EXPECT_EQ(result, IDOK);
            // The rows that pass contain no spaces, so the stripped members equal what was typed.
            EXPECT_EQ(dlg.fullName, c.name);
            EXPECT_EQ(dlg.phoneNumber, c.phone);
            EXPECT_EQ(dlg.idCardNumber, c.idCard);
        }
    }
}

TEST_F(RealInfoDialogTest, SpacesAreDroppedAsWholeCharactersOnly) {
    // The full-width space is A1 A1 here. A plain byte search would find it across the two
    // characters of B0 A1 A1 A2 and leave B0 A2, a different character; matching whole characters
    // leaves the text alone.
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {
        {" 张 三 ", "张三"},
        {"张　三　", "张三"},  // full-width spaces
        {"啊、", "啊、"},      // B0 A1 A1 A2: no full-width space inside
        {"啊　、", "啊、"},    // B0 A1 A1 A1 A1 A2
        {"138 0013　8000", "13800138000"},
        {"\xA1", "\xA1"},  // a lone lead byte stays
    };
    for (const Case& c : cases) EXPECT_EQ(CRealInfoDlg::WithoutSpaces(c.typed), c.kept) << c.typed;

    CRealInfoDlg dlg;
    // Here the order in OnOK matters: as typed the phone is 14 bytes and the ID card 23, both over
    // their limits, and only after stripping do they measure 11 and 18 and pass.
    EXPECT_EQ(RunModal(dlg,
                       [](HWND d) {
                           Fill(d, "啊、 王", "138 0013　8000", " 110101　19900101 1234 ");
                           SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
                       }),
              IDOK);
    EXPECT_EQ(dlg.fullName, "啊、王");
    EXPECT_EQ(dlg.phoneNumber, "13800138000");
    EXPECT_EQ(dlg.idCardNumber, "110101199001011234");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(RealInfoDialogTest, EscapeTheCloseBoxAndTheLeaveButtonAskTheSameQuestion) {
    enum Way { kEscape, kCloseBox, kLeaveButton };
    auto trigger = [](HWND d, Way way) {
        switch (way) {
            case kEscape:
                // Focus goes to an edit so that the key reaches a child control, as when a player
                // is typing.
                SetFocus(GetDlgItem(d, IDC_REAL_INFO_NAME));
                platform::ui::InjectKeyStroke(VK_ESCAPE);
                break;
            case kCloseBox: {
                RECT w;
                GetWindowRect(d, &w);
                // Aims slightly below the middle of the caption and scans from the right edge
                // until the dialog's own hit test reports the close box, so the test holds no
                // fixed position for it.
                const int y = w.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2;
                for (int x = w.right - 2; x > w.left; --x)
                    if (SendMessage(d, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
                        platform::ui::InjectClick(x, y);
                        return;
                    }
                ADD_FAILURE() << "no close box";
                break;
            }
            case kLeaveButton:
                SendDlgItemMessage(d, IDCANCEL, BM_CLICK, 0, 0);
                break;
        }
    };
    for (Way way : {kEscape, kCloseBox, kLeaveButton}) {
        CRealInfoDlg dlg;
        const size_t before = boxes_.Count();
        // Answers are used in the order queued: Cancel keeps the dialog open for the second step,
        // OK lets it close.
        boxes_.QueueAnswer(IDCANCEL);
        boxes_.QueueAnswer(IDOK);
        const INT_PTR result = RunSteps(dlg, {[&](HWND d) {
                                                  trigger(d, way);
                                                  return true;
                                              },
                                              [&](HWND d) {
                                                  if (boxes_.Count() == before)
                                                      return false;  // the input is still on its way
                                                  EXPECT_TRUE(IsWindowVisible(d))
                                                      << way;  // answered Cancel: the dialog stays
                                                  trigger(d, way);
                                                  return true;
                                              }});
        ASSERT_EQ(boxes_.Count(), before + 2) << way;
        for (size_t i = before; i < before + 2; ++i) {
            const platform::ui::MessageBoxRequest box = boxes_.Boxes()[i];
            EXPECT_EQ(box.text, kQuestion) << way;
            EXPECT_EQ(box.caption, "提示") << way;
            EXPECT_EQ(box.type & 0xF, static_cast<UINT>(MB_OKCANCEL)) << way;
        }
        EXPECT_EQ(result, IDCANCEL) << way;
    }
}

TEST_F(RealInfoDialogTest, TheEntriesReachNoLog) {
    std::vector<std::string> logged;
    // The sink is set before the dialog exists, so lines from its construction are collected too.
    SetClientLogSink([&](const std::string& line) { logged.push_back(line); });
    CRealInfoDlg dlg;
    const INT_PTR result = RunModal(dlg, [](HWND d) {
        Fill(d, "李四", "13800138000", "11010119900101123X");
        SendDlgItemMessage(d, IDOK, BM_CLICK, 0, 0);
    });
    // The sink holds a reference to |logged|, so it is removed before that vector goes out of
    // scope.
    SetClientLogSink(nullptr);
    // IDOK shows that the entries passed the checks, so the search below covers an accepted run.
    EXPECT_EQ(result, IDOK);
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find("11010119900101123X"), std::string::npos) << line;
        EXPECT_EQ(line.find("13800138000"), std::string::npos) << line;
    }
}

TEST_F(RealInfoDialogTest, TheDialogShowsItsLabelsAndButtons) {
    CRealInfoDlg dlg;
    RunModal(dlg, [](HWND d) {
        Fill(d, "张三", "13800138000", "110101199001011234");
        char caption[64] = {};
        GetWindowText(d, caption, sizeof caption);
        EXPECT_STREQ(caption, "请填写真实信息参加比赛");
        char text[64] = {};
        GetDlgItemText(d, IDOK, text, sizeof text);
        EXPECT_STREQ(text, "现在就参加比赛");
        GetDlgItemText(d, IDCANCEL, text, sizeof text);
        EXPECT_STREQ(text, "退出房间");
        // Painting is completed before the capture; the picture itself is not compared with
        // anything.
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(d, PicturePath("real_info_dialog.png"), &error)) << error;
    });
}

}  // namespace
