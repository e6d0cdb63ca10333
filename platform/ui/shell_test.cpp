/*
 * Runs a table of verbs and addresses through ShellExecute and checks two things for each row: the
 * returned number is above 32 exactly when the page should open, and the recording browser hook
 * was called once or not at all.
 */
#include "platform/ui/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/maker/webpane.h"

namespace {

struct ShellCase {
    const char* verb;
    const char* file;
    bool opens;
};

TEST(ShellExecuteTest, OpensOnlyWebAddressesWithTheOpenVerb) {
    std::vector<std::string> opened;
    platform::maker::SetBrowserForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const ShellCase cases[] = {
        {"open", "http://127.0.0.1/home", true},
        {"open", "https://127.0.0.1/pay?id=1", true},
        {nullptr, "http://127.0.0.1/", true},
        {"open", "file:///etc/passwd", false},
        {"open", "/bin/sh", false},
        {"open", "javascript:alert(1)", false},
        {"open", "", false},
        {"runas", "http://127.0.0.1/", false},
        {"open", nullptr, false},
    };
    for (const auto& c : cases) {
        // Emptied for each row so that the count below belongs to this call alone.
        opened.clear();
        const auto r = reinterpret_cast<intptr_t>(ShellExecute(nullptr, c.verb, c.file, nullptr, nullptr, 1));
        EXPECT_EQ(r > 32, c.opens) << (c.file ? c.file : "(null)");
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << (c.file ? c.file : "(null)");
    }
    // Drops the hook while the vector it refers to still exists.
    platform::maker::SetBrowserForTesting(nullptr);
}

}  // namespace
