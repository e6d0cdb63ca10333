// The room panel: the strip below the room scene with the room's user list,
// the room chat and its input line, the player's picture, nickname and
// coins, and the buttons to pop-up pages, settings and the user card. It
// reads StructGlobal in place, drains the room-panel packet list on
// WM_ROOM_PACKET and sends chat lines through the outbound queue.
//
// Where it differs from its old form: the chat history keeps the newest
// kMaxChatHistory lines; single-row list updates apply the list mode; the
// panel clears hRoomPanel when it goes; the list's click messages stop here
// (their values collide with the room window's); badges are copied under
// the state lock before painting; pages come from the program folder's
// Setup.ini.
//
// Threads: user-interface thread only; model reads under the state lock,
// sending takes the outbound lock inside it.
#pragma once

#include <deque>
#include <memory>

#include "client/core/global.h"
#include "roompanes/chat_edit.h"
#include "roompanes/chat_pane.h"
#include "roompanes/panel_common.h"
#include "roompanes/roompanes_api.h"
#include "roompanes/user_list.h"

class CSkinButton;

class ROOMPANES_API CRoomForm : public CDialog {
public:
    explicit CRoomForm(CWnd* parent = nullptr);
    ~CRoomForm() override;

    int CreateRoom(CWnd* parent, StructGlobal* global);
    void ShowPeiZhuoBtn(bool show);

    // Read-only views for the room window and tests.
    const CString& ChatTarget() const { return target_; }
    BOOL IsPublicMode() const { return publicMode_; }
    int ListMode() const { return listMode_; }
    int HistorySize() const { return static_cast<int>(history_.size()); }
    CUserListPane& UserList() { return list_; }
    CChatPane& ChatPane() { return chat_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override {}
    void OnCancel() override {}

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnDestroy();
    afx_msg LRESULT OnSendTForm(WPARAM, LPARAM);
    afx_msg LRESULT OnListDblclk(WPARAM, LPARAM);
    afx_msg LRESULT OnListRclick(WPARAM, LPARAM);
    afx_msg LRESULT OnListUpdate(WPARAM, LPARAM);
    afx_msg LRESULT OnFormName(WPARAM, LPARAM);
    afx_msg LRESULT OnShowPeiZhuoButton(WPARAM, LPARAM);
    void OnButton(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    static int AnalyseCommand(const CString& word);
    void RoomAnalyse(const CString& line);
    void RoomChatAnalyse(const CString& line);
    void UpdateListData();
    void AddUserToList(int userId);
    void UpdateUserToList(int userId);
    void DeleteUserToList(int userId);
    CItemData* GetUserFromList(int userId);
    int RowOf(int userId);
    bool Listed(const StructUser& u) const;
    bool OnReadRFormPacket1(CString& line);
    void SendChat();
    void UpdateRoomChat(const StructChat& chat);
    void InitRoomControl();
    void InitRoomData();
    void RefreshOwn();
    void OnChangePoser();
    void OnLayOutWindow();
    void ReLayOutWindow();
    void SetPublicMode(BOOL on);
    void ShowHistory(bool privateOnly);
    CSkinButton* Btn(UINT id);

    StructGlobal* global_ = nullptr;
    CChatEdit input_;
    CUserListPane list_;
    CChatPane chat_;
    roompanes::ChatWriter writer_{chat_};
    std::unique_ptr<CSkinButton> buttons_[22];
    CString target_ = "所有人";
    CString ownNick_;
    int ownCoins_ = 0;
    int listMode_ = 0;
    int64_t lastChat_ = 0;
    BOOL publicMode_ = TRUE;
    BOOL running_ = TRUE;
    BOOL collapsed_ = TRUE;
    BOOL laidOut_ = FALSE;
    std::deque<std::unique_ptr<StructChat>> history_;
    CFont font14_, font12_;
    CBitmap top_, strip_, bar_, bottom_, border_, left_, tab_, head_, badges_;
    CRect nickRect_, coinsRect_, targetRect_, headRect_, leftRect_, stripRect_, borderRect_, barRect_,
        bandRect_, tabRect_;
};
