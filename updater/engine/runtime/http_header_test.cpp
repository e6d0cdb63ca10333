/*
 * Exercises the HTTP message object from outside, mostly by handing Feed literal responses and
 * checking what it took, decoded or refused. The tests pass a null owner, so parsing needs no
 * connection. Feed moves a pointer and a remaining count, and the tests rely on that pair: a
 * result of S_FALSE leaves both alone so the same bytes can be offered again, while success
 * advances them. FeedAll wraps this protocol for split input, and other tests call Feed directly
 * to look at one step. The last test covers the composing side, reading the request buffer instead
 * of sending it.
 */
#include "updater/engine/runtime/http_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace updater {
namespace {

// Feeds |text| in pieces of |step| bytes the way a connection does: bytes the
// head did not take are offered again with the next piece.
struct Fed {
    HRESULT result = S_OK;
    std::string body;
    // Body offset of each non-empty piece, in arrival order; in a pipelined text the offsets start
    // again at 0 with the second message.
    std::vector<int64_t> offsets;
    int heads = 0;
};

// Expects the default streaming flag, since it collects the body piece by piece. The step must be
// above zero or the outer loop would not advance.
Fed FeedAll(HttpHeader& h, const std::string& text, size_t step) {
    Fed f;
    std::string waiting;
    for (size_t at = 0; at < text.size(); at += step) {
        waiting += text.substr(at, step);
        // Taken afresh on each round, because the append may have moved the string's storage and
        // the erase below shifts its contents.
        const char* p = waiting.data();
        int left = static_cast<int>(waiting.size());
        // One piece may hold a head, body bytes and the next head, so Feed is called until nothing
        // is left. The loop ends only if each successful Feed takes bytes, fails, or asks for
        // more.
        while (left > 0) {
            // Must be read before Feed, which can finish the message and turn the answer to false;
            // afterwards a last body piece would look like a head.
            bool inBody = h.InProgress();
            HRESULT r = h.Feed(nullptr, &p, &left);
            if (r == S_FALSE) break;  // keep the rest for the next piece
            if (Failed(r)) {
                f.result = r;
                return f;
            }
            if (!inBody) {
                ++f.heads;
                // After a head, the last piece counts the head together with the body bytes taken
                // along with it, so the head length is subtracted. With a 42-byte head in a
                // 4000-byte piece, 3958 body bytes remain.
                int count = h.LastPieceLength() - h.HeadLength();
                if (count > 0) {
                    f.body.append(h.BodyStart(), static_cast<size_t>(count));
                    f.offsets.push_back(0);
                }
            } else if (h.LastPieceLength() > 0) {
                f.body.append(h.LastPiece(), static_cast<size_t>(h.LastPieceLength()));
                f.offsets.push_back(h.LastPieceOffset());
            }
        }
        // The untaken bytes are the tail, so the taken ones are size minus left: with 100 waiting
        // and 30 left, the first 70 go.
        waiting.erase(0, waiting.size() - static_cast<size_t>(left));
    }
    return f;
}

TEST(HttpHeaderTest, HeadAndBodyInOnePiece) {
    HttpHeader h;
    const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n\r\n";
    std::string text = head + "abcde";
    const char* p = text.data();
    int left = static_cast<int>(text.size());
    // Head and complete body are taken by a single call, so consumed and total length both include
    // the head and nothing stays in progress.
    ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
    EXPECT_EQ(h.StatusCode(), 206);
    EXPECT_STREQ(h.Reason(), "Partial Content");
    EXPECT_EQ(h.ContentLength(), 5);
    EXPECT_EQ(h.HeadLength(), static_cast<int>(head.size()));
    EXPECT_EQ(h.Consumed(), static_cast<int>(text.size()));
    EXPECT_EQ(h.TotalLength(), static_cast<int>(text.size()));
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(h.InProgress());
}

TEST(HttpHeaderTest, ACutHeadIsParsedAgainFromTheStart) {
    HttpHeader h;
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type:  text/html \r\nContent-Length: 0\r\n\r\n";
    const char* p = text.data();
    // Twenty bytes end inside the second line: the status line with its line end is 17, followed
    // by "Con".
    int left = 20;
    EXPECT_EQ(h.Feed(nullptr, &p, &left), S_FALSE);
    EXPECT_EQ(left, 20);
    left = static_cast<int>(text.size());
    // The pointer did not move on S_FALSE, so this call sees the text from its first byte. A count
    // of 2 below shows the first try left no duplicate fields.
    ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
    // Blanks before the value are skipped, but the one after it is kept.
    EXPECT_STREQ(h.Field("content-type"), "text/html ");
    EXPECT_EQ(h.Fields().Count(), 2);
    EXPECT_EQ(h.TotalLength(), h.HeadLength());
}

struct BadHead {
    const char* name;
    const char* text;
};

TEST(HttpHeaderTest, MalformedHeadsAreRefused) {
    // The cases with differing lengths carry six body bytes, enough for either value, so the
    // refusal cannot come from a short body. The overflowing length is 2 to the 63rd, one more
    // than a signed 64-bit count holds.
    const BadHead cases[] = {
        {"tab in a field", "HTTP/1.1 200 OK\r\nX-A:\tb\r\n\r\n"},
        {"status zero", "HTTP/1.0 0 Zero\r\n\r\n"},
        {"status too large", "HTTP/1.1 65536 Big\r\n\r\n"},
        {"no HTTP/", "HTCPCP/1.0 418 Teapot\r\n\r\n"},
        {"no status digits", "HTTP/1.1 OK\r\n\r\n"},
        {"control in the status line", "HTTP/1.1 200 O\x01K\r\n\r\n"},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n"},
        {"length overflows", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n"},
        {"two differing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef"},
        {"a list of differing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nabcdef"},
        {"an empty item in a length list", "HTTP/1.1 200 OK\r\nContent-Length: 5,\r\n\r\nabcde"},
    };
    for (const BadHead& c : cases) {
        HttpHeader h;
        std::string text = c.text;
        const char* p = text.data();
        int left = static_cast<int>(text.size());
        EXPECT_EQ(h.Feed(nullptr, &p, &left), E_FAIL) << c.name;
    }
}

TEST(HttpHeaderTest, RepeatedLengthsThatAgreeAreOneLength) {
    // The same value twice, once as two fields and once as a list in one field, must frame the
    // three bytes "abc" identically.
    for (const char* fields : {"Content-Length: 3\r\nContent-Length: 3\r\n", "Content-Length: 3, 3\r\n"}) {
        HttpHeader h;
        std::string text = std::string("HTTP/1.1 200 OK\r\n") + fields + "\r\nabc";
        const char* p = text.data();
        int left = static_cast<int>(text.size());
        ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK) << fields;
        EXPECT_EQ(h.ContentLength(), 3) << fields;
        EXPECT_EQ(left, 0) << fields;
    }
}

struct BodyCase {
    const char* name;
    std::string text;
    std::string body;  // the decoded body handed on
    bool complete;     // the message ended within the text
    int heads;
};

TEST(HttpHeaderTest, StreamedBodiesInEveryFormAndSplit) {
    const std::string big(10000, 'x');
    const BodyCase cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + big, big, true, 1},
        {"no length: to the close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", "until the end", false, 1},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;ext=1\r\n "
         "\r\n5\r\nworld\r\n0\r\nX-T: 1\r\n\r\n",
         "hello world", true, 1},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", "", true, 1},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", "", true, 1},
        {"pipelined",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nde",
         "abcde", true, 2},
    };
    for (const BodyCase& c : cases) {
        // The whole text at once puts head and body in one buffer, a step of 1 cuts at every
        // possible place, 7 cuts tokens and chunk lines unevenly, and 4000 splits the large body
        // over several pieces.
        for (size_t step : {c.text.size(), size_t{1}, size_t{7}, size_t{4000}}) {
            HttpHeader h;
            Fed f = FeedAll(h, c.text, step);
            EXPECT_EQ(f.result, S_OK) << c.name << " step " << step;
            EXPECT_EQ(f.body, c.body) << c.name << " step " << step;
            // The body that lasts to the close stays in progress, because its bytes alone never
            // show the end.
            EXPECT_EQ(!h.InProgress(), c.complete) << c.name << " step " << step;
            EXPECT_EQ(f.heads, c.heads) << c.name << " step " << step;
            // Offsets within one message are decoded body offsets and never go back.
            if (c.heads == 1) {
                for (size_t i = 1; i < f.offsets.size(); ++i)
                    EXPECT_GE(f.offsets[i], f.offsets[i - 1]) << c.name;
            }
        }
    }
}

