// The client's update-server dialog (template 129, modeless, topmost): the
// update servers of the last UpdateFtp line; Start fetches the pending files
// on the update manager's download thread, Exit closes the program. While
// the download runs its cancel (Exit, Escape, the close box) does nothing:
// the thread's own WM_UPDATE_DONE ends it, and the main window deletes it.
//
// Threads: user-interface thread only; the download thread reaches it only
// by WM_UPDATE_PROGRESS and WM_UPDATE_STATUS sent to its handle.
#pragma once

#include "client/updater/update_manager.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/controls/afx_controls.h"

inline constexpr UINT IDD_UPDATE_SERVER = 129;

class CUpdateServerDlg : public CDialog {
public:
    CUpdateServerDlg(CUpdateManager& manager, CWnd* parent);
    static void RegisterTemplate(HINSTANCE module);

    BOOL Create();
    void SetStatusText(const CString& text);
    int GetSelectedServer() const;
    void OnProgress(double percent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { OnExit(); }
    afx_msg void OnStart();
    afx_msg void OnExit();
    afx_msg void OnClose();
    afx_msg LRESULT OnProgressMessage(WPARAM hundredths, LPARAM);
    afx_msg LRESULT OnStatusMessage(WPARAM, LPARAM text);

private:
    CUpdateManager& manager_;
    CWnd* parent_;
    CButton exitButton_, startButton_;
    CListCtrl servers_;
    CProgressCtrl progress_;
    CWnd percent_;
    int lowerBound_ = 0;
    int upperBound_ = 100;
    int step_ = 1;
    DECLARE_MESSAGE_MAP()
};
