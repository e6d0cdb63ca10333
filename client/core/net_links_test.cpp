/*
 * Checks the default answers of ClientNetLinks against the application object, the built-in
 * address choices and the shared login text.
 */
#include "client/core/net_links.h"

#include <gtest/gtest.h>

#include "client/core/app.h"
#include "client/core/login_result.h"

namespace {

// The server choice is the application's, while there is one.
TEST(ClientNetLinks, FollowTheApplicationsServerChoice) {
    EXPECT_EQ(ClientNetLinks().SelectedServerIndex(), -1);
    {
        // The block bounds the application's life, so the choice can be read before, during and
        // after it.
        StructGlobal global;
        CGameClientApp app(global);
        EXPECT_EQ(ClientNetLinks().SelectedServerIndex(), -1);
        app.SelectedServerIndex = 3;
        EXPECT_EQ(ClientNetLinks().SelectedServerIndex(), 3);
    }
    EXPECT_EQ(ClientNetLinks().SelectedServerIndex(), -1);
}

TEST(ClientNetLinks, BuiltInServersAreTheLocalOne) {
    const struct {
        // Covers both ends of the valid range, 1 and 4, and the values just outside.
        int choice;
        const char* address;
    } cases[] = {{0, ""}, {1, "127.0.0.1/15168"}, {4, "127.0.0.1/15168"}, {5, ""}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ClientNetLinks().BuiltInServerAddress(c.choice), c.address) << c.choice;
}

TEST(ClientNetLinks, TheLoginTextGoesWhereTheLoginDialogReadsIt) {
    // The text is global, so it is emptied before and after to keep tests apart.
    LoginResultText.Empty();
    ClientNetLinks().SetLoginResultText("no way through");
    EXPECT_EQ(LoginResultText.Get(), "no way through");
    LoginResultText.Empty();
}

}  // namespace
