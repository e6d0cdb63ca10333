/*
 * Asks how many coins to give to the user selected in the room and turns the answer into one
 * outgoing line or a notice. The constructors register the template, OnInitDialog skins and places
 * the controls and fixes which user is asked about, and the erase step paints the picture and both
 * texts. OnOK then compares that user with the current selection twice, before and after
 * validating the entry, because the state lock is not held while a message box may be open. The
 * selected user and the player's record belong to the shared state and are read only under its
 * lock.
 */
#include "client/windows/present_money_dlg.h"

#include <algorithm>

#include "client/core/app.h"
#include "client/core/messages.h"
#include "client/core/scene_link.h"
#include "client/room/room_view.h"
#include "client/windows/dialog_item.h"
#include "platform/gfx/resources.h"
#include "platform/thread/message.h"

BEGIN_MESSAGE_MAP(CPresentMoneyDlg, CDialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

using dialog_items::Item;

// Passed to DrawText and not to a format call, so the single percent sign stays as it is.
constexpr const char* kFeeText = "系统将收取您5%的手续费";

}  // namespace

// Both constructors call this, so a second dialog finds the template registered and returns at
// once.
void CPresentMoneyDlg::RegisterTemplate(HINSTANCE module) {
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_PRESENT_MONEY))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.pixels = true;
    t.cx = 360;
    t.cy = 176;
    t.caption = "赠送Vormi币";
    auto& items = t.items;
    items.push_back(Item("Edit", IDC_PRESENT_MONEY_AMOUNT,
                         WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_RIGHT | ES_AUTOHSCROLL, 60, 58, 130, 20));
    // The places of the two buttons hold only when the OK button has no image; otherwise
    // OnInitDialog moves both.
    items.push_back(Item("Button", IDOK, "确定", WS_TABSTOP | BS_OWNERDRAW, 190, 110, 70, 30));
    items.push_back(Item("Button", IDCANCEL, "取消", WS_TABSTOP | BS_OWNERDRAW, 275, 110, 70, 30));
    platform::ui::RegisterDialogTemplate(module, IDD_PRESENT_MONEY, std::move(t));
}

// Without a running application global_ is null; OnInitDialog then leaves the question empty and
// OnOK closes without sending.
CPresentMoneyDlg::CPresentMoneyDlg(CWnd* parent)
    : CDialog(IDD_PRESENT_MONEY, parent), global_(GetClientApp() ? &GetClientApp()->Global() : nullptr) {
    RegisterTemplate(AfxGetResourceHandle());
}

CPresentMoneyDlg::CPresentMoneyDlg(StructGlobal& global, CWnd* parent)
    : CDialog(IDD_PRESENT_MONEY, parent), global_(&global) {
    RegisterTemplate(AfxGetResourceHandle());
}

CPresentMoneyDlg::~CPresentMoneyDlg() {
    if (background_) DeleteObject(background_);
}

// Works on numbers alone, with no window needed. For a 360 x 150 client and 70 x 30 images Cancel
// is (275, 115)-(345, 145), the shift is max(50, 75) = 75, and OK is (200, 115)-(270, 145).
CPresentMoneyDlg::Layout CPresentMoneyDlg::PlaceControls(const CRect& c, int b, int h) {
    Layout l;
    l.cancel = CRect(c.right - 15 - b, c.bottom - 5 - h, c.right - 15, c.bottom - 5);
    // OK sits 50 pixels to the left of Cancel; images wider than that would
    // make the two overlap, so then OK keeps a 5 pixel gap instead.
    const int shift = std::max(50, b + 5);
    l.ok = l.cancel;
    l.ok.OffsetRect(-shift, 0);
    l.edit = CRect(c.left + 60, c.top + 58, c.left + 190, c.top + 78);
    return l;
}

// Compared directly, the int would turn unsigned and -5 would count as 4294967291; widened first,
// both keep their values.
bool CPresentMoneyDlg::CoinsCover(int coins, UINT amount) {
    return static_cast<long long>(coins) >= static_cast<long long>(amount);
}

void CPresentMoneyDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_PRESENT_MONEY_AMOUNT, m_nAmount);
    // Must directly follow the DDX_Text of the same field, since a failed range check goes back to
    // the control exchanged last.
    DDV_MinMaxUInt(dx, m_nAmount, 0, kMaxPresentAmount);
}

