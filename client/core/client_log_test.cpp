/*
 * Sends sample protocol lines with secrets down each logging path and checks that the secrets are
 * gone while the line's first word remains. One table drives the redaction function, ClientLogLine
 * and the network thread's trace, the last against a scripted server on the loopback address.
 * LogCapture collects the lines through the sink, with its own mutex because the trace comes from
 * another thread.
 */
#include "client/core/client_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/core/line_redact.h"
#include "platform/base/clock.h"
#include "testing/net_harness.h"
#include "testing/scripted_server.h"

namespace {

// Every line of the client that carries a password, a recharge card's number
// and password, or an identity number, with the secrets in it.
struct SecretLine {
    const char* line;
    // Each text must stand in the line exactly as written, or the search for it would pass without
    // testing anything.
    std::vector<std::string> secrets;
};

const std::vector<SecretLine>& SecretLines() {
    static const std::vector<SecretLine> lines = {
        {"Login|0|0|alice|Pw#Login1|0|2|1000|1010|00-11-22-33-44-55", {"Pw#Login1"}},
        {"Check|0|0|alice|Pw#Check1|0", {"Pw#Check1"}},
        {"Register|0|0|alice|Pw#Reg1|Zhang San|1|11010120000101007X|13800000000|0|1|1000|1010",
         {"Pw#Reg1", "11010120000101007X", "13800000000"}},
        {"Reconnect|0|77|alice|Pw#Rec1|10412|10000", {"Pw#Rec1"}},
        {"EnterServer|0|77|alice|Pw#Ent1|0|115|10412|1000|0", {"Pw#Ent1"}},
        {"ModifyPassword|0|77|Pw#Old1|Pw#New1", {"Pw#Old1", "Pw#New1"}},
        {"TableMatchMsg|0|77|4|10412|1|Pw#Match1|alice", {"Pw#Match1"}},
        {"AddMoney|0|77|CARD9876543210|Pw#Card1", {"CARD9876543210", "Pw#Card1"}},
        {"QKMJBiSai|1|77|Zhang San|13800000000|11010120000101007X", {"13800000000", "11010120000101007X"}},
        // The server's answers that carry them back.
        {"Register|1|77|alice|Pw#Reg2|0|1000", {"Pw#Reg2"}},
        {"ModifyPassword|1|77|Pw#New2", {"Pw#New2"}},
        {"ELogin|1|77|alice|Pw#ELog2|0|1000|10412|10412*4|news", {"Pw#ELog2"}},
    };
    return lines;
}

class LogCapture {
public:
    LogCapture() {
        SetClientLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() {
        // Clearing the sink waits for a call in progress, since both take the log's mutex; after
        // it no thread can reach this object.
        SetClientLogSink({});
        SetClientTrace(false);
    }
    std::vector<std::string> Lines() {
        // Returns a copy, so a test can look at the lines while the network thread adds more.
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

void ExpectNoSecret(const std::string& logged, const SecretLine& s, const char* path) {
    // The word before the first bar, "Login" for "Login|0|0|alice", must survive; this also keeps
    // an empty log line from passing.
    const std::string word = std::string(s.line).substr(0, std::string(s.line).find('|'));
    EXPECT_NE(logged.find(word), std::string::npos) << path << ": " << logged;
    for (const std::string& secret : s.secrets)
        EXPECT_EQ(logged.find(secret), std::string::npos) << path << " shows " << secret << ": " << logged;
}

TEST(ClientLogTest, NoLogOrTraceShowsASecret) {
    // The forms a line takes on its way: bare, in braces as the server sends
    // it, and behind the routing prefix of an outgoing frame.
    for (const SecretLine& s : SecretLines()) {
        const std::string bare = s.line;
        for (const std::string& form :
             {bare, "{" + bare + "}", "{99999|" + bare + "}", "{10412|" + bare + "}"}) {
            EXPECT_TRUE(LineCarriesSecret(form.c_str())) << form;
            ExpectNoSecret(RedactLineForLog(form.c_str()).str(), s, "the redacted form");
        }
    }

    // The client log.
    {
        LogCapture log;
        for (const SecretLine& s : SecretLines()) ClientLogLine("line", s.line);
        const std::vector<std::string> got = log.Lines();
        // One logged line for each table entry is what lets the loop below pair them by index.
        ASSERT_EQ(got.size(), SecretLines().size());
        for (size_t i = 0; i < got.size(); ++i) ExpectNoSecret(got[i], SecretLines()[i], "the client log");
    }

    // The network thread's trace of what it sends, and of what it refuses
    // as too long for a frame.
    platform::ScopedFakeClock clock;
    testkit::ScriptedServer server;
    ASSERT_TRUE(server.Start());
    LogCapture log;
    SetClientTrace(true);
    testkit::NetHarness harness("127.0.0.1/" + std::to_string(server.Port()));
    harness.global().account.userId = 77;
    harness.global().roomState.roomId = 10412;
    harness.StartNetThread();
    for (const SecretLine& s : SecretLines()) harness.SendToServer(s.line);
    ASSERT_TRUE(server.WaitForReceived(SecretLines().size()));
    // The filler goes behind the complete Login line, so the refused line still carries its
    // password.
    const std::string tooLong = std::string(SecretLines()[0].line) + "|" + std::string(7000, 'x');
    harness.SendToServer(tooLong.c_str());
    // The overlong line is refused and not sent, so the log is where its handling shows: one line
    // more than the table has.
    ASSERT_TRUE(testkit::NetHarness::WaitFor([&] { return log.Lines().size() == SecretLines().size() + 1; }));
    const std::vector<std::string> got = log.Lines();
    for (size_t i = 0; i < SecretLines().size(); ++i) ExpectNoSecret(got[i], SecretLines()[i], "the trace");
    ExpectNoSecret(got.back(), SecretLines()[0], "the refusal trace");
    EXPECT_NE(got.back().find("too long"), std::string::npos) << got.back();
}

TEST(ClientLogTest, LinesWithoutSecretsAreLoggedWhole) {
    LogCapture log;
    // "Check" starts a masked line in the table, but here it stands inside chat text and must not
    // cause masking.
    ClientLogLine("sent", "{10412|RoomChat|0|77|Check this}");
    ClientLog("plain %d", 5);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"sent {10412|RoomChat|0|77|Check this}", "plain 5"}));
}

}  // namespace
