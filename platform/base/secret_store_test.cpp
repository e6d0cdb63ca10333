/*
 * Runs the secret store against a real key file in a temporary folder that each test gets for
 * itself. The fixture points the store there through the process-wide override, so no test touches
 * the user's own key. The tests cover the round trip, the making and reuse of the key, and the
 * refusals, where the output string must keep its old value.
 */
#include "platform/base/secret_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/file.h"

namespace platform {
namespace {

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gh_secret_XXXXXX";
        // mkdtemp writes the final name into tmpl, which is why that is a writable array. The
        // config/gamehall part does not exist yet, so the first seal has to make both levels.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        OverrideSecretKeyDir(root_ + "/config/gamehall");
    }
    void TearDown() override {
        // The override outlives the fixture object and would otherwise still name the removed
        // folder.
        OverrideSecretKeyDir("");
        std::filesystem::remove_all(root_);
    }
    std::string KeyPath() const { return root_ + "/config/gamehall/secret.key"; }
    std::string root_;
};

TEST_F(SecretStoreTest, ASealedSecretOpensAndHoldsNeitherThePlainTextNorALineBreak) {
    std::string sealed;
    ASSERT_TRUE(SealSecret("pw123456", &sealed));
    EXPECT_TRUE(IsSealedSecret(sealed));
    EXPECT_EQ(sealed.find("pw123456"), std::string::npos);
    EXPECT_EQ(sealed.find_first_of("\r\n"), std::string::npos);
    std::string again;
    ASSERT_TRUE(SealSecret("pw123456", &again));
    EXPECT_NE(sealed, again);  // a fresh nonce each time
    std::string plain;
    ASSERT_TRUE(OpenSecret(sealed, &plain));
    EXPECT_EQ(plain, "pw123456");
}

TEST_F(SecretStoreTest, TheKeyFileIsMadeOnceWithModeSixHundred) {
    std::string sealed;
    ASSERT_TRUE(SealSecret("a", &sealed));
    struct stat st;
    ASSERT_EQ(::stat(KeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root_ + "/config/gamehall").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    std::string key1, key2;
    ASSERT_TRUE(ReadWholeFile(KeyPath(), key1));
    ASSERT_TRUE(SealSecret("b", &sealed));
    ASSERT_TRUE(ReadWholeFile(KeyPath(), key2));
    EXPECT_EQ(key1, key2);
}

TEST_F(SecretStoreTest, AValueThatDoesNotOpenLeavesTheOutputAlone) {
    std::string sealed;
    ASSERT_TRUE(SealSecret("secret", &sealed));
    std::string damaged = sealed;
    // The new character always differs from the old one and is still valid Base64. The six-byte
    // secret gives 67 characters, so index 33 falls in the encoded nonce and it is the MAC check
    // that must fail.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    // After the damaged text come an empty body, characters outside Base64, a missing prefix, an
    // empty text and a cut one whose 17 remaining characters are too few for nonce and MAC.
    const std::string cases[] = {damaged, "$1$", "$1$!!!!", "cGFzc3dvcmQ=", "", sealed.substr(0, 20)};
    for (const std::string& text : cases) {
        std::string plain = "untouched";
        EXPECT_FALSE(OpenSecret(text, &plain)) << text;
        EXPECT_EQ(plain, "untouched") << text;
    }
    // Opening makes no key: with the key gone the value stays closed.
    ASSERT_TRUE(RemoveFile(KeyPath()));
    std::string plain;
    EXPECT_FALSE(OpenSecret(sealed, &plain));
    EXPECT_FALSE(FileExists(KeyPath()));
    // A new key does not open what the old one sealed.
    std::string other;
    ASSERT_TRUE(SealSecret("x", &other));
    EXPECT_FALSE(OpenSecret(sealed, &plain));
}

TEST_F(SecretStoreTest, AKeyFileOthersCanReadIsNotUsed) {
    std::string sealed;
    ASSERT_TRUE(SealSecret("secret", &sealed));
    // Mode 0644 sets read bits within the 077 mask that ReadKey tests. Sealing fails too, because
    // CreateKey does not replace a file that exists.
    ASSERT_EQ(::chmod(KeyPath().c_str(), 0644), 0);
    std::string plain;
    EXPECT_FALSE(OpenSecret(sealed, &plain));
    EXPECT_FALSE(SealSecret("again", &plain));
}

TEST_F(SecretStoreTest, ASecretPastTheLimitIsRefused) {
    std::string sealed;
    EXPECT_TRUE(SealSecret(std::string(kMaxSecretBytes, 'a'), &sealed));
    std::string refused = "untouched";
    EXPECT_FALSE(SealSecret(std::string(kMaxSecretBytes + 1, 'a'), &refused));
    EXPECT_EQ(refused, "untouched");
}

}  // namespace
}  // namespace platform
