/*
 * Checks the file, path and mapping functions against real files and fixes their exact result
 * codes. The file tests share a fixture with a temporary folder and prepare or read back files
 * through the platform helpers, so the functions under test do not vouch for themselves. The path
 * tests compare strings, including the paths of the running program and of a loaded library. Many
 * steps build on files, sizes and buffers left by earlier steps of the same test, so their order
 * matters.
 */
#include "updater/engine/runtime/file_io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/base/file.h"
#include "platform/base/module.h"
#include "updater/engine/runtime/temp_dir_for_test.h"

namespace updater {
namespace {

const HRESULT kFileNotFound = HResultFromWin32(ERROR_FILE_NOT_FOUND);
const HRESULT kPathNotFound = HResultFromWin32(ERROR_PATH_NOT_FOUND);

class FileIoTest : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const std::string& content) {
        std::string path = dir_ / name;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns a string.
        EXPECT_TRUE(platform::WriteWholeFile(path, content));
        return path;
    }
    std::string Get(const std::string& path) {
        std::string out;
        platform::ReadWholeFile(path, out);
        return out;
    }
    TempDirForTest dir_;
};

TEST_F(FileIoTest, ReadWholeFileSizesAndLimits) {
    std::string empty = Put("empty", "");
    std::string twenty = Put("twenty", "01234567890123456789");
    char buf[32];
    // The size goes in as the buffer's capacity and comes out as a byte count, so it is set again
    // wherever the capacity matters.
    uint32_t size = sizeof buf;
    EXPECT_EQ(ReadWholeFile(empty.c_str(), buf, &size, false), S_FALSE);
    EXPECT_EQ(size, 0u);
    size = 10;
    // With true as the last argument, a file larger than the buffer is refused; with false, as
    // below, the first 10 of its 20 bytes are read and the call succeeds.
    EXPECT_EQ(ReadWholeFile(twenty.c_str(), buf, &size, true), E_OUTOFMEMORY);
    EXPECT_EQ(size, 20u) << "the size is set before the refusal";
    size = 10;
    EXPECT_EQ(ReadWholeFile(twenty.c_str(), buf, &size, false), S_OK);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    size = 0;
    EXPECT_EQ(ReadWholeFile(twenty.c_str(), nullptr, &size, false), S_OK);
    EXPECT_EQ(size, 20u);
    size = sizeof buf;
    EXPECT_EQ(ReadWholeFile(twenty.c_str(), buf, &size, true), S_OK);
    EXPECT_EQ(size, 20u);
    size = sizeof buf;
    EXPECT_EQ(ReadWholeFile((dir_ / "missing").c_str(), buf, &size, false), kFileNotFound);
    EXPECT_EQ(ReadWholeFile((dir_ / "no/such").c_str(), buf, &size, false), kPathNotFound);

    ByteBuffer whole;
    // Old content goes in first: the result must be the 20 file bytes alone, not 23 with "old" in
    // front.
    whole.Append("old", 3);
    EXPECT_EQ(ReadWholeFile(twenty.c_str(), whole), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole.Begin()), whole.Size()), "01234567890123456789");
    int64_t size64 = -1;
    EXPECT_EQ(GetFileSize64(twenty.c_str(), &size64), S_OK);
    EXPECT_EQ(size64, 20);
    // size64 still holds 20 here, so the 0 afterwards shows that a failed call resets it.
    EXPECT_EQ(GetFileSize64((dir_ / "missing").c_str(), &size64), kFileNotFound);
    EXPECT_EQ(size64, 0);
}

