/*
 * Runs sample lines through the log redaction and the secret test together, comparing the exact
 * text that would be logged. The samples cover bare lines, braced lines and lines with a routing
 * prefix.
 */
#include "client/core/line_redact.h"

#include <gtest/gtest.h>

namespace {

// The word has to match whole and in its own place: LoginX is no secret word, and a Login inside a
// chat text leaves that line untouched.
TEST(RedactLineForLog, HidesEveryFieldAfterTheStatusOfSecretLines) {
    struct Case {
        const char* line;
        const char* logged;
        // Kept apart from the logged text because a secret line can come out unchanged: "Login|0"
        // has nothing after its status to hide.
        bool secret;
    } cases[] = {
        {"Login|0|0|alice|s3cret|0|2|1000|1010|00-11", "Login|0|***", true},
        {"{99999|Login|0|0|alice|s3cret}", "{99999|Login|0|***}", true},
        {"{Register|0|0|bob|pw|Full Name|1}", "{Register|0|***}", true},
        {"Reconnect|0|5|alice|pw|10412|10000", "Reconnect|0|***", true},
        {"{10412|EnterServer|0|5|alice|pw|1|12|10412|1000|0}", "{10412|EnterServer|0|***}", true},
        {"ModifyPassword|0|5|old|new", "ModifyPassword|0|***", true},
        {"{99999|TableMatchMsg|0|5|pw}", "{99999|TableMatchMsg|0|***}", true},
        {"Check|0|0|alice|s3cret|0", "Check|0|***", true},
        {"{99999|AddMoney|0|5|1234567890|cardpw}", "{99999|AddMoney|0|***}", true},
        {"{10412|QKMJBiSai|0|5|Real Name|11010120000101007X}", "{10412|QKMJBiSai|0|***}", true},
        {"ELogin|1|77|alice|pw|0|1000", "ELogin|1|***", true},
        {"Login", "Login", true},
        {"Login|0", "Login|0", true},
        // Lines without a secret stay as they are.
        {"Heartbeat|0|0|0", "Heartbeat|0|0|0", false},
        {"{10412|SitDown|0|5|1|2}", "{10412|SitDown|0|5|1|2}", false},
        {"LoginX|0|a|b", "LoginX|0|a|b", false},
        {"RoomChat|1|5|Public|0||Login|0|pw", "RoomChat|1|5|Public|0||Login|0|pw", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RedactLineForLog(c.line), c.logged) << c.line;
        EXPECT_EQ(LineCarriesSecret(c.line), c.secret) << c.line;
    }
}

}  // namespace
