/*
 * Exercises the module loader against real files: a shared library from the bin folder, a set of
 * paths that must not load, and the name of the running program. Where a test expects an error
 * code, it reads the last error straight after the failing call, before another call can replace
 * it.
 */
#include "platform/base/module.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/base/error.h"
#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/base/process.h"

namespace platform {
namespace {

// An empty GH_BIN counts as unset. The fallback is relative to the test program's folder, so a
// program in /x/tests looks in /x/tests/../bin.
std::string BinDir() {
    const char* bin = getenv("GH_BIN");
    return bin && *bin ? std::string(bin) : ProgramDir() + "/../bin";
}

TEST(Modules, LoadsARealModuleAndFindsItsExports) {
    const std::string lib = BinDir() + "/libplatform.so";
    HMODULE h = LoadLibrary(lib.c_str());
    ASSERT_NE(h, nullptr) << LastModuleError();
    // The library this test links against: the export is the very function
    // (looked up by its C++ symbol name).
    const char* symbol = "_Z19GetCurrentProcessIdv";
    EXPECT_EQ(GetProcAddress(h, symbol), reinterpret_cast<void*>(&GetCurrentProcessId));
    auto fn = reinterpret_cast<DWORD (*)()>(GetProcAddress(h, symbol));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), GetCurrentProcessId());
    EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    char path[4096];
    ASSERT_GT(GetModuleFileName(h, path, sizeof path), 0u);
    // BinDir() may contain "/../", so the expected path is made canonical before it is compared.
    EXPECT_EQ(std::string(path), std::filesystem::canonical(lib).string());
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_FALSE(FreeLibrary(nullptr));

    // The lobby library is loaded by name at run time the same way.
    HMODULE hall = LoadLibrary((BinDir() + "\\HallHost.dll").c_str());
    ASSERT_NE(hall, nullptr) << LastModuleError();
    EXPECT_TRUE(FreeLibrary(hall));
}

TEST(Modules, FailuresSay126ForMissingAnd193ForNotAModule) {
    char tmpl[] = "/tmp/gh_mod_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_TRUE(WriteWholeFile(dir + "/text.dll", "MZ this is text\n"));
    // The literal is split because E is a hex digit and would otherwise extend the \x7f escape.
    // The file ends before the four-byte ELF magic is complete.
    ASSERT_TRUE(WriteWholeFile(dir + "/short.dll",
                               "\x7f"
                               "EL"));
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {dir + "/missing.dll", ERROR_MOD_NOT_FOUND},
        {dir + "\\Updata\\missing.dll", ERROR_MOD_NOT_FOUND},
        {"no-such-library-anywhere.so", ERROR_MOD_NOT_FOUND},
        {dir + "/text.dll", ERROR_BAD_EXE_FORMAT},
        {dir + "/short.dll", ERROR_BAD_EXE_FORMAT},
        {dir, ERROR_BAD_EXE_FORMAT},
        {"/bin/sleep", ERROR_BAD_EXE_FORMAT},  // a program, not a module
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Clearing the error first keeps the code of the previous case from satisfying this one.
        SetLastError(0);
        EXPECT_EQ(LoadLibrary(c.path.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(LastModuleError().empty());
    }
    std::filesystem::remove_all(dir);
}

TEST(Modules, ProgramFileNameAndCutBuffers) {
    char path[4096];
    DWORD n = GetModuleFileName(nullptr, path, sizeof path);
    EXPECT_EQ(std::string(path, n), ProgramPath());
    char small[5];
    // Five bytes hold four characters and the NUL, so the call returns 5 and leaves the first four
    // characters of the path.
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), ProgramPath().substr(0, 4));
}

}  // namespace
}  // namespace platform
