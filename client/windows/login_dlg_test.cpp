// The login and register dialog driven headless: the lines it queues, the
// names and the sealed password it remembers across two runs, the input
// rules, the wait on the fake clock, the result texts, quitting, and
// pictures of its layouts.
#include "client/windows/login_dlg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "client/core/app.h"
#include "client/core/frame_codec.h"
#include "client/core/login_result.h"
#include "client/core/messages.h"
#include "client/windows/dialog_test_support.h"
#include "client/windows/proxy_set_dlg.h"
#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "platform/base/secret_store.h"
#include "platform/gfx/bmp.h"
#include "platform/gfx/resources.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"

namespace {

namespace fs = std::filesystem;
using client_test::PicturePath;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x10C1);

std::string Base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                                                out.data(), static_cast<int>(text.size()))));
    return out;
}

class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        dir_ = folder_.Open();
        fs::create_directories(dir_ / "MainImage");
        global_.gameKinds.AddBuiltInServers("");
        parent_.emplace();
        Recorder::Get().Clear();
        LoginResultText.Empty();
    }
    void TearDown() override {
        parent_.reset();
        Pump();
        folder_.Close();
    }

    std::string Ini() const { return (dir_ / "userinfo.ini").string(); }
    std::string IniValue(const char* section, const char* key) const {
        char value[512] = {};
        GetPrivateProfileString(section, key, "", value, sizeof value, Ini().c_str());
        return value;
    }
    void SetIni(const char* section, const char* key, const std::string& value) {
        WritePrivateProfileString(section, key, value.c_str(), Ini().c_str());
    }
    std::vector<CString> Sent() {
        std::vector<CString> lines(global_.outbound.Lines().begin(), global_.outbound.Lines().end());
        global_.outbound.RemoveAll();
        return lines;
    }
    std::unique_ptr<CLoginDlg> Open() {
        auto dlg = std::make_unique<CLoginDlg>(global_, parent_->wnd());
        EXPECT_TRUE(dlg->Create());
        return dlg;
    }
    static void Type(CLoginDlg& dlg, int id, const char* text) { dlg.SetDlgItemText(id, text); }
    static void Click(CLoginDlg& dlg, int id) { dlg.SendDlgItemMessage(id, BM_CLICK); }
    static CString Text(CLoginDlg& dlg, int id) {
        CString text;
        dlg.GetDlgItemText(id, text);
        return text;
    }
    static bool Checked(CLoginDlg& dlg, int id) { return dlg.IsDlgButtonChecked(id) == BST_CHECKED; }
    static bool Shown(CLoginDlg& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowVisible(); }
    static bool Enabled(CLoginDlg& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }

    void LogIn(CLoginDlg& dlg, const char* name, const char* password, bool remember) {
        Type(dlg, IDC_LOGIN_NAME, name);
        Type(dlg, IDC_LOGIN_PASSWORD, password);
        dlg.CheckDlgButton(IDC_LOGIN_REMEMBER, remember ? BST_CHECKED : BST_UNCHECKED);
        Click(dlg, IDC_LOGIN_GO);
    }

    client_test::ProgramFolder folder_{"gh_login_dlg", kModule, true};
    fs::path dir_;
    StructGlobal global_;
    std::optional<client_test::TestParent> parent_;
    platform::ui::RecordingMessageBoxes boxes_;
};

TEST_F(LoginDialogTest, TheFirstLoginOfAFreshInstallCarriesOneThousandAndIsRemembered) {
    auto dlg = Open();
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_EQ(global_.hLoginDlg.load(), dlg->GetSafeHwnd());
    EXPECT_EQ(dlg->ServerBox().GetCount(), global_.gameKinds.GetServerCount());
    EXPECT_EQ(dlg->ServerBox().GetCurSel(), 0);
    EXPECT_FALSE(Enabled(*dlg, IDC_LOGIN_PROXY));
    LogIn(*dlg, "玩家一", "pw123", false);
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(Sent(), std::vector<CString>{MakeLoginLine("玩家一", "pw123", 1000, g_strMacAddress)});
    EXPECT_EQ(global_.account.loginName, "玩家一");
    EXPECT_EQ(global_.account.password, "pw123");
    EXPECT_EQ(IniValue("UserNameInfo", "UserName0"), Base64("玩家一"));
    EXPECT_EQ(IniValue("UserPwsInfo", "UserPassword"), "");
}

