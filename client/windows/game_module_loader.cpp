/*
 * Loads game modules on demand, opens and closes their windows, and builds the StandUp and
 * GameReady lines. Each row of kGameModuleRows has a slot at the same index; CreateGame fills it
 * once the module, both exports and the window are there, so a failed create leaves it empty.
 * DeleteGame empties it again and frees the module only after the window is gone. The global
 * hGameWnd is read here as a gate but not written. Room state is copied into a line under csState,
 * and the line is sent after the lock is released.
 */
#include "client/windows/game_module_loader.h"

#include <string>

#include "client/core/app.h"
#include "client/core/client_log.h"
#include "client/core/handler_support.h"
#include "client/core/messages.h"
#include "client/updater/update_manager.h"
#include "platform/base/error.h"

namespace {

int RowIndex(int gameId) {
    for (int i = 0; i < kGameModuleCount; ++i)
        if (kGameModuleRows[i].gameId == gameId) return i;
    return -1;
}

}  // namespace

CGameModuleLoader::CGameModuleLoader(StructGlobal& global, CWnd& mainDialog, CUpdateManager& failures,
                                     SendLineFn send, RoomWindowFn roomWindow)
    : global_(global),
      mainDialog_(mainDialog),
      failures_(failures),
      send_(std::move(send)),
      roomWindow_(std::move(roomWindow)) {}

// Runs the modules' delete exports, so the loader must go before the main dialog and the
// StructGlobal whose addresses the modules received.
CGameModuleLoader::~CGameModuleLoader() {
    DeleteAll();
}

CGameModuleLoader::GameSlot* CGameModuleLoader::SlotOf(int gameId) {
    const int i = RowIndex(gameId);
    return i < 0 ? nullptr : &slots_[i];
}

const CGameModuleLoader::GameSlot* CGameModuleLoader::SlotOf(int gameId) const {
    const int i = RowIndex(gameId);
    return i < 0 ? nullptr : &slots_[i];
}

CWnd* CGameModuleLoader::GameWindow(int gameId) const {
    const GameSlot* slot = SlotOf(gameId);
    return slot ? slot->wnd : nullptr;
}

HMODULE CGameModuleLoader::GameModule(int gameId) const {
    const GameSlot* slot = SlotOf(gameId);
    return slot ? slot->module : nullptr;
}

void CGameModuleLoader::OnCreateGame(int gameId, int showCommand) {
    if (global_.hGameWnd.load() != nullptr) return;
    const GameModuleRow* row = FindGameModuleRow(gameId);
    if (!row) return;
    CreateGame(*row, *SlotOf(gameId), showCommand);
}

// showCommand applies only to a window that already exists; whether a new one is visible is up to
// the create export.
void CGameModuleLoader::CreateGame(const GameModuleRow& row, GameSlot& slot, int showCommand) {
    if (slot.wnd) {
        if (IsWindow(slot.hwnd)) {
            slot.wnd->ShowWindow(showCommand);
            return;
        }
        // The module destroyed its window behind our back: start afresh.
        ClientLog("game %d: its window is gone, loading its module again", row.gameId);
        // The delete export is not called here, because the old object may have gone with its
        // window.
        slot.wnd = nullptr;
        slot.hwnd = nullptr;
        ReleaseModule(slot);
    }

    const std::string path = std::string(row.folder) + "\\" + row.file;
    HMODULE module = LoadGameDll(path.c_str());
    if (!module) {
        // Taken before the logging, whose own calls could change the last error.
        const DWORD lastError = GetLastError();
        ClientLog("cannot load %s: %s", path.c_str(), platform::LastModuleError().c_str());
        ReportFailure(lastError, row.loadErrorCode);
        return;
    }
    // A stem "Abc" gives the export names "CreateAbcDlg" and "DeleteAbcDlg".
    const std::string create = std::string("Create") + row.stem + "Dlg";
    const std::string destroy = std::string("Delete") + row.stem + "Dlg";
    auto createFn = reinterpret_cast<CreateGameFn>(GetProcAddress(module, create.c_str()));
    auto deleteFn = reinterpret_cast<DeleteGameFn>(GetProcAddress(module, destroy.c_str()));
    if (!createFn || !deleteFn) {
        ClientLog("%s lacks %s", path.c_str(), createFn ? destroy.c_str() : create.c_str());
        FreeLibrary(module);
        ReportFailure(ERROR_PROC_NOT_FOUND, row.loadErrorCode);
        return;
    }
    CWnd* wnd = createFn(&mainDialog_, &global_);
    if (!wnd || !IsWindow(wnd->GetSafeHwnd())) {
        ClientLog("%s made no window for game %d", path.c_str(), row.gameId);
        if (!wnd) FreeLibrary(module);  // a window object without a window keeps its module
        return;
    }
    slot.wnd = wnd;
    slot.hwnd = wnd->GetSafeHwnd();
    slot.module = module;
    slot.destroy = deleteFn;
    if (row.standUpAfterCreate) SendStandUp();
}

