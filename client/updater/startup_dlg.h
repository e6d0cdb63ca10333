// The start-up window (template 164): a progress bar under a skinned frame
// while list.dll is made sure of. When the file is there it only plays five
// steps 200 ms apart; when it is missing it fetches "Updata/list.dll" from
// the update web host (port 80) with the progress on the bar. The window
// cannot be closed (Escape, Enter, WM_CLOSE) until the fetch thread has
// finished; afterwards listValue holds the file's first 32-bit value (0 when
// there is no file or it is shorter than 4 bytes).
//
// Threads: the dialog belongs to the user-interface thread; the fetch thread
// reaches it by WM_STARTUP_PROGRESS sent to its handle and the final posted
// WM_CLOSE. closeAllowed_ is written by the thread and read by the UI thread.
#pragma once

#include <atomic>
#include <thread>

#include "client/windows/skin_progress.h"
#include "platform/maker/edgeskin.h"
#include "platform/ui/afxwin.h"

inline constexpr UINT IDD_STARTUP = 164;
inline constexpr int IDC_STARTUP_PROGRESS = 1040;
inline constexpr UINT WM_STARTUP_PROGRESS = WM_USER + 310;  // wParam: value x 100
inline constexpr int kStartupSteps = 5;
inline constexpr DWORD kStartupStepMs = 200;

class CStartupDlg : public CDialog {
public:
    explicit CStartupDlg(CWnd* parent = nullptr);
    ~CStartupDlg() override;
    static void RegisterTemplate(HINSTANCE module);

    void SetProgress(double value);
    int listValue = 0;

    const CSkinProgress& Progress() const { return progress_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnClose();
    afx_msg LRESULT OnProgressMessage(WPARAM hundredths, LPARAM);

private:
    void ListFetchThread(HWND dialog);

    CSkinProgress progress_;
    CMyEdgeSkin frame_;
    std::atomic<bool> closeAllowed_{false};
    std::thread thread_;
    DECLARE_MESSAGE_MAP()
};

// The first little-endian 32-bit value of the file at |path|; 0 when it is
// missing or shorter than 4 bytes.
int ReadListValue(const std::string& path);
