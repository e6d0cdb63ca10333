// The room the overlay tests open their dialogs in: a Chess room (40 tables
// of 4 seats) in a 1018 x 707 window, so the scene is 1018 x 560; this
// thread stands in for the scene thread, so what the overlays post waits in
// its queue.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/global.h"
#include "client/core/messages.h"
#include "client/room/room_map_table.h"
#include "client/room/room_view.h"
#include "client/room/scene_test_support.h"
#include "platform/base/clock.h"
#include "platform/thread/thread.h"

namespace scene_testing {

inline constexpr int kPosePack = 6;
inline constexpr int kSeekerPack = 7;
inline constexpr int kMe = 7001;

class OverlayRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::OverrideProgramDir(BinDir());
        window_ = std::make_unique<SceneWindow>(1018, 560 + 147);
        GetCursorPos(&savedCursor_);
        g_sceneThreadId = GetCurrentThreadId();
        global_.hRoomDlg = window_->hwnd;
        global_.account.userId = kMe;
        CRoomState& room = global_.roomState;
        room.gameId = 101;
        room.roomId = 3;
        room.roomValueB = 4;
        ASSERT_TRUE(room.CreateTables(40));
        UseChessMap();
        view_ = std::make_unique<CRoomView>(global_);
        ASSERT_TRUE(view_->Init(&report_));
        me_ = new StructUser;
        me_->userId = kMe;
        me_->nickName = "Me";
        me_->posX = me_->nextX = 1400;
        me_->posY = me_->nextY = 1050;
        me_->pose = 7;
        me_->coins = 100000;
        room.users.Add(me_);
        room.me = me_;
        g_pendingTable = -1;
        g_pendingSeat = -1;
        view_->Render();  // the scene rectangle
    }
    void TearDown() override {
        view_.reset();
        DropChessMap();
        global_.roomState.Clear();
        Posted();
        g_sceneThreadId = 0;
        SetCursorPos(savedCursor_.x, savedCursor_.y);  // other tests draw under the cursor
        window_.reset();
        platform::OverrideProgramDir("");
    }
    // The lines queued for the server, oldest first.
    std::vector<std::string> Sent() {
        std::vector<std::string> lines;
        CString line;
        while (global_.outbound.PopFront(line)) lines.push_back(line.str());
        return lines;
    }
    // The scene messages posted to this thread, oldest first.
    std::vector<MSG> Posted() {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message >= WM_SCENE_ACTIVATE && msg.message <= WM_SCENE_POSE_PICKER2) out.push_back(msg);
        return out;
    }
    // A press and a release at client point (x, y), as the room window passes them.
    void Click(int x, int y) {
        view_->OnLButtonDown(x, y);
        view_->OnLButtonUp(x, y);
    }
    // Puts the cursor on client point (x, y) and draws a frame.
    void FrameWithCursor(int x, int y) {
        POINT p{x, y};
        ClientToScreen(window_->hwnd, &p);
        SetCursorPos(p.x, p.y);
        view_->Render();
    }
    static uint32_t PoseArt(int id, int cell = 0) { return resources::StandInColour(kPosePack, id, cell); }
    static uint32_t SeekerArt(int id, int cell = 0) {
        return resources::StandInColour(kSeekerPack, id, cell);
    }

    platform::ScopedFakeClock clock_;
    StructGlobal global_;
    std::unique_ptr<SceneWindow> window_;
    std::unique_ptr<CRoomView> view_;
    CBuildReport report_;
    StructUser* me_ = nullptr;
    POINT savedCursor_{0, 0};
};

}  // namespace scene_testing
