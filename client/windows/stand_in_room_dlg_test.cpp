// The stand-in room window lists the room and its users and ends the program
// through the main dialog.
#include "client/windows/stand_in_room_dlg.h"

#include <gtest/gtest.h>

#include "client/windows/dialog_test_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using client_test::PicturePath;
using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Builds a room of two users, checks the text and a picture of the window, then clicks the quit
// button and looks for the close request at the parent.
TEST(StandInRoomDialogTest, ListsTheRoomsUsersAndQuitAsksTheMainDialog) {
    StructGlobal global;
    // Matches the first user added below, who is therefore the one expected with the own-player
    // mark.
    global.account.userId = 7;
    global.roomState.roomId = 10001;
    global.roomState.roomName = "新手房";
    global.roomState.CreateTables(2);
    ASSERT_TRUE(global.roomState.AddRoomUsers(
        7, "玩家一|1|0|0|0|1|0|500|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|1|1|-1|-1|a|0||0|0|0|0|"));
    ASSERT_TRUE(global.roomState.AddRoomUsers(
        8, "玩家二|1|0|0|0|1|0|500|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|1|1|-1|-1|b|0||0|0|0|0|"));
    // The recorder is shared, so messages noted earlier must not enter the count of WM_CLOSE
    // below.
    Recorder::Get().Clear();
    client_test::TestParent parent;
    {
        CStandInRoomDlg dlg(global, parent.wnd());
        ASSERT_TRUE(dlg.Create());
        EXPECT_TRUE(dlg.IsWindowVisible());
        const CString text = dlg.RoomText();
        EXPECT_NE(text.Find("新手房"), -1);
        EXPECT_NE(text.Find("玩家一（我）"), -1);
        EXPECT_NE(text.Find("玩家二"), -1);
        // Painting has to be finished before the window is saved as a picture.
        platform::ui::FlushPaint();
        std::string error;
        EXPECT_TRUE(platform::ui::SaveWindowPng(dlg.GetSafeHwnd(), PicturePath("stand_in_room.png"), &error))
            << error;
        dlg.SendDlgItemMessage(IDC_STAND_IN_QUIT, BM_CLICK);
        // The click only posts WM_CLOSE; it reaches the parent when the queue is pumped.
        Pump();
        EXPECT_EQ(Recorder::Get().Count(parent.hwnd(), WM_CLOSE), 1);
        dlg.DestroyWindow();
    }
}

}  // namespace