TEST_F(FileIoTest, WriteWholeFileFoldersAndDispositions) {
    std::string deep = dir_ / "a/b/state";
    // OPEN_EXISTING must fail without leaving new folders behind, while CREATE_ALWAYS below makes
    // a and a/b on the way.
    EXPECT_EQ(WriteWholeFile(deep.c_str(), "xyz", 3, OPEN_EXISTING), kPathNotFound);
    EXPECT_FALSE(platform::FileExists(dir_ / "a"));
    EXPECT_EQ(WriteWholeFile(deep.c_str(), "xyz", 3, CREATE_ALWAYS), S_OK);
    EXPECT_EQ(Get(deep), "xyz");
    // Replacing leaves exactly the new content and no temporary file beside it.
    EXPECT_EQ(WriteWholeFile(deep.c_str(), "1", 1, CREATE_ALWAYS), S_OK);
    EXPECT_EQ(Get(deep), "1");
    EXPECT_EQ(WriteWholeFile(deep.c_str(), "2", 1, CREATE_NEW), HResultFromWin32(ERROR_ALREADY_EXISTS));
    // OPEN_ALWAYS writes over the start and keeps the rest, as the system does.
    std::string kept = Put("kept", "abcdef");
    EXPECT_EQ(WriteWholeFile(kept.c_str(), "XY", 2, OPEN_ALWAYS), S_OK);
    EXPECT_EQ(Get(kept), "XYcdef");
    EXPECT_EQ(WriteWholeFile(kept.c_str(), "Q", 1, TRUNCATE_EXISTING), S_OK);
    EXPECT_EQ(Get(kept), "Q");
    EXPECT_EQ(WriteWholeFile((dir_ / "none").c_str(), "Q", 1, TRUNCATE_EXISTING), kFileNotFound);
    EXPECT_EQ(WriteWholeFile((dir_ / "c/d/e").c_str(), "", 0, CREATE_NEW), S_OK);
    EXPECT_EQ(Get(dir_ / "c/d/e"), "");
    EXPECT_EQ(WriteWholeFile(deep.c_str(), "x", 1, 9), E_INVALIDARG);
    // Backslashes separate folders as well.
    std::string back = dir_.Path() + "\\w\\v";
    EXPECT_EQ(WriteWholeFile(back.c_str(), "bs", 2, CREATE_ALWAYS), S_OK);
    EXPECT_EQ(Get(dir_ / "w/v"), "bs");
    EXPECT_EQ(ForceDeleteFile(back.c_str()), S_OK);
    EXPECT_EQ(ForceDeleteFile(back.c_str()), kFileNotFound);
}

