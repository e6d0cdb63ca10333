// The scene's own modules missing from the program folder: the build notes
// the module's load-failure code and the scene draws what it has.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/messages.h"
#include "client/core/scene_link.h"
#include "client/room/chess_scene_fixture.h"
#include "platform/thread/thread.h"

namespace {

using namespace scene_testing;
namespace fs = std::filesystem;

// A program folder holding everything of the build's but |missing|.
std::string FolderWithout(const std::string& missing) {
    const fs::path folder = fs::path(GH_BUILD_DIR) / ("scene_without_" + missing);
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const fs::directory_entry& e : fs::directory_iterator(BinDir()))
        if (e.path().filename() != missing) fs::create_symlink(e.path(), folder / e.path().filename());
    return folder.string();
}

class MissingModuleTest : public ChessSceneTest {
protected:
    void TearDown() override {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        g_sceneThreadId = 0;
        ChessSceneTest::TearDown();
    }
    int CountIn(int left, int top, int right, int bottom, uint32_t colour) {
        int n = 0;
        for (int x = left; x < right; ++x)
            for (int y = top; y < bottom; ++y) n += BackPixel(x, y) == colour;
        return n;
    }
};

TEST_F(MissingModuleTest, TheBuildNotesTheCodeAndTheSceneDrawsWhatItHas) {
    struct Case {
        const char* module;
        int code;
        bool sceneBuilt;  // the walking figures come before the other layers
    } cases[] = {{"FigureReel.dll", 113, false}, {"ChatDeck.dll", 115, true}};
    g_sceneThreadId = GetCurrentThreadId();
    global_.account.options[4] = 1;  // the chat portrait setting
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        platform::OverrideProgramDir(FolderWithout(c.module));
        CBuildReport report;
        view_ = std::make_unique<CRoomView>(global_);
        EXPECT_EQ(view_->Init(&report), c.sceneBuilt);
        ViewAt(0, 0);
        view_->AddInvitation("Alice", 10, 10);
        for (int i = 0; i < 40; ++i) view_->Render();  // the prompt at rest
        // The map is there either way (the floor tile under the view's
        // top-right corner), and the invitation's text.
        EXPECT_EQ(BackPixel(1013, 5), resources::StandInColour(kMapPack, 1000, 5));
        EXPECT_GT(CountIn(21 + 98, 530, 21 + 230, 545, 0xFFFF00u), 30);
        // Its buttons and the NPC only when the build got that far.
        EXPECT_EQ(BackPixel(21 + 230 + 8, 530 + 7) == resources::StandInColour(kPixPack, 1500, 0),
                  c.sceneBuilt);
        EXPECT_EQ(BackPixel(300 + 7, 200 + 20) ==
                      resources::StandInColour(kMapPack, kNpcCode, view_->npcLayer.frame),
                  c.sceneBuilt);
        if (!c.sceneBuilt) {
            ASSERT_EQ(report.LoadErrors().size(), 1u);
            EXPECT_EQ(report.LoadErrors()[0].code, c.code);
            EXPECT_EQ(report.LoadErrors()[0].lastError, 126u);
            continue;
        }
        // The chat portrait without its pictures: code noted, the text shows
        // and goes after five seconds.
        EXPECT_TRUE(report.Empty());
        view_->ShowChatLayer(1, &report);
        ASSERT_EQ(report.LoadErrors().size(), 1u);
        EXPECT_EQ(report.LoadErrors()[0].code, c.code);
        ASSERT_TRUE(view_->chatLayer);
        CRoomState& room = global_.roomState;
        room.privatePose = 3;
        room.privateSpeaker = "Bob";
        room.privateText = "hello there";
        room.privateTime = static_cast<int>(clock_->UnixSeconds());
        view_->device.Clear(0);
        view_->chatLayer->Draw();
        EXPECT_GT(CountIn(858, 129, 1018, 200, 0xFFFFFFu), 20);
        EXPECT_EQ(BackPixel(858 + 20, 129 + 100), 0u);  // no balloon
        clock_->Advance(6000);
        view_->chatLayer->Draw();
        EXPECT_TRUE(room.privateText.IsEmpty());
        MSG msg;
        EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_SCENE_CHAT_LAYER, WM_SCENE_CHAT_LAYER, PM_REMOVE));
    }
}

}  // namespace
