/*
 * Checks the folding of error numbers, the table of own codes and the text lookup. Codes are
 * mostly compared as unsigned values, so they can be written as the usual 0x8... literals.
 */
#include "updater/engine/runtime/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace updater {
namespace {

TEST(ResultCodes, Folding) {
    EXPECT_EQ(HResultFromWin32(0), 0);
    EXPECT_EQ(HResultFromWin32(-5), -5);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(2)), 0x80070002u);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(183)), 0x800700B7u);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(10054)), 0x80072746u);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromWin32(0x12345)), 0x80072345u) << "only the low 16 bits";

    // The last error is set by hand, so the result doesn't depend on earlier calls.
    SetLastError(0);
    EXPECT_EQ(HResultFromLastError(), 0);
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(static_cast<uint32_t>(HResultFromLastError()), 0x80070002u);
    SetLastError(0);
    using platform::ErrorKind;
    struct {
        int err;
        ErrorKind kind;
        uint32_t code;
    } cases[] = {{0, ErrorKind::kSystem, 0},
                 {ENOTDIR, ErrorKind::kSystem, 0x80070003},
                 {EEXIST, ErrorKind::kSystem, 0x800700B7},
                 {ENOSPC, ErrorKind::kSystem, 0x80070070},
                 {EADDRINUSE, ErrorKind::kSocket, 0x80072740},
                 {ECONNRESET, ErrorKind::kSocket, 0x80072746}};
    for (auto& c : cases) EXPECT_EQ(static_cast<uint32_t>(HResultFromErrno(c.err, c.kind)), c.code) << c.err;
    // Only the sign is checked, as the exact code for this errno is left open.
    EXPECT_LT(HResultFromErrno(EXDEV), 0) << "an unmapped errno still fails";
}

TEST(ResultCodes, OwnTable) {
    int n = 0;
    const OwnErrorEntry* table = OwnErrorTable(&n);
    // Counted by hand, so a row added or lost by accident shows up; change it along with the
    // table.
    EXPECT_EQ(n, 91);
    std::set<HRESULT> codes;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(static_cast<uint32_t>(table[i].code) & 0xFFFF0000u, 0x82050000u) << table[i].name;
        // The insert reports false for a code already seen, which catches duplicates the lookup
        // would silently hide.
        EXPECT_TRUE(codes.insert(table[i].code).second) << table[i].name;
        EXPECT_STREQ(GetErrorText(table[i].code), table[i].text);
    }
    // The gap in the numbering must stay unused, as the text test below relies on it being
    // unknown.
    EXPECT_EQ(codes.count(static_cast<HRESULT>(0x8205001B)), 0u);
}

TEST(ResultCodes, Texts) {
    EXPECT_STREQ(GetErrorText(S_OK), "OK");
    EXPECT_STREQ(GetErrorText(S_FALSE), "S_FALSE");
    EXPECT_STREQ(GetErrorText(UPD_E_DONE_BEFORE), "之前已完成");
    EXPECT_STREQ(GetErrorText(UPD_E_PEER_BLOCK_CHECK), "PEER下载块校验失败");
    // No text of its own: the system lookup finds nothing either.
    EXPECT_STREQ(GetErrorText(static_cast<HRESULT>(0x8205001B)), "未知错误8205001b");
    EXPECT_STREQ(GetErrorText(static_cast<HRESULT>(0x80071234)), "未知错误80071234");
    const char* notFound = GetErrorText(HResultFromWin32(ERROR_FILE_NOT_FOUND));
    ASSERT_GT(std::strlen(notFound), 0u);
    // Messages must fit on one line, without the trailing line break Windows' own messages carry.
    EXPECT_EQ(std::strpbrk(notFound, "\r\n"), nullptr);
    EXPECT_NE(std::strncmp(notFound, "未知错误", std::strlen("未知错误")), 0)
        << "the system has a message for it";
    // The first pointer is still good after the second lookup, because both texts come from the
    // table and not from the shared buffer.
    EXPECT_STRNE(notFound, GetErrorText(HResultFromWin32(ERROR_PATH_NOT_FOUND)));
}

}  // namespace
}  // namespace updater
