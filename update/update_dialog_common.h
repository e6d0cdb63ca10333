// What the update program's dialog and the client's update-server dialog
// share: the template (the same controls, the whole block shifted by a few
// units), the server list and the progress display.
//
// Threads: user-interface thread only.
#pragma once

#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/controls/afx_controls.h"
#include "platform/ui/dialog_template.h"
#include "update/update_lists.h"

inline constexpr int IDC_UPDATE_SERVERS = 1001;
inline constexpr int IDC_UPDATE_STATUS = 1002;
inline constexpr int IDC_UPDATE_PERCENT = 1004;
inline constexpr int IDC_UPDATE_START = 1006;
inline constexpr int IDC_UPDATE_EXIT = 1008;
inline constexpr int IDC_UPDATE_PROGRESS = 1010;

// The template with |caption|, every control |dy| units lower than in the
// update program's own dialog.
platform::ui::DialogTemplate MakeUpdateDialogTemplate(const char* caption, int dy);
// One "SERVER" column as wide as the list less 8 pixels, full-row
// selection, one item per server label; nothing selected.
void FillServerList(CListCtrl& list, const std::vector<UpdateServerRecord>& servers);
// The selected server, 0 when none (single selection: the selection mark).
int SelectedServer(const CListCtrl& list);
// Bar and "%d%" text of |percent| (truncated); the text is rewritten only
// when it changes.
void ShowProgress(CProgressCtrl& bar, CWnd& percentText, double percent);