TEST_F(LoginDialogTest, TheLinesCarryTheirFields) {
    EXPECT_EQ(MakeLoginLine("ann", "pw", 1000, "00-11-22-33-44-55"),
              "Login|0|0|ann|pw|0|2|1000|1010|00-11-22-33-44-55");
    EXPECT_EQ(MakeLoginLine("ann", "pw", 0, ""), "Login|0|0|ann|pw|0|2|0|1010|");
    EXPECT_EQ(MakeCheckLine("ann", "pw"), "Check|0|0|ann|pw|0");
    EXPECT_EQ(MakeRegisterLine("ann", "pw", "张三丰", 1, "", "", 0),
              "Register|0|0|ann|pw|张三丰|1|0|0|0|1|0|1010");
    EXPECT_EQ(MakeRegisterLine("ann", "pw", "张三丰", 0, "11010120000101007X", "13800000000", 1000),
              "Register|0|0|ann|pw|张三丰|0|11010120000101007X|13800000000|0|1|1000|1010");
}

TEST_F(LoginDialogTest, TheNameUsedLastComesFirstAndTheOthersKeepTheirOrder) {
    struct Case {
        const char* login;
        std::vector<std::string> saved;
    } cases[] = {
        {"B", {"B", "A", "C"}},
        {"D", {"D", "A", "B", "C"}},
    };
    for (const Case& c : cases) {
        fs::remove(Ini());
        SetIni("FIRST", "FIRST", "1");
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i)
            SetIni("UserNameInfo", ("UserName" + std::to_string(i)).c_str(), Base64(names[i]));
        auto dlg = Open();
        EXPECT_EQ(Text(*dlg, IDC_LOGIN_NAME), "A");  // the first remembered name
        LogIn(*dlg, c.login, "pw1234", false);
        const std::vector<CString> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], MakeLoginLine(c.login, "pw1234", 0, g_strMacAddress));  // not the first run
        for (size_t i = 0; i < c.saved.size(); ++i)
            EXPECT_EQ(IniValue("UserNameInfo", ("UserName" + std::to_string(i)).c_str()), Base64(c.saved[i]))
                << c.login << " " << i;
        dlg->DestroyWindow();
    }
}

TEST_F(LoginDialogTest, RememberedNamesFromTheFileSkipDamagedValuesAndStopAtTheFirstEmptyOne) {
    SetIni("UserNameInfo", "UserName0", Base64("A"));
    SetIni("UserNameInfo", "UserName1", Base64("bad\nname"));
    SetIni("UserNameInfo", "UserName2", "====");  // decodes to nothing
    SetIni("UserNameInfo", "UserName3", Base64("B"));
    SetIni("UserNameInfo", "UserName5", Base64("after the gap"));
    auto dlg = Open();
    ASSERT_EQ(static_cast<int>(dlg->SendDlgItemMessage(IDC_LOGIN_NAME, CB_GETCOUNT)), 2);
    char text[64] = {};
    dlg->SendDlgItemMessage(IDC_LOGIN_NAME, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "B");
}

TEST_F(LoginDialogTest, ARememberedPasswordIsSealedOnDiskAndComesBackInTheNextRun) {
    {
        auto dlg = Open();
        LogIn(*dlg, "ann", "s3cret99", true);
        ASSERT_EQ(Sent().size(), 1u);
    }
    const std::string stored = IniValue("UserPwsInfo", "UserPassword");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("s3cret99"), std::string::npos);
    EXPECT_EQ(stored.find(Base64("s3cret99")), std::string::npos);
    EXPECT_TRUE(platform::IsSealedSecret(stored));
    {
        auto dlg = Open();
        EXPECT_EQ(Text(*dlg, IDC_LOGIN_NAME), "ann");
        EXPECT_EQ(Text(*dlg, IDC_LOGIN_PASSWORD), "s3cret99");
        EXPECT_TRUE(Checked(*dlg, IDC_LOGIN_REMEMBER));
        // A cleared box forgets it: an empty value, and the next run shows nothing.
        dlg->CheckDlgButton(IDC_LOGIN_REMEMBER, BST_UNCHECKED);
        Click(*dlg, IDC_LOGIN_GO);
    }
    EXPECT_EQ(IniValue("UserPwsInfo", "UserPassword"), "");
    auto dlg = Open();
    EXPECT_EQ(Text(*dlg, IDC_LOGIN_PASSWORD), "");
    EXPECT_FALSE(Checked(*dlg, IDC_LOGIN_REMEMBER));
}

