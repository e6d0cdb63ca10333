// The proxy settings dialog run modally: the use-proxy box toggling the
// fields, OK filling the setting and storing it with a sealed password,
// refusals of an address or port that does not parse, Cancel changing
// nothing, and a picture.
#include "client/windows/proxy_set_dlg.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client/core/frame_codec.h"
#include "client/windows/dialog_test_support.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "platform/base/secret_store.h"
#include "platform/gfx/resources.h"
#include "platform/ui/controls/combo.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"
#include "resources/packs.h"

namespace {

namespace fs = std::filesystem;
using client_test::PicturePath;
using client_test::RunModal;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(0x10C2);

// BM_CLICK is sent, not posted, so the dialog's handlers have run by the time this returns and the
// next line can check the result.
void Click(HWND dialog, int id) {
    SendDlgItemMessage(dialog, id, BM_CLICK, 0, 0);
}
bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id));
}
bool Checked(HWND dialog, int id) {
    return SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

class ProxySetDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        dir_ = folder_.Open();
    }
    void TearDown() override {
        Pump();
        folder_.Close();
    }
    std::string Ini() const { return (dir_ / "userinfo.ini").string(); }
    // A missing key and a key stored empty both give an empty string here, and a value longer than
    // 511 characters would be cut.
    std::string IniValue(const char* key) const {
        char value[512] = {};
        GetPrivateProfileString("ProxyInfo", key, "", value, sizeof value, Ini().c_str());
        return value;
    }
    static void Fill(HWND dialog, const char* port, const char* user, const char* password) {
        SendDlgItemMessage(dialog, IDC_PROXY_ADDRESS, IPM_SETADDRESS, 0, MAKEIPADDRESS(127, 0, 0, 1));
        SetDlgItemText(dialog, IDC_PROXY_PORT, port);
        SetDlgItemText(dialog, IDC_PROXY_USER, user);
        SetDlgItemText(dialog, IDC_PROXY_PASSWORD, password);
    }

    client_test::ProgramFolder folder_{"gh_proxy_dlg", kModule, true};
    fs::path dir_;
    // GoogleTest builds a new fixture for each test, so a proxy set by one test is not seen by the
    // next.
    StructGlobal global_;
    platform::ui::RecordingMessageBoxes boxes_;
};

