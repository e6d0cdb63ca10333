/*
 * Lays out the update dialog in code and drives its server list and progress display. The control
 * ids set in the template are what a dialog later uses to reach the controls. FillServerList and
 * SelectedServer belong together: rows are added in the order of the servers, so the row index
 * that comes back is an index into the same vector.
 */
#include "update/update_dialog_common.h"

#include "platform/ui/controls/listview.h"
#include "update/build_settings.h"

namespace {

platform::ui::DialogItem Item(const char* cls, int id, const char* text, DWORD style, int x, int y, int cx,
                              int cy) {
    platform::ui::DialogItem it;
    it.className = cls;
    it.id = id;
    it.text = text;
    it.style = WS_CHILD | WS_VISIBLE | style;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

}  // namespace

platform::ui::DialogTemplate MakeUpdateDialogTemplate(const char* caption, int dy) {
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    t.cx = 256;
    // The height grows with dy as the controls move down: the Exit button ends at 211 + 14 = 225,
    // so 7 units stay free below it at any dy.
    t.cy = 232 + dy;
    t.caption = caption;
    // Static, so the pointer given to Item below stays valid after the return.
    static const CString site = CString(GH_MAKER_SITE) + "下载补丁包。";
    auto& items = t.items;
    items.push_back(Item("Static", -1, "游戏需要更新，请在列表中选择更新地址：", 0, 14, 9 + dy, 154, 9));
    items.push_back(Item("Static", -1, "然后点击“开始”按钮进行更新。", 0, 14, 23 + dy, 154, 9));
    items.push_back(
        Item("Static", -1, "如果更新不成功或者长时间没有反应，请到我公司网站", 0, 14, 37 + dy, 192, 12));
    items.push_back(Item("Static", -1, site.GetString(), 0, 14, 51 + dy, 192, 12));
    items.push_back(
        Item(WC_LISTVIEW, IDC_UPDATE_SERVERS, "",
             WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 9,
             71 + dy, 195, 117));
    items.push_back(Item("Static", IDC_UPDATE_PERCENT, "", 0, 10, 196 + dy, 38, 12));
    items.push_back(Item("Static", IDC_UPDATE_STATUS, "", 0, 65, 196 + dy, 139, 12));
    items.push_back(Item(PROGRESS_CLASS, IDC_UPDATE_PROGRESS, "", 0, 10, 213 + dy, 194, 11));
    items.push_back(
        Item("Button", IDC_UPDATE_START, "开始", WS_TABSTOP | BS_PUSHBUTTON, 218, 179 + dy, 28, 14));
    items.push_back(
        Item("Button", IDC_UPDATE_EXIT, "退出", WS_TABSTOP | BS_PUSHBUTTON, 218, 211 + dy, 28, 14));
    return t;
}

void FillServerList(CListCtrl& list, const std::vector<UpdateServerRecord>& servers) {
    // Rows go but columns stay, and a column is added below, so fill a list control once.
    list.DeleteAllItems();
    CRect r;
    list.GetWindowRect(&r);
    list.InsertColumn(0, "SERVER", LVCFMT_LEFT, r.Width() - 8);
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    for (size_t i = 0; i < servers.size(); ++i)
        list.InsertItem(static_cast<int>(i), servers[i].label.GetString());
}

int SelectedServer(const CListCtrl& list) {
    const int index = list.GetNextItem(-1, LVNI_SELECTED);
    // An empty list gives 0 as well, so the caller must check the index against its own vector.
    return index < 0 ? 0 : index;
}

void ShowProgress(CProgressCtrl& bar, CWnd& percentText, double percent) {
    // Cut, not rounded: 99.9 shows as 99, and 100 appears only when it is reached.
    const int pos = static_cast<int>(percent);
    bar.SetPos(pos);
    CString text;
    text.Format("%d%c", pos, '%');
    CString now;
    percentText.GetWindowText(now);
    // 37.1 and 37.9 both give 37%; comparing first spares a rewrite for each small step.
    if (!(now == text)) percentText.SetWindowText(text.GetString());
}