TEST_F(LoginDialogTest, AnOldPlainValueLogsInAndIsSealedAtTheSave) {
    SetIni("UserNameInfo", "UserName0", Base64("ann"));
    SetIni("UserPwsInfo", "UserPassword", Base64("oldpass1"));
    auto dlg = Open();
    EXPECT_EQ(Text(*dlg, IDC_LOGIN_PASSWORD), "oldpass1");
    EXPECT_TRUE(Checked(*dlg, IDC_LOGIN_REMEMBER));
    Click(*dlg, IDC_LOGIN_GO);
    const std::vector<CString> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], MakeLoginLine("ann", "oldpass1", 1000, g_strMacAddress));
    const std::string stored = IniValue("UserPwsInfo", "UserPassword");
    EXPECT_TRUE(platform::IsSealedSecret(stored));
    EXPECT_EQ(stored.find(Base64("oldpass1")), std::string::npos);
}

TEST_F(LoginDialogTest, ASealedValueThatDoesNotOpenIsNoRememberedPassword) {
    std::string sealed;
    ASSERT_TRUE(platform::SealSecret("s3cret99", &sealed));
    const std::string damaged = sealed.substr(0, sealed.size() - 4) + "AAAA";
    for (const std::string& value : {damaged, std::string("$1$garbage"), sealed}) {
        SetIni("UserPwsInfo", "UserPassword", value);
        if (value == sealed) fs::remove(dir_ / "config" / "secret.key");  // the key is gone
        auto dlg = Open();
        EXPECT_EQ(Text(*dlg, IDC_LOGIN_PASSWORD), "") << value;
        EXPECT_FALSE(Checked(*dlg, IDC_LOGIN_REMEMBER)) << value;
        dlg->DestroyWindow();
    }
}

