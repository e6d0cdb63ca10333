#include "client/core/app.h"

#include <cstdio>
#include <cstring>

#include "client/core/client_strings.h"
#include "client/core/game_client_dlg.h"
#include "client/updater/update_manager.h"
#include "client/windows/crash_report.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/path.h"
#include "platform/base/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen.h"
#include "platform/ui/winuser.h"

CString g_strMacAddress;
CString g_strAppDir;

namespace {

constexpr const char* kAppTitle = "Quelmo";
constexpr const char* kUserInfoIni = "\\userinfo.ini";
constexpr const char* kLauncherExe = "\\Launcher.exe";
// How long a new copy waits for the lock of the copy it has just ended.
constexpr DWORD kTakeOverMs = 3000;

std::atomic<CGameClientApp*> g_app{nullptr};

CString ReadUserInfo(const char* section, const char* key, const char* def) {
    char buf[MAX_PATH] = {};
    GetPrivateProfileString(section, key, def, buf, sizeof buf, MakeAppPath(kUserInfoIni));
    return CString(buf);
}

}  // namespace

CString MakeAppPath(const char* relative) {
    return CString(platform::MakeAppPath(relative ? relative : ""));
}

HMODULE LoadGameDll(const char* relative) {
    const std::string dir = g_strAppDir.IsEmpty() ? platform::ProgramDir() : g_strAppDir.str();
    if (!dir.empty()) SetCurrentDirectory(dir.c_str());
    return LoadLibrary(MakeAppPath(relative));
}

bool NeedsLauncherHandOff(int switchValue, std::string_view commandLine) {
    return switchValue == 0 && commandLine.find(kLauncherWord) == std::string_view::npos;
}

int ScreenWidthFromSetting(std::string_view value) {
    return value.compare("800") == 0 ? 800 : 1024;
}

CString ChooseMacAddress(const std::vector<platform::AdapterAddress>& adapters) {
    CString text;
    for (const platform::AdapterAddress& a : adapters) {
        if (a.mac[0] == 0) continue;
        text.Format("%02X-%02X-%02X-%02X-%02X-%02X", a.mac[0], a.mac[1], a.mac[2], a.mac[3], a.mac[4],
                    a.mac[5]);
    }
    return text;
}

void GetMacAddress(char* out) {
    const CString text = ChooseMacAddress(platform::GetAdapterAddresses());
    if (text.IsEmpty()) return;
    std::snprintf(out, 18, "%s", text.GetString());
}

bool IsNewClientRunning(const std::vector<platform::ProcessEntry>& snapshot) {
    for (const platform::ProcessEntry& p : snapshot) {
        if (p.name == std::string_view(kNewClientExe)) return true;
    }
    return false;
}

bool IsNewClientRunning() {
    return IsNewClientRunning(platform::ListProcesses());
}

int KillRunningCopy(const std::string& exePath) {
    return platform::KillProcessesByPath(exePath);
}

CGameClientApp* GetClientApp() {
    return g_app.load();
}

CGameClientApp::CGameClientApp(StructGlobal& global) : global_(global) {
    // The record's locks are made with it; here it is put into its starting
    // state before any thread can look at it.
    global_.PrepareForStart();
    g_app = this;
}

