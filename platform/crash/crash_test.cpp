// The fault handler's helpers that run in the test process: the text built
// by hand, the alternate stack of platform threads, and names for the
// addresses of a report.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "platform/crash/alt_stack.h"
#include "platform/crash/safe_text.h"
#include "platform/crash/symbolise.h"
#include "platform/thread/handle.h"
#include "platform/thread/thread.h"

namespace {

using platform::crash::SafeText;

TEST(CrashSafeTextTest, NumbersAreFormattedByHandAndTheBufferIsBounded) {
    SafeText t;
    t.Add("n=").AddDec(-42).Add(" ").AddDec(0).Add(" ").AddDecPadded(7, 4).Add(" ").AddHex(0xbeef);
    EXPECT_STREQ(t.c_str(), "n=-42 0 0007 0x000000000000beef");
    SafeText min;
    // The least value has no positive counterpart in its type, so plain negation would overflow.
    min.AddDec(INT64_MIN);
    EXPECT_STREQ(min.c_str(), "-9223372036854775808");
    SafeText full;
    // Ten characters more than fit: the surplus is dropped, the size stops at the capacity and the
    // truncation is flagged.
    for (size_t i = 0; i < SafeText::kCapacity + 10; ++i) full.Add("x");
    EXPECT_EQ(full.size(), SafeText::kCapacity);
    EXPECT_TRUE(full.Truncated());
}

// Has to run on the new thread, since sigaltstack reports the caller's own stack only. A disabled
// stack counts as size 0, which fails the test's comparison.
DWORD ReportAltStack(LPVOID out) {
    stack_t current{};
    sigaltstack(nullptr, &current);
    *static_cast<size_t*>(out) = (current.ss_flags & SS_DISABLE) ? 0 : current.ss_size;
    return 0;
}

TEST(CrashAltStackTest, EveryPlatformThreadHasItsOwnAlternateStack) {
    size_t size = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReportAltStack, &size, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The thread writes into the local variable size, so it must have ended before size is read or
    // goes out of scope.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_GE(size, platform::crash::kAltStackSize);
}

// Kept out of line so that its address lies in code of its own, with a name and a line to be
// found.
__attribute__((noinline)) int FunctionToName(int x) {
    return x * 3 + 1;
}

std::string SelfMaps() {
    std::ifstream in("/proc/self/maps");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CrashSymboliseTest, AddressesGetTheirFunctionFileAndLine) {
    char pc[32];
    std::snprintf(pc, sizeof(pc), "0x%016lx", reinterpret_cast<unsigned long>(&FunctionToName));
    const std::string report = std::string("fault: SIGSEGV (11) code 1 address 0x0000000000000000\n") +
                               "thread: 1\npc: " + pc + "\nframe: 0x0000000000000010\nmodules:\n" +
                               SelfMaps() + "end\n";
    const std::string named = platform::crash::SymboliseReportText(report);
    EXPECT_NE(named.find("call stack:\n#0 "), std::string::npos) << named.substr(0, 400);
    EXPECT_NE(named.find("FunctionToName(int)"), std::string::npos) << named.substr(0, 400);
    EXPECT_NE(named.find("crash_test.cpp:"), std::string::npos);
    EXPECT_NE(named.find("#1 0x0000000000000010 ??"), std::string::npos);  // nobody's address
    // The pc line gives way to the call stack, and a second pass then changes nothing.
    EXPECT_EQ(named.find("\npc: "), std::string::npos);
    // A named report stays as it is.
    EXPECT_EQ(platform::crash::SymboliseReportText(named), named);
}

TEST(CrashSymboliseTest, AnOversizedReportIsLeftAsItIs) {
    // The filler alone reaches kMaxReportBytes and the pc line takes the text over it, so even
    // that line stays unnamed.
    const std::string report =
        "pc: 0x0000000000001000\n" + std::string(platform::crash::kMaxReportBytes, 'x') + "\n";
    EXPECT_EQ(platform::crash::SymboliseReportText(report), report);
}

}  // namespace