TEST_F(LoginDialogTest, LoginInputIsCheckedBeforeAnythingIsSentOrSaved) {
    struct Case {
        const char* name;
        const char* password;
        const char* text;
        const char* caption;
    } cases[] = {
        {"", "pw", "请输入用户昵称!", "提示"},
        {"a|b", "pw", "你的用户昵称中包含禁止的字符!", "提示"},
        {"a/b", "pw", "你的用户昵称中包含禁止的字符!", "提示"},
        {"a{b", "pw", "你的用户昵称中包含禁止的字符!", "提示"},
        {"\x95\\", "pw", "你的用户昵称中包含禁止的字符!", "提示"},  // a trail byte 0x5C counts too
        {"\x95|", "pw", "你的用户昵称中包含禁止的字符!", "提示"},
        {"ann", "", "请输入用户密码!", nullptr},
    };
    platform::ui::SetAppTitle("Quelmo");
    auto dlg = Open();
    for (const Case& c : cases) {
        const size_t before = boxes_.Count();
        LogIn(*dlg, c.name, c.password, true);
        ASSERT_EQ(boxes_.Count(), before + 1) << c.name;
        EXPECT_EQ(boxes_.Boxes().back().text, c.text) << c.name;
        EXPECT_EQ(boxes_.Boxes().back().caption, c.caption ? c.caption : "Quelmo") << c.name;
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(fs::exists(Ini()));
    EXPECT_FALSE(dlg->IsWaiting());
}

TEST_F(LoginDialogTest, RegistrationRulesAsATable) {
    struct Case {
        const char* password;
        const char* confirm;
        const char* fullName;
        const char* identity;
        const char* text;  // nullptr: accepted and sent
    } cases[] = {
        {"111111", "111111", "张三丰", "11010120000101007X", "密码为相同的字符，请重新设置!"},
        {"123456", "123456", "张三丰", "11010120000101007X", "密码不能为连续的数字!"},
        {"654321", "654321", "张三丰", "11010120000101007X", "密码为连续的数字，请重新设置!"},
        {"12345a", "12345a", "张三丰", "11010120000101007X", nullptr},
        {"甲甲甲", "甲甲甲", "张三丰", "11010120000101007X", "密码为相同的字符，请重新设置!"},
        {"pw1234", "pw1235", "张三丰", "11010120000101007X", "两次输入的用户密码不相同!"},
        {"newbie", "newbie", "张三丰", "11010120000101007X", "您的用户昵称与密码相同，请重新设置!"},
        {"pw12", "pw12", "张三丰", "11010120000101007X", "你的密码不能少于6位!"},
        {"pw1234", "", "张三丰", "11010120000101007X", "请输入确认密码!"},
        {"pw1234", "pw1234", "", "11010120000101007X", "请输入真实姓名!"},
        {"pw1234", "pw1234", "张a", "11010120000101007X", "请正确输入真实姓名!"},
        {"pw1234", "pw1234", "张三丰", "", "请输入身份证号码!"},
        {"pw1234", "pw1234", "张三丰", "11010120000101007x", nullptr},
        {"pw1234", "pw1234", "张三丰", "110101200001010071", "请正确输入身份证号码!"},
        {"pw1234", "pw1234", "张三丰", "110101200013010077", "请正确输入身份证号码!"},  // month 13
        {"pw1234", "pw1234", "张三丰", "110101190002290070",
         "请正确输入身份证号码!"},                                      // 1900 is no leap year
        {"pw1234", "pw1234", "张三丰", "110101200004310078", nullptr},  // the 31st of a 30-day month passes
    };
    for (const Case& c : cases) {
        auto dlg = Open();
        Click(*dlg, IDC_LOGIN_REGISTER);
        ASSERT_FALSE(dlg->InLoginLayout());
        Type(*dlg, IDC_LOGIN_NAME, "newbie");
        Type(*dlg, IDC_LOGIN_PASSWORD, c.password);
        Type(*dlg, IDC_LOGIN_CONFIRM, c.confirm);
        Type(*dlg, IDC_LOGIN_FULLNAME, c.fullName);
        Type(*dlg, IDC_LOGIN_IDENTITY, c.identity);
        const size_t before = boxes_.Count();
        Click(*dlg, IDC_LOGIN_SEND_REGISTER);
        const std::vector<CString> sent = Sent();
        if (c.text) {
            ASSERT_EQ(boxes_.Count(), before + 1) << c.password << " " << c.identity;
            EXPECT_EQ(boxes_.Boxes().back().text, c.text) << c.password << " " << c.identity;
            EXPECT_TRUE(sent.empty());
        } else {
            EXPECT_EQ(boxes_.Count(), before) << c.password << " " << c.identity;
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], MakeRegisterLine("newbie", c.password, c.fullName, 1, c.identity, "", 1000));
            EXPECT_TRUE(dlg->IsWaiting());
        }
        dlg->DestroyWindow();
    }
}

TEST_F(LoginDialogTest, TheCheckOnlyServerSendsCheckInsteadOfLogin) {
    auto dlg = Open();
    const int index = dlg->ServerBox().AddString(kCheckOnlyServerLabel);
    dlg->ServerBox().SetCurSel(index);
    LogIn(*dlg, "ann", "pw1234", false);
    EXPECT_EQ(Sent(), std::vector<CString>{"Check|0|0|ann|pw1234|0"});
    if (CGameClientApp* app = GetClientApp()) {
        EXPECT_EQ(app->SelectedServerIndex.load(), index);
    }
}