CGameClientApp::~CGameClientApp() {
    ReleaseInstanceLock();
    global_.EmptyQueues();
    CGameClientApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

void CGameClientApp::SetCommandLine(std::vector<std::string> args) {
    commandLine_.clear();
    for (const std::string& a : args) {
        if (!commandLine_.empty()) commandLine_ += ' ';
        commandLine_ += a;
    }
}

BOOL CGameClientApp::InitInstance() {
    exitCode_ = kExitNormal;
    // 1. Sockets need no library start on this system.

    // 2. Launcher hand-off. The switch and the launcher are the ones beside
    // the program: a file planted in the start folder must not decide or run.
    const int switchValue =
        static_cast<int>(GetPrivateProfileInt("OLDUPDATE", "SWITCH", 0, MakeAppPath(kUserInfoIni)));
    if (NeedsLauncherHandOff(switchValue, commandLine_)) {
        StartLauncher();
        exitCode_ = kExitLauncher;
        return FALSE;
    }

    // 3. Machine address.
    char mac[18] = "";
    GetMacAddress(mac);
    g_strMacAddress = mac;

    // 4. Program folder.
    g_strAppDir = CString(platform::ProgramDir());
    if (!g_strAppDir.IsEmpty()) SetCurrentDirectory(g_strAppDir);

    // 5. Dialog controls need no extra support library with our toolkit.

    // 6. Crash filter.
    InstallCrashFilter();

    // 7. Single-instance rules, unless the test switch lets copies run side
    // by side.
    if (ReadUserInfo("test", "test", "").IsEmpty() && !ApplySingleInstanceRules()) {
        ShowMessage(kNewClientRunningText);
        return FALSE;
    }

    // 8. Screen size; 9. server list.
    ReadScreenSize();
    LoadServerList();

    // 11. The hidden main dialog; when it ends, the program ends.
    RunMainDialog();
    exitCode_ = kExitNormal;
    return FALSE;
}

int CGameClientApp::ExitInstance() {
    ReleaseInstanceLock();
    return exitCode_;
}

bool CGameClientApp::ApplySingleInstanceRules() {
    if (!CheckSingleInstance()) {
        const std::string exe = runningCopyPath_.empty() ? platform::ProgramPath() : runningCopyPath_;
        if (KillRunningCopy(exe) > 0) TakeOverInstanceLock();
    }
    return !IsNewClientRunning();
}

bool CGameClientApp::CheckSingleInstance() {
    if (instance_) return true;
    platform::NamedMutex* m = CreateInstanceMutex(instanceName_.c_str());
    if (!m) return false;
    if (!m->Held()) {  // ERROR_ALREADY_EXISTS: another copy holds it
        CloseInstanceMutex(m);
        return false;
    }
    instance_ = m;
    return true;
}

void CGameClientApp::TakeOverInstanceLock() {
    // The ended copy's lock goes with its process; wait for that, bounded.
    platform::NamedMutex* m = CreateInstanceMutex(instanceName_.c_str());
    if (m && (m->Held() || m->Lock(kTakeOverMs))) {
        instance_ = m;
        return;
    }
    if (m) CloseInstanceMutex(m);
    ClientLog("the lock \"%s\" is still held by another process", instanceName_.c_str());
}

void CGameClientApp::ReleaseInstanceLock() {
    if (!instance_) return;
    CloseInstanceMutex(instance_);
    instance_ = nullptr;
}

void CGameClientApp::ReadScreenSize() {
    const CString value = ReadUserInfo("GameSetInfo", "ScreenSize_new", "");
    global_.screenWidth = ScreenWidthFromSetting(value.view());
}

bool CGameClientApp::LoadServerList() {
    EnterCriticalSection(&global_.csState);
    global_.gameKinds.LoadListFile();
    LeaveCriticalSection(&global_.csState);
    return true;
}

void CGameClientApp::ShowMessage(const CString& text) {
    MessageBox(nullptr, text, kAppTitle, MB_OK);
}

void CGameClientApp::RunMainDialog() {
    RegisterClientStrings();
    RegisterClientPictures();
    platform::ui::SetAppTitle(kAppTitle);
    // The desktop is never smaller than 1024 x 768 (the lobby and the room
    // are 1024 x 730); the 800/1024 setting only picks the layouts.
    platform::ui::StartScreen(1024, platform::ui::ChooseScreenBackend());
    {
        CGameClientDlg dlg(global_, TheUpdateManager());
        AfxSetMainWnd(&dlg);
        dlg.DoModal();
        dlg.Shutdown();
    }
    platform::ui::StopScreen();
}

void CGameClientApp::InstallCrashFilter() {
    // Before the first window or thread exists: the uploader is forked here.
    std::string error;
    if (!InstallCrashReporter(&error)) ClientLog("crash reports wait for the next start: %s", error.c_str());
}

bool CGameClientApp::StartLauncher() {
    const std::string launcher = MakeAppPath(kLauncherExe).str();
    platform::Process process;
    int err = 0;
    if (!process.Spawn(launcher, {launcher}, platform::SpawnOptions{platform::ProgramDir()}, &err)) {
        ClientLog("cannot start %s: %s", launcher.c_str(), std::strerror(err));
        return false;
    }
    return true;  // the launcher runs on by itself
}
