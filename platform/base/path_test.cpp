/*
 * Checks the path helpers on plain text and on a real folder tree with symbolic links. The
 * confinement cases run through one table against a fixture that builds the tree anew, and the
 * other tests call the helpers directly. The program folder override and the current folder are
 * process-wide state, so the tests that change them put them back at the end.
 */
#include "platform/base/path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/file.h"

namespace platform {
namespace {

TEST(Paths, BackslashesBecomeSlashesExceptTrailBytes) {
    EXPECT_EQ(ToSlashes("Updata\\list.dll"), "Updata/list.dll");
    // 0x81 0x5C is one double-byte character ending in the byte of '\'.
    EXPECT_EQ(ToSlashes("a\\\x81\x5C\\b"), "a/\x81\x5C/b");
    // A lone lead byte reaches the end-of-text check, where there is no second byte to skip.
    EXPECT_EQ(ToSlashes("\x81"), "\x81");
}

TEST(Paths, ProgramFolderAndAppPaths) {
    const std::string exe = ProgramPath();
    ASSERT_FALSE(exe.empty());
    // The parts must join back to the full path with one slash, which shows that the folder has no
    // trailing one.
    EXPECT_EQ(ProgramDir() + "/" + exe.substr(exe.find_last_of('/') + 1), exe);

    // The trailing slash is deliberate: if it were not trimmed, the joined paths below would hold
    // "//".
    OverrideProgramDir("/opt/hall/");
    EXPECT_EQ(MakeAppPath("\\Update.exe"), "/opt/hall/Update.exe");
    EXPECT_EQ(MakeAppPath("Update.exe"), "/opt/hall/Update.exe");
    EXPECT_EQ(MakeAppPath("/Update.exe"), "/opt/hall/Update.exe");
    EXPECT_EQ(MakeAppPath("Updata\\list.dll"), "/opt/hall/Updata/list.dll");
    // Without this reset, later tests would look for files under /opt/hall.
    OverrideProgramDir("");
    EXPECT_EQ(MakeAppPath("\\userinfo.ini"), ProgramDir() + "/userinfo.ini");
}

// Gives a test a fresh base folder with one real folder, sub, and four links: out leaves the base,
// in points to sub, dangle has no target, and sub/up leads back to the base.
class ConfinedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_confine_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        ASSERT_TRUE(MakeDirectories(base_ + "/sub"));
        ASSERT_EQ(symlink("/tmp", (base_ + "/out").c_str()), 0);
        ASSERT_EQ(symlink("sub", (base_ + "/in").c_str()), 0);
        ASSERT_EQ(symlink("/nonexistent/target", (base_ + "/dangle").c_str()), 0);
        ASSERT_EQ(symlink("..", (base_ + "/sub/up").c_str()), 0);
    }
    // remove_all() deletes links without following them, so the /tmp behind out is left alone.
    void TearDown() override { std::filesystem::remove_all(base_); }
    std::string base_;
};

TEST_F(ConfinedPathTest, AcceptsOnlyPathsThatStayInside) {
    // "sub/..hidden" passes because a component is refused only when it is exactly "..", while
    // "x/.." is refused as text although it would end at the base. The case with a NUL gives its
    // length, since a string built from a bare pointer would stop after "a".
    struct Case {
        std::string relative;
        const char* expected;  // null: refused
    } cases[] = {
        {"a.txt", "a.txt"},
        {"sub\\f.dat", "sub/f.dat"},
        {"./sub//f", "sub/f"},
        {"in/x", "in/x"},
        {"sub/up/sub", "sub/up/sub"},  // a link that leads back into the base
        {"sub/..hidden", "sub/..hidden"},
        {"new/dir/file", "new/dir/file"},
        {"..", nullptr},
        {"sub/../x", nullptr},
        {"x/..", nullptr},
        {"..\\..\\etc\\passwd", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:\\Windows\\x", nullptr},
        {"out/x", nullptr},
        {"out", nullptr},
        {"dangle", nullptr},
        {"dangle/x", nullptr},
        {"sub/up/up/x", "sub/up/up/x"},  // resolves to base/up/x
        {"", nullptr},
        {".", nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // The marker shows whether a refused path has written to *out.
        std::string out = "unchanged";
        bool ok = ConfinedPath(base_, c.relative, &out);
        if (c.expected) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, base_ + "/" + c.expected);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, "unchanged");
        }
    }
    // The name is acceptable here; the missing base alone causes the refusal.
    EXPECT_FALSE(ConfinedPath(base_ + "/missing", "a", nullptr));
}

TEST(Paths, RuntimeFolderAndObjectNames) {
    int err = 0;
    const std::string dir = UserRuntimeDir(&err);
    ASSERT_FALSE(dir.empty()) << err;
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());

    EXPECT_EQ(ObjectFileName("GameClient"), "GameClient");
    EXPECT_EQ(ObjectFileName("Global\\vm8_1_0_updater_mutex0009c897"), "vm8_1_0_updater_mutex0009c897");
    EXPECT_EQ(ObjectFileName("Local\\a-b.c"), "a-b.c");
    // The first dot is escaped because it leads the name, the second stays, and the slashes and
    // the backslash become %2F and %5C.
    EXPECT_EQ(ObjectFileName("../x/y\\z"), "%2E.%2Fx%2Fy%5Cz");
    EXPECT_EQ(ObjectFileName(""), "%");
}

TEST(Paths, CurrentDirectoryRoundTrip) {
    char before[4096];
    ASSERT_GT(GetCurrentDirectory(sizeof before, before), 0u);
    char small[2];
    // The size asked for is the length of the path plus one for the NUL.
    EXPECT_EQ(GetCurrentDirectory(sizeof small, small), strlen(before) + 1);
    ASSERT_TRUE(SetCurrentDirectory("/tmp"));
    char now[4096];
    GetCurrentDirectory(sizeof now, now);
    EXPECT_STREQ(now, "/tmp");
    EXPECT_FALSE(SetCurrentDirectory("/no/such/folder"));
    ASSERT_TRUE(SetCurrentDirectory(before));
}

}  // namespace
}  // namespace platform
