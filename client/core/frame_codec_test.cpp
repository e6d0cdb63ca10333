#include "client/core/frame_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/core/global.h"
#include "platform/thread/message.h"
#include "platform/thread/thread.h"

namespace {

std::string Encode(const std::string& in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = Base64Encode(reinterpret_cast<const unsigned char*>(in.data()), out.data(),
                         static_cast<int>(in.size()));
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Decode(const std::string& in) {
    std::string out(3 * ((in.size() + 3) / 4) + 1, '\x7f');
    int n =
        Base64Decode(in.data(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(in.size()));
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(Base64Test, Rfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
    };
    for (auto [plain, coded] : vectors) {
        EXPECT_EQ(Encode(plain), coded) << plain;
        EXPECT_EQ(Decode(coded), plain) << coded;
    }
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(Decode(Encode(all)), all);
}

TEST(Base64Test, DecoderSkipsLineBreaksAndNeverReadsPastCount) {
    EXPECT_EQ(Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(Decode("\nZm9v\r\n"), "foo");
    // Cut-short last groups give their whole bytes only.
    EXPECT_EQ(Decode("Zm9vYm"), "foob");
    EXPECT_EQ(Decode("Zm9vYmE"), "fooba");
    EXPECT_EQ(Decode("Zm9vY"), "foo");
    // Only the given count is looked at, even though more text follows.
    const char text[] = "Zm9vYmFy";
    unsigned char out[8];
    EXPECT_EQ(Base64Decode(text, out, 3), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "fo");
}

TEST(FrameTest, EncodeFrameLengthsAndLimit) {
    EXPECT_EQ(EncodeFrame("abc"), "{00004YWJj}");
    EXPECT_EQ(EncodeFrame(""), "{00000}");
    CString big(std::string(925, 'x'));  // 1236 characters of Base64
    EXPECT_EQ(EncodeFrame(big).Mid(0, 6), "{01236");
    CString largest(std::string(kMaxFrameText, 'y'));
    CString frame = EncodeFrame(largest);
    EXPECT_EQ(frame.Mid(0, 6), "{08188");
    EXPECT_EQ(frame.GetLength(), 8188 + kFrameOverhead);
    EXPECT_TRUE(EncodeFrame(CString(std::string(kMaxFrameText + 1, 'y'))).IsEmpty());
    // The text ends at its first NUL.
    EXPECT_EQ(EncodeFrame(CString(std::string("abc\0def", 7))), "{00004YWJj}");
}

TEST(FrameTest, DecodeFrameChecks) {
    struct Case {
        std::string candidate;
        std::string want;  // empty: rejected
    };
    const Case cases[] = {
        {"{00004YWJj}", "abc"},
        {"{00005YWJj}", ""},  // length does not match
        {"{00000}", ""},      // passes the length check, decodes to nothing
        {"{ 0004YWJj}", ""},  // not five digits
        {"{+0004YWJj}", ""},
        {"{0004YWJj}", ""},  // four digits
        {"{00004YWJj", ""},  // no closing brace
        {"x00004YWJj}", ""},
        {"{0}", ""},
        {"{00010YWJj\r\nYWJj}", "abcabc"},  // the length counts the line break
    };
    for (const Case& c : cases) {
        unsigned char out[kReceiveBufferSize];
        int n = DecodeFrame(c.candidate.data(), out, static_cast<int>(c.candidate.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.want) << c.candidate;
    }
}

TEST(FrameTest, FindFrame) {
    const char* start = reinterpret_cast<const char*>(1);
    EXPECT_EQ(FindFrame("abc", &start, 3), 0);
    EXPECT_EQ(start, nullptr);
    const char data[] = "xx{ab}{c";
    EXPECT_EQ(FindFrame(data, &start, 8), 4);
    EXPECT_EQ(start, data + 2);
    EXPECT_EQ(FindFrame(data + 6, &start, 2), 0);
    EXPECT_EQ(start, data + 6);
}

// Feeds |stream| into a receive buffer |cut| bytes first, then the rest, each
// receive limited by the free count as the network thread's is.
struct Feeder {
    std::unique_ptr<ReceiveBuffer> buffer = std::make_unique<ReceiveBuffer>();
    std::vector<std::string> lines;

    void Feed(const std::string& bytes, size_t chunk = SIZE_MAX) {
        size_t pos = 0;
        while (pos < bytes.size()) {
            size_t n = std::min({bytes.size() - pos, static_cast<size_t>(buffer->FreeCount()), chunk});
            ASSERT_GT(n, 0u) << "receive buffer stuck full";
            memcpy(buffer->WritePos(), bytes.data() + pos, n);
            buffer->held += static_cast<int>(n);
            pos += n;
            ScanReceiveBuffer(*buffer, [this](const CString& line) { lines.push_back(line.str()); });
        }
    }
    std::string Tail() const { return std::string(buffer->data, static_cast<size_t>(buffer->held)); }
};

TEST(ScanReceiveBufferTest, KeepsPartialFrameAndEmptiesWhenDone) {
    Feeder f;
    f.Feed("xx{00004YWJj}yy{0000");
    EXPECT_EQ(f.lines, std::vector<std::string>{"abc"});
    EXPECT_EQ(f.Tail(), "{0000");
    f.Feed("4YWI=}");
    EXPECT_EQ(f.lines, (std::vector<std::string>{"abc", "ab"}));
    EXPECT_EQ(f.buffer->held, 0);
    EXPECT_EQ(f.buffer->FreeCount(), kReceiveBufferSize);
    // A damaged frame costs only its brace: the frame inside it is found.
    f.Feed("{00009{00004YWJj}");
    EXPECT_EQ(f.lines.back(), "abc");
    EXPECT_EQ(f.buffer->held, 0);
}

TEST(ScanReceiveBufferTest, FrameThatCannotFitDoesNotWedgeTheBuffer) {
    const std::string good = EncodeFrame("after").str();
    // Announced as larger than the buffer: dropped as soon as its digits are in.
    Feeder a;
    a.Feed("{99999" + std::string(30000, 'A') + "}" + good);
    EXPECT_EQ(a.lines, std::vector<std::string>{"after"});
    // A brace followed by more than a buffer of bytes without a closing brace.
    Feeder b;
    b.Feed("{" + std::string(25000, 'Q') + good);
    EXPECT_EQ(b.lines, std::vector<std::string>{"after"});
    // A header that fits but whose closing brace never comes where it should.
    Feeder c;
    c.Feed("{00010" + std::string(15000, 'Q') + good);
    EXPECT_EQ(c.lines, std::vector<std::string>{"after"});
    EXPECT_EQ(c.buffer->held, 0);
}

// Any stream of frames and junk, cut anywhere, gives the same lines in the
// same order and keeps the same unfinished tail.
TEST(ScanReceiveBufferTest, PropertyEverySplitPointGivesTheSameLines) {
    std::mt19937 rng(4648);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 3; ++round) {
        std::string stream;
        std::vector<std::string> want;
        // Junk never holds digits, so it cannot pass for a frame header.
        const std::string junkChars = "xyz{}{=/+ \r\nQ\x80\xff";
        for (int i = 0; i < 12; ++i) {
            int junk = pick(0, 6);
            for (int j = 0; j < junk; ++j)
                stream += junkChars[static_cast<size_t>(pick(0, junkChars.size() - 1))];
            std::string line;
            int length = round == 2 && i == 5 ? kMaxFrameText : pick(1, 120);
            for (int j = 0; j < length; ++j) line += static_cast<char>(pick(1, 255));
            want.push_back(line);
            stream += EncodeFrame(CString(line)).str();
        }
        const std::string tail = EncodeFrame("unfinished").str().substr(0, 9);
        stream += tail;

        size_t step = stream.size() > 4000 ? 7 : 1;
        for (size_t cut = 0; cut <= stream.size(); cut += step) {
            Feeder f;
            f.Feed(stream.substr(0, cut));
            f.Feed(stream.substr(cut));
            ASSERT_EQ(f.lines, want) << "round " << round << " cut at " << cut;
            ASSERT_EQ(f.Tail(), tail) << "round " << round << " cut at " << cut;
        }
        Feeder bytewise;
        bytewise.Feed(stream, 1);
        EXPECT_EQ(bytewise.lines, want);
        EXPECT_EQ(bytewise.Tail(), tail);
    }
}

TEST(ScanReceiveBufferTest, EachLineGoesToTheInboundQueueWithItsOwnWakeUp) {
    auto global = std::make_unique<StructGlobal>();
    global->procThreadId = GetCurrentThreadId();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    auto buffer = std::make_unique<ReceiveBuffer>();
    std::string bytes = EncodeFrame("{Heartbeat|1|0|0}").str() + EncodeFrame("{Move|1|7}").str();
    memcpy(buffer->data, bytes.data(), bytes.size());
    buffer->held = static_cast<int>(bytes.size());
    EXPECT_EQ(ScanReceiveBuffer(*buffer, *global), 2);
    ASSERT_EQ(global->inbound.GetCount(), 2u);
    EXPECT_EQ(global->inbound.Lines()[0], "{Heartbeat|1|0|0}");
    EXPECT_EQ(global->inbound.Lines()[1], "{Move|1|7}");
    int wakeUps = 0;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(msg.message, WM_NET_LINES);
        EXPECT_EQ(msg.lParam, 1);
        ++wakeUps;
    }
    EXPECT_EQ(wakeUps, 2);
}

}  // namespace
