// Dialogs and the class-library windows: modal loops nested twice, Enter and
// Escape, data exchange, command and notification routing with reflection,
// PreTranslateMessage, the current message, modeless dialogs and message
// boxes from any thread.
#include <atomic>

#include "platform/base/clock.h"
#include "platform/thread/test_support.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace platform::ui {
namespace {

using testing::Pump;
using testing::Recorder;

// Runs dialogs and class-library windows through message loops and checks what reaches them. SetUp
// registers a shared set of templates; a test then injects keys or posts messages, and DoModal's
// own loop, or Pump for windows without one, delivers them. A modal test blocks inside DoModal, so
// its input is queued from OnInitDialog or from a hook called there, before the loop starts. The
// small dialog classes note what they received in members or in a shared trace, and the tests
// compare those notes with the expected order and values.
constexpr UINT kDlgOuter = 9001;
constexpr UINT kDlgMiddle = 9002;
constexpr UINT kDlgInner = 9003;
constexpr UINT kDlgForm = 9004;
constexpr UINT kDlgButtons = 9005;
constexpr int kButtonSettings = 1005;
constexpr int kEditName = 1001;
constexpr int kCheckRemember = 1002;
constexpr int kList = 1003;
constexpr UINT WM_OPEN_NEXT = WM_APP + 1;

// Hidden unless the caller passes WS_VISIBLE in |extraStyle|. The size is in dialog units, since
// |pixels| stays false.
DialogTemplate SmallTemplate(DWORD extraStyle = 0) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | extraStyle;
    t.cx = 120;
    t.cy = 60;
    t.caption = "测试";
    return t;
}

void RegisterTemplates() {
    // The function-local static runs the lambda once per process, however many tests call SetUp,
    // so each id is registered a single time.
    static bool once = [] {
        RegisterDialogTemplate(nullptr, kDlgOuter, SmallTemplate());
        RegisterDialogTemplate(nullptr, kDlgMiddle, SmallTemplate());
        RegisterDialogTemplate(nullptr, kDlgInner, SmallTemplate());
        // Shared by CFormDlg and CNumberDlg, whose DDX calls bind to the ids kEditName and
        // kCheckRemember; a changed id here breaks the exchange there.
        DialogTemplate form = SmallTemplate(WS_VISIBLE);
        form.items.push_back(
            {testing::ControlClass(), kEditName, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 10, 5, 80, 12});
        form.items.push_back({testing::ControlClass(), kCheckRemember, "记住",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 10, 20, 80, 12});
        form.items.push_back(
            {testing::ControlClass(), IDOK, "确定", WS_CHILD | WS_VISIBLE, 0, 10, 40, 40, 14});
        form.items.push_back({testing::ControlClass(), kList, "", WS_CHILD | WS_VISIBLE, 0, 60, 40, 40, 14});
        RegisterDialogTemplate(nullptr, kDlgForm, form);
        // A field, then three push buttons; OK is the default button.
        DialogTemplate buttons = SmallTemplate(WS_VISIBLE);
        // All four items get WS_TABSTOP, so Tab visits them in the order they are pushed: field,
        // settings, OK, Cancel, then the field again. Two tests below depend on exactly this
        // order.
        const DWORD tab = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        buttons.items.push_back({testing::ControlClass(), kEditName, "", tab, 0, 10, 5, 80, 12});
        buttons.items.push_back({"Button", kButtonSettings, "设置", tab | BS_PUSHBUTTON, 0, 5, 40, 30, 14});
        buttons.items.push_back({"Button", IDOK, "确定", tab | BS_DEFPUSHBUTTON, 0, 40, 40, 30, 14});
        buttons.items.push_back({"Button", IDCANCEL, "取消", tab | BS_PUSHBUTTON, 0, 75, 40, 30, 14});
        RegisterDialogTemplate(nullptr, kDlgButtons, buttons);
        return true;
    }();
    (void)once;
}

