/*
 * Checks the parsing of site lines, the byte limits of the site and proxy files, and which of the
 * downloaded, current and built-in lists ends up in use. Each test gets a temporary folder of its
 * own, since gtest makes a new fixture per test. The tests write raw files, run the loader and
 * mostly compare the registry as one text, so a wrong order or a stray entry shows as well as a
 * wrong port.
 */
#include "updater/service/site_list.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/file.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

class SiteListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::MakeDirectories(dir_ / "updater")); }
    // The file constants begin with a slash, so plain joining gives the same path that SiteList
    // builds.
    std::string File(const char* name) { return dir_.Path() + name; }
    void Write(const char* name, const std::string& text) {
        ASSERT_TRUE(platform::WriteWholeFile(File(name), text));
    }
    // "name(http,udp,peer) ..." for every entry in order.
    static std::string Describe(IEntryRegistry* r) {
        std::string s;
        for (int i = 0; i < r->GetCount(); ++i) {
            IRegistryEntry* e = r->GetAt(i);
            s += std::string(e->GetName()) + "(" + std::to_string(e->GetHttpPort()) + "," +
                 std::to_string(e->GetUdpPort()) + "," + std::to_string(e->GetPeerPort()) + ") ";
        }
        return s;
    }
    TempDirForTest dir_;
};

// The line b|80 has too few bars, the lone tab trims to an empty name, and the second x replaces
// the first although it has no final LF. Port 70000 keeps its low 16 bits: 70000 - 65536 = 4464.
TEST_F(SiteListTest, LinesAreTrimmedLowerCasedAndInvalidOnesSkipped) {
    struct Case {
        const char* text;
        const char* entries;
    } cases[] = {
        {" Host-A.Example |184|8905|18905\r\n", "host-a.example(184,8905,18905) "},
        {"a|0|0|0\nb|80\n", ""},
        {"\t|1|2|3\n", ""},
        {"x|1|2|3|4\n", "x(1,2,3) "},  // text after the third bar belongs to the peer port
        {"x|1|2|3\nx|4|5|6", "x(4,5,6) "},
        {"y|0|0|7\r\nz|70000|1|1\n", "y(0,0,7) z(4464,1,1) "},
    };
    for (const Case& c : cases) {
        IEntryRegistry* r = CreateEntryRegistry();
        ParseSiteText(c.text, static_cast<uint32_t>(std::string(c.text).size()), r);
        EXPECT_EQ(Describe(r), c.entries) << c.text;
        r->Release();
    }
}

TEST_F(SiteListTest, TheFileLimitIsExactAndTheCrcCoversTheRawBytes) {
    std::string lines;
    while (lines.size() + 20 <= kSiteFileLimit) lines += "site.example|80|1|2\n";
    // Each line is 20 bytes and 5120 / 20 = 256, so the loop already reaches the limit and this
    // adds nothing; for another line length it would pad with empty lines, which are skipped.
    lines.append(kSiteFileLimit - lines.size(), '\n');
    ASSERT_EQ(lines.size(), kSiteFileLimit);
    Write(kSitesFile, lines);
    IEntryRegistry* r = CreateEntryRegistry();
    uint32_t crc = 0;
    EXPECT_EQ(LoadSiteFile(File(kSitesFile).c_str(), r, &crc), S_OK);
    EXPECT_EQ(crc, Crc32(0, lines.data(), lines.size()));
    // Cleared so that the count below shows what the refused file added.
    r->Clear();
    // One byte over, 5121: refused before parsing, so the registry stays empty and the CRC is back
    // to 0.
    Write(kSitesFile, lines + "\n");
    EXPECT_EQ(LoadSiteFile(File(kSitesFile).c_str(), r, &crc), UPD_E_FILE_TOO_LARGE);
    EXPECT_EQ(r->GetCount(), 0);
    EXPECT_EQ(crc, 0u);
    Write(kSitesFile, "a|0|0|0\nb|80\n");
    EXPECT_EQ(LoadSiteFile(File(kSitesFile).c_str(), r, &crc), UPD_E_NO_CONTENT);
    // CR LF in place of LF: the same sites, another CRC.
    uint32_t lf = 0, crlf = 0;
    Write(kSitesFile, "s|1|1|1\n");
    EXPECT_EQ(LoadSiteFile(File(kSitesFile).c_str(), r, &lf), S_OK);
    Write(kSitesFile, "s|1|1|1\r\n");
    EXPECT_EQ(LoadSiteFile(File(kSitesFile).c_str(), r, &crlf), S_OK);
    EXPECT_NE(lf, crlf);
    r->Release();
}

