// The stand-in room window lists the room and its users and ends the program
// through the main dialog.
#include "client/windows/stand_in_room_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

std::string PicturePath(const char* name) {
    const char* bin = std::getenv("GH_BIN");
    const std::filesystem::path dir = bin ? std::filesystem::path(bin) / ".." / "screenshots"
                                          : std::filesystem::temp_directory_path() / "gh_screenshots";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

TEST(StandInRoomDialogTest, ListsTheRoomsUsersAndQuitAsksTheMainDialog) {
    StructGlobal global;
    global.account.userId = 7;
    global.roomState.roomId = 10001;
    global.roomState.roomName = "新手房";
    global.roomState.CreateTables(2);
    ASSERT_TRUE(global.roomState.AddRoomUsers(
        7, "玩家一|1|0|0|0|1|0|500|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|1|1|-1|-1|a|0||0|0|0|0|"));
    ASSERT_TRUE(global.roomState.AddRoomUsers(
        8, "玩家二|1|0|0|0|1|0|500|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|1|1|-1|-1|b|0||0|0|0|0|"));
    Recorder::Get().Clear();
    HWND parentHwnd = platform::ui::testing::MakeTop(0, 0, 10, 10);
    CWnd parent;
    parent.Attach(parentHwnd);
    {
        CStandInRoomDlg dlg(global, &parent);
        ASSERT_TRUE(dlg.Create());
        EXPECT_TRUE(dlg.IsWindowVisible());
        const CString text = dlg.RoomText();
        EXPECT_NE(text.Find("新手房"), -1);
        EXPECT_NE(text.Find("玩家一（我）"), -1);
        EXPECT_NE(text.Find("玩家二"), -1);
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(dlg.GetSafeHwnd(), PicturePath("stand_in_room.png"), &error))
            << error;
        dlg.SendDlgItemMessage(IDC_STAND_IN_QUIT, BM_CLICK);
        Pump();
        EXPECT_EQ(Recorder::Get().Count(parentHwnd, WM_CLOSE), 1);
        dlg.DestroyWindow();
    }
    parent.Detach();
    DestroyWindow(parentHwnd);
}

}  // namespace