// Each level opens the next one from a posted message, so that every modal
// loop runs inside the one before it.
class CLevelDlg : public CDialog {
public:
    // |next| is the template this level opens, 0 for the innermost. |trace| belongs to the test,
    // is shared by all the levels and has to outlive them.
    CLevelDlg(UINT id, CWnd* parent, UINT next, std::vector<std::string>* trace)
        : CDialog(id, parent), next_(next), trace_(trace) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Posted rather than called, so that the handler runs from this dialog's own modal loop. A
        // direct call would open the next level before this loop had begun.
        PostMessage(WM_OPEN_NEXT);
        return TRUE;
    }
    LRESULT OnOpenNext(WPARAM, LPARAM) {
        // Read while the level above is still inside its DoModal, the time when an owner has to be
        // disabled.
        if (parent_) ownerDisabled_ = !parent_->IsWindowEnabled();
        if (next_) {
            // The outer level opens the middle one with kDlgInner as its next, and the middle
            // opens the inner one with 0. Results grow by one on the way out: the innermost ends
            // with 10, the middle with 11, the outer with 12.
            CLevelDlg inner(next_, this, next_ == kDlgMiddle ? kDlgInner : 0, trace_);
            // Has to be set before DoModal, because the inner level reads it in its own
            // OnOpenNext.
            inner.parent_ = this;
            INT_PTR r = inner.DoModal();
            trace_->push_back("inner " + std::to_string(r));
            selfDisabledDuringInner_ = inner.ownerDisabled_;
            EndDialog(static_cast<int>(r) + 1);
        } else {
            trace_->push_back("innermost ends");
            EndDialog(10);
        }
        return 0;
    }

    UINT next_;
    std::vector<std::string>* trace_;
    // Set by the level that opens this one. It stays null in the outermost level, whose owner is a
    // plain CWnd.
    CLevelDlg* parent_ = nullptr;
    bool ownerDisabled_ = false;
    bool selfDisabledDuringInner_ = false;

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLevelDlg, CDialog)
ON_MESSAGE(WM_OPEN_NEXT, OnOpenNext)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTemplates();
        Recorder::Get().Clear();
    }
    void TearDown() override {
        // Delivers what the test left queued, so that the next test does not receive it.
        Pump();
        Recorder::Get().ClearOverrides();
    }
};

TEST_F(DialogTest, ModalLoopsNestTwiceAndUnwindInOrder) {
    std::vector<std::string> trace;
    HWND owner = testing::MakeTop(0, 0, 100, 100);
    CWnd ownerWnd;
    ownerWnd.Attach(owner);
    CLevelDlg outer(kDlgOuter, &ownerWnd, kDlgMiddle, &trace);
    // Returns only after both inner loops have unwound, so the trace is complete when it is
    // compared.
    EXPECT_EQ(outer.DoModal(), 12);
    EXPECT_EQ(trace, (std::vector<std::string>{"innermost ends", "inner 10", "inner 11"}));
    EXPECT_TRUE(IsWindowEnabled(owner));  // the owner is enabled again at the end
    EXPECT_EQ(outer.m_hWnd, nullptr);
    // The object lets go of the handle first, because the test created the window itself and
    // destroys it itself.
    ownerWnd.Detach();
    DestroyWindow(owner);
}

TEST_F(DialogTest, ModalLoopGivesUpOnQuitAndLeavesTheQuitQueued) {
    class CQuitDlg : public CDialog {
    public:
        CQuitDlg() : CDialog(kDlgOuter) {}
        BOOL OnInitDialog() override {
            // Nothing here calls EndDialog, so the -1 below can only come from the loop giving up
            // on the quit message.
            PostQuitMessage(3);
            return TRUE;
        }
    } dlg;
    EXPECT_EQ(dlg.DoModal(), -1);
    MSG msg;
    // An enclosing loop learns of the quit only if the modal loop leaves it queued. Removing it
    // here also keeps it away from the Pump in TearDown and from later tests.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

class CFormDlg : public CDialog {
public:
    CFormDlg() : CDialog(kDlgForm) {}
    // Serves both directions: the members go into the controls at initialisation and come back
    // from them on OK. |dx| carries the direction.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, kEditName, name);
        DDX_Check(dx, kCheckRemember, remember);
    }
    BOOL OnInitDialog() override {
        // The base call loads the members into the controls, so the hook has to run after it;
        // otherwise the text it sets would be overwritten.
        CDialog::OnInitDialog();
        // The modeless test leaves the hook empty, and calling an empty std::function throws.
        if (onInit) onInit(this);
        return TRUE;
    }
    CString name = "初始";
    int remember = 1;
    std::function<void(CFormDlg*)> onInit;
};

