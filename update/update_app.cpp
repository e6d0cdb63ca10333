/*
 * Closes the running client, compares the update list with the files on disk, hands the outdated
 * ones to the update dialog and starts the client again. InitInstance enters the flow and
 * UpdateAndRestart fixes its order: close, update, start. A client that will not close only brings
 * a warning, whereas a false from UpdateClientFiles ends the flow with the client not started.
 */
#include "update/update_app.h"

#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/process.h"
#include "platform/ui/winuser.h"
#include "update/build_settings.h"
#include "update/update_dlg.h"
#include "update/version_reader.h"

namespace {

void Box(const std::string& text) {
    ::MessageBox(nullptr, text.c_str(), nullptr, MB_OK);
}

const char kDoneText[] = "游戏更新完毕，点“确定”重新启动游戏!";

std::string FailedText() {
    return std::string("游戏更新失败！点“确定”退出游戏！\n如果多次更新失败请访问") + GH_MAKER_SITE +
           "\n下载最新补丁包。";
}

}  // namespace

// The errno is first turned into a Windows error code and the cases test that code; missingText is
// used for code 2 alone, and an unlisted code gets the general text.
std::string StartFailureText(int err, const char* missingText) {
    switch (platform::WindowsErrorFromErrno(err)) {
        case 2:
            return std::string(missingText) + "\t\n" + GH_MAKER_SITE + "下载新版本！";
        case 5:
            return "Access denied.";
        case 193:
            return "The file has a bad format.";
        case 1006:
            return "Invalid file.";
        case 1392:
            return "The file is corrupt.";
        default:
            return "创建进程失败！";
    }
}

bool CUpdateApp::InitInstance() {
    folder_ = platform::ProgramDir();
    UpdateAndRestart();
    return false;
}

void CUpdateApp::UpdateAndRestart() {
    // The program folder, never the current one: that is where the lists are.
    const std::string clientPath = platform::MakeAppPath(std::string("\\") + kClientFileName);
    if (!CloseRunningClient(clientPath))
        Box("关闭Vormi游戏程序失败，请手动关闭Vormi游戏，否则会导致更新失败！");
    // The box saying why was already shown inside, so the client just stays closed.
    if (!UpdateClientFiles()) return;
    platform::Process client;
    platform::SpawnOptions options;
    options.workingDir = platform::ProgramDir();
    int err = 0;
    if (!client.Spawn(clientPath, {clientPath}, options, &err))
        Box(StartFailureText(err, "程序文件不存在，请您到我公司网站"));
}

bool CUpdateApp::CloseRunningClient(const std::string& path) {
    bool ok = true;
    for (const platform::KillOutcome& k : platform::KillProcessesByPathEach(path)) {
        // ESRCH means the process had already gone, which counts as closed. A failure does not end
        // the loop, and each process has its own wait: three that hang can take 3 x 5000 ms, 15
        // seconds.
        if (k.err != 0 && k.err != ESRCH) ok = false;
        // SIGKILL lands later: the dying client still holds its files and lock.
        if (!platform::WaitForProcessGone(k.pid, kClientGoneTimeoutMs)) ok = false;
    }
    return ok;
}

bool CUpdateApp::UpdateClientFiles() {
    CString fileText, serverText;
    if (!ReadListFile(platform::MakeAppPath(kUpdateListFile), &fileText)) {
        Box("找不到更新列表！");
        return false;
    }
    if (!ReadListFile(platform::MakeAppPath(kUpdateServerListFile), &serverText)) {
        Box("找不到更新服务器！");
        return false;
    }
    std::vector<UpdateServerRecord> servers = ParseUpdateServerList(serverText);
    std::vector<UpdateFileRecord> pending;
    CVersionReader reader;
    for (UpdateFileRecord& r : ParseUpdateFileList(fileText)) {
        if (r.owner != 0 || r.fileName == "Update.exe") continue;
        std::string local;
        if (!LocalPathOfRecord(r, &local)) {
            // A path that leads out of the folder is a failed update, never a quiet skip.
            Box(FailedText());
            return false;
        }
        bool outdated;
        // From 2 up only presence counts: a listed version of 9999 is current as long as the file
        // exists.
        if (r.checkKind >= 2) {
            outdated = !platform::FileExists(local);
        } else {
            FileVersionRecord installed;
            // A file without a readable version is outdated; the || also keeps installed from
            // being compared before it was filled.
            outdated = !reader.ReadVersion(r, &installed) ||
                       IsNewerVersion(r.major, r.minor, installed.major, installed.minor);
        }
        if (outdated) pending.push_back(std::move(r));
    }
    if (pending.empty()) {
        Box(kDoneText);
        return true;
    }
    if (RunUpdateDialog(std::move(pending), std::move(servers)) == IDCANCEL) {
        Box(FailedText());
        return false;
    }
    Box(kDoneText);
    return true;
}

int CUpdateApp::RunUpdateDialog(std::vector<UpdateFileRecord> pending,
                                std::vector<UpdateServerRecord> servers) {
    CUpdateDlg dialog(nullptr);
    // OnInitDialog shows servers and the download thread works through pending, so both must be
    // set before DoModal.
    dialog.pending = std::move(pending);
    dialog.servers = std::move(servers);
    return static_cast<int>(dialog.DoModal());
}