BOOL CPresentMoneyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    frame_.LoadFrameBitmaps(161, 141, 142, 140);
    frame_.LoadButtonBitmaps(143);
    frame_.Install(this, 13);
    background_ = LoadDialogBackground(this, "\\MainImage\\BackMoney.bmp");
    // Comes after the background is loaded, because the picture can change the window's size.
    CenterWindow();

    okButton_.SubclassDlgItem(IDOK, this);
    okButton_.LoadBitmaps(144);
    cancelButton_.SubclassDlgItem(IDCANCEL, this);
    cancelButton_.LoadBitmaps(145);
    amountEdit_.SubclassDlgItem(IDC_PRESENT_MONEY_AMOUNT, this);
    // Stays zero without an OK image. The layout then serves only the edit, whose place does not
    // depend on the image size.
    BITMAP strip{};
    if (okButton_.images[0].GetSafeHandle()) okButton_.images[0].GetBitmap(&strip);
    CRect client;
    GetClientRect(&client);
    layout_ = PlaceControls(client, strip.bmWidth, strip.bmHeight);
    if (strip.bmWidth > 0) {
        okButton_.MoveWindow(&layout_.ok);
        cancelButton_.MoveWindow(&layout_.cancel);
    }
    amountEdit_.MoveWindow(&layout_.edit);

    if (global_) {
        CSectionLock lock(global_->csState);
        const StructUser* selected = global_->roomState.selectedUser;
        // The id is kept and not the pointer, since the user may leave the room while the dialog
        // is open.
        selectedId_ = selected ? selected->userId : 0;
        question.Format("你想给%s赠送多少Vormi币？", selected ? selected->nickName.GetString() : "");
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Drawing

BOOL CPresentMoneyDlg::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    if (background_) {
        BITMAP info{};
        ::GetObject(background_, sizeof info, &info);
        CDC mem;
        mem.CreateCompatibleDC(dc);
        CBitmap* old = mem.SelectObject(CBitmap::FromHandle(background_));
        dc->BitBlt(0, 0, info.bmWidth, info.bmHeight, &mem, 0, 0, SRCCOPY);
        // The background must be out of the memory DC before that DC goes and before the
        // destructor deletes the bitmap.
        mem.SelectObject(old);
    } else {
        dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    }
    // Drawn last, because the text has a transparent ground and the picture would cover it.
    DrawTexts(dc, client);
    return TRUE;
}

void CPresentMoneyDlg::DrawTexts(CDC* dc, const CRect& c) {
    CFont* font = GetFont();
    CFont* old = font ? dc->SelectObject(font) : nullptr;
    dc->SetBkMode(TRANSPARENT);
    // The question takes rows 30 to 60 and the fee text rows 75 to 105, with the edit at 58 to 78
    // between them.
    CRect band(c.left, c.top + 30, c.right, c.top + 60);
    dc->DrawText(question, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    band = CRect(c.left, c.top + 75, c.right, c.top + 105);
    dc->DrawText(kFeeText, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old) dc->SelectObject(old);
}

void CPresentMoneyDlg::OnPaint() {
    // Constructing the paint DC triggers the pending erase and validates the window; without it
    // WM_PAINT would keep coming.
    CPaintDC dc(this);  // everything is drawn in the erase step
}

// ---------------------------------------------------------------------------
// OK and Cancel

void CPresentMoneyDlg::OnOK() {
    if (!global_) {
        EndDialog(IDOK);
        return;
    }
    // When the asked user is no longer selected, the entry is not validated at all and the dialog
    // just closes.
    bool selected = false;
    {
        CSectionLock lock(global_->csState);
        const StructUser* user = global_->roomState.selectedUser;
        selected = user && user->userId == selectedId_;
    }
    // The validation message is a modal box: it runs with the lock released.
    if (selected && !UpdateData(TRUE)) return;

    CString line;
    bool shortOfCoins = false;
    // The lock was free during validation, so selection, own record and state are all checked
    // afresh here.
    if (selected) {
        CSectionLock lock(global_->csState);
        const CRoomState& room = global_->roomState;
        const StructUser* user = room.selectedUser;
        const StructUser* me = room.me;
        if (user && user->userId == selectedId_ && me && me->state < kUserSeated) {
            // With 500 coins an amount of 500 gives a line and 501 sets the flag. If the outer
            // test fails neither happens, and the dialog closes silently.
            if (CoinsCover(me->coins, m_nAmount))
                line.Format("PresentMoney|0|%d|%d|%u", me->userId, user->userId, m_nAmount);
            else
                shortOfCoins = true;
        }
    }
    // Sent after the state lock is released, so that lock is not held while the outbound queue is
    // used. An empty line means there is nothing to send.
    if (!line.IsEmpty()) SendRoomLine(*global_, line);
    if (shortOfCoins)
        PostThreadMessage(g_sceneThreadId.load(), WM_SCENE_NOTICE_CODE, kPresentMoneyShortNotice, 0);
    EndDialog(IDOK);
}

void CPresentMoneyDlg::OnCancel() {
    EndDialog(IDCANCEL);
}
