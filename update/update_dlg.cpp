/*
 * Runs the update dialog and downloads the pending files on a second thread. OnStart takes the
 * window handle and the selected row and starts DownloadThread, which sends progress and status to
 * the window and finally posts the result; OnDoneMessage then ends the dialog. pending and servers
 * are shared without a lock: they are to be set before DoModal and left alone while running_ is
 * true.
 */
#include "update/update_dlg.h"

#include <algorithm>

#include "platform/ui/message_box.h"
#include "update/http_downloader.h"
#include "update/update_dialog_common.h"

BEGIN_MESSAGE_MAP(CUpdateDlg, CDialog)
ON_BN_CLICKED(IDC_UPDATE_START, OnStart)
ON_BN_CLICKED(IDC_UPDATE_EXIT, OnCancel)
ON_WM_CLOSE()
ON_MESSAGE(WM_UPDATE_DLG_PROGRESS, OnProgressMessage)
ON_MESSAGE(WM_UPDATE_DLG_STATUS, OnStatusMessage)
ON_MESSAGE(WM_UPDATE_DLG_DONE, OnDoneMessage)
END_MESSAGE_MAP()

void CUpdateDlg::RegisterTemplate(HINSTANCE module) {
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_UPDATE))) return;
    platform::ui::RegisterDialogTemplate(module, IDD_UPDATE, MakeUpdateDialogTemplate("更新", 0));
}

CUpdateDlg::CUpdateDlg(CWnd* parent) : CDialog(IDD_UPDATE, parent) {
    RegisterTemplate(AfxGetResourceHandle());
}

CUpdateDlg::~CUpdateDlg() {
    // Destroying a joinable std::thread would terminate the program.
    if (thread_.joinable()) thread_.join();
}

BOOL CUpdateDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    serverList_.SubclassDlgItem(IDC_UPDATE_SERVERS, this);
    progress_.SubclassDlgItem(IDC_UPDATE_PROGRESS, this);
    startButton_.SubclassDlgItem(IDC_UPDATE_START, this);
    exitButton_.SubclassDlgItem(IDC_UPDATE_EXIT, this);
    percent_.SubclassDlgItem(IDC_UPDATE_PERCENT, this);
    progress_.SetRange32(0, 100);
    FillServerList(serverList_, servers);
    return TRUE;
}

void CUpdateDlg::OnCancel() {
    // The download thread still uses this window and its lists.
    if (running_.load()) return;
    CDialog::OnCancel();
}

void CUpdateDlg::OnClose() {
    OnCancel();
}

void CUpdateDlg::OnStart() {
    // exchange tests and sets in one step, so a second click finds true and does nothing.
    if (running_.exchange(true)) return;
    startButton_.EnableWindow(FALSE);
    exitButton_.EnableWindow(FALSE);
    // Assigning to a joinable std::thread terminates too. With running_ false an earlier thread
    // has already sent its last message, so this join cannot wait on the window.
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread(
        [this, hwnd = m_hWnd, index = SelectedServer(serverList_)] { DownloadThread(hwnd, index); });
}

void CUpdateDlg::OnProgress(double percent) {
    ShowProgress(progress_, percent_, percent);
}

LRESULT CUpdateDlg::OnProgressMessage(WPARAM hundredths, LPARAM) {
    OnProgress(static_cast<double>(hundredths) / 100.0);
    return 0;
}

LRESULT CUpdateDlg::OnDoneMessage(WPARAM result, LPARAM) {
    running_.store(false);
    EndDialog(static_cast<int>(result));
    return 0;
}

LRESULT CUpdateDlg::OnStatusMessage(WPARAM, LPARAM text) {
    // The text belongs to a local string of the download thread; it is valid here only because
    // SendMessage waits for this handler.
    SetDlgItemText(IDC_UPDATE_STATUS, reinterpret_cast<const char*>(text));
    return 0;
}

namespace {

void RelayProgress(void* dialog, double percent) {
    // WPARAM is unsigned, so a negative value must not reach the cast. 37.5 travels as 3750 and
    // OnProgressMessage divides it back.
    const double clamped = std::clamp(percent, 0.0, 100.0);
    ::SendMessage(static_cast<HWND>(dialog), WM_UPDATE_DLG_PROGRESS, static_cast<WPARAM>(clamped * 100.0), 0);
}

}  // namespace

// Fetches from the front of pending and stops at the first failure. True needs every download to
// succeed and at least one record with owner 0.
bool CUpdateDlg::DownloadFiles(CHttpDownloader& downloader, const CString& prefix, HWND dialog) {
    bool result = false;
    const CString remotePrefix = ReplaceDoubleBackslashes(prefix);
    while (!pending.empty()) {
        const UpdateFileRecord& r = pending.front();
        if (r.owner == 0) result = true;
        CString status;
        status.Format("正在下载:%s", r.fileName.GetString());
        ::SendMessage(dialog, WM_UPDATE_DLG_STATUS, 0, reinterpret_cast<LPARAM>(status.GetString()));
        const CString remote = ReplaceDoubleBackslashes(prefix + "Updata" + r.folder + r.fileName);
        if (downloader.DownloadFile(remote, remotePrefix) != 0) return false;
        // r refers to this element, so the erase comes last; after a failure the file that failed
        // is still at the front.
        pending.erase(pending.begin());
    }
    return result;
}

void CUpdateDlg::DownloadThread(HWND dialog, int serverIndex) {
    int result = IDCANCEL;
    if (pending.empty()) {
        result = IDOK;
    } else if (servers.empty()) {
        // Files to fetch and nowhere to fetch them from is a failed update.
        ::MessageBox(nullptr, "连接失败，稍后请你重新下载!", nullptr, MB_OK);
    } else {
        // The selection mark may be stale: keep it inside the list.
        const size_t index = std::min(static_cast<size_t>(std::max(serverIndex, 0)), servers.size() - 1);
        // A copy, as the split below works on address itself and the shared list should keep its
        // entry. Of two servers, index 5 becomes 1 and -1 becomes 0.
        UpdateServerRecord server = servers[index];
        CHttpDownloader downloader;
        downloader.SetStallTimeoutMs(stallTimeoutMs_);
        CString prefix;
        SplitAtFirstBackslash(server.address, prefix);
        if (downloader.Connect(server.address, server.port) != 0) {
            ::MessageBox(nullptr, "连接失败，稍后请你重新下载!", nullptr, MB_OK);
        } else {
            downloader.SetProgressCallback(&RelayProgress, dialog);
            if (DownloadFiles(downloader, prefix, dialog)) result = IDOK;
        }
        downloader.Disconnect();
    }
    // The dialog ends itself on its own thread; a gone window drops the post.
    ::PostMessage(dialog, WM_UPDATE_DLG_DONE, static_cast<WPARAM>(result), 0);
}