TEST_F(DialogTest, EnterEndsWithOkAfterDataExchangeAndEscapeCancels) {
    CFormDlg dlg;
    dlg.onInit = [](CFormDlg* d) {
        // Loaded into the controls by the initialisation.
        CString text;
        d->GetDlgItemText(kEditName, text);
        EXPECT_EQ(text, "初始");
        EXPECT_EQ(d->IsDlgButtonChecked(kCheckRemember), 1u);
        d->SetDlgItemText(kEditName, "张三");
        d->CheckDlgButton(kCheckRemember, 0);
        d->ShowWindow(SW_SHOW);  // keys go to the active window
        // The stroke waits in the queue until the modal loop runs. Keys are addressed when they
        // are injected, to the focus or else the active window, and are discarded if there is
        // neither, so the dialog has to be shown first.
        InjectKeyStroke(VK_RETURN);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.name, "张三");
    EXPECT_EQ(dlg.remember, 0);

    CFormDlg cancelled;
    cancelled.onInit = [](CFormDlg* d) {
        d->SetDlgItemText(kEditName, "李四");
        d->ShowWindow(SW_SHOW);
        InjectKeyStroke(VK_ESCAPE);
    };
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.name, "初始");  // nothing saved on cancel
}

TEST_F(DialogTest, CloseBoxOfAModalDialogCancelsIt) {
    CFormDlg dlg;
    // Posted, so the close request is handled inside the modal loop and not during initialisation.
    dlg.onInit = [](CFormDlg* d) { d->PostMessage(WM_CLOSE); };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

class CNumberDlg : public CDialog {
public:
    CNumberDlg() : CDialog(kDlgForm) {}
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, kEditName, number); }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetDlgItemText(kEditName, "12x");
        // The order of the two posts matters: OK is tried on "12x" first, and WM_APP then finds
        // the dialog as the refused attempt left it.
        PostMessage(WM_COMMAND, IDOK);
        PostMessage(WM_APP);
        return TRUE;
    }
    LRESULT OnFix(WPARAM, LPARAM) {
        // True only if the refused OK neither closed the window nor wrote to |number|, which still
        // has its initial 7.
        stillOpen = m_hWnd != nullptr && number == 7;
        SetDlgItemText(kEditName, "-42");
        PostMessage(WM_COMMAND, IDOK);
        return 0;
    }
    int number = 7;
    bool stillOpen = false;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNumberDlg, CDialog)
ON_MESSAGE(WM_APP, OnFix)
END_MESSAGE_MAP()

TEST_F(DialogTest, IntegerExchangeRefusesTextAndKeepsTheDialogOpen) {
    // Catches the box raised by the refused exchange. Exactly one is expected, because the second
    // attempt, with "-42", converts.
    RecordingMessageBoxes boxes;
    CNumberDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(dlg.stillOpen);
    EXPECT_EQ(dlg.number, -42);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "请输入一个整数。");
}

// A child whose object takes its own notifications back (reflection) and
// eats the F1 key before it is dispatched.
class CReflectingChild : public CWnd {
public:
    void OnReflectedClick(NMHDR*, LRESULT* result) {
        ++reflected;
        *result = 77;
    }
    // TRUE keeps the message from being dispatched. Only the key-down of F1 is taken; its key-up
    // and other messages go on as usual.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
            ++eaten;
            return TRUE;
        }
        return FALSE;
    }
    int reflected = 0;
    int eaten = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CReflectingChild, CWnd)
ON_NOTIFY_REFLECT(2 /* NM_DBLCLK-like */, OnReflectedClick)
END_MESSAGE_MAP()

class CRoutingWnd : public CWnd {
public:
    afx_msg void OnButton() { commands.push_back("button"); }
    afx_msg void OnRange(UINT id) { commands.push_back("range " + std::to_string(id)); }
    afx_msg void OnListClick(NMHDR* nm, LRESULT* result) {
        commands.push_back("notify " + std::to_string(nm->idFrom));
        *result = 5;
    }
    afx_msg void OnTimer(UINT_PTR id) {
        commands.push_back("timer " + std::to_string(id));
        // Copied by value, because the test looks at it after the handler has returned and other
        // messages have been pumped.
        current = *AfxGetCurrentMessage();
        CWnd::OnTimer(id);
    }
    afx_msg void OnPaint() {
        // Constructing and destroying the CPaintDC does BeginPaint and EndPaint, which validate
        // the window. Without it WM_PAINT would keep coming back.
        CPaintDC dc(this);
        ++paints;
    }
    std::vector<std::string> commands;
    MSG current;
    int paints = 0;
    DECLARE_MESSAGE_MAP()
};

