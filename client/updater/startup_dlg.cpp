/*
 * Shows a modal start-up progress window while a worker thread makes sure list.dll exists and
 * reads its first value. OnInitDialog starts the worker, which reports through SendMessage and so
 * waits until the window's thread has handled each update. Positions run from 0 to 500 and travel
 * in hundredths, and the title's percentage is the position divided by 5. The worker ends in a
 * fixed order: it stores listValue, sets closeAllowed_, then posts WM_CLOSE. OnOK, OnCancel and
 * OnClose ignore requests that come before the flag is set.
 */
#include "client/updater/startup_dlg.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "update/build_settings.h"
#include "update/http_downloader.h"

BEGIN_MESSAGE_MAP(CStartupDlg, CDialog)
ON_WM_CLOSE()
ON_MESSAGE(WM_STARTUP_PROGRESS, OnProgressMessage)
END_MESSAGE_MAP()

int ReadListValue(const std::string& path) {
    platform::File file;
    if (!file.Open(path, platform::File::kRead)) return 0;
    unsigned char head[20] = {};
    const ssize_t n = ::pread(file.Descriptor(), head, sizeof head, 0);
    // A failed read gives -1 and an empty or short file gives fewer than 4, so both end here as 0.
    if (n < 4) return 0;
    const uint32_t v = static_cast<uint32_t>(head[0]) | (static_cast<uint32_t>(head[1]) << 8) |
                       (static_cast<uint32_t>(head[2]) << 16) | (static_cast<uint32_t>(head[3]) << 24);
    return static_cast<int>(v);
}

void CStartupDlg::RegisterTemplate(HINSTANCE module) {
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_STARTUP))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;  // no system menu
    t.cx = 239;
    t.cy = 19;
    t.caption = "Vormi游戏启动中. . . . . .";
    platform::ui::DialogItem bar;
    bar.className = PROGRESS_CLASS;
    bar.id = IDC_STARTUP_PROGRESS;
    bar.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    bar.x = 0;
    bar.y = 3;
    bar.cx = 239;
    bar.cy = 16;
    t.items.push_back(bar);
    platform::ui::RegisterDialogTemplate(module, IDD_STARTUP, std::move(t));
}

CStartupDlg::CStartupDlg(CWnd* parent) : CDialog(IDD_STARTUP, parent) {
    RegisterTemplate(AfxGetResourceHandle());
}

// The worker uses this object through its captured pointer, and destroying a joinable std::thread
// ends the process, so the join must come first.
CStartupDlg::~CStartupDlg() {
    if (thread_.joinable()) thread_.join();
}

BOOL CStartupDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    progress_.SubclassDlgItem(IDC_STARTUP_PROGRESS, this);
    frame_.InstallFrame(this, 0);
    progress_.SetRange(0, 500);
    progress_.startColor = RGB(255, 255, 0);
    progress_.endColor = RGB(0, 147, 0);
    progress_.backgroundColor = RGB(230, 230, 250);
    progress_.textColor = RGB(0, 0, 0);
    progress_.showText = 0;
    // Cleared before the worker starts; done later, it could overwrite the worker's true, and the
    // window would ignore the one WM_CLOSE posted to it.
    closeAllowed_.store(false);
    if (thread_.joinable()) thread_.join();
    thread_ = std::thread([this, hwnd = m_hWnd] { ListFetchThread(hwnd); });
    return TRUE;
}

void CStartupDlg::SetProgress(double value) {
    const int pos = static_cast<int>(value);
    progress_.SetPos(pos);
    CString title;
    title.Format("Vormi游戏启动中. . . %d%c", pos / 5, '%');
    SetWindowText(title.GetString());
}

LRESULT CStartupDlg::OnProgressMessage(WPARAM hundredths, LPARAM) {
    SetProgress(static_cast<double>(hundredths) / 100.0);
    return 0;
}

void CStartupDlg::OnOK() {
    if (closeAllowed_.load()) CDialog::OnOK();
}

void CStartupDlg::OnCancel() {
    if (closeAllowed_.load()) CDialog::OnCancel();
}

void CStartupDlg::OnClose() {
    if (closeAllowed_.load()) CDialog::OnCancel();
}

namespace {

void RelayStartupProgress(void* dialog, double percent) {
    // 42.5 percent becomes 212.5, is sent as 21250, and shows as position 212 and 42% in the
    // title.
    const double value = std::clamp(percent, 0.0, 100.0) * 5.0;
    ::SendMessage(static_cast<HWND>(dialog), WM_STARTUP_PROGRESS, static_cast<WPARAM>(value * 100.0), 0);
}

}  // namespace

void CStartupDlg::ListFetchThread(HWND dialog) {
    const std::string path = platform::MakeAppPath("\\list.dll");
    if (platform::IsRegularFile(path)) {
        // Step 3 sends 30000, which is position 300 and 60%; the last step is 4, so this path ends
        // at 80%.
        for (int x = 0; x < kStartupSteps; ++x) {
            ::SendMessage(dialog, WM_STARTUP_PROGRESS, static_cast<WPARAM>(x * 100 * 100), 0);
            Sleep(kStartupStepMs);
        }
    } else {
        CHttpDownloader downloader;
        // An unreachable host is no news at start-up: the window just closes.
        downloader.SetQuietConnectFailure(true);
        if (downloader.Connect(UpdateWebHost().c_str(), kUpdateWebPort) == 0) {
            downloader.SetProgressCallback(&RelayStartupProgress, dialog);
            downloader.DownloadFile("Updata/list.dll", "");
        }
        downloader.Disconnect();
    }
    listValue = ReadListValue(path);
    closeAllowed_.store(true);
    ::PostMessage(dialog, WM_CLOSE, 0, 0);
}
