// A small stand-in for the room window, until the room window exists: it
// shows the room the server handed the player and who is in it, read from
// the room model once a second, and a button that ends the program. It
// changes nothing in the shared state.
//
// Threads: owner (user-interface) thread only; the room model is read under
// the state lock.
#pragma once

#include "client/core/global.h"
#include "platform/ui/afx_dialog.h"

inline constexpr UINT IDD_STAND_IN_ROOM = 9310;
inline constexpr int IDC_STAND_IN_QUIT = 9311;

class CStandInRoomDlg : public CDialog {
public:
    static constexpr UINT_PTR kRefreshTimer = 1;
    static constexpr UINT kRefreshMs = 1000;

    CStandInRoomDlg(StructGlobal& global, CWnd* parent);
    BOOL Create();
    // The room's name and the names of its users, as shown.
    CString RoomText() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnQuit();

private:
    StructGlobal& global_;
    CWnd* parent_;
    CString shown_;
    DECLARE_MESSAGE_MAP()
};
