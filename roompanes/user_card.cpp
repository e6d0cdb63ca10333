/*
 * Shows one user's details in a pop-up that closes by itself. SetUser hands over the record and
 * must come before Create, because OnCreate picks the portrait from it and fixes the rectangles
 * that OnPaint draws in. Losing the focus or pressing a key posts WM_CLOSE, and OnClose then
 * destroys the window together with the record. The object can be shown again after another
 * SetUser.
 */
#include "roompanes/user_card.h"

#include <algorithm>

#include "platform/base/path.h"
#include "roompanes/panes_resources.h"

BEGIN_MESSAGE_MAP(CUserCardMenu, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_KILLFOCUS()
ON_WM_KEYDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_CLOSE()
END_MESSAGE_MAP()

CUserCardMenu::CUserCardMenu() {
    font_.CreateFont(12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
}

CUserCardMenu::~CUserCardMenu() {
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Takes ownership of record and frees the one before. The badge numbers are copied, with the count
// held between 0 and kMaxUserIcons, so no pointer to user is kept. A null user means no badges.
void CUserCardMenu::SetUser(MenuUser* record, const StructUser* user) {
    record_.reset(record);
    shown_ = user != nullptr;
    badges_.clear();
    if (user) badges_.assign(user->icons, user->icons + std::clamp(user->iconCount, 0, kMaxUserIcons));
}

BOOL CUserCardMenu::Create(DWORD style, const RECT& rect, CWnd* parent) {
    // Uses the base class version, since this class's DestroyWindow would also drop the record
    // that SetUser has just stored.
    if (m_hWnd && ::IsWindow(m_hWnd)) CWnd::DestroyWindow();
    // As a pop-up and not a child, the card takes rect in screen coordinates and can lie outside
    // its parent.
    return CWnd::CreateEx(0, AfxRegisterWndClass(0), "", (style | WS_POPUP) & ~WS_CHILD, rect, parent, 0);
}

// Drops the record even when there is no window, in which case it returns FALSE.
BOOL CUserCardMenu::DestroyWindow() {
    record_.reset();
    return m_hWnd ? CWnd::DestroyWindow() : FALSE;
}

int CUserCardMenu::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    CRect c;
    GetClientRect(&c);
    header_ = CRect(c.left, c.top, c.right, c.top + 25);
    info_ = CRect(c.left, header_.bottom, c.right, c.bottom);
    // The card object is reused, so bitmaps from the last showing are freed before new ones are
    // attached.
    strip_.DeleteObject();
    if (shown_) {
        const std::string vip = platform::MakeAppPath("Icons/vip.bmp");
        strip_.Attach(
            ::LoadImage(nullptr, vip.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    }
    head_.DeleteObject();
    CString file;
    file.Format("MenFace/LabelHeadMax%d.bmp", record_ ? record_->headPicture : 0);
    const std::string path = platform::MakeAppPath(std::string(file));
    if (!head_.Attach(::LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))) {
        CRoomPanesResourceScope resources;
        head_.LoadBitmap(14035);
    }
    BITMAP bm{};
    if (head_.m_hObject) head_.GetBitmap(&bm);
    // The text column follows the picture's real size: a picture 100 wide covers x 10 to 110, and
    // the text runs from 120 to 260. Without a bitmap the size is 0 and the text starts at 20.
    picture_ =
        CRect(info_.left + 10, info_.top + 10, info_.left + 10 + bm.bmWidth, info_.top + 10 + bm.bmHeight);
    text_ = CRect(picture_.right + 10, info_.top + 10, picture_.right + 150, info_.bottom - 5);
    return 0;
}

BOOL CUserCardMenu::OnEraseBkgnd(CDC*) {
    return FALSE;
}

void CUserCardMenu::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    CDC mem;
    if (!mem.CreateCompatibleDC(&dc)) return;
    const MenuUser* r = record_.get();
    CFont* oldFont = dc.SelectObject(&font_);
    dc.SetBkMode(TRANSPARENT);
    // Header: badges, "nickname(kind)" and the number.
    dc.FillSolidRect(header_, RGB(206, 126, 74));
    if (shown_ && strip_.m_hObject) {
        CBitmap* old = mem.SelectObject(&strip_);
        for (size_t n = 0; n < badges_.size(); ++n)
            dc.TransparentBlt(header_.left + 3 + 18 * static_cast<int>(n), header_.top + 2, 18, 18, &mem,
                              (badges_[n] - 1) * 18, 0, 18, 18, RGB(255, 0, 255));
        mem.SelectObject(old);
    }
    if (r) {
        CString name;
        name.Format("%s(%s)", r->slots[1].GetString(), r->slots[2].GetString());
        // The name starts at 30 with no badge or one, and moves right for more: two badges put it
        // at 48.
        const int left =
            header_.left + (badges_.size() > 1 ? 12 + 18 * static_cast<int>(badges_.size()) : 30);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.DrawText(name, -1, CRect(left, header_.top, header_.left + 228, header_.bottom),
                    DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        CString number;
        number.Format("编号：%s", r->slots[0].GetString());
        dc.DrawText(number, -1, CRect(header_.left + 230, header_.top, header_.right, header_.bottom),
                    DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
    // Information: picture, the nine lines and the divider.
    dc.FillSolidRect(info_, RGB(255, 211, 156));
    if (head_.m_hObject) {
        CBitmap* old = mem.SelectObject(&head_);
        dc.BitBlt(picture_.left, picture_.top, picture_.Width(), picture_.Height(), &mem, 0, 0, SRCCOPY);
        mem.SelectObject(old);
    }
    dc.Draw3dRect(CRect(info_.left + 276, info_.top + 10, info_.left + 278, info_.bottom - 10),
                  RGB(255, 227, 198), RGB(255, 190, 123));
    if (r) {
        dc.SetTextColor(RGB(156, 39, 3));
        // In a card 240 high text_ is 200 high, so a line gets 200 / 11 + 2 = 20 and the nine
        // lines take 180.
        const int lineHeight = text_.Height() / 11 + 2;
        const int slots[9] = {4, 5, 6, 7, 8, 9, 10, 15, 11};
        for (int i = 0; i < 9; ++i) {
            CRect line(text_.left, text_.top + i * lineHeight, text_.right,
                             text_.top + (i + 1) * lineHeight);
            dc.DrawText(r->slots[slots[i]], -1, line, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        }
    }
    CBrush edge(RGB(205, 84, 3));
    dc.FrameRect(c, &edge);
    dc.SelectObject(oldFont);
}

void CUserCardMenu::OnKillFocus(CWnd* newWnd) {
    CWnd::OnKillFocus(newWnd);
    // Hides at once but closes through a posted message, so the window is not destroyed inside a
    // focus change. A card already hidden posts no second close.
    if (m_hWnd && IsWindowVisible()) {
        ShowWindow(SW_HIDE);
        PostMessage(WM_CLOSE);
    }
}

void CUserCardMenu::OnKeyDown(UINT, UINT, UINT) {
    PostMessage(WM_CLOSE);
}

void CUserCardMenu::OnLButtonDown(UINT, CPoint point) {
    CRect c;
    GetClientRect(&c);
    if (!c.PtInRect(point)) PostMessage(WM_CLOSE);
}

void CUserCardMenu::OnClose() {
    // Calls this class's version, which the default handling of WM_CLOSE would bypass, leaving the
    // record behind.
    DestroyWindow();
}
