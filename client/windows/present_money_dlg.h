// The present-money dialog (template 160, modal, opened from a user's card in
// the room window): the player gives Vormi coins to the user selected in the
// room. OK sends "PresentMoney|0|<my id>|<selected id>|<amount>" when the
// player stands in the room and has the coins, posts notice 217 to the scene
// thread when the coins fall short, and closes; an entry that is no number
// from 0 to 999999999 shows the validation message and keeps it open.
//
// Where this differs from the plain reading:
// - The coins compare as signed 64-bit numbers, so a negative balance (a
//   server value) never passes for a large one.
// - The dialog keeps the id of the user it asked about; when the selection
//   no longer names that user at OK, nothing is sent.
// - The validation message is shown with the state lock released, so the
//   scene and the message processor do not wait on the player.
// - OK sits 50 pixels left of Cancel unless the button images are wider
//   than 45 pixels; then it keeps a 5 pixel gap, so the two never overlap.
//
// Threads: user-interface thread only; the selected user and the player's
// own record are read under StructGlobal's state lock, the line is queued
// under the outbound lock.
#pragma once

#include "client/core/global.h"
#include "client/windows/skin_button.h"
#include "client/windows/skin_frame.h"

inline constexpr UINT IDD_PRESENT_MONEY = 160;
inline constexpr int IDC_PRESENT_MONEY_AMOUNT = 1028;
inline constexpr UINT kPresentMoneyShortNotice = 217;  // "你的Vormi币不够，..."
inline constexpr UINT kMaxPresentAmount = 999999999;

class CPresentMoneyDlg : public CDialog {
public:
    // The program's shared state (that of the running application).
    explicit CPresentMoneyDlg(CWnd* parent = nullptr);
    CPresentMoneyDlg(StructGlobal& global, CWnd* parent = nullptr);
    ~CPresentMoneyDlg() override;
    static void RegisterTemplate(HINSTANCE module);

    // Where OnInitDialog places the buttons and the edit in a client
    // rectangle |client|, with |b| x |h| one image of the OK strip.
    struct Layout {
        CRect ok, cancel, edit;
    };
    static Layout PlaceControls(const CRect& client, int b, int h);
    // Whether |coins| cover |amount|.
    static bool CoinsCover(int coins, UINT amount);

    UINT m_nAmount = 0;
    CString question;  // "你想给<nickname>赠送多少Vormi币？"

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();

private:
    void DrawTexts(CDC* dc, const CRect& client);

    StructGlobal* global_;
    CEdit amountEdit_;
    CSkinButton okButton_, cancelButton_;
    CSkinFrame frame_;
    HBITMAP background_ = nullptr;
    int selectedId_ = 0;  // the user the question names; 0: none
    Layout layout_;
    DECLARE_MESSAGE_MAP()
};
