/*
 * Builds a game window in code and feeds it from the shared client record and window messages.
 * StandInCreateGame finds the game's table row, registers the dialog template, creates and shows
 * the dialog, then publishes its handle; StandInDeleteGame withdraws the handle and destroys the
 * window. In between, WindowProc turns game messages into text lines and the ready button into a
 * queued server line. Shared data is copied out under the state lock, which is released before the
 * outbound lock is taken.
 */
#include "gamemods/stand_in_game.h"

#include "client/core/handler_support.h"
#include "client/core/messages.h"
#include "client/windows/game_module_table.h"
#include "platform/net/notify_codes.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/controls/afx_controls.h"
#include "platform/ui/dialog_template.h"

namespace {

constexpr UINT kGameTemplate = 9410;
constexpr int kIdSeat = 1001;
constexpr int kIdLines = 1002;
constexpr int kIdReady = 1003;
// The area the table panel takes, in pixels of the client area.
constexpr RECT kPanelArea = {10, 40, 250, 330};

void RegisterGameTemplate() {
    // Runs for each new window, so a template that is already registered ends it here.
    if (platform::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCE(kGameTemplate))) return;
    platform::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.pixels = true;
    t.x = 60;
    t.y = 60;
    t.cx = 640;
    t.cy = 380;
    // The layout fits kPanelArea: the panel ends at x 250 and y 330, the line box starts at x 262
    // and ends at 60 + 270 = 330. Move them together.
    t.items = {
        {"Static", kIdSeat, "", WS_CHILD | WS_VISIBLE, 0, 10, 10, 620, 20},
        {"Static", 0, "对局消息：", WS_CHILD | WS_VISIBLE, 0, 262, 40, 200, 18},
        {"RichEdit20A", kIdLines, "",
         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 262, 60, 368, 270},
        {"Button", kIdReady, "准备", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 530, 340, 100, 26},
    };
    platform::ui::RegisterDialogTemplate(nullptr, kGameTemplate, std::move(t));
}

class CStandInGameDlg : public CDialog {
public:
    // Keeps references only, so the shared record and the table row must outlive the window.
    CStandInGameDlg(StructGlobal& global, const GameModuleRow& row) : global_(global), row_(row) {}

    StructGlobal& Global() { return global_; }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        lines_.SubclassDlgItem(kIdLines, this);
        CString caption;
        caption.Format("游戏%d - %s", row_.gameId, row_.file);
        SetWindowText(caption);
        CString seat;
        {
            // The user record is shared, so its fields are read and formatted before the lock
            // goes. Table and seat count from 0 there and from 1 on screen: index 0 shows as 1.
            CSectionLock lock(global_.csState);
            const StructUser* me = global_.roomState.me;
            if (me)
                seat.Format("房间 %d  第 %d 桌  第 %d 座  玩家 %d", global_.roomState.roomId,
                            me->tableIndex + 1, me->seatIndex + 1, me->userId);
            else
                seat = "旁观";
        }
        SetDlgItemText(kIdSeat, seat);
        return TRUE;
    }

    // The window owns its object, so a window destroyed by any path frees it.
    void PostNcDestroy() override { delete this; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_PAINT:
                return OnPaint();
            case WM_GAME_PACKET:
                return OnGamePacket();
            case WM_GAME_SIDE:
                return OnGameNotice("座位", wParam, lParam);
            case WM_GAME_MOVE:
                return OnGameNotice("走子", wParam, lParam);
            case WM_GAME_TAKE_BACK:
                return OnGameNotice("悔棋", wParam, lParam);
            case WM_COMMAND:
                if (LOWORD(wParam) == kIdReady) return OnReady();
                break;
            default:
                break;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    LRESULT OnPaint() {
        // Constructing CPaintDC validates the window; without it WM_PAINT would keep coming back.
        CPaintDC dc(this);
        RECT area = kPanelArea;
        dc.FillSolidRect(&area, RGB(34, 102, 68));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        dc.DrawText(CString("桌面面板"), &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return 0;
    }

    // The line the client left on the game-window list for us.
    LRESULT OnGamePacket() {
        CString line;
        {
            CSectionLock lock(global_.csState);
            // Copies the first record's line and leaves the record on the list; Append runs after
            // the lock is released.
            if (global_.tableLists.gameWnd.GetSize() > 0)
                line = static_cast<PacketRecord*>(global_.tableLists.gameWnd[0])->line;
        }
        if (!line.IsEmpty()) Append("收到 " + line);
        return 0;
    }

    LRESULT OnGameNotice(const char* what, WPARAM wParam, LPARAM lParam) {
        CString text;
        text.Format("%s %ld %ld", what, static_cast<long>(wParam), static_cast<long>(lParam));
        Append(text);
        return 0;
    }

    // The game's PlayReady line, as the client's own lines are sent: queued
    // under the outbound lock, the network thread woken.
    LRESULT OnReady() {
        // A row without a prefix sends nothing. With prefix P, user 7, game 3, room 10001, table 0
        // and seat 1 the line is PPlayReady|0|7|3|10001|0|1; the indices go out from 0, unlike the
        // on-screen text.
        if (row_.prefix[0] == '\0') return 0;
        CString line;
        {
            CSectionLock lock(global_.csState);
            const StructUser* me = global_.roomState.me;
            if (!me) return 0;
            line.Format("%sPlayReady|0|%d|%d|%d|%d|%d", row_.prefix, me->userId, row_.gameId,
                        global_.roomState.roomId, me->tableIndex, me->seatIndex);
        }
        {
            CSectionLock lock(global_.csOutbound);
            global_.outbound.PushBack(line);
        }
        PostThreadMessage(global_.netThreadId.load(), WM_SOCKET_NOTIFY, 0, FD_WRITE);
        Append("发送 " + line);
        return 0;
    }

    void Append(const CString& text) {
        // Moves the insertion point to the end, so ReplaceSel appends and overwrites no selected
        // text.
        lines_.SetSel(-1, -1);
        lines_.ReplaceSel(text + "\r\n");
    }

    StructGlobal& global_;
    const GameModuleRow& row_;
    CRichEditCtrl lines_;
};

}  // namespace

CWnd* StandInCreateGame(CWnd* parent, StructGlobal* global, int gameId) {
    const GameModuleRow* row = FindGameModuleRow(gameId);
    if (!global || !row) return nullptr;
    RegisterGameTemplate();
    auto* dlg = new CStandInGameDlg(*global, *row);
    if (!dlg->Create(kGameTemplate, parent)) {
        delete dlg;
        return nullptr;
    }
    dlg->ShowWindow(SW_SHOW);
    global->hGameWnd = dlg->GetSafeHwnd();
    return dlg;
}

void StandInDeleteGame(CWnd* wnd) {
    auto* dlg = dynamic_cast<CStandInGameDlg*>(wnd);
    if (!dlg) return;
    HWND mine = dlg->GetSafeHwnd();
    // Has to come before DestroyWindow, after which dlg is gone. The exchange leaves the handle of
    // a newer game window alone.
    dlg->Global().hGameWnd.compare_exchange_strong(mine, nullptr);
    dlg->DestroyWindow();  // frees |dlg|
}