// Only balance kinds 5 and 6 send the line. User 4242 in room 10020 at (310, 205) gives
// "StandUp|0|4242|10020|49|0|310|205|2".
void CGameModuleLoader::SendStandUp() {
    CString line;
    {
        CSectionLock lock(global_.csState);
        const StructUser* me = global_.roomState.me;
        if (!me || (me->balanceKind != 5 && me->balanceKind != 6)) return;
        line.Format("StandUp|0|%d|%d|%d|%d|%d|%d|2", me->userId, global_.roomState.roomId, 49, 0, me->posX,
                    me->posY);
    }
    send_(line);
}

// The word comes from the row of the gameId argument, but the game number in the line comes from
// the room state.
void CGameModuleLoader::OnSendGameReady(int gameId) {
    if (global_.hGameWnd.load() == nullptr) return;
    const GameModuleRow* row = FindGameModuleRow(gameId);
    if (!row || row->readyWord[0] == '\0') return;
    CString line;
    {
        CSectionLock lock(global_.csState);
        const CRoomState& room = global_.roomState;
        if (!room.me) return;
        line.Format("%s|0|%d|%d|%d|%d|%d|%d|0", row->readyWord, room.me->userId, room.gameId, room.roomId,
                    room.me->tableIndex, room.me->seatIndex, 1);
    }
    send_(line);
}

void CGameModuleLoader::OnDeleteGame(int gameId, int closeRoomFlag) {
    GameSlot* slot = SlotOf(gameId);
    if (!slot || !slot->wnd || !slot->module) return;
    DeleteGame(*slot);
    if (closeRoomFlag != 0) {
        // The callback may be empty, and calling an empty std::function throws. The message is
        // posted, so the room acts on it after this call has returned.
        HWND room = roomWindow_ ? roomWindow_() : nullptr;
        if (room) PostMessage(room, WM_CLOSE_ROOM, 0, 0);
    }
}

void CGameModuleLoader::DeleteAll() {
    for (GameSlot& slot : slots_)
        if (slot.wnd && slot.module) DeleteGame(slot);
}

void CGameModuleLoader::DeleteGame(GameSlot& slot) {
    // A window that is already gone may have taken its object with it: the
    // pointer is not handed back to the module then.
    if (IsWindow(slot.hwnd)) slot.destroy(slot.wnd);
    // Copied because the slot is cleared before the window is tested again.
    const HWND hwnd = slot.hwnd;
    slot.wnd = nullptr;
    slot.hwnd = nullptr;
    if (IsWindow(hwnd)) {
        ClientLog("a game window outlived its delete export; its module stays loaded");
        // Forgetting the handle without FreeLibrary keeps the code of the surviving window mapped,
        // while the slot counts as empty.
        slot.module = nullptr;
        slot.destroy = nullptr;
        return;
    }
    ReleaseModule(slot);
}

// The destroy pointer leads into the module's code, so it is cleared together with the handle.
void CGameModuleLoader::ReleaseModule(GameSlot& slot) {
    if (slot.module) FreeLibrary(slot.module);
    slot.module = nullptr;
    slot.destroy = nullptr;
}

void CGameModuleLoader::ReportFailure(DWORD lastError, int code) {
    failures_.AddLoadError(new LoadErrorRecord{lastError, code});
    failures_.ReportLoadError();
}