TEST(HttpHeaderTest, StreamingPiecesCarryTheirOffsets) {
    HttpHeader h;
    std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(10000, 'y');
    Fed f = FeedAll(h, text, 4000);
    // The text is 42 head bytes plus 10000 body bytes, so steps of 4000 give pieces of 4000, 4000
    // and 2042, with body offsets 0, 3958 and 7958.
    ASSERT_EQ(f.offsets.size(), 3u);
    int head = h.HeadLength();
    EXPECT_EQ(f.offsets[1], 4000 - head);
    EXPECT_EQ(f.offsets[2], 8000 - head);
    EXPECT_EQ(h.Consumed(), h.TotalLength());
}

// Bodies past 2 GiB, fed as the same 1 MiB piece again and again (a streamed
// piece is handed on in place, never copied).
TEST(HttpHeaderTest, BodiesPastTwoGibibytesCountIn64Bits) {
    constexpr int64_t kMiB = 1 << 20;
    // 3 GiB, or 3221225472 bytes, which is beyond the 2147483647 a signed 32-bit counter can
    // reach, yet less than the 5 GiB length and the huge chunk, so those bodies stay unfinished.
    constexpr int64_t kFed = 3 * 1024 * kMiB;
    struct Case {
        const char* name;
        std::string head;
        int64_t contentLength;
    } cases[] = {
        {"to the close", "HTTP/1.1 200 OK\r\n\r\n", 0},
        {"one huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffff\r\n", 0},
        {"a length of 5 GiB", "HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n", 5 * 1024 * kMiB},
    };
    const std::string piece(static_cast<size_t>(kMiB), 'z');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpHeader h;
        const char* p = c.head.data();
        int left = static_cast<int>(c.head.size());
        ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
        int head = h.HeadLength();
        // Bytes after the head in the case's text: 14 for the chunk size line (12 hex digits and a
        // line end), otherwise 0. They count as consumed but not as body.
        int framing = static_cast<int>(c.head.size()) - head;
        if (framing > 0) {  // the chunk size line
            ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
            ASSERT_EQ(left, 0);
        }
        EXPECT_EQ(h.ContentLength(), c.contentLength);
        for (int64_t fed = 0; fed < kFed; fed += kMiB) {
            p = piece.data();
            left = static_cast<int>(piece.size());
            ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
            ASSERT_EQ(left, 0);
        }
        EXPECT_TRUE(h.InProgress());
        EXPECT_EQ(h.BodyReceived(), kFed);
        // The offset names where the last piece starts, hence one piece less than the bytes
        // received.
        EXPECT_EQ(h.LastPieceOffset(), kFed - kMiB);
        EXPECT_EQ(h.Consumed(), head + framing + kFed);
        if (c.contentLength > 0) {
            EXPECT_EQ(h.TotalLength(), head + c.contentLength);
        }
    }
}