TEST_F(LoginDialogTest, NoAnswerForFiveHundredAndOneTicksEndsTheWaitWithTheNetworkText) {
    platform::ScopedFakeClock clock;
    auto dlg = Open();
    dlg->ShowDialog();
    LoginResultText.Set("left over from before");
    LogIn(*dlg, "ann", "pw1234", false);
    EXPECT_TRUE(LoginResultText.Get().IsEmpty());  // emptied before the line left
    ASSERT_TRUE(dlg->IsWaiting());
    EXPECT_TRUE(Shown(*dlg, IDC_LOGIN_PROGRESS));
    EXPECT_FALSE(Shown(*dlg, IDC_LOGIN_NAME));
    EXPECT_FALSE(Shown(*dlg, IDC_LOGIN_SERVER));
    EXPECT_FALSE(Enabled(*dlg, IDC_LOGIN_GO));
    EXPECT_TRUE(Enabled(*dlg, IDC_LOGIN_QUIT));
    // Enter during the wait sends no second line and does not restart the wait.
    for (int i = 0; i < 10; ++i) {
        clock->Advance(kLoginWaitTickMs);
        Pump();
    }
    const int counter = dlg->WaitCounter();
    dlg->SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(dlg->WaitCounter(), counter);

    for (int tick = 10; tick < kLoginWaitTicks; ++tick) {
        clock->Advance(kLoginWaitTickMs);
        Pump();
    }
    EXPECT_TRUE(dlg->IsWaiting());  // 500 ticks: still waiting
    EXPECT_EQ(boxes_.Count(), 0u);
    clock->Advance(kLoginWaitTickMs);
    Pump();
    EXPECT_FALSE(dlg->IsWaiting());
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, kLoginNetworkText);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "提示");
    EXPECT_TRUE(Shown(*dlg, IDC_LOGIN_NAME));
    EXPECT_FALSE(Shown(*dlg, IDC_LOGIN_PROGRESS));
    EXPECT_TRUE(Enabled(*dlg, IDC_LOGIN_PROXY));
    EXPECT_TRUE(Enabled(*dlg, IDC_LOGIN_GO));
}

TEST_F(LoginDialogTest, EachResultCodeShowsItsTextUnlessTheServerGaveOne) {
    const char* texts[] = {"登录用户名或密码不正确!", "该账号正在被人使用!", "该账号被禁止使用!", "网络繁忙!",
                           "昵称已经被使用!",         "邮箱已经被使用!",     kLoginNetworkText};
    auto dlg = Open();
    for (int code = 0; code <= 7; ++code) {
        LogIn(*dlg, "ann", "pw1234", false);
        ASSERT_TRUE(dlg->IsWaiting()) << code;
        const size_t before = boxes_.Count();
        dlg->SendMessage(WM_LOGIN_RESULT, 0, code);
        EXPECT_FALSE(dlg->IsWaiting());
        if (code == 7) {
            EXPECT_EQ(boxes_.Count(), before);
        } else {
            ASSERT_EQ(boxes_.Count(), before + 1) << code;
            EXPECT_EQ(boxes_.Boxes().back().text, texts[code]);
        }
    }
    LogIn(*dlg, "ann", "pw1234", false);
    LoginResultText.Set("服务器维护中");
    dlg->SendMessage(WM_LOGIN_RESULT, 0, kLoginWrongNameOrPassword);
    EXPECT_EQ(boxes_.Boxes().back().text, "服务器维护中");
    LoginResultText.Empty();
}

TEST_F(LoginDialogTest, QuitAsksTheParentAndClearsTheHandle) {
    auto dlg = Open();
    LogIn(*dlg, "ann", "pw1234", false);
    Click(*dlg, IDC_LOGIN_QUIT);
    EXPECT_FALSE(dlg->IsWaiting());
    EXPECT_EQ(global_.hLoginDlg.load(), nullptr);
    Pump();
    EXPECT_EQ(Recorder::Get().Count(parent_->hwnd(), WM_UPDATE_GAME), 1);
    for (const auto& l : Recorder::Get().Log())
        if (l.message == WM_UPDATE_GAME) {
            EXPECT_EQ(l.wParam, 0u);
        }
}

TEST_F(LoginDialogTest, DestroyingTheDialogClearsTheHandleAndClosesTheWebPane) {
    auto dlg = Open();
    HWND pane = dlg->WebPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(::IsWindowVisible(pane));
    dlg->ShowDialog();
    EXPECT_TRUE(::IsWindowVisible(pane));
    RECT r;
    ::GetWindowRect(pane, &r);
    POINT origin{0, 0};
    dlg->ClientToScreen(&origin);
    EXPECT_EQ(r.left - origin.x, 2);
    EXPECT_EQ(r.top - origin.y, -2);
    EXPECT_EQ(r.right - r.left, 632);
    EXPECT_EQ(r.bottom - r.top, 328);
    dlg->DestroyWindow();
    Pump();
    EXPECT_FALSE(::IsWindow(pane));
    EXPECT_EQ(global_.hLoginDlg.load(), nullptr);
}

