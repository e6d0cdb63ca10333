/*
 * Exercises the service's helpers for version keys, proxy endpoints, the folder hash, program
 * identity, processes, digests and the machine code. The text functions run on fixed inputs, null
 * and empty text among them. The process tests put programs into temporary folders, so that a
 * lookup by path meets what the test itself started. Programs with an altered version record come
 * from the version_stamp tool, which has to stand beside the updater in the deliverables folder.
 */
#include "updater/service/process_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/base/file.h"
#include "platform/base/file_copy.h"
#include "platform/base/process.h"
#include "testing/updater_folder.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/hash_name.h"
#include "updater/engine/runtime/temp_dir_for_test.h"
#include "updater/service/endpoint.h"
#include "updater/service/machine_code.h"
#include "updater/service/version_key.h"

namespace updater {
namespace {

std::string BinDir() {
    return testing_support::DeliverablesDir();
}

// Has the tool write a copy of |from| at |to| with one setting changed. A tool that cannot start
// and one that exits nonzero both give false.
bool Stamp(const std::string& from, const std::string& to, const std::string& setting) {
    platform::Process p;
    if (!p.Spawn(BinDir() + "/version_stamp", {"version_stamp", from, to, setting})) return false;
    return p.Wait(INFINITE) && p.ExitCode() == 0;
}

TEST(VersionKeyTest, KeysReadAndWriteAsEightDigits) {
    // Each pair of decimal digits is one byte of the key: 12, 03, 18, 00 become 0x0C, 0x03, 0x12,
    // 0x00.
    EXPECT_STREQ(FormatVersionKey(0x0C031200).Text(), "12031800");
    EXPECT_STREQ(FormatVersionKey(0).Text(), "00000000");
    struct Case {
        const char* text;
        uint32_t key;
    } cases[] = {
        {"12031800.exe", 0x0C031200},
        {"1203180.exe", 0},
        {"12031800x", 0},
        {"12031800_a", 0x0C031200},
        {"12031800", 0x0C031200},
        {"12031800 b", 0x0C031200},
        {"12031800-", 0x0C031200},
        {"1203a800.exe", 0},
        {"", 0},
        {nullptr, 0},
    };
    // Eight leading digits are needed, and a letter may not follow them directly: "12031800x"
    // gives 0, "12031800_a" a key.
    for (const Case& c : cases) EXPECT_EQ(ParseVersionKey(c.text), c.key) << (c.text ? c.text : "null");
    EXPECT_EQ(CompareText("a", "b"), -1);
    EXPECT_EQ(CompareText("\xB0", "a"), 1);  // unsigned bytes
    EXPECT_EQ(CompareText(nullptr, ""), 0);
    EXPECT_EQ(CompareText("ab", "a"), 1);
}

TEST(EndpointTest, ProxyTextsGiveAddressAndPort) {
    struct Case {
        const char* text;
        uint32_t ip;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:8080", 0x7F000001, 8080},
        {"127.0.0.1", 0, 0},
        {":80", 0xFFFFFFFF, 80},
        {"127.0.0.1:0", 0, 0},
        {"127.0.0.1:70000", 0, 0},
        {":0", 0, 0},
        {"10.1.2.3:65535", 0x0A010203, 65535},
        {"10.1.2.3:81x", 0x0A010203, 81},
        {"", 0, 0},
        {nullptr, 0, 0},
        {"1.2.3.4:99999999999999999999", 0, 0},
    };
    for (const Case& c : cases) {
        Endpoint e = ParseEndpoint(c.text);
        EXPECT_EQ(e.ip, c.ip) << (c.text ? c.text : "null");
        EXPECT_EQ(e.port, c.port) << (c.text ? c.text : "null");
    }
}

TEST(HashNameTest, PairsOfBytesShiftedAndXored) {
    // The text counts as little-endian 16-bit units, unit n shifted left by n bits, all xored:
    // "abcd" is 0x6261 ^ (0x6463 << 1) = 0x6261 ^ 0xC8C6 = 0xAAA7. An odd last byte is a unit of
    // its own.
    EXPECT_EQ(HashName("abc"), 0x000062a7u);
    EXPECT_EQ(HashName("abcd"), 0x0000aaa7u);
    EXPECT_EQ(HashName("a"), 0x00000061u);
    EXPECT_EQ(HashName(""), 0u);
    EXPECT_EQ(HashName(nullptr), 0u);
    EXPECT_EQ(HashName("c:\\games\\hall"), 0x0009c897u);
}

class ProcessUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {}
    TempDirForTest dir_;
};

TEST_F(ProcessUtilsTest, TheInternalNameTellsTheUpdaterFromOtherFiles) {
    const std::string updater = dir_ / "Vormi8Updater.exe";
    ASSERT_TRUE(platform::CopyFileOver(BinDir() + "/Vormi8Updater.exe", updater));
    EXPECT_EQ(CheckInternalName(updater.c_str()), S_OK);
    const std::string other = dir_ / "other.exe";
    ASSERT_TRUE(Stamp(updater, other, "InternalName=Quelmo"));
    EXPECT_EQ(CheckInternalName(other.c_str()), E_FAIL);
    const std::string lower = dir_ / "lower.exe";
    ASSERT_TRUE(Stamp(updater, lower, "InternalName=vormi8updater"));
    EXPECT_EQ(CheckInternalName(lower.c_str()), S_OK);

    const std::string foreign = dir_ / "sleep";
    ASSERT_TRUE(platform::CopyFileOver("/bin/sleep", foreign));
    // E_FAIL is kept for a record that names another program; a file without our record must give
    // the reader's own error.
    HRESULT hr = CheckInternalName(foreign.c_str());
    EXPECT_TRUE(Failed(hr));
    EXPECT_NE(hr, E_FAIL);
    EXPECT_EQ(CheckInternalName((dir_ / "missing").c_str()), static_cast<HRESULT>(0x80070002));

    // A checked start of another program is refused before anything runs.
    EXPECT_EQ(StartProgram(other.c_str(), true), E_FAIL);
    EXPECT_TRUE(Failed(StartProgram((dir_ / "missing").c_str(), false)));
}

TEST_F(ProcessUtilsTest, ARunningHelperIsFoundInOtherCaseAndEnded) {
    const std::string helper = dir_ / "Launcher.exe";
    ASSERT_TRUE(platform::CopyFileOver("/bin/sleep", helper));
    platform::Process p;
    ASSERT_TRUE(p.Spawn(helper, {helper, "60"}));
    pid_t found = 0;
    for (int i = 0; i < 2000 && found == 0; ++i) {
        found = FindProcessByPath((dir_ / "LAUNCHER.EXE").c_str());
        if (!found) std::this_thread::yield();
    }
    EXPECT_EQ(found, p.Id());
    EXPECT_EQ(KillProcess(p.Id(), 20120315), S_OK);
    // The ended child must be waited for first: until then it is a zombie, which still accepts
    // signals, and the second kill below would succeed.
    EXPECT_TRUE(p.Wait(INFINITE));
    EXPECT_EQ(FindProcessByPath(helper.c_str()), 0);
    EXPECT_TRUE(Failed(KillProcess(p.Id(), 0)));
}

TEST_F(ProcessUtilsTest, ACheckedStartRunsTheUpdaterWithItsPathAlone) {
    testing_support::UpdaterFolder folder;
    ASSERT_TRUE(folder.Install());
    const std::string updater = folder.File("Vormi8Updater.exe");
    setenv("XDG_RUNTIME_DIR", folder.RuntimeDir().c_str(), 1);  // its lock goes into the test's folder
    const HRESULT started = StartProgram(updater.c_str(), true);
    // Cleared before the assertion, which leaves the test on failure and would let the variable
    // reach later tests.
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(started, S_OK);
    pid_t pid = 0;
    // StartProgram hands back no process id, so the path is polled, for about four seconds before
    // giving up.
    for (int i = 0; i < 2000 && pid == 0; ++i) {
        pid = FindProcessByPath(updater.c_str());
        if (!pid) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(folder.WaitForOwner(pid));
    EXPECT_EQ(KillProcess(pid, 20120315), S_OK);
    EXPECT_TRUE(platform::WaitForProcessGone(pid, 5000));
}

TEST_F(ProcessUtilsTest, FileDigestsAndTheirFailures) {
    uint8_t md5[16];
    char hex[33];
    const std::string empty = dir_ / "empty";
    ASSERT_TRUE(platform::WriteWholeFile(empty, ""));
    ASSERT_EQ(FileMd5(empty.c_str(), md5, kSelfImageLimit), S_OK);
    DigestToHex(md5, 16, hex);
    EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");

    const std::string abc = dir_ / "abc";
    ASSERT_TRUE(platform::WriteWholeFile(abc, "abc"));
    ASSERT_EQ(FileMd5(abc.c_str(), md5, 3), S_OK);
    DigestToHex(md5, 16, hex);
    EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
    // The limit is inclusive: three bytes pass a limit of 3 and fail one of 2, and the failure
    // replaces the good digest already in |md5|.
    EXPECT_EQ(FileMd5(abc.c_str(), md5, 2), UPD_E_FILE_TOO_LARGE);
    DigestToHex(md5, 16, hex);
    EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
    // -1 is no ordinary limit: the /proc file below reports size 0, which is above -1, yet
    // UPD_E_FILE_TOO_LARGE is not expected.
    EXPECT_EQ(FileMd5((dir_ / "missing").c_str(), md5, -1), static_cast<HRESULT>(0x80070002));
    // A file whose length is not what its size said (as one cut while read):
    // an error, never a digest of part of it.
    EXPECT_EQ(FileMd5("/proc/self/status", md5, -1), UPD_E_IN_PAGE);
}

TEST(MachineCodeTest, TheProcessorPartIsVendorBrandAndZeros) {
    ByteBuffer b;
    if (!AppendCpuId(b)) {
        EXPECT_EQ(b.Size(), 0u);
        return;
    }
    ASSERT_EQ(b.Size(), 76u);
    // 12 vendor bytes and 48 brand bytes fill 0 to 59; the 16 zeros after them make 76.
    for (uint32_t i = 60; i < 76; ++i) EXPECT_EQ(b.Begin()[i], 0);
    EXPECT_EQ(MachineCode(), MachineCode());
}

}  // namespace
}  // namespace updater