TEST(HttpHeaderTest, BadChunkFramingFails) {
    // In order: a size that is not hexadecimal, a size line without digits, chunk data not
    // followed by a line end, and a size of 2 to the 63rd, which overflows. Feeding single bytes
    // also makes the decoder keep its state between calls.
    for (const char* framing : {"zz\r\n", "\r\n", "5\r\nhelloXX", "8000000000000000\r\n"}) {
        HttpHeader h;
        Fed f = FeedAll(h, std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + framing, 1);
        EXPECT_EQ(f.result, E_FAIL) << framing;
    }
}

TEST(HttpHeaderTest, WholeBodiesFormsAndCookies) {
    HttpHeader h;
    // Replaces the default flags, so streaming is off and Feed holds back success until the whole
    // body is there.
    h.SetFlags(HTTP_PARSE_FORM | HTTP_PARSE_COOKIES);
    std::string text =
        "HTTP/1.1 200 OK\r\nCookie: a=1; b= two\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 13\r\n\r\nx=1&y=h%20i&z";
    const char* p = text.data();
    // One byte short of the 13-byte body.
    int left = static_cast<int>(text.size()) - 1;
    EXPECT_EQ(h.Feed(nullptr, &p, &left), S_FALSE);  // the whole body is awaited
    left = static_cast<int>(text.size());
    ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
    ASSERT_EQ(h.Cookies().Count(), 2);
    EXPECT_STREQ(h.Cookies().Find("b"), "two");
    EXPECT_STREQ(h.Form().Find("y"), "h i");

    // A chunked body awaited whole is decoded into one piece.
    HttpHeader w;
    w.SetFlags(0);
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    p = chunked.data();
    // Leaves out the last line end, so the zero chunk has arrived but the empty line closing the
    // trailer has not; the body is not complete yet.
    left = static_cast<int>(chunked.size()) - 2;
    EXPECT_EQ(w.Feed(nullptr, &p, &left), S_FALSE);
    left = static_cast<int>(chunked.size());
    ASSERT_EQ(w.Feed(nullptr, &p, &left), S_OK);
    // The response stated no length; after decoding, the content length is that of the decoded
    // body, 3, and the body start points at the decoded bytes.
    EXPECT_EQ(std::string(w.BodyStart(), static_cast<size_t>(w.ContentLength())), "abc");
    EXPECT_EQ(left, 0);

    HttpHeader bad;
    bad.SetFlags(HTTP_PARSE_COOKIES);
    // A cookie item without an equals sign fails the whole head, even though the item before it is
    // well formed.
    std::string noEq = "HTTP/1.1 200 OK\r\nCookie: a=1; broken\r\n\r\n";
    p = noEq.data();
    left = static_cast<int>(noEq.size());
    EXPECT_EQ(bad.Feed(nullptr, &p, &left), E_FAIL);
}

