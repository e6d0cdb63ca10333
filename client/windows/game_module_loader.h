// The game module loader of the main dialog: taking a seat loads the game's
// module (the file of its family, from the game module table) and asks it
// for the game window; GameReady is announced for the games that have the
// word; leaving asks the module to destroy its window and frees the module.
// A module that does not load, or lacks one of its two exports, goes to the
// load-failure report.
//
// Where this differs from the plain reading of the design:
// - Each game keeps its own module handle beside its window, so a delete
//   frees exactly that game's module; and the window's handle beside the
//   CWnd* the module returned: a window the module has already destroyed
//   counts as no window (its module is freed and loaded again).
// - Both exports are bound right after the load; a module missing either is
//   reported as {127, the family's code} and freed. A create export that
//   returns no window frees the module.
// - A module is never freed while its window is alive: when the delete
//   export leaves the window standing, the module stays loaded for the rest
//   of the run. Modules are loaded without RTLD_NODELETE, so a module starts
//   each game with fresh statics.
// - Modules load only from the family folders the compiled table names.
//
// Threads: owner (user-interface) thread only; the messages that drive it
// are posted by the message processor and the room window. me, roomId and
// gameId are read under the state lock of StructGlobal.
#pragma once

#include <functional>

#include "client/core/global.h"
#include "client/windows/game_module_table.h"
#include "platform/base/module.h"
#include "platform/ui/afx_wnd.h"

class CUpdateManager;

class CGameModuleLoader {
public:
    using CreateGameFn = CWnd* (*)(CWnd* parent, StructGlobal* global);
    using DeleteGameFn = void (*)(CWnd* wnd);
    using SendLineFn = std::function<void(const CString&)>;
    using RoomWindowFn = std::function<HWND()>;

    // |mainDialog| is the parent handed to the modules; |send| queues a line
    // for the server; |roomWindow| gives the room dialog's window (0: none);
    // failures are reported through |failures|.
    CGameModuleLoader(StructGlobal& global, CWnd& mainDialog, CUpdateManager& failures, SendLineFn send,
                      RoomWindowFn roomWindow);
    ~CGameModuleLoader();
    CGameModuleLoader(const CGameModuleLoader&) = delete;
    CGameModuleLoader& operator=(const CGameModuleLoader&) = delete;

    // WM_CREATE_GAME: nothing while a game window is open (hGameWnd set) or
    // for an id that is not a hall game; else shows the game's window or
    // loads its module and creates it.
    void OnCreateGame(int gameId, int showCommand);
    // WM_SEND_GAME_READY: the game's GameReady line, when a game window is
    // open, the game has the word and the player is in the room.
    void OnSendGameReady(int gameId);
    // WM_DELETE_GAME: destroys the game's window through its module, frees
    // the module, and with a non-zero |closeRoomFlag| asks the room dialog
    // to leave the room.
    void OnDeleteGame(int gameId, int closeRoomFlag);
    // Ends every open game (no room is closed); the main dialog calls it as
    // it closes its windows.
    void DeleteAll();

    // What is open now.
    CWnd* GameWindow(int gameId) const;
    HMODULE GameModule(int gameId) const;

private:
    struct GameSlot {
        CWnd* wnd = nullptr;
        HWND hwnd = nullptr;
        HMODULE module = nullptr;
        DeleteGameFn destroy = nullptr;
    };

    void CreateGame(const GameModuleRow& row, GameSlot& slot, int showCommand);
    void DeleteGame(GameSlot& slot);
    void ReleaseModule(GameSlot& slot);
    void ReportFailure(DWORD lastError, int code);
    void SendStandUp();
    GameSlot* SlotOf(int gameId);
    const GameSlot* SlotOf(int gameId) const;

    StructGlobal& global_;
    CWnd& mainDialog_;
    CUpdateManager& failures_;
    SendLineFn send_;
    RoomWindowFn roomWindow_;
    GameSlot slots_[kGameModuleCount];
};
