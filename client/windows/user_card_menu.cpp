/*
 * Runs a popup card from creation to release. SetUser has to come before Create, because the
 * creation handler loads pictures for the record and user already held; AddItem follows, growing
 * the items area. Painting goes from header to items to information, clipping out what is
 * finished. The first mouse move takes the capture, which lets the card notice a click outside
 * itself and close. Closing, destroying and the destructor go through Release, which frees the
 * items, sub-menus, record and pictures.
 */
#include "client/windows/user_card_menu.h"

#include <algorithm>

#include "client/windows/popup_menu_internal.h"
#include "platform/base/path.h"
#include "platform/gfx/resources.h"

BEGIN_MESSAGE_MAP(CUserCardMenu, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_KILLFOCUS()
ON_WM_MOUSEMOVE()
ON_WM_CAPTURECHANGED()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_CLOSE()
END_MESSAGE_MAP()

namespace {

// Pixels of this colour in the badge strip are left out when a badge is drawn.
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr int kItemsWidth = 90;

CString CurrentFolder() {
    char folder[1024] = {};
    // When the buffer is too small the call returns the size it needs, so a result of 1024 or more
    // means the folder was not stored, and an empty string is returned.
    const DWORD n = GetCurrentDirectory(sizeof folder, folder);
    return n > 0 && n < sizeof folder ? CString(folder) : CString();
}

// The caller owns the bitmap and must delete it; null means it could not be loaded.
HBITMAP LoadFileBitmap(const CString& path) {
    return static_cast<HBITMAP>(
        LoadImage(nullptr, path.GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// Gives 0 by 0 for a null or unreadable bitmap, so a missing badge strip has no cells.
CSize BitmapSize(HBITMAP bmp) {
    BITMAP info{};
    if (!bmp || !::GetObject(bmp, sizeof info, &info)) return CSize(0, 0);
    return CSize(info.bmWidth, info.bmHeight);
}

}  // namespace

CUserCardMenu::CUserCardMenu(const UserCardVariant& variant)
    : variant_(variant),
      itemFont_(CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)))) {
    textFont_.CreateFont(12, 0, 0, 0, FW_BOLD, FALSE, FALSE, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "宋体");
}

CUserCardMenu::~CUserCardMenu() {
    if (m_hWnd) CWnd::DestroyWindow();
    Release();
}

void CUserCardMenu::SetUser(MenuUser* record, const StructUser* user) {
    // Passing the record already held must not free it; a different one replaces and frees the
    // old.
    if (record_ != record) delete record_;
    record_ = record;
    hasUser_ = user != nullptr;
    shownUserId_ = user ? user->userId : 0;
    // The count is limited to the badges_ array before the copy; a negative count becomes 0.
    badgeCount_ = user ? std::clamp(user->iconCount, 0, kMaxUserIcons) : 0;
    for (int i = 0; i < badgeCount_; ++i) badges_[i] = user->icons[i];
}

int CUserCardMenu::NameLeft(int headerLeft, int badgeCount) {
    // Two badges put the name at 12 + 2 * 18 = 48 from the left. With none or one it stays at 30,
    // since a single badge ends at 3 + 18 = 21.
    return badgeCount > 1 ? headerLeft + 12 + kBadgeSize * badgeCount : headerLeft + 30;
}

std::vector<int> CUserCardMenu::LineSlots(const UserCardVariant& variant) {
    // The win rate comes just before slot 11, wherever the variant stores it: the room card gives
    // 4 to 10, then 13, then 11.
    return {4, 5, 6, 7, 8, 9, 10, variant.winRateSlot, 11};
}

// ---------------------------------------------------------------------------
// Making and freeing

BOOL CUserCardMenu::Create(DWORD style, const CRect& rect, CWnd* parent) {
    return CreateEx(0, AfxRegisterWndClass(0), "", style | WS_POPUP, rect.left, rect.top, rect.Width(),
                    rect.Height(), parent ? parent->m_hWnd : nullptr, nullptr);
}

// Runs inside CreateEx, before Create returns, so the record and badges must already be set.
int CUserCardMenu::OnCreate(LPCREATESTRUCT) {
    CRect client;
    GetClientRect(&client);
    headerRect.SetRect(client.left, client.top, client.right, client.top + kCardHeaderHeight);
    infoRect.SetRect(client.left, headerRect.bottom, client.right, client.bottom);
    // The area starts with no height and is 80 pixels wide (from 85 to 5 left of the edge).
    // AddItem extends it downwards.
    itemsRect.SetRect(infoRect.right - kItemsWidth + 5, infoRect.top + 10, infoRect.right - 5,
                      infoRect.top + 10);
    FreePictures();
    const CString folder = CurrentFolder();
    if (hasUser_) badgeStrip_ = LoadFileBitmap(folder + "\\Icons\\vip.bmp");
    CString head;
    head.Format("%s\\MenFace\\LabelHeadMax%d.bmp", folder.GetString(), record_ ? record_->headIndex : 0);
    head_ = LoadFileBitmap(head);  // %d: the index cannot lead out of the folder
    CSize size = BitmapSize(head_);
    // Without a picture file the variant's resource is used. If that cannot be measured either, a
    // fixed size keeps the picture and text areas usable.
    if (!head_) {
        fallbackHead_.LoadBitmap(variant_.fallbackBitmap);
        size = BitmapSize(static_cast<HBITMAP>(fallbackHead_.GetSafeHandle()));
        if (size.cx == 0) size = CSize(119, 197);
    }
    pictureRect.SetRect(infoRect.left + 10, infoRect.top + 10, infoRect.left + 10 + size.cx,
                        infoRect.top + 10 + size.cy);
    // The text area hangs on the picture's real width: a picture 119 wide ends at 129, so the text
    // starts at 139.
    textRect.SetRect(pictureRect.right + 10, infoRect.top + 10, pictureRect.right + 150, infoRect.bottom - 5);
    return 0;
}

int CUserCardMenu::AddItem(const CString& text, UINT commandId) {
    // The card owns the item until FreeItems deletes it.
    auto* item = new CMenuItem;
    item->index = static_cast<int>(items.size());
    item->commandId = commandId;
    item->text = text;
    // Items stack by index: item 2 covers 44 to 66 below the top of the area.
    item->rect.SetRect(itemsRect.left, itemsRect.top + kCardItemHeight * item->index, itemsRect.right,
                       itemsRect.top + kCardItemHeight * (item->index + 1));
    items.push_back(item);
    // The area ends with the last item, so hit tests and clipping do not reach into the space
    // below it.
    itemsRect.bottom = itemsRect.top + kCardItemHeight * static_cast<int>(items.size());
    return item->index;
}

void CUserCardMenu::CloseSubMenus() {
    for (CMenuItem* item : items) {
        if (item->subMenu) {
            // The sub-menu's window goes before its object, and the pointer is cleared so that
            // hovering the item again can build a new one.
            item->subMenu->DestroyWindow();
            delete item->subMenu;
            item->subMenu = nullptr;
        }
        item->hovered = 0;
    }
    anyHovered = 0;
}

void CUserCardMenu::FreeItems() {
    // Sub-menu windows opened for the items are closed before the items and their children are
    // freed.
    CloseSubMenus();
    for (CMenuItem* item : items) {
        for (CMenuItem* child : item->children) delete child;
        delete item;
    }
    items.clear();
    lastHovered = -1;
}

void CUserCardMenu::FreePictures() {
    if (badgeStrip_) DeleteObject(badgeStrip_);
    if (head_) DeleteObject(head_);
    badgeStrip_ = nullptr;
    head_ = nullptr;
    // The fallback is a CBitmap and has to be emptied here too, so that a later creation can load
    // it again.
    fallbackHead_.DeleteObject();
}

// Everything a showing holds, each pointer cleared as it goes: closing and
// destroying both come here, and the second time finds nothing left.
void CUserCardMenu::Release() {
    FreeItems();
    // The record goes, but shownUserId_ stays, so ShownUserId() still answers after the card has
    // closed.
    delete record_;
    record_ = nullptr;
    FreePictures();
    RestoreCursor();
    captured = 0;
    dragging = 0;
}

BOOL CUserCardMenu::DestroyWindow() {
    Release();
    return CWnd::DestroyWindow();
}

void CUserCardMenu::OnClose() {
    Release();
    // Calls the base directly, because the override would only run Release a second time.
    CWnd::DestroyWindow();
}

// ---------------------------------------------------------------------------
// Painting

void CUserCardMenu::DrawHeader(CDC* dc) {
    dc->FillSolidRect(&headerRect, kCardHeaderColor);
    const CSize strip = BitmapSize(badgeStrip_);
    if (hasUser_ && badgeStrip_) {
        CDC mem;
        mem.CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(mem.m_hDC, badgeStrip_);
        for (int n = 0; n < badgeCount_; ++n) {
            // The index is widened to long long in the check below, so a huge value cannot
            // overflow in the multiplication.
            const int k = badges_[n];
            // A badge index from the server whose cell is not in the strip is skipped.
            if (k < 1 || static_cast<long long>(k) * kBadgeSize > strip.cx) continue;
            // Indexes count from 1: badge 3 is copied from the cell that starts at x 36 of the
            // strip.
            dc->TransparentBlt(headerRect.left + 3 + kBadgeSize * n, headerRect.top + 2, kBadgeSize,
                               kBadgeSize, &mem, (k - 1) * kBadgeSize, 0, kBadgeSize, kBadgeSize, kKey);
        }
        ::SelectObject(mem.m_hDC, old);
    }
    if (!record_) return;
    CFont* oldFont = dc->SelectObject(&textFont_);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kCardTextColor);
    CString name;
    name.Format("%s(%s)", record_->Slot(1).GetString(), record_->Slot(2).GetString());
    // The name must end at 230, where the number starts; longer text gets an ellipsis.
    CRect nameRect(NameLeft(headerRect.left, hasUser_ ? badgeCount_ : 0), headerRect.top,
                   headerRect.left + 230, headerRect.bottom);
    dc->DrawText(name, &nameRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    CString number;
    number.Format("编号：%s", record_->Slot(0).GetString());
    CRect numberRect(headerRect.left + 230, headerRect.top, headerRect.right - 4, headerRect.bottom);
    dc->DrawText(number, &numberRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    if (oldFont) dc->SelectObject(oldFont);
}

void CUserCardMenu::DrawInformation(CDC* dc) {
    CDC mem;
    mem.CreateCompatibleDC(dc);
    // The picture loaded from a file goes before the fallback resource.
    HBITMAP picture = head_ ? head_ : static_cast<HBITMAP>(fallbackHead_.GetSafeHandle());
    if (picture) {
        HGDIOBJ old = ::SelectObject(mem.m_hDC, picture);
        dc->BitBlt(pictureRect.left, pictureRect.top, pictureRect.Width(), pictureRect.Height(), &mem, 0, 0,
                   SRCCOPY);
        ::SelectObject(mem.m_hDC, old);
        // The fill that follows covers the whole information area, so the picture is clipped out
        // first or it would be painted over.
        dc->ExcludeClipRect(&pictureRect);
    }
    dc->FillSolidRect(&infoRect, kCardFaceColor);
    CRect divider(infoRect.left + 276, infoRect.top + 10, infoRect.left + 278, infoRect.bottom - 10);
    dc->Draw3dRect(&divider, RGB(255, 227, 198), RGB(255, 190, 123));
    if (!record_) return;
    CFont* oldFont = dc->SelectObject(&textFont_);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kCardTextColor);
    // Nine lines share the text area. At a height of 220 a line is 220 / 11 + 2 = 22 pixels, which
    // uses 198.
    const int lineHeight = textRect.Height() / 11 + 2;
    int top = textRect.top;
    for (int slot : LineSlots(variant_)) {
        CRect line(textRect.left, top, textRect.right, top + lineHeight);
        dc->DrawText(record_->Slot(slot), &line, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
        top += lineHeight;
    }
    if (oldFont) dc->SelectObject(oldFont);
}

void CUserCardMenu::DrawItems(CDC* dc) {
    const COLORREF hoverFill = variant_.hoverFill;
    popup_menu::DrawItems(dc, itemFont_, items, kCardFaceColor, kCardTextColor, kCardEdgeColor, lastHovered,
                          [dc, hoverFill](CMenuItem& item, CBrush& edge) {
                              CRect fill = item.rect;
                              fill.DeflateRect(1, 1);
                              dc->FillSolidRect(&item.rect, kCardFaceColor);
                              dc->FillSolidRect(&fill, hoverFill);
                              dc->FrameRect(&fill, &edge);
                          });
}

void CUserCardMenu::OnPaint() {
    CPaintDC dc(this);
    DrawHeader(&dc);
    // A finished part is taken out of the clip region before the next one is drawn. The items area
    // lies inside the information area, whose fill would otherwise wipe out the items.
    dc.ExcludeClipRect(&headerRect);
    DrawItems(&dc);
    dc.ExcludeClipRect(&itemsRect);
    DrawInformation(&dc);
    CRect client;
    GetClientRect(&client);
    popup_menu::DrawFrame(dc, client, kCardEdgeColor);
}

BOOL CUserCardMenu::OnEraseBkgnd(CDC*) {
    // OnPaint fills the header and information areas itself, so no erasing is needed beforehand.
    return FALSE;
}

// ---------------------------------------------------------------------------
// Mouse, keys and focus

void CUserCardMenu::RestoreCursor() {
    popup_menu::RestoreCursor(previousCursor_);
}

bool CUserCardMenu::OverSelf(CPoint screen) const {
    return popup_menu::OverSelf(*this, screen);
}

void CUserCardMenu::OnMouseMove(UINT, CPoint point) {
    if (!captured) {
        // With the capture the card also gets moves and clicks outside its client area, which
        // closing on an outside click depends on.
        SetCapture();
        captured = 1;
    }
    CPoint screen = point;
    ClientToScreen(&screen);
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point))
        popup_menu::ShowHandCursor(previousCursor_);
    else
        RestoreCursor();
    if (!OverSelf(screen)) {
        // A sub-menu under the pointer takes the mouse over.
        for (CMenuItem* item : items) {
            // Looks for the hovered item whose open sub-menu is the window under the pointer.
            // Giving up the capture then lets that sub-menu receive the mouse.
            if (!item->hovered || !item->subMenu || !item->subMenu->m_hWnd) continue;
            if (::WindowFromPoint(screen) != item->subMenu->m_hWnd) continue;
            RestoreCursor();
            ::ShowCursor(TRUE);
            ::ReleaseCapture();
            break;
        }
        // Leaves the hover state alone, so a sub-menu stays open while the pointer is away from
        // the card.
        return;
    }
    if (itemsRect.PtInRect(point)) {
        // Recomputed from the items on each move inside the area.
        anyHovered = 0;
        for (CMenuItem* item : items) {
            const int now = item->rect.PtInRect(point) ? 1 : 0;
            if (now) anyHovered = 1;
            // An unchanged item is skipped, so its sub-menu is not rebuilt and it is not repainted
            // at every move.
            if (now == item->hovered) continue;
            item->hovered = now;
            if (now && !item->children.empty() && !item->subMenu) {
                item->subMenu = new CPopupSubMenu;
                for (CMenuItem* child : item->children) item->subMenu->AddItem(child->text, child->commandId);
                // The sub-menu is a window of its own, so it gets the item's place in screen
                // coordinates.
                CRect onScreen = item->rect;
                ClientToScreen(&onScreen);
                item->subMenu->Create(WS_VISIBLE, onScreen, this);
            } else if (!now && item->subMenu) {
                item->subMenu->DestroyWindow();
                delete item->subMenu;
                item->subMenu = nullptr;
            }
            InvalidateRect(&item->rect, FALSE);
        }
    } else if (anyHovered) {
        // Over the card but off the items: nothing stays hovered (as in the sub-menu).
        CloseSubMenus();
        Invalidate(FALSE);
    }
    if (dragging) {
        CRect window;
        GetWindowRect(&window);
        // The point is relative to the card, which moves along. Pressed at (40, 10) and now at
        // (45, 12), the card shifts by (5, 2) and the pointer is back at (40, 10), so dragStart
        // needs no update.
        window.OffsetRect(point.x - dragStart.x, point.y - dragStart.y);
        SetWindowPos(nullptr, window.left, window.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CUserCardMenu::OnCaptureChanged(CWnd*) {
    // Also runs after the card's own ReleaseCapture; the next mouse move then takes the capture
    // again.
    captured = 0;
}

void CUserCardMenu::OnLButtonDown(UINT, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (captured && !OverSelf(screen)) {
        RestoreCursor();
        ::ReleaseCapture();
        SendMessage(WM_CLOSE);  // the window is gone when this returns
        return;
    }
    // A press elsewhere on the card closes open sub-menus before a drag can begin.
    if (!itemsRect.PtInRect(point) && anyHovered) {
        CloseSubMenus();
        Invalidate(FALSE);
    }
    if (headerRect.PtInRect(point)) {
        dragging = 1;
        dragStart = point;
    }
}

void CUserCardMenu::OnRButtonDown(UINT, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (captured && !OverSelf(screen)) {
        RestoreCursor();
        ::ReleaseCapture();
        SendMessage(WM_CLOSE);
    }
}

void CUserCardMenu::OnLButtonUp(UINT flags, CPoint point) {
    CPoint screen = point;
    ClientToScreen(&screen);
    if (captured && itemsRect.PtInRect(point) && OverSelf(screen)) {
        for (CMenuItem* item : items) {
            // An item with an open sub-menu is not a command itself; the choice is made in the
            // sub-menu.
            if (!item->hovered || item->subMenu) continue;
            RestoreCursor();
            ::ReleaseCapture();
            const UINT command = item->commandId;
            const int index = item->index;
            // Both messages are posted, so this handler finishes before the items are freed. On
            // one thread the close is handled first, so the parent must work from the command id,
            // the index and ShownUserId(), not from the card's items or record.
            PostMessage(WM_CLOSE);
            // For a popup GetParent gives the owner, and it has to be asked now, while the window
            // still exists.
            if (HWND parent = ::GetParent(m_hWnd)) ::PostMessage(parent, WM_COMMAND, command, index);
            return;
        }
    }
    dragging = 0;
    CWnd::OnLButtonUp(flags, point);
}

void CUserCardMenu::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
    // The room card passes keys on; the table panel's card closes on any key.
    if (!variant_.closeOnKey) {
        CWnd::OnKeyDown(ch, repeat, flags);
        return;
    }
    RestoreCursor();
    ::ReleaseCapture();
    SendMessage(WM_CLOSE);
}

void CUserCardMenu::OnKillFocus(CWnd*) {
    if (anyHovered) return;  // the hovered item's sub-menu may have taken the focus
    // Hidden first, then closed at once through OnClose, which frees what the card holds.
    ShowWindow(SW_HIDE);
    SendMessage(WM_CLOSE);
}
