// A room of the Chess family (40 tables of 4 seats) built as the scene
// thread builds it, from the stand-in modules of the program folder, in a
// 1018 x 707 window (a 1018 x 560 scene), on the fake clock. The own user
// is registered by the test (Me); lines sent are read back with Sent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/global.h"
#include "client/room/room_map_table.h"
#include "client/room/room_view.h"
#include "client/room/scene_test_support.h"
#include "platform/base/clock.h"

namespace scene_testing {

// The colour id of the stand-in NPC sheets (in every map module).
inline constexpr int kNpcCode = 131;

class ChessSceneTest : public ::testing::Test {
protected:
    static constexpr int kMe = 7001;
    static constexpr int kRoom = 3;

    void SetUp() override {
        platform::OverrideProgramDir(ProgramDir());
        window_ = std::make_unique<SceneWindow>(1018, 560 + 147);
        global_.hRoomDlg = window_->hwnd;
        global_.account.userId = kMe;
        global_.roomState.gameId = 101;
        global_.roomState.roomId = kRoom;
        ASSERT_TRUE(global_.roomState.CreateTables(40));
        UseChessMap();
        RoomMapSettings.npcBitmapId = FindRoomMapRow(101)->npcBitmapId;
        RoomMapSettings.npcX = npc_.x;
        RoomMapSettings.npcY = npc_.y;
        view_ = std::make_unique<CRoomView>(global_);
        built_ = view_->Init(&report_);
        view_->mapLayer.minimapOpen = false;
    }
    void TearDown() override {
        view_.reset();
        DropChessMap();
        global_.roomState.Clear();
        window_.reset();
        platform::OverrideProgramDir("");
    }
    // The folder the layers load FigureReel, ChatDeck and the icons from.
    virtual std::string ProgramDir() { return BinDir(); }

    StructUser* AddUser(int id, int x, int y) {
        auto* u = new StructUser;
        u->userId = id;
        u->posX = u->nextX = x;
        u->posY = u->nextY = y;
        global_.roomState.users.Add(u);
        return u;
    }
    StructUser* Me(int x, int y) {
        StructUser* me = AddUser(kMe, x, y);
        global_.roomState.me = me;
        return me;
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> lines;
        CString line;
        while (global_.outbound.PopFront(line)) lines.push_back(line.str());
        return lines;
    }
    // The view's top-left corner at map point (left, top), without me.
    void ViewAt(int left, int top) {
        view_->followMe = false;
        view_->device.UpdateSceneRect(g_roomPanelHeight.load());
        view_->camera = POINT{CMapLayer::ClampX(left + 509), CMapLayer::ClampY(top + 280)};
        view_->mapLayer.SetView(view_->camera.x, view_->camera.y);
    }

    POINT npc_{300, 200};  // where the NPC stands (set before SetUp builds)
    platform::ScopedFakeClock clock_;
    StructGlobal global_;
    std::unique_ptr<SceneWindow> window_;
    std::unique_ptr<CRoomView> view_;
    CBuildReport report_;
    bool built_ = false;
};

}  // namespace scene_testing