// Code 2 from kList has an entry here as well as in the child's reflection map. If the parent were
// asked first, the test would see a second "notify 1003" and the result 5 instead of 77.
BEGIN_MESSAGE_MAP(CRoutingWnd, CWnd)
ON_BN_CLICKED(10, OnButton)
ON_COMMAND_RANGE(20, 29, OnRange)
ON_NOTIFY(1 /* NM_CLICK-like */, kList, OnListClick)
ON_NOTIFY(2, kList, OnListClick)
ON_WM_TIMER()
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(DialogTest, CommandsAndNotificationsReachTheirHandlersChildReflectionFirst) {
    CRoutingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "routing", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    CReflectingChild child;
    ASSERT_TRUE(child.Create(nullptr, "", WS_VISIBLE, CRect(0, 0, 10, 10), &wnd, kList));
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), 0);
    // 23 falls inside the range 20 to 29 and gives "range 23"; the 30 sent next is just past its
    // end and adds nothing to |commands|.
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(23, 0), 0);
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(30, 0), 0);  // no entry: default processing
    NMHDR nm;
    nm.hwndFrom = child.m_hWnd;
    nm.idFrom = kList;
    nm.code = 1;
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&nm)), 5);
    nm.code = 2;  // the child reflects this one and the parent never sees it
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&nm)), 77);
    EXPECT_EQ(child.reflected, 1);
    EXPECT_EQ(wnd.commands, (std::vector<std::string>{"button", "range 23", "notify 1003"}));

    // With a clock moved by hand the 10 ms timer falls due at once, without a real wait.
    FakeClock clock;
    SetClock(&clock);
    wnd.SetTimer(4, 10);
    clock.Advance(10);
    Pump();
    // The clock is a local object, so it is taken out before an ASSERT can leave the function and
    // destroy it.
    SetClock(nullptr);
    ASSERT_EQ(wnd.commands.back(), "timer 4");
    EXPECT_EQ(wnd.current.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(wnd.current.hwnd, wnd.m_hWnd);
    wnd.KillTimer(4);
    Pump();
    EXPECT_GT(wnd.paints, 0);

    child.SetFocus();
    // Keys go to the window with the focus, hence SetFocus first. The count becomes 1, not 2,
    // because the key-up is not eaten.
    InjectKeyStroke(VK_F1);
    Pump();
    EXPECT_EQ(child.eaten, 1);
    wnd.DestroyWindow();
    EXPECT_EQ(child.m_hWnd, nullptr);  // detached on WM_NCDESTROY
}

TEST_F(DialogTest, ModelessDialogShowsWhenItsTemplateSaysAndTurnsEnterIntoOk) {
    class CModeless : public CFormDlg {
    public:
        // Leaves out the base call, so Enter is counted but the dialog stays open for the checks
        // that follow.
        void OnOK() override { ++oks; }
        int oks = 0;
    } dlg;
    ASSERT_TRUE(dlg.Create(kDlgForm));
    EXPECT_TRUE(dlg.IsWindowVisible());
    dlg.GetDlgItem(kEditName)->SetFocus();
    InjectKeyStroke(VK_RETURN);
    // A modeless dialog has no loop of its own, so it is Pump that has to turn Enter into OK.
    Pump();
    EXPECT_EQ(dlg.oks, 1);
    EXPECT_EQ(Recorder::Get().Count(dlg.GetDlgItem(kEditName)->m_hWnd, WM_CHAR), 0);  // the '\r' went nowhere
    dlg.DestroyWindow();
}

class CButtonsDlg : public CDialog {
public:
    CButtonsDlg() : CDialog(kDlgButtons) {}
    // Neither this nor OnCancel ends the dialog, so one test can press several buttons in a row.
    void OnOK() override { pressed.push_back(IDOK); }
    void OnCancel() override { pressed.push_back(IDCANCEL); }
    afx_msg void OnSettings() { pressed.push_back(kButtonSettings); }
    int Focused() const { return ::GetDlgCtrlID(::GetFocus()); }
    std::vector<int> pressed;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CButtonsDlg, CDialog)
ON_BN_CLICKED(kButtonSettings, OnSettings)
END_MESSAGE_MAP()