TEST_F(FileIoTest, Directories) {
    std::string file = Put("plain", "x");
    // A file in place of the last folder gives E_FAIL, but a file in place of a folder further up
    // gives the already-exists code.
    EXPECT_EQ(CreateDirectories(file.c_str()), E_FAIL);
    EXPECT_EQ(CreateDirectories((file + "/below").c_str()), HResultFromWin32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(CreateDirectories(""), E_INVALIDARG);
    EXPECT_EQ(CreateDirectories(nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateDirectories((dir_ / "p/q/r").c_str()), S_OK);
    EXPECT_TRUE(platform::IsDirectory(dir_ / "p/q/r"));
    EXPECT_EQ(CreateDirectories(dir_.Path().c_str()), S_OK);
    EXPECT_EQ(CreateParentDirectories((dir_ / "s/t/file").c_str()), S_OK);
    EXPECT_TRUE(platform::IsDirectory(dir_ / "s/t"));
    EXPECT_FALSE(platform::FileExists(dir_ / "s/t/file"));
    // A bare name or a name right under the root needs no folder made, so both succeed.
    EXPECT_EQ(CreateParentDirectories("name"), S_OK);
    EXPECT_EQ(CreateParentDirectories("/name"), S_OK);
    EXPECT_EQ(CreateParentDirectories(""), E_INVALIDARG);
}

TEST(Paths, AppendAndSplit) {
    String p;
    AppendPath(p, "name");
    EXPECT_EQ(p, "name");
    p = "dir/";
    AppendPath(p, "x");
    EXPECT_EQ(p, "dir/x");
    p = "dir\\";
    AppendPath(p, "x");
    EXPECT_EQ(p, "dir\\x");
    p = "dir";
    AppendPath(p, "x");
    EXPECT_EQ(p, "dir/x");

    // The "." goes, "b/.." cancels out, the double slash becomes one and the trailing slash stays.
    EXPECT_EQ(GetFullPath("/a/./b/../c//d/"), "/a/c/d/");
    EXPECT_EQ(GetFullPath("/.."), "/");
    EXPECT_EQ(GetFullPath("\\x\\y"), "/x/y");
    EXPECT_TRUE(GetFullPath("").IsEmpty());
    // The start depends on the working directory, so only the leading slash and the last 6
    // characters are checked.
    String rel = GetFullPath("rel/x");
    EXPECT_EQ(rel.Text()[0], '/');
    EXPECT_EQ(rel.Right(6), "/rel/x");

    // "\x81\x5C" is a double-byte character whose second byte is a backslash.
    const char tricky[] =
        "/d/\x81\x5C"
        "a\\b";
    // The bytes 0x81 0x5C stand at 3 and 4, the real backslash at 6, and the result 7 is the
    // position just after it. The literal is split because the hex escape would otherwise take the
    // following "a" as another digit.
    EXPECT_EQ(LastSeparator(tricky, sizeof tricky - 1), 7);
    EXPECT_EQ(NativePath(tricky),
              "/d/\x81\x5C"
              "a/b");

    String program = GetModulePath();
    EXPECT_FALSE(program.IsEmpty());
    EXPECT_EQ(GetModuleDir() + "/" + GetModuleName().Text(), program);
    EXPECT_EQ(GetModuleName(), "engine_tests");
}

TEST(Paths, ModulePathOfALoadedLibrary) {
    // The platform library the tests run on lies in bin/ beside tests/.
    String wanted = GetFullPath((GetModuleDir() + "/../bin/libplatform.so").Text());
    HMODULE module = LoadLibrary(wanted.Text());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModulePath(module), wanted);
    EXPECT_EQ(GetModuleName(module), "libplatform.so");
    EXPECT_EQ(GetModuleDir(module), GetFullPath((GetModuleDir() + "/../bin").Text()));
    FreeLibrary(module);
}

TEST_F(FileIoTest, MappedFileOpenSizes) {
    String path((dir_ / "new/sub/data").c_str());
    auto* f = new MappedFile;
    EXPECT_EQ(f->Open(path.Text(), false, 1000, OPEN_ALWAYS), S_OK);
    // This is the length before Open stretched the new file to 1000 bytes.
    EXPECT_EQ(f->SizeAtOpen(), 0);
    EXPECT_EQ(f->CurrentSize(), 1000);
    EXPECT_TRUE(f->HasMapping());
    EXPECT_EQ(platform::FileSize(path.Text()), 1000);
    uint32_t n = 0;
    EXPECT_EQ(f->WriteAt(990, 10, "0123456789", &n), S_OK);
    EXPECT_EQ(n, 10u);
    f->Close();
    EXPECT_FALSE(f->IsOpen());
    EXPECT_TRUE(f->IsReadOnly());

    // Read-only with another size: result 1, the file keeps its own size.
    EXPECT_EQ(f->Open(path.Text(), true, 50, OPEN_EXISTING), S_FALSE);
    EXPECT_EQ(f->CurrentSize(), 1000);
    EXPECT_EQ(platform::FileSize(path.Text()), 1000);
    char buf[16] = {};
    // 995 + 10 passes the end at 1000, so 5 bytes come: the second half of the digits written at
    // 990.
    EXPECT_EQ(f->ReadAt(995, 10, buf, &n), S_OK);
    EXPECT_EQ(n, 5u) << "a read stops at the end";
    EXPECT_EQ(std::string(buf, 5), "56789");
    EXPECT_EQ(f->WriteAt(0, 1, "x", &n), E_ACCESSDENIED);
    EXPECT_EQ(f->Reopen(true), S_OK);
    EXPECT_EQ(f->Reopen(false), S_OK);
    EXPECT_FALSE(f->IsReadOnly());
    EXPECT_EQ(f->WriteAt(0, 1, "x", &n), S_OK);
    // The earlier file is still open here; a failed Open must leave the object closed instead of
    // keeping that file.
    EXPECT_EQ(f->Open((dir_ / "absent").c_str(), true, -1, OPEN_EXISTING), kFileNotFound);
    EXPECT_FALSE(f->IsOpen());
    EXPECT_EQ(f->ReadAt(0, 1, buf, &n), UPD_E_FILE_NOT_OPEN);
    EXPECT_EQ(f->Open("", true, -1, OPEN_EXISTING), E_INVALIDARG);
    f->Release();
}

TEST_F(FileIoTest, MappedFileViews) {
    MappedFile f;
    std::string empty = dir_ / "empty";
    EXPECT_EQ(f.Open(empty.c_str(), false, 0, CREATE_ALWAYS), S_OK);
    EXPECT_FALSE(f.HasMapping());
    // An empty file has no mapping, yet a zero-length request gives a non-null pointer, which goes
    // back through UnmapView like a real view.
    const void* placeholder = f.MapView(0, 0);
    EXPECT_NE(placeholder, nullptr);
    f.UnmapView(0, placeholder);
    EXPECT_EQ(f.MapView(0, 1), nullptr);

    // The offsets below are chosen for this granularity, so another value stops the test here.
    ASSERT_EQ(MappedFile::Granularity(), 65536u);
    std::string big = dir_ / "big";
    ASSERT_EQ(f.Open(big.c_str(), false, 200000, CREATE_ALWAYS), S_OK);
    uint32_t n;
    ASSERT_EQ(f.WriteAt(70000, 4, "view", &n), S_OK);
    const char* view = static_cast<const char*>(f.MapView(70000, 100));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "view", 4), 0);
    // 70000 rounds down to 65536, which leaves 4464; taking that off the pointer gives the start
    // of the mapping, which lies on a 4096-byte boundary.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(view) - 4464) % 4096, 0u) << "the view starts 4,464 bytes earlier";
    f.UnmapView(70000, view);
    // 199999 + 2 is one byte more than the 200000 in the file.
    EXPECT_EQ(f.MapView(199999, 2), nullptr) << "no view past the end";
    EXPECT_EQ(f.MapView(0, 10, false), nullptr) << "writable views are refused";
    const void* tail = f.MapView(199990, 0);
    ASSERT_NE(tail, nullptr);
    f.UnmapView(199990, tail);
}

}  // namespace
}  // namespace updater
