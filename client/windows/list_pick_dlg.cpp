/*
 * Fills a small modal list from one "/"-separated string and records the clicked row in
 * pickedIndex. The constructor makes sure the template exists, SetTexts stores the strings, and
 * OnInitDialog copies them into the controls, so SetTexts has to be called before DoModal. A click
 * stores the row and closes the dialog.
 */
#include "client/windows/list_pick_dlg.h"

#include "shared/protocol/field_splitter.h"

BEGIN_MESSAGE_MAP(CListPickDlg, CDialog)
ON_NOTIFY(NM_CLICK, IDC_LIST_PICK_LIST, OnClickList)
END_MESSAGE_MAP()

void CListPickDlg::RegisterTemplate(HINSTANCE module) {
    // Every constructor call comes through here, so a template that is already registered is kept.
    if (platform::ui::FindDialogTemplate(module, MAKEINTRESOURCE(IDD_LIST_PICK))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.cx = 178;
    t.cy = 96;
    t.items.push_back({"Static", IDC_LIST_PICK_LABEL, "", WS_CHILD | WS_VISIBLE, 0, 7, 7, 164, 26});
    t.items.push_back({WC_LISTVIEW, IDC_LIST_PICK_LIST, "",
                       WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER |
                           LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                       0, 7, 35, 164, 54});
    platform::ui::RegisterDialogTemplate(module, IDD_LIST_PICK, std::move(t));
}

CListPickDlg::CListPickDlg(CWnd* parent) : CDialog(IDD_LIST_PICK, parent) {
    RegisterTemplate(AfxGetResourceHandle());
}

void CListPickDlg::SetTexts(const CString& newTitle, const CString& newLabel, const CString& newItems) {
    title = newTitle;
    label = newLabel;
    items = newItems;
}

BOOL CListPickDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(title);
    SetDlgItemText(IDC_LIST_PICK_LABEL, label);
    list.SubclassDlgItem(IDC_LIST_PICK_LIST, this);
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_TRACKSELECT);
    list.InsertColumn(0, "", LVCFMT_LEFT, 300);
    // The first empty field ends the list: "a/b" gives two rows, "a//c" only the row "a".
    for (int i = 0;; ++i) {
        const CString field = GetField(items, i, "/");
        if (field.IsEmpty()) break;
        list.InsertItem(list.GetItemCount(), field);
    }
    if (list.GetItemCount() > 0) {
        hasEntries = 1;
    } else {
        list.InsertItem(0, "确定");
        hasEntries = 0;
    }
    return TRUE;
}

void CListPickDlg::OnClickList(NMHDR*, LRESULT* result) {
    const int row = list.GetNextItem(-1, LVNI_SELECTED);
    if (row >= 0 && row < list.GetItemCount()) {
        pickedIndex = row;
        // Posted, not sent, so this handler finishes before the dialog closes.
        PostMessage(WM_CLOSE);
    }
    if (result) *result = 0;
}