TEST_F(DialogTest, FocusStartsOnTheFirstControlAndTabFollowsTheTemplate) {
    CButtonsDlg dlg;
    ASSERT_TRUE(dlg.Create(kDlgButtons));
    Pump();
    EXPECT_EQ(dlg.Focused(), kEditName);
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        InjectKeyStroke(VK_TAB);
        // Each Tab is handled before the focus is read, and before the next Tab is addressed to
        // the focused window.
        Pump();
        order.push_back(dlg.Focused());
    }
    EXPECT_EQ(order, (std::vector<int>{kButtonSettings, IDOK, IDCANCEL, kEditName}));
    // Releasing Shift before Pump is fine: each queued event carries its own copy of the key
    // states, and the one for Tab was taken while Shift was down.
    InjectKey(VK_SHIFT, true);
    InjectKeyStroke(VK_TAB);
    InjectKey(VK_SHIFT, false);
    Pump();
    EXPECT_EQ(dlg.Focused(), IDCANCEL);
    dlg.DestroyWindow();
}

// A push button reached with Tab is the default button while it has the
// focus: Enter presses it; from the field Enter presses OK.
TEST_F(DialogTest, EnterPressesThePushButtonWithTheFocus) {
    CButtonsDlg dlg;
    ASSERT_TRUE(dlg.Create(kDlgButtons));
    Pump();
    // Enter comes before Tab in each round, so the presses come from the field (OK), settings, OK
    // and Cancel, in that order. The last Tab only returns to the field.
    for (int i = 0; i < 4; ++i) {
        InjectKeyStroke(VK_RETURN);
        InjectKeyStroke(VK_TAB);
        Pump();
    }
    EXPECT_EQ(dlg.pressed, (std::vector<int>{IDOK, kButtonSettings, IDOK, IDCANCEL}));
    dlg.DestroyWindow();
}

// A picture for a person to look at: characters one stroke apart in a
// dialog at the sizes the product uses, cjk_strokes_dialog.png in the
// build folder.
TEST_F(DialogTest, WritesADialogOfCharactersOneStrokeApart) {
    ASSERT_TRUE(StartScreen(1024, ScreenBackend::kHeadless));
    const char* kLine = "电中 通证 来冰 记己  电话 通知 未来 记录 Tab 123";
    DialogTemplate t = SmallTemplate(WS_VISIBLE);
    t.cx = 330;
    t.cy = 90;
    t.caption = "笔画测试 电通来记";
    for (int i = 0; i < 3; ++i)
        t.items.push_back({"Static", 2000 + i, kLine, WS_CHILD | WS_VISIBLE, 0, 6, 6 + i * 24, 320, 20});
    t.items.push_back({"Button", IDOK, "确定", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 270, 74, 50, 14});
    HWND dlg = CreateDialogIndirectParam(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_TRUE(dlg);
    HFONT fonts[2];
    // Item 2001 gets a 14 pixel font and item 2002 a 16 pixel one, while 2000 keeps the font of
    // the template, so the picture shows three variants of the same line.
    for (int i = 0; i < 2; ++i) {
        fonts[i] =
            CreateFont(-(14 + 2 * i), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
        SendDlgItemMessage(dlg, 2001 + i, WM_SETFONT, reinterpret_cast<WPARAM>(fonts[i]), TRUE);
    }
    FlushPaint();
    const std::string path = std::string(GH_BUILD_DIR) + "/cjk_strokes_dialog.png";
    std::string error;
    // EXPECT and not ASSERT, so that the window and the fonts are still released when saving
    // fails.
    EXPECT_TRUE(SaveWindowPng(dlg, path, &error)) << error;
    DestroyWindow(dlg);
    // WM_SETFONT does not hand over ownership, so the fonts are deleted here, after the controls
    // that draw with them are gone.
    for (HFONT f : fonts) DeleteObject(f);
}

TEST_F(DialogTest, MessageBoxesOfAnyThreadReachTheRecorder) {
    RecordingMessageBoxes boxes;
    // A single answer is queued. The box on the other thread uses it up, and the AfxMessageBox
    // below gets the default, IDOK.
    boxes.QueueAnswer(IDNO);
    std::atomic<int> answer{0};
    auto t = platform::testing::Start([&]() -> DWORD {
        answer = MessageBox(nullptr, "网络连接不通", "提示", MB_YESNO);
        return 0;
    });
    // Waiting for the thread to end puts its box first in the list and makes |answer| final.
    ASSERT_TRUE(platform::testing::Ended(t.handle));
    CloseHandle(t.handle);
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(AfxMessageBox("用户名或密码出错!"), IDOK);
    auto all = boxes.Boxes();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].caption, "提示");
    EXPECT_NE(all[0].thread, GetCurrentThreadId());
    EXPECT_EQ(all[1].text, "用户名或密码出错!");
    // Shows no box: the second button of a Yes/No box is No.
    EXPECT_EQ(DefaultMessageBoxAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
}

}  // namespace
}  // namespace platform::ui
