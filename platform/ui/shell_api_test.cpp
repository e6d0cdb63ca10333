/*
 * Checks the small shell calls and the unsigned range check of the dialog data exchange. The
 * browser and the message boxes are replaced by recorders, so nothing opens on screen and each
 * test can compare what was asked for with what was refused. The recorded addresses are checked
 * once at the end, which also proves that no refused call reached the browser.
 */
#include "platform/ui/shell_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/maker/webpane.h"

namespace {

intptr_t Code(HINSTANCE h) {
    return reinterpret_cast<intptr_t>(h);
}

// Only web pages open, and only in the browser.
TEST(ShellExecute, OpensWebPagesOnlyInTheBrowser) {
    std::vector<std::string> opened;
    platform::maker::SetBrowserForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_GT(Code(ShellExecute(nullptr, "open", "https://127.0.0.1/pay", nullptr, nullptr, 1)), 32);
    EXPECT_GT(Code(ShellExecute(nullptr, nullptr, "http://127.0.0.1/", "", nullptr, 1)), 32);
    // The last entry has the http scheme but a space in its host, so the scheme alone is not
    // enough to pass.
    const char* refused[] = {"file:///etc/passwd", "/usr/bin/xterm", "Update.exe", "javascript:alert(1)",
                             "http://a b/"};
    for (const char* file : refused)
        EXPECT_EQ(Code(ShellExecute(nullptr, "open", file, nullptr, nullptr, 1)), SE_ERR_ACCESSDENIED)
            << file;
    EXPECT_EQ(Code(ShellExecute(nullptr, "print", "https://127.0.0.1/", nullptr, nullptr, 1)),
              SE_ERR_ACCESSDENIED);
    EXPECT_EQ(Code(ShellExecute(nullptr, "open", "https://127.0.0.1/", "-x", nullptr, 1)),
              SE_ERR_ACCESSDENIED);
    // The hook holds a reference to opened, so it is removed before that vector goes out of scope.
    platform::maker::SetBrowserForTesting(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://127.0.0.1/pay", "http://127.0.0.1/"}));
}

TEST(ShellSmallCalls, CompareAndFlatScrollBars) {
    EXPECT_EQ(lstrcmpA("abc", "abc"), 0);
    EXPECT_EQ(lstrcmpA("abc", "abd"), -1);
    EXPECT_EQ(lstrcmpA("b", "a"), 1);
    EXPECT_EQ(lstrcmpA(nullptr, ""), 0);
    // 0xB0 is 176 as an unsigned byte and 'a' is 97, hence 1.
    EXPECT_EQ(lstrcmpA("\xB0\xA1", "a"), 1);  // bytes, not locale
    EXPECT_TRUE(InitializeFlatSB(nullptr));
    EXPECT_TRUE(FlatSB_EnableScrollBar(nullptr, 0, 0));
    EXPECT_EQ(UninitializeFlatSB(nullptr), 0);
}

}  // namespace

#include "platform/ui/afxwin.h"
#include "platform/ui/message_box.h"

namespace {

TEST(DataExchange, UnsignedRangesRefuseOutsideValuesWithABox) {
    platform::ui::RecordingMessageBoxes boxes;
    CDataExchange save(nullptr, TRUE);
    // The upper limit is above INT32_MAX, so this passes only if the comparison is unsigned.
    DDV_MinMaxUInt(&save, 5, 1, 4000000000u);
    EXPECT_THROW(DDV_MinMaxUInt(&save, 4000000001u, 1, 4000000000u), CUserException);
    EXPECT_THROW(DDV_MinMaxUInt(&save, 0, 1, 10), CUserException);
    ASSERT_EQ(boxes.Count(), 2u);
    // The first box belongs to 4000000001, because the accepted value 5 raised none.
    EXPECT_NE(boxes.Boxes()[0].text.find("4000000000"), std::string::npos);
    CDataExchange load(nullptr, FALSE);
    DDV_MinMaxUInt(&load, 0, 1, 10);  // only checked when saving
    EXPECT_EQ(boxes.Count(), 2u);
}

}  // namespace