TEST_F(SiteListTest, ANewListThatParsesReplacesTheOldOneAndOneThatDoesNotStays) {
    Write(kSitesFile, "old|1|1|1\n");
    Write(kSitesNewFile, "new|2|2|2\n");
    SiteList list(dir_.Path().c_str());
    list.Load();
    EXPECT_EQ(Describe(list.Registry()), "new(2,2,2) ");
    EXPECT_FALSE(platform::FileExists(File(kSitesNewFile)));
    std::string current;
    ASSERT_TRUE(platform::ReadWholeFile(File(kSitesFile), current));
    EXPECT_EQ(current, "new|2|2|2\n");
    EXPECT_FALSE(list.BuiltIn());

    // A line without bars gives no entry, so Load falls back to the current file, which now holds
    // the list renamed above.
    Write(kSitesNewFile, "broken\n");
    SiteList again(dir_.Path().c_str());
    again.Load();
    EXPECT_EQ(Describe(again.Registry()), "new(2,2,2) ");
    EXPECT_TRUE(platform::FileExists(File(kSitesNewFile)));
    EXPECT_EQ(again.ReloadDownloaded(), UPD_E_NO_CONTENT);
    EXPECT_EQ(Describe(again.Registry()), "new(2,2,2) ");

    Write(kSitesNewFile, "fresh|3|3|3\n");
    EXPECT_EQ(again.ReloadDownloaded(), S_OK);
    EXPECT_EQ(Describe(again.Registry()), "fresh(3,3,3) ");
    EXPECT_EQ(again.Crc(), Crc32(0, "fresh|3|3|3\n", 12));
    EXPECT_FALSE(platform::FileExists(File(kSitesNewFile)));
}

TEST_F(SiteListTest, WithoutUsableFilesTheBuiltInSitesServe) {
    // Three zero ports make the only line invalid and there is no new list, which leaves the
    // built-in hosts.
    Write(kSitesFile, "a|0|0|0\n");
    SiteList list(dir_.Path().c_str());
    list.Load();
    EXPECT_TRUE(list.BuiltIn());
    ASSERT_EQ(list.Registry()->GetCount(), 6);
    IRegistryEntry* e = list.Registry()->GetAt(0);
    EXPECT_EQ(e->GetHttpPort(), kBuiltInHttpPort);
    EXPECT_EQ(e->GetUdpPort(), kBuiltInUdpPort);
    EXPECT_EQ(e->GetPeerPort(), kBuiltInPeerPort);
}

TEST_F(SiteListTest, TheProxyIsWrittenOnceDeletedWhenEmptyAndRefusedWhenTooLong) {
    SiteList list(dir_.Path().c_str());
    list.SetProxy("Proxy.Example:8080");
    ASSERT_TRUE(platform::WriteWholeFile(File(kProxyFile), "marker"));  // tells a second write
    list.SetProxy("Proxy.Example:8080");
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(File(kProxyFile), text));
    EXPECT_EQ(text, "marker");
    list.SetProxy("other:1");
    ASSERT_TRUE(platform::ReadWholeFile(File(kProxyFile), text));
    EXPECT_EQ(text, "other:1");
    // LoadProxy empties the member first, so the text checked next has come from the file.
    EXPECT_EQ(list.LoadProxy(), S_OK);
    EXPECT_STREQ(list.Proxy().Text(), "other:1");
    list.SetProxy("");
    EXPECT_FALSE(platform::FileExists(File(kProxyFile)));
    list.SetProxy(nullptr);
    EXPECT_FALSE(platform::FileExists(File(kProxyFile)));

    // 300 bytes still load, with the last one given up for the NUL; 301 are refused, which empties
    // the proxy and deletes the file.
    Write(kProxyFile, std::string(kProxyFileLimit, 'p'));
    EXPECT_EQ(list.LoadProxy(), S_OK);
    EXPECT_EQ(list.Proxy().Length(), static_cast<int>(kProxyFileLimit) - 1);
    Write(kProxyFile, std::string(kProxyFileLimit + 1, 'p'));
    list.Load();
    EXPECT_TRUE(list.Proxy().IsEmpty());
    EXPECT_FALSE(platform::FileExists(File(kProxyFile)));
}

}  // namespace
}  // namespace updater
