// The process-wide values through which the message processor's room
// handlers reach the room scene: the scene thread's id (the target of every
// WM_SCENE_* thread message), the room view with its walk operation, whether
// the scene is rendered, and the seat the player's own figure walks to.
//
// The room scene thread writes g_roomView and reads or replaces the view only
// while it holds the state lock of StructGlobal; the room handlers call
// WalkUserTo with that lock held too.
#pragma once

#include <atomic>

#include "platform/base/types.h"

struct StructUser;

// The part of the room view the room handlers call.
class CRoomViewBase {
public:
    virtual ~CRoomViewBase() = default;
    // Replaces the user's walk path with one to map point (x, y); false when
    // no path exists.
    virtual bool WalkUserTo(StructUser* user, int x, int y) = 0;
};

extern std::atomic<CRoomViewBase*> g_roomView;  // null while no scene exists
extern std::atomic<int> g_sceneActive;          // 1 while rendered, 0 while paused
extern std::atomic<DWORD> g_sceneThreadId;      // 0 while no scene thread runs
extern std::atomic<int> g_pendingTable;         // -1: none
extern std::atomic<int> g_pendingSeat;          // -1: none
