// The user list of both panels: a pane (CUserListPane) holding a report list
// (CUserListCtrl, control 1006) with a skinned header (CSkinHeaderCtrl) and
// skinned scroll bars. Rows are CItemData objects shown through text
// callbacks and coloured per row; the list owns them and deletes each with
// its row (also on a rebuild and when the list is destroyed).
//
// Double and right clicks go to the pane's parent (the panel) only, never
// further up: their message values collide with the room window's and the
// lobby's own messages.
//
// Sorting orders rows by (class, value, user id), a strict weak order:
// pinned rows (order numbers 0 and 1, in that order) first whatever the
// direction, then decimal numbers by value, dates dd/mm/yyyy by year, month
// and day, then texts by lstrcmpA; equal cells fall back to the user id.
//
// Threads: owner (user-interface) thread only.
#pragma once

#include <map>

#include "client/core/messages.h"
#include "platform/ui/controls/afx_controls.h"
#include "roompanes/panel_records.h"
#include "roompanes/skin_scroll_bar.h"

inline constexpr UINT IDC_USER_LIST = 1006;
inline constexpr UINT IDB_HEADER_ITEM = 14004, IDB_HEADER_UP = 14002, IDB_HEADER_DOWN = 14003;

class CSkinHeaderCtrl : public CHeaderCtrl {
public:
    CSkinHeaderCtrl();
    ~CSkinHeaderCtrl() override;
    void LoadBitmaps();

    // Column index -> sort direction (+1 ascending, -1 descending).
    std::map<int, int> directions;
    BOOL multiSort = FALSE;
    BOOL arrowOverDividers = TRUE;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CBitmap item_, up_, down_;
};

class CUserListCtrl : public CListCtrl {
public:
    CUserListCtrl();
    ~CUserListCtrl() override;

    // The sort order of two rows for |column| (ascending), negative, zero
    // or positive; pinned rows come first either way.
    static int CompareRows(const CItemData* a, const CItemData* b, int column, bool ascending);
    static int SortCallback(LPARAM a, LPARAM b, LPARAM self);

    CSkinHeaderCtrl header;
    int sortColumn = -1;
    BOOL ascending = FALSE;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    afx_msg void OnGetDispInfo(NMHDR* nm, LRESULT* result);
    afx_msg void OnDeleteItem(NMHDR* nm, LRESULT* result);
    afx_msg void OnCustomDraw(NMHDR* nm, LRESULT* result);
    afx_msg void OnColumnClick(NMHDR* nm, LRESULT* result);
    afx_msg void OnDblClick(NMHDR* nm, LRESULT* result);
    afx_msg void OnRightClick(NMHDR* nm, LRESULT* result);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void TellPanel(UINT message, int row);
};

class CUserListPane : public CWnd {
public:
    CUserListPane();
    ~CUserListPane() override;

    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT barFlags);

    int InsertColumn(int index, LPCSTR title, int format, int width);
    int InsertItem(int index);
    void SetRedraw(BOOL redraw);
    int GetItemCount() const;
    BOOL SetItemData(int index, CItemData* data);
    CItemData* GetItemData(int index) const;
    BOOL DeleteItem(int index);
    CString GetItemText(int index, int column) const;
    void DeleteAllItems();
    void Update(int index);

    CUserListCtrl& List() { return list_; }
    CSkinScrollBar& VerticalBar() { return vbar_; }
    CRect ListRect() const { return listRect_; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg LRESULT OnListWheel(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void FitBars();

    CUserListCtrl list_;
    CSkinScrollBar vbar_, hbar_;
    UINT barFlags_ = 0;
    BOOL created_ = FALSE;
    CRect listRect_, vbarRect_, hbarRect_;
};