TEST_F(LoginDialogTest, PicturesOfTheLayouts) {
    platform::ScopedFakeClock clock;
    // A logo with a magenta background: only the blue square shows.
    auto logo = platform::Surface::Create(120, 40, platform::PixelFormat::Rgb888());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) logo->SetRgb(x, y, x >= 10 && x < 50 ? 0x2040C0 : 0xFF00FF);
    ASSERT_TRUE(
        platform::WriteWholeFile((dir_ / "MainImage" / "BackLogo.bmp").string(), platform::EncodeBmp(*logo)));
    SetIni("UserNameInfo", "UserName0", Base64("玩家一"));
    auto dlg = Open();
    dlg->ShowDialog();
    platform::ui::FlushPaint();
    std::string error;
    EXPECT_TRUE(platform::ui::SaveWindowPng(dlg->GetSafeHwnd(), PicturePath("login_dialog.png"), &error))
        << error;
    Click(*dlg, IDC_LOGIN_REGISTER);
    EXPECT_TRUE(Shown(*dlg, IDC_LOGIN_IDENTITY));
    EXPECT_FALSE(Shown(*dlg, IDC_LOGIN_GO));
    Type(*dlg, IDC_LOGIN_NAME, "新玩家");
    platform::ui::FlushPaint();
    EXPECT_TRUE(
        platform::ui::SaveWindowPng(dlg->GetSafeHwnd(), PicturePath("login_dialog_register.png"), &error))
        << error;
    Click(*dlg, IDC_LOGIN_BACK);
    EXPECT_TRUE(dlg->InLoginLayout());
    LogIn(*dlg, "玩家一", "pw1234", false);
    for (int tick = 0; tick < 200; ++tick) {  // two fifths of the wait
        clock->Advance(kLoginWaitTickMs);
        Pump();
    }
    platform::ui::FlushPaint();
    EXPECT_TRUE(
        platform::ui::SaveWindowPng(dlg->GetSafeHwnd(), PicturePath("login_dialog_waiting.png"), &error))
        << error;
}

}  // namespace

namespace {

TEST_F(LoginDialogTest, EnterLogsInOnlyInTheLoginLayoutAndEscapeIsSwallowed) {
    auto dlg = Open();
    dlg->ShowDialog();
    Type(*dlg, IDC_LOGIN_NAME, "ann");
    Type(*dlg, IDC_LOGIN_PASSWORD, "pw1234");
    dlg->GetDlgItem(IDC_LOGIN_PASSWORD)->SetFocus();
    platform::ui::InjectKeyStroke(VK_ESCAPE);
    Pump();
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_EQ(Recorder::Get().Count(parent_->hwnd(), WM_UPDATE_GAME), 0);
    platform::ui::InjectKeyStroke(VK_RETURN);
    Pump();
    EXPECT_EQ(Sent().size(), 1u);
    dlg->SendMessage(WM_LOGIN_RESULT, 0, 7);
    Click(*dlg, IDC_LOGIN_REGISTER);
    dlg->GetDlgItem(IDC_LOGIN_PASSWORD)->SetFocus();
    platform::ui::InjectKeyStroke(VK_RETURN);
    Pump();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace

namespace {

TEST_F(LoginDialogTest, TheProxyOfAnEarlierRunCarriesThisRunsConnections) {
    ProxySetting stored;
    stored.type = kProxySocks5;
    stored.host = "127.0.0.1";
    stored.port = 1080;
    stored.user = "gamer";
    stored.password = "s3cret";
    StoreProxy(CString(Ini()), stored);
    auto dlg = Open();
    ASSERT_NE(global_.account.proxy, nullptr);
    EXPECT_EQ(global_.account.proxy->port, 1080);
    EXPECT_EQ(global_.account.proxy->password, "s3cret");
    EXPECT_TRUE(global_.account.proxy->hasCredentials);
}

}  // namespace
