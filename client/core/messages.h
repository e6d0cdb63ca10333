// Window and thread messages between the client's threads, windows and game
// modules. Their numbers are shared with separately built modules (RoomPanes,
// HallHost, the game modules), so they never change. Windows and threads are
// separate targets: a number may mean one thing to a window and another to a
// thread (0x47F closes the room window and opens the second pose picker of
// the scene thread).
#pragma once

#include "platform/net/notify_codes.h"
#include "platform/thread/message.h"


// To the network thread: wParam 0 from the socket or a sender (lParam an FD_
// code, error in the high word), wParam 1 a request of a window (FD_CLOSE
// drops the connection).
inline constexpr UINT WM_SOCKET_NOTIFY = 0x373;

// Network thread -> message-processor thread: lines wait on the inbound queue
// (wParam 0, lParam 1).
inline constexpr UINT WM_NET_LINES = 0x466;

// Main dialog.
inline constexpr UINT WM_FLASH_LINE = 0x467;    // lines wait on the Flash-line queue
inline constexpr UINT WM_LOGIN_RESULT = 0x46B;  // also the login dialog; lParam the result code
inline constexpr UINT WM_SHOW_LOGIN = 0x478;
inline constexpr UINT WM_UPDATE_GAME = 0x479;
inline constexpr UINT WM_SHOW_UPDATE_SERVERS = 0x47A;
inline constexpr UINT WM_UPDATE_DONE = 0x47B;
inline constexpr UINT WM_CREATE_LOBBY = 0x47C;
inline constexpr UINT WM_DELETE_LOBBY = 0x47D;
inline constexpr UINT WM_CREATE_ROOM = 0x47E;
inline constexpr UINT WM_ROOM_CLOSED = 0x480;
inline constexpr UINT WM_DELETE_GAME = 0x481;  // wParam the game id, lParam 0
inline constexpr UINT WM_CREATE_GAME = 0x590;
inline constexpr UINT WM_LOBBY_UPDATE_GAME = 0x591;  // wParam the kind, lParam the game number
inline constexpr UINT WM_SEND_GAME_READY = 0x592;    // wParam the game id
inline constexpr UINT WM_LOBBY_STARTUP = 0x5F4;
inline constexpr UINT WM_LOBBY_WEBPANE = 0x5F6;

// Room dialog.
inline constexpr UINT WM_ROOM_READY = 0x469;  // from the scene thread, wParam 1
inline constexpr UINT WM_CLOSE_ROOM = 0x47F;  // wParam the close case
inline constexpr UINT WM_MATCH_REAL_INFO = 0x4B5;
inline constexpr UINT WM_NOTICE_USER = 0x4B6;  // wParam a heap copy of the notice text
inline constexpr UINT WM_SHOW_USER_MENU = 0x4C9;
inline constexpr UINT WM_ROOM_RELAYOUT = 0x5F5;  // lParam 1 tall panel

// Room panel and table panel.
inline constexpr UINT WM_ROOMFORM_CHATTARGET = 0x46A;
inline constexpr UINT WM_TABLE_PACKET = 0x46C;  // lines wait on the table-panel packet list
inline constexpr UINT WM_ROOM_PACKET = 0x46D;   // lines wait on the room-panel packet list
inline constexpr UINT WM_ROOMFORM_LISTUPDATE = 0x4B4;
inline constexpr UINT WM_SHOW_PEIZHUO = 0x4B7;
inline constexpr UINT WM_ROOMFORM_SHOWPEIZHUO = WM_SHOW_PEIZHUO;
inline constexpr UINT WM_UPDATE_CASH = 0x4C8;
inline constexpr UINT WM_USERLIST_DBLCLK = 0x5F4;  // lParam the row
inline constexpr UINT WM_USERLIST_RCLICK = 0x5F5;  // lParam the row
inline constexpr UINT WM_USERLIST_WHEEL = 0x5F6;

// Room-scene thread (thread messages).
inline constexpr UINT WM_SCENE_ACTIVATE = 0x46E;   // wParam 1 render, 0 pause
inline constexpr UINT WM_SCENE_CHAT_TEXT = 0x46F;  // wParam the inviting user, lParam x and y
inline constexpr UINT WM_SCENE_POSE_PICKER = 0x470;
inline constexpr UINT WM_SCENE_SEAT_SEEKER = 0x471;
inline constexpr UINT WM_SCENE_CHAT_LAYER = 0x473;
inline constexpr UINT WM_SCENE_NOTICE_CODE = 0x474;  // wParam the notice code
inline constexpr UINT WM_SCENE_EFFECT = 0x475;       // wParam table, lParam seat
inline constexpr UINT WM_SCENE_NOTICE_TEXT = 0x476;  // wParam a heap copy of the text
inline constexpr UINT WM_SCENE_POSE_PICKER2 = 0x47F;

// Game module windows.
inline constexpr UINT WM_GAME_SIDE = 0x48C;
inline constexpr UINT WM_GAME_TAKE_BACK = 0x48D;
inline constexpr UINT WM_GAME_MOVE = 0x48F;
inline constexpr UINT WM_GAME_PACKET = 0x4A0;  // a line waits on the game-window line list