// Before the first click the box is unchecked yet the fields are enabled; they follow the box only
// once it has been clicked. The script never presses OK, so the run must leave both the setting
// and the ini untouched.
TEST_F(ProxySetDialogTest, TheBoxTogglesTheFieldsOnItsMember) {
    CProxySetDlg dlg(global_);
    RunModal(dlg, [&](HWND d) {
        EXPECT_FALSE(Checked(d, IDC_PROXY_USE));
        for (int id : {IDC_PROXY_SOCKS5, IDC_PROXY_HTTP, IDC_PROXY_USER, IDC_PROXY_PASSWORD, IDC_PROXY_PORT,
                       IDC_PROXY_ADDRESS})
            EXPECT_TRUE(Enabled(d, id)) << id;
        Click(d, IDC_PROXY_USE);
        EXPECT_TRUE(Checked(d, IDC_PROXY_SOCKS5));
        EXPECT_FALSE(Checked(d, IDC_PROXY_HTTP));
        EXPECT_TRUE(Enabled(d, IDC_PROXY_PORT));
        Click(d, IDC_PROXY_USE);
        for (int id : {IDC_PROXY_SOCKS5, IDC_PROXY_HTTP, IDC_PROXY_USER, IDC_PROXY_PASSWORD, IDC_PROXY_PORT,
                       IDC_PROXY_ADDRESS})
            EXPECT_FALSE(Enabled(d, id)) << id;
        EXPECT_FALSE(Checked(d, IDC_PROXY_USE));
    });
    EXPECT_EQ(global_.account.proxy, nullptr);
    EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(ProxySetDialogTest, OkFillsTheSettingAndStoresItWithTheSecretSealed) {
    CProxySetDlg dlg(global_);
    const INT_PTR result = RunModal(dlg, [&](HWND d) {
        // The box comes first: turning it on leaves SOCKS5 selected, as
        // TheBoxTogglesTheFieldsOnItsMember checks, and the next click then changes the kind to
        // HTTP.
        Click(d, IDC_PROXY_USE);
        Click(d, IDC_PROXY_HTTP);
        Fill(d, "3128", "gamer", "s3cret");
        Click(d, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(boxes_.Count(), 0u);
    ASSERT_NE(global_.account.proxy, nullptr);
    const ProxySetting& p = *global_.account.proxy;
    EXPECT_EQ(p.type, kProxyHttp);
    EXPECT_EQ(p.host, "127.0.0.1");
    EXPECT_EQ(p.port, 3128);
    EXPECT_EQ(p.user, "gamer");
    EXPECT_EQ(p.password, "s3cret");
    EXPECT_TRUE(p.hasCredentials);

    std::string file;
    // The raw file is searched as well as the key, so a password written in plain text under
    // another key would be found.
    ASSERT_TRUE(platform::ReadWholeFile(Ini(), file));
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_TRUE(platform::IsSealedSecret(IniValue("ProxyPassword")));
    ProxySetting stored;
    ASSERT_TRUE(ReadStoredProxy(Ini(), &stored));
    EXPECT_EQ(stored.type, kProxyHttp);
    EXPECT_EQ(stored.host, "127.0.0.1");
    EXPECT_EQ(stored.port, 3128);
    EXPECT_EQ(stored.user, "gamer");
    EXPECT_EQ(stored.password, "s3cret");

    // Opened again it shows the proxy in use; turning it off goes direct.
    CProxySetDlg again(global_);
    RunModal(again, [&](HWND d) {
        EXPECT_TRUE(Checked(d, IDC_PROXY_USE));
        EXPECT_TRUE(Checked(d, IDC_PROXY_HTTP));
        char port[16] = {};
        GetDlgItemText(d, IDC_PROXY_PORT, port, sizeof port);
        EXPECT_STREQ(port, "3128");
        Click(d, IDC_PROXY_USE);
        Click(d, IDOK);
    });
    EXPECT_EQ(global_.account.proxy, nullptr);
    EXPECT_EQ(IniValue("Proxy"), "");
    EXPECT_FALSE(ReadStoredProxy(Ini(), &stored));
}

TEST_F(ProxySetDialogTest, AnAddressOrPortThatDoesNotParseIsRefusedAndTheDialogStaysOpen) {
    // With |address| false the address control is emptied while the port is valid, so the address
    // alone causes the refusal. The ports cover text that is no integer and the values 0 and
    // 70000, on either side of the range 1 to 65535.
    struct Case {
        bool address;
        const char* port;
        const char* text;
    } cases[] = {
        {true, "abc", "请输入一个整数。"},
        {true, "0", "代理服务器端口应在1到65535之间!"},
        {true, "70000", "代理服务器端口应在1到65535之间!"},
        {false, "1080", "请输入正确的代理服务器IP地址!"},
    };
    for (const Case& c : cases) {
        CProxySetDlg dlg(global_);
        bool stayed = false;
        // boxes_ lives through all the cases, so each one counts from here.
        const size_t before = boxes_.Count();
        const INT_PTR result = RunModal(dlg, [&](HWND d) {
            Click(d, IDC_PROXY_USE);
            Fill(d, c.port, "", "");
            if (!c.address) SendDlgItemMessage(d, IDC_PROXY_ADDRESS, IPM_CLEARADDRESS, 0, 0);
            Click(d, IDOK);
            // Sampled inside the modal run, straight after OK, because RunModal closes a dialog
            // that is still open when the script ends; that closing gives the IDCANCEL expected
            // below.
            stayed = IsWindow(d) && IsWindowVisible(d);
        });
        EXPECT_TRUE(stayed) << c.port;
        EXPECT_EQ(result, IDCANCEL) << c.port;
        ASSERT_EQ(boxes_.Count(), before + 1) << c.port;
        EXPECT_EQ(boxes_.Boxes().back().text, c.text) << c.port;
        EXPECT_EQ(global_.account.proxy, nullptr);
        EXPECT_FALSE(fs::exists(Ini()));
    }
}

TEST_F(ProxySetDialogTest, CancelChangesNothing) {
    CProxySetDlg dlg(global_);
    const INT_PTR result = RunModal(dlg, [&](HWND d) {
        Click(d, IDC_PROXY_USE);
        Fill(d, "1080", "gamer", "s3cret");
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(global_.account.proxy, nullptr);
    EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(ProxySetDialogTest, AStoredValueThatDoesNotParseIsNotApplied) {
    auto base64 = [](const std::string& text) {
        std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
        out.resize(static_cast<size_t>(Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                                                    out.data(), static_cast<int>(text.size()))));
        return out;
    };
    // In turn: port 0, port 99999, a first field of 9, a host name in place of a numeric address,
    // text that ends before the port, and characters outside the Base64 alphabet.
    for (const std::string& value :
         {base64("3|127.0.0.1|0|"), base64("3|127.0.0.1|99999|"), base64("9|127.0.0.1|80|"),
          base64("3|example.invalid|80|"), base64("3|127.0.0.1"), std::string("!!!")}) {
        WritePrivateProfileString("ProxyInfo", "Proxy", value.c_str(), Ini().c_str());
        ProxySetting s;
        EXPECT_FALSE(ReadStoredProxy(Ini(), &s)) << value;
    }
}

TEST_F(ProxySetDialogTest, Picture) {
    CProxySetDlg dlg(global_);
    RunModal(dlg, [&](HWND d) {
        Click(d, IDC_PROXY_USE);
        Fill(d, "1080", "gamer", "s3cret");
        // Pending painting is finished first so that the picture shows the filled fields; the test
        // checks only that the file can be saved, not how it looks.
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(d, PicturePath("proxy_set_dialog.png"), &error)) << error;
    });
}

}  // namespace