TEST(HttpHeaderTest, WithFormParsingABodyThatIsNoFormStillCompletes) {
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"plain text", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"},
        {"no content type", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na=1"},
        {"a form without a named field",
         "HTTP/1.1 200 OK\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 2\r\n\r\n=1"},
        {"chunked plain text", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
    };
    // Streamed and whole delivery are both run, since each has to complete the message with an
    // empty form list.
    for (uint32_t flags : {HTTP_PARSE_FORM, HTTP_PARSE_FORM | HTTP_STREAM_BODY}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flags & HTTP_STREAM_BODY ? " streamed" : " whole"));
            HttpHeader h;
            h.SetFlags(flags);
            std::string text = c.text;
            const char* p = text.data();
            int left = static_cast<int>(text.size());
            ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
            while (left > 0 && h.InProgress()) ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK);
            EXPECT_EQ(left, 0);
            EXPECT_FALSE(h.InProgress());
            EXPECT_EQ(h.Form().Count(), 0);
        }
    }
    // To the close, awaited whole: the close completes it.
    HttpHeader h;
    h.SetFlags(HTTP_PARSE_FORM);
    std::string text = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end";
    const char* p = text.data();
    int left = static_cast<int>(text.size());
    EXPECT_EQ(h.Feed(nullptr, &p, &left), S_FALSE);
    // FeedEnd gets the message from its head on, not just the body; the content length then
    // becomes the 13 bytes after the head.
    EXPECT_EQ(h.FeedEnd(text.data(), static_cast<int>(text.size())), S_OK);
    EXPECT_EQ(h.ContentLength(), 13);
}

TEST(HttpHeaderTest, ConnectionTokensDecideTheEnd) {
    struct Case {
        const char* head;
        bool close;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive, CLOSE\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: closed\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n\r\n", true},  // the body lasts to the close
    };
    // "closed" must not match "close", so tokens are compared whole. The last case succeeds on its
    // head alone, with the body still open.
    for (const Case& c : cases) {
        HttpHeader h;
        std::string text = c.head;
        const char* p = text.data();
        int left = static_cast<int>(text.size());
        ASSERT_EQ(h.Feed(nullptr, &p, &left), S_OK) << c.head;
        EXPECT_EQ(h.CloseAfterResponse(), c.close) << c.head;
    }
}

TEST(HttpHeaderTest, ComposesRequestsAndRefusesControlBytes) {
    HttpHeader h;
    h.SetUserAgent("Dunmar");
    h.SetHost("10.0.0.1:8080");
    h.SetUrlPrefix("http://10.0.0.1:8080");
    // The prefix goes before the path unescaped, while the blank becomes %20 and the two high
    // bytes %C4 and %E3.
    ASSERT_EQ(h.BeginRequest("/a b/\xC4\xE3.bin", "GET"), S_OK);
    ASSERT_EQ(h.AddHeader("Range", "bytes=0-9"), S_OK);
    // Read before sending, so the text ends after the last field with no empty line yet.
    std::string req(reinterpret_cast<const char*>(h.RequestBuffer().Begin()), h.RequestBuffer().Size());
    EXPECT_EQ(
        req,
        "GET http://10.0.0.1:8080/a%20b/%C4%E3.bin HTTP/1.1\r\nHost: 10.0.0.1:8080\r\nUser-Agent: Dunmar\r\n"
        "Range: bytes=0-9\r\n");

    for (const char* path : {"/a\r\nX: y", "/a\nb", "/a\x7f"})
        EXPECT_EQ(h.BeginRequest(path, "GET"), E_INVALIDARG);
    // Starting a new request succeeds after the refused paths, so the error expected from
    // SendRequest comes from the header lines below.
    ASSERT_EQ(h.BeginRequest("/ok", "GET"), S_OK);
    EXPECT_EQ(h.AddHeader("X-A", "v\r\nInjected: 1"), E_INVALIDARG);
    EXPECT_EQ(h.AddHeader("Bad Name", "v"), E_INVALIDARG);
    // The refused line poisons the request: it is never sent.
    EXPECT_EQ(h.SendRequest(nullptr, 0, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace updater
