// The table panel a game window shows below the game: the users at the
// player's table (players, then watchers), the table chat and its input, the
// player's picture, nickname and coins, and a few buttons. Game modules
// create it with the StructGlobal they are given.
//
// Its 12 px font and badge strip are one object each per process, made once
// and kept, so a panel that goes never frees what another still draws with.
// The panel clears hTablePanel when it goes, copies the badges under the
// state lock and reads the program folder's Setup.ini.
//
// Threads: user-interface thread only; model reads under the state lock.
#pragma once

#include "client/core/global.h"
#include "roompanes/chat_edit.h"
#include "roompanes/chat_pane.h"
#include "roompanes/panel_common.h"
#include "roompanes/roompanes_api.h"
#include "roompanes/user_card.h"
#include "roompanes/user_list.h"

class CSkinButton;

class ROOMPANES_API CTableForm : public CDialog {
public:
    explicit CTableForm(CWnd* parent = nullptr);
    ~CTableForm() override;

    int CreateTable(CWnd* parent, StructGlobal* global);

    const CString& ChatTarget() const { return target_; }
    const CString& OwnNick() const { return ownNick_; }
    int OwnCoins() const { return ownCoins_; }
    CUserListPane& UserList() { return list_; }
    CUserCardMenu& UserCard() { return card_; }
    CChatPane& ChatPane() { return chat_; }
    // The process's one 12 px font (for tests: the same object in every panel).
    static CFont& SharedFont12();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override {}
    void OnCancel() override {}

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnSendTForm(WPARAM, LPARAM);
    afx_msg LRESULT OnUpdateCash(WPARAM, LPARAM);
    afx_msg LRESULT OnListDblclk(WPARAM, LPARAM);
    afx_msg LRESULT OnListRclick(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    static int AnalyseCommand(const CString& word);
    void TableAnalyse(const CString& line);
    void TableChatAnalyse(const CString& line);
    void InitTableData();
    bool ReadPacket(CString& line);
    void SendChat();
    void OnChangePoser();
    void ReLayOutWindow();
    CSkinButton* Btn(UINT id);

    StructGlobal* global_ = nullptr;
    CChatEdit input_;
    CUserListPane list_;
    CChatPane chat_;
    CUserCardMenu card_;
    roompanes::ChatWriter writer_{chat_};
    std::unique_ptr<CSkinButton> buttons_[8];
    CString target_ = "所有人";
    CString ownNick_;
    int ownCoins_ = 0;
    int64_t lastChat_ = 0;
    BOOL running_ = TRUE;
    BOOL laidOut_ = FALSE;
    CFont font14_;
    CBitmap top_, strip_, bar_, bottom_, left_, head_;
    CRect nickRect_, coinsRect_, targetRect_, headRect_, leftRect_, stripRect_, strip2Rect_, barRect_,
        bandRect_;
};
