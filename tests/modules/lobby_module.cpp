// A lobby module for the main dialog's tests: its lobby window is the lobby
// dialog made from a plain visible template whose movie control plays
// nothing, and what it was given and what was done to it are kept in a
// record that the test reads through an export. Built without
// GH_WITH_DELETE_EXPORT it lacks DeleteLobbyDlg.
#include "tests/modules/lobby_record.h"

namespace {

constexpr UINT kLobbyTemplate = 9400;

TestLobbyRecord g_record;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* TestLobbyRecordOf() {
    return &g_record;
}

extern "C" __attribute__((visibility("default"))) CLobbyDlg* CreateLobbyDlg(CWnd* parent,
                                                                            StructGlobal* global,
                                                                            StartLobbyParam* param,
                                                                            int testFlag) {
    if (!platform::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCE(kLobbyTemplate))) {
        platform::ui::DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        t.caption = "Vormi游戏大厅";
        t.cx = 200;
        t.cy = 100;
        t.items.push_back(
            {kMovieControlClass, IDC_LOBBY_FLASH, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 200, 100});
        platform::ui::RegisterDialogTemplate(nullptr, kLobbyTemplate, t);
    }
    auto* dlg = new CLobbyDlg(parent);
    dlg->m_pGlobal = global;
    if (!dlg->CDialog::Create(kLobbyTemplate, parent)) {
        delete dlg;
        return nullptr;
    }
    ++g_record.created;
    g_record.testFlag = testFlag;
    g_record.parent = parent ? parent->GetSafeHwnd() : nullptr;
    g_record.global = global;
    g_record.param = *param;
    g_record.events.push_back("created");
    return dlg;
}

#ifdef GH_WITH_DELETE_EXPORT
extern "C" __attribute__((visibility("default"))) void DeleteLobbyDlg(CLobbyDlg* dlg) {
    g_record.events.push_back("deleted " + std::string(dlg->m_strChongZhiMsg.GetString()));
    ++g_record.deleted;
    dlg->DestroyWindow();
    delete dlg;
}
#endif
