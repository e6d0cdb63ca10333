/*
 * Gives the shared scene values their idle state before any scene runs.
 */
#include "client/core/scene_link.h"

std::atomic<CRoomViewBase*> g_roomView{nullptr};
std::atomic<int> g_sceneActive{0};
std::atomic<DWORD> g_sceneThreadId{0};
std::atomic<int> g_pendingTable{-1};
std::atomic<int> g_pendingSeat{-1};
