// The update program's only window (template 102, modal): the update
// servers; Start fetches every pending client file on a thread of its own,
// stopping at the first failure. It ends with IDOK when every file was
// fetched and IDCANCEL otherwise (a failure, Exit, or no server to fetch
// from). While the thread runs, Exit, Escape and the close box do nothing;
// the thread ends the dialog itself.
//
// Threads: the dialog belongs to the user-interface thread; the download
// thread reaches it by WM_UPDATE_DLG_PROGRESS / WM_UPDATE_DLG_STATUS sent to
// its handle and ends it by posting WM_UPDATE_DLG_DONE with the result (the
// dialog's modal loop only ends from its own thread).
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/controls/afx_controls.h"
#include "update/update_lists.h"

class CHttpDownloader;

inline constexpr UINT IDD_UPDATE = 102;
inline constexpr UINT WM_UPDATE_DLG_PROGRESS = WM_USER + 320;  // wParam: per cent x 100
inline constexpr UINT WM_UPDATE_DLG_STATUS = WM_USER + 321;    // lParam: const char*
inline constexpr UINT WM_UPDATE_DLG_DONE = WM_USER + 322;      // wParam: IDOK or IDCANCEL

class CUpdateDlg : public CDialog {
public:
    explicit CUpdateDlg(CWnd* parent = nullptr);
    ~CUpdateDlg() override;
    static void RegisterTemplate(HINSTANCE module);

    std::vector<UpdateFileRecord> pending;
    std::vector<UpdateServerRecord> servers;

    void OnProgress(double percent);
    // Tests shorten the downloads' stall time-out.
    void SetStallTimeoutMs(DWORD ms) { stallTimeoutMs_ = ms; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    afx_msg void OnStart();
    afx_msg void OnClose();
    afx_msg LRESULT OnProgressMessage(WPARAM hundredths, LPARAM);
    afx_msg LRESULT OnStatusMessage(WPARAM, LPARAM text);
    afx_msg LRESULT OnDoneMessage(WPARAM result, LPARAM);

private:
    void DownloadThread(HWND dialog, int serverIndex);
    bool DownloadFiles(CHttpDownloader& downloader, const CString& prefix, HWND dialog);

    CListCtrl serverList_;
    CProgressCtrl progress_;
    CButton startButton_, exitButton_;
    CWnd percent_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    DWORD stallTimeoutMs_ = 30000;
    DECLARE_MESSAGE_MAP()
};
