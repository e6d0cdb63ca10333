// The chat input line: reserved characters refused as typed and pasted, by
// whole characters, and Enter reported to the panel.
#include "roompanes/chat_edit.h"

#include <gtest/gtest.h>

#include "platform/ui/screen.h"
#include "platform/ui/ui_test_support.h"

namespace {

using platform::ui::testing::Pump;
using platform::ui::testing::Recorder;

// Gives each test a live edit inside a recorded top window. Keys are sent as messages rather than
// by calling handlers, so the message map is exercised too.
class ChatEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::StartScreen(1024, platform::ui::ScreenBackend::kHeadless);
        // Cleared before the windows exist, so counts taken from the log cover this test alone.
        Recorder::Get().Clear();
        top = platform::ui::testing::MakeTop(100, 100, 400, 100);
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, CRect(10, 10, 300, 23),
                                CWnd::FromHandle(top), IDC_CHAT_INPUT));
        edit.SetFocus();
    }
    void TearDown() override {
        // The child goes before its parent, then pending messages are drained; the clipboard is
        // emptied last so no text reaches the next test.
        edit.DestroyWindow();
        DestroyWindow(top);
        Pump();
        platform::ui::ClearClipboard();
    }
    void Type(std::initializer_list<unsigned char> bytes) {
        // One message per byte, as CP936 typing arrives; the lParam of 1 is a repeat count of one.
        for (unsigned char b : bytes) edit.SendMessage(WM_CHAR, b, 1);
    }
    std::string Text() {
        CString t;
        edit.GetWindowText(t);
        return std::string(t);
    }
    HWND top = nullptr;
    CChatEdit edit;
};

TEST_F(ChatEditTest, ReservedCharactersAreSwallowedAndASpaceIsKept) {
    Type({'a', '/', '\\', '{', '|', '}', ' ', 'b'});
    EXPECT_EQ(Text(), "a b");
}

TEST_F(ChatEditTest, ADoubleByteCharacterWithAReservedTrailIsRefusedWholeAndTheNextArrivesIntact) {
    // 0x81 0x7C is a double-byte character whose trail byte is '|'.
    Type({0x81, 0x7C});
    // Must compile to two CP936 bytes, since exactly two are typed below.
    const std::string zhong = "中";
    Type({static_cast<unsigned char>(zhong[0]), static_cast<unsigned char>(zhong[1])});
    EXPECT_EQ(Text(), zhong);
    // A character whose trail is an ordinary letter is taken.
    Type({0x81, 0x40});
    EXPECT_EQ(Text(), zhong + "\x81\x40");
}

TEST_F(ChatEditTest, APasteIsTakenOnlyWithoutReservedCharacters) {
    struct Case {
        std::string clip;
        std::string expect;
    };
    const Case cases[] = {
        {"a/b", ""},
        {"你好 world", "你好 world"},
        {std::string("x\x81\x7Cy"), ""},  // a reserved trail byte inside a character
        {"{cmd}", ""},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so a refused paste shows as "" and not as the text of the case
        // before.
        edit.SetWindowText("");
        platform::ui::SetClipboardText(c.clip);
        edit.SendMessage(WM_PASTE);
        EXPECT_EQ(Text(), c.expect) << c.clip;
    }
}

TEST_F(ChatEditTest, EnterTellsTheParent) {
    Type({'h', 'i', '\r'});
    int sends = 0;
    // The log holds other messages too, so window, message and both parameters must match.
    for (auto& l : Recorder::Get().Log())
        sends += l.hwnd == top && l.message == WM_COMMAND && l.wParam == 0 && l.lParam == kChatEnterCommand;
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(Text(), "hi");
}

}  // namespace
