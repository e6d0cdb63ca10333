// Stand-in game modules: one library per game family, built in the tree so
// that taking a seat opens a real game window. Each family's library exports
// "Create<stem>Dlg" and "Delete<stem>Dlg" for every game of its family (the
// export files are generated from the game module table) and they all come
// here. The window shows the game and the player's seat, an area where the
// table panel goes, and the game lines the client hands it; its "准备" button
// sends the game's PlayReady line to the server.
//
// Threads: the user-interface thread only (the main dialog calls the
// exports there, and the window lives there). The shared record is read
// under its state lock; the outbound queue is written under its own lock.
#pragma once

#include "client/core/global.h"
#include "platform/ui/afx_wnd.h"

#define GH_GAME_EXPORT __attribute__((visibility("default")))

// Creates and shows the game window of |gameId| as a child of |parent|'s
// desktop, stores its handle in |global|->hGameWnd; null when it cannot be made.
CWnd* StandInCreateGame(CWnd* parent, StructGlobal* global, int gameId);
// Destroys a window StandInCreateGame returned, and clears hGameWnd when it
// still names that window.
void StandInDeleteGame(CWnd* wnd);
