/*
 * Lets the player pick an update server and start the download, and shows how far it has come. The
 * controls are filled once, from the servers and mode the manager holds when the dialog opens, so
 * lists and check have to come first. Start hands this window's handle to the manager, and
 * progress and status come back as messages. The dialog does not destroy itself: its end goes
 * through WM_UPDATE_DONE at the main window.
 */
#include "client/updater/update_server_dlg.h"

#include "client/core/messages.h"
#include "update/update_dialog_common.h"

BEGIN_MESSAGE_MAP(CUpdateServerDlg, CDialog)
ON_BN_CLICKED(IDC_UPDATE_START, OnStart)
ON_BN_CLICKED(IDC_UPDATE_EXIT, OnExit)
ON_WM_CLOSE()
ON_MESSAGE(WM_UPDATE_PROGRESS, OnProgressMessage)
ON_MESSAGE(WM_UPDATE_STATUS, OnStatusMessage)
END_MESSAGE_MAP()

void CUpdateServerDlg::RegisterTemplate(HINSTANCE module) {
    // Runs for each dialog constructed, so a template that is already there is left alone.
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_UPDATE_SERVER))) return;
    platform::ui::RegisterDialogTemplate(module, IDD_UPDATE_SERVER,
                                         MakeUpdateDialogTemplate("Vormi游戏更新", 2));
}

CUpdateServerDlg::CUpdateServerDlg(CUpdateManager& manager, CWnd* parent)
    : CDialog(IDD_UPDATE_SERVER, parent), manager_(manager), parent_(parent) {
    RegisterTemplate(AfxGetResourceHandle());
}

BOOL CUpdateServerDlg::Create() {
    return CDialog::Create(IDD_UPDATE_SERVER, parent_);
}

BOOL CUpdateServerDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The members must be bound to their controls before the calls below can use them.
    exitButton_.SubclassDlgItem(IDC_UPDATE_EXIT, this);
    startButton_.SubclassDlgItem(IDC_UPDATE_START, this);
    servers_.SubclassDlgItem(IDC_UPDATE_SERVERS, this);
    progress_.SubclassDlgItem(IDC_UPDATE_PROGRESS, this);
    percent_.SubclassDlgItem(IDC_UPDATE_PERCENT, this);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    progress_.SetRange32(lowerBound_, upperBound_);
    progress_.SetStep(step_);
    progress_.SetPos(lowerBound_);
    FillServerList(servers_, manager_.Servers());
    // In a forced update (mode 1) the Exit button is off from the start.
    if (manager_.Mode() == 1) exitButton_.EnableWindow(FALSE);
    return TRUE;
}

void CUpdateServerDlg::SetStatusText(const CString& text) {
    SetDlgItemText(IDC_UPDATE_STATUS, text.GetString());
}

int CUpdateServerDlg::GetSelectedServer() const {
    return SelectedServer(servers_);
}

void CUpdateServerDlg::OnProgress(double percent) {
    ShowProgress(progress_, percent_, percent);
}

void CUpdateServerDlg::OnStart() {
    const HWND main = parent_ ? parent_->GetSafeHwnd() : ::GetParent(m_hWnd);
    // False means a download is already running, and the buttons are then left as they are.
    if (!manager_.StartDownload(m_hWnd, main, GetSelectedServer())) return;
    startButton_.EnableWindow(FALSE);
    exitButton_.EnableWindow(FALSE);
}

void CUpdateServerDlg::OnExit() {
    // A running download still uses this window; its own WM_UPDATE_DONE ends it.
    if (manager_.DownloadRunning()) return;
    const HWND main = parent_ ? parent_->GetSafeHwnd() : ::GetParent(m_hWnd);
    ::PostMessage(main, WM_UPDATE_DONE, kUpdateDoneClose, 0);
}

void CUpdateServerDlg::OnClose() {
    OnExit();
}

LRESULT CUpdateServerDlg::OnProgressMessage(WPARAM hundredths, LPARAM) {
    // Undoes the sender's scaling: 4567 becomes 45.67.
    OnProgress(static_cast<double>(hundredths) / 100.0);
    return 0;
}

LRESULT CUpdateServerDlg::OnStatusMessage(WPARAM, LPARAM text) {
    // The pointer is good only until this handler returns, because the sender's string goes away
    // afterwards.
    SetStatusText(reinterpret_cast<const char*>(text));
    return 0;
}
