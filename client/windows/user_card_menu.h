// The user card: a popup that shows one room user (badges, nickname and
// number in a header; head picture and nine lines of statistics) and a
// column of command items on the right. Choosing an item posts
// WM_COMMAND (command id, item index) to the parent and closes the card.
//
// The same class serves the room window and the table panel of RoomPanes;
// what differs is a small variant record (slot count, win-rate slot,
// fallback head picture, hover fill, closing on a key press).
//
// The card never keeps a StructUser pointer: the processor thread may free
// the user while the card is open. SetUser, which the caller runs under the
// state lock, copies the badges and the user id; whoever acts on a command
// looks the user up again by ShownUserId().
//
// The text font is taken in the form Windows 2000 and later use (default
// character set, character precision, fixed pitch, modern family).
//
// Threads: owner (user-interface) thread only.
#pragma once

#include <vector>

#include "client/core/room_state.h"
#include "client/windows/popup_sub_menu.h"

// The lines of a card: text slots (slot 3 is the head-picture index, kept
// apart as a number).
struct MenuUser {
    std::vector<CString> slots;
    int headIndex = 0;
    // The text of a slot; empty for slot 3 and for a slot past the end.
    CString Slot(int i) const {
        return i >= 0 && i != 3 && i < static_cast<int>(slots.size()) ? slots[static_cast<size_t>(i)]
                                                                      : CString();
    }
};

struct UserCardVariant {
    int slotCount;
    int winRateSlot;
    UINT fallbackBitmap;  // the head picture when the file is missing (119 x 197)
    COLORREF hoverFill;
    bool closeOnKey;
};
inline constexpr UserCardVariant kRoomCard{14, 13, 158, RGB(206, 125, 74), false};
inline constexpr UserCardVariant kTablePanelCard{16, 15, 14035, RGB(206, 126, 74), true};

inline constexpr COLORREF kCardHeaderColor = RGB(206, 126, 74);
inline constexpr COLORREF kCardFaceColor = RGB(255, 211, 156);
inline constexpr COLORREF kCardTextColor = RGB(156, 39, 3);
inline constexpr COLORREF kCardEdgeColor = RGB(205, 84, 3);
inline constexpr int kCardHeaderHeight = 25;
inline constexpr int kCardItemHeight = 22;
inline constexpr int kBadgeSize = 18;

class CUserCardMenu : public CWnd {
public:
    explicit CUserCardMenu(const UserCardVariant& variant = kRoomCard);
    ~CUserCardMenu() override;

    // Takes |record| (owned from now on) and copies what is shown of |user|
    // (may be null: no badges). The caller holds the state lock.
    void SetUser(MenuUser* record, const StructUser* user);
    // Items come after creation: the items area is set when the card is made.
    int AddItem(const CString& text, UINT commandId);
    using CWnd::Create;
    virtual BOOL Create(DWORD style, const CRect& rect, CWnd* parent);
    virtual void DrawHeader(CDC* dc);
    virtual void DrawInformation(CDC* dc);
    virtual void DrawItems(CDC* dc);
    BOOL DestroyWindow() override;

    // The x at which the "name(kind)" text starts for a badge count.
    static int NameLeft(int headerLeft, int badgeCount);
    // The slots of the nine statistics lines, in drawing order.
    static std::vector<int> LineSlots(const UserCardVariant& variant);

    int ShownUserId() const { return shownUserId_; }
    bool HasUser() const { return hasUser_; }
    const MenuUser* Record() const { return record_; }

    std::vector<CMenuItem*> items;
    int lastHovered = -1;
    int anyHovered = 0;
    int captured = 0;
    int dragging = 0;
    CPoint dragStart;
    CRect headerRect, infoRect, pictureRect, textRect, itemsRect;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnCaptureChanged(CWnd* wnd);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    void FreeItems();
    void FreePictures();
    void CloseSubMenus();
    void RestoreCursor();
    // True when |screen| is inside the client area and no other window is over it.
    bool OverSelf(CPoint screen) const;
    void Release();

    UserCardVariant variant_;
    MenuUser* record_ = nullptr;
    bool hasUser_ = false;
    int shownUserId_ = 0;
    int badgeCount_ = 0;
    int badges_[kMaxUserIcons] = {};
    CFont* itemFont_;
    CFont textFont_;
    HBITMAP badgeStrip_ = nullptr;
    HBITMAP head_ = nullptr;
    CBitmap fallbackHead_;
    HCURSOR previousCursor_ = nullptr;
};
