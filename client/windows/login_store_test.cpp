// The stored login values as the login dialog and the main dialog read them:
// sealed, older plain and damaged passwords, and the name order on save.
#include "client/windows/login_store.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "client/core/frame_codec.h"
#include "client/windows/login_rules.h"
#include "platform/base/profile.h"
#include "platform/base/secret_store.h"

namespace {

namespace fs = std::filesystem;

// Encodes as the store does, so that a test can put values into the ini or compare forms without
// going through the save functions.
std::string Base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                                                out.data(), static_cast<int>(text.size()))));
    return out;
}

// Gives each test an empty folder of its own for the ini file and the sealing key, so that no run
// reads what another left behind.
class LoginStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart; a folder left by an
        // earlier process with the same id is removed first.
        dir_ = fs::temp_directory_path() / ("gh_login_store_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Must be set before a test seals anything, or the key would come from outside the test
        // folder.
        platform::OverrideSecretKeyDir((dir_ / "config").string());
        ini_ = CString((dir_ / "userinfo.ini").string());
    }
    void TearDown() override {
        platform::OverrideSecretKeyDir("");
        // With an error code the removal does not throw, so a failed cleanup cannot fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    CString ini_;
};

TEST_F(LoginStoreTest, StoredPasswordsReadBackByTheirForm) {
    std::string sealed;
    ASSERT_TRUE(platform::SealSecret("s3cret99", &sealed));
    std::string sealedControl;
    // Sealing accepts the tab; the refusal is expected only after opening, when the plain text is
    // checked for bytes below 0x20.
    ASSERT_TRUE(platform::SealSecret("bad\tpw", &sealedControl));
    struct Case {
        std::string stored;
        const char* password;
    } cases[] = {
        {sealed, "s3cret99"},
        {Base64("oldpass1"), "oldpass1"},  // the older plain form
        {sealed.substr(0, sealed.size() - 2), ""},
        {"$1$" + Base64("not a box"), ""},
        {Base64("bad\npw"), ""},
        {sealedControl, ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeRememberedPassword(c.stored), c.password) << c.stored;
    SaveRememberedPassword(ini_, "s3cret99", true);
    EXPECT_EQ(ReadRememberedPassword(ini_), "s3cret99");
    // The sealed value from the save above is still in the file, so this shows that saving without
    // |remember| wipes it.
    SaveRememberedPassword(ini_, "s3cret99", false);
    EXPECT_EQ(ReadRememberedPassword(ini_), "");
}

TEST_F(LoginStoreTest, ASealThatCannotBeMadeStoresNothing) {
    // No folder can be created under /proc, so no key can be stored and the seal fails.
    platform::OverrideSecretKeyDir("/proc/no-such-folder");
    SaveRememberedPassword(ini_, "s3cret99", true);
    char value[64] = {};
    // The default "x" tells the two outcomes apart: a missing key would give "x", while a key
    // written with an empty value gives "".
    GetPrivateProfileString("UserPwsInfo", "UserPassword", "x", value, sizeof value, ini_.GetString());
    EXPECT_STREQ(value, "");
}

TEST_F(LoginStoreTest, SavingKeepsTheKeysPastTheWrittenOnes) {
    for (int i = 0; i < 4; ++i)
        WritePrivateProfileString("UserNameInfo", ("UserName" + std::to_string(i)).c_str(),
                                  Base64(std::string(1, static_cast<char>('A' + i))).c_str(),
                                  ini_.GetString());
    // The box holds A and B only: C and D stay where they were.
    SaveRememberedNames(ini_, "B", {"A", "B"});
    // B goes to key 0 and A, at box position 0, moves to key 1. The box's own B is skipped, so
    // keys 2 and 3 are not written.
    EXPECT_EQ(ReadRememberedNames(ini_), (std::vector<CString>{"B", "A", "C", "D"}));
    SaveRememberedNames(ini_, "", {"B", "", "A"});  // no login name: the entries keep their keys
    // Entry 0 writes B and entry 2 writes A over C. The empty entry 1 leaves key 1 with the A of
    // the first save.
    EXPECT_EQ(ReadRememberedNames(ini_), (std::vector<CString>{"B", "A", "A", "D"}));
}

TEST(LoginRulesTest, PasswordPatternsAndIdentityNumbers) {
    struct Pattern {
        const char* password;
        PasswordPattern pattern;
    } patterns[] = {
        {"111111", PasswordPattern::kAllSame},    {"甲甲甲", PasswordPattern::kAllSame},
        {"123456", PasswordPattern::kRisingRun},  {"654321", PasswordPattern::kFallingRun},
        {"12345a", PasswordPattern::kAcceptable}, {"甲乙", PasswordPattern::kAcceptable},
        {"135790", PasswordPattern::kAcceptable}, {"789", PasswordPattern::kRisingRun},
    };
    for (const Pattern& p : patterns) EXPECT_EQ(ClassifyPassword(p.password), p.pattern) << p.password;
    // The numbers with month 13 and with 29 February 1900 carry the right check character, so only
    // the date rules can refuse them. For month 13 the sum is 82, 82 % 11 is 5, and index 5 gives
    // "7".
    struct Identity {
        const char* number;
        bool valid;
    } numbers[] = {
        {"11010120000101007X", true},  {"11010120000101007x", true},  {"110101200001010071", false},
        {"110101200013010077", false}, {"110101190002290070", false}, {"110101200004310078", true},
        {"11010120000101007", false},  {"1101012000010100 X", false}, {"110101189901010079", false},
    };
    for (const Identity& n : numbers) EXPECT_EQ(IsValidIdentityNumber(n.number), n.valid) << n.number;
    EXPECT_TRUE(NameHasForbiddenByte("\x95\\"));  // a trail byte counts
    EXPECT_FALSE(NameHasForbiddenByte("玩家一"));
}

}  // namespace
