// RoomPanes' user card for the table panel: a popup showing one room user
// (badges, nickname and kind, number, head picture and nine lines of
// statistics) that closes on a key, a click outside it or losing the focus.
// The table panel adds no command items, so this variant has none.
//
// The card copies what it shows (the record it is given and the user's
// badges) instead of keeping a pointer to the user, whose record the room
// model may free while the card is up.
//
// Threads: user-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "client/core/room_state.h"
#include "platform/ui/afxwin.h"
#include "roompanes/panel_records.h"

class CUserCardMenu : public CWnd {
public:
    CUserCardMenu();
    ~CUserCardMenu() override;

    // Takes |record| (owned from now on) and copies the badges of |user|
    // (may be null); call under the state lock, before Create.
    void SetUser(MenuUser* record, const StructUser* user);
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent);
    BOOL DestroyWindow() override;

    const MenuUser* Record() const { return record_.get(); }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<MenuUser> record_;
    std::vector<int> badges_;
    bool shown_ = false;  // a user was given
    CFont font_;
    CBitmap strip_, head_;
    CRect header_, info_, picture_, text_;
};
