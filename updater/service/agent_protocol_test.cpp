/*
 * Builds frames in memory with the real builder, then feeds them to the scanner and parsers, so
 * both directions must agree on the layout. Two helpers make the input: one wraps a payload and
 * can falsify its length field, the other encodes a number as payload bytes. The parser tests scan
 * each frame first, as a receiver would.
 */
#include "updater/service/agent_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace updater {
namespace {

// A nonzero |length| replaces only the length field; the vector keeps its real size. Zero leaves
// the true length.
std::vector<uint8_t> Frame(uint32_t type, const std::string& payload, uint32_t length = 0) {
    ByteBuffer b;
    AppendAgentFrame(b, type, 0, payload.data(), static_cast<uint32_t>(payload.size()));
    std::vector<uint8_t> v(b.Begin(), b.End());
    if (length) WriteLe32(v.data(), length);
    return v;
}

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    WriteLe32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// Each case really holds 16 bytes, whatever length it claims. Hence 10485760 after hello waits for
// more, while 12 is already whole with four bytes left over. Before hello, 17 is refused at once
// instead of waiting for its last byte.
TEST(AgentProtocol, FrameLengthsOutsideTheLimitsAreBadAndAStrangerMaySendOnlySixteen) {
    struct Case {
        uint32_t length;
        bool hello;
        FrameScan want;
    } cases[] = {
        {11, true, FrameScan::kBad},
        {10485761, true, FrameScan::kBad},
        {10485760, true, FrameScan::kNeedMore},
        {12, true, FrameScan::kFrame},
        {16, false, FrameScan::kFrame},
        {17, false, FrameScan::kBad},
        {12, false, FrameScan::kBad},
        {10485760, false, FrameScan::kBad},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v = Frame(AGENT_MSG_KEEPALIVE, std::string(4, '\0'), c.length);
        AgentFrame f;
        EXPECT_EQ(ScanAgentFrame(v.data(), v.size(), c.hello, &f), c.want) << c.length << " " << c.hello;
    }
}

TEST(AgentProtocol, TwoFramesFollowOneAnotherAndHalfAFrameWaits) {
    std::vector<uint8_t> v = Frame(AGENT_MSG_HELLO, std::string(4, '\0'));
    // The explicit count of 4 keeps the NUL in the payload, which makes this frame 16 bytes too.
    std::vector<uint8_t> second = Frame(AGENT_MSG_SET_PROXY, std::string("h:1\0", 4));
    v.insert(v.end(), second.begin(), second.end());
    AgentFrame f;
    ASSERT_EQ(ScanAgentFrame(v.data(), v.size(), false, &f), FrameScan::kFrame);
    EXPECT_EQ(f.type, AGENT_MSG_HELLO);
    ASSERT_EQ(ScanAgentFrame(v.data() + 16, v.size() - 16, true, &f), FrameScan::kFrame);
    EXPECT_EQ(f.type, AGENT_MSG_SET_PROXY);
    const char* text = nullptr;
    ASSERT_EQ(ParseAgentText(f, &text), S_OK);
    EXPECT_STREQ(text, "h:1");
    // Ten bytes show the length, 16, but not the whole frame; three bytes cannot even show the
    // length.
    EXPECT_EQ(ScanAgentFrame(v.data() + 16, 10, true, &f), FrameScan::kNeedMore);
    EXPECT_EQ(ScanAgentFrame(v.data(), 3, false, &f), FrameScan::kNeedMore);
}

TEST(AgentProtocol, ClientStateIsSixteenOrSeventeenBytes) {
    AgentFrame f;
    AgentClientState s;
    std::vector<uint8_t> v = Frame(AGENT_MSG_CLIENT_STATE, Le32(1) + '\1');
    ASSERT_EQ(ScanAgentFrame(v.data(), v.size(), true, &f), FrameScan::kFrame);
    ASSERT_EQ(ParseClientState(f, &s), S_OK);
    EXPECT_EQ(s.watch, 1);
    EXPECT_EQ(s.busy, 1);
    // |s| still has busy at 1 from the longer frame, so the 0 expected below proves that the short
    // form resets it.
    v = Frame(AGENT_MSG_CLIENT_STATE, Le32(0));
    ASSERT_EQ(ScanAgentFrame(v.data(), v.size(), true, &f), FrameScan::kFrame);
    ASSERT_EQ(ParseClientState(f, &s), S_OK);
    EXPECT_EQ(s.busy, 0);
    // 18 bytes are within the scanner's limits, so the refusal has to come from the parser.
    v = Frame(AGENT_MSG_CLIENT_STATE, Le32(0) + "xy");
    ASSERT_EQ(ScanAgentFrame(v.data(), v.size(), true, &f), FrameScan::kFrame);
    EXPECT_EQ(ParseClientState(f, &s), UPD_E_MSG_LENGTH);
}

TEST(AgentProtocol, AddDownloadChecksTheDigestAndBothTexts) {
    // Eight 0xFF bytes read as a signed 64-bit number give -1. The refused payloads below have, in
    // order, 10 digest bytes instead of 16, a target without its NUL, a url without its NUL, and
    // no flag byte at all, as the frame ends at 20.
    const std::string size = Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF);
    struct Case {
        std::string payload;
        HRESULT want;
    } cases[] = {
        {size + '\1' + std::string(16, 'm') + std::string("/ps/a\0dir/a\0", 12), S_OK},
        {size + '\0' + std::string("/ps/a\0dir/a\0", 12), S_OK},
        {size + '\1' + std::string(10, 'm'), UPD_E_MSG_PARSE},
        {size + '\0' + std::string("/ps/a\0dir/a", 11), UPD_E_MSG_PARSE},
        {size + '\0' + std::string("/ps/a", 5), UPD_E_MSG_PARSE},
        {size, UPD_E_MSG_PARSE},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> v = Frame(AGENT_MSG_ADD_DOWNLOAD, c.payload);
        AgentFrame f;
        ASSERT_EQ(ScanAgentFrame(v.data(), v.size(), true, &f), FrameScan::kFrame);
        AgentAddDownload add;
        ASSERT_EQ(ParseAddDownload(f, &add), c.want) << c.payload.size();
        // A refused request may be partly filled, so its fields are not compared.
        if (c.want != S_OK) continue;
        EXPECT_EQ(add.size, -1);
        EXPECT_STREQ(add.url, "/ps/a");
        EXPECT_STREQ(add.target, "dir/a");
        if (add.hasMd5) {
            // The array starts zeroed, so an 'm' in the last place shows that the copy reached all
            // 16 bytes.
            EXPECT_EQ(add.md5[15], 'm');
        }
    }
}

TEST(AgentProtocol, BuiltFramesCarryTheirWholeLength) {
    ByteBuffer b;
    const uint32_t start = BeginAgentFrame(b, AGENT_MSG_DOWNLOAD_DONE, 7);
    b.AppendText("/ps/file");
    EndAgentFrame(b, start);
    // 12 header bytes, 8 characters and the NUL that AppendText is expected to add make 21.
    ASSERT_EQ(b.Size(), 21u);
    EXPECT_EQ(ReadLe32(b.Begin()), 21u);
    EXPECT_EQ(ReadLe32(b.Begin() + 4), AGENT_MSG_DOWNLOAD_DONE);
    EXPECT_EQ(ReadLe32(b.Begin() + 8), 7u);
}

}  // namespace
}  // namespace updater
