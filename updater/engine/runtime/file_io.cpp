/*
 * Carries out the updater's file access on top of platform/base and turns its errno values into
 * result codes. A path is first converted to '/' separators, then opened with a mode derived from
 * the disposition; a failed open is sorted into missing file or missing folder, and the latter is
 * what makes a whole-file write create folders and try again. MappedFile keeps one open file with
 * its sizes, and copies through positioned reads and writes. Its views live in a table keyed by
 * the address handed out, guarded by a mutex, and they outlast Close until they are unmapped or
 * the object is destroyed.
 */
#include "updater/engine/runtime/file_io.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/module.h"
#include "platform/base/path.h"

namespace updater {
namespace {

// Sizes below this fit the uint32_t counts used here, so the narrowing casts after the check lose
// nothing.
constexpr int64_t kWholeFileLimit = int64_t{1} << 31;  // 2 GiB
// Only its address matters: UnmapView recognises it and leaves the table of views alone.
uint8_t g_emptyView;                                   // the placeholder view of an empty file

std::string Std(const String& s) {
    return std::string(s.Text(), static_cast<size_t>(s.Length()));
}

// The folder part of a native path ("." for a bare name).
std::string ParentOf(const std::string& native) {
    // Searching bytes is enough here: the second byte of a CP936 character starts at 0x40, so it
    // can never be '/' (0x2F).
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/f" the substr below would give an empty text instead of the root.
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// ENOENT names a missing file when its folder exists, a missing path otherwise.
HRESULT OpenError(const std::string& native, int err) {
    // The folder is looked up only after the call has failed. WriteWholeFile relies on this code
    // to decide whether creating folders can help, so both cases must stay distinct.
    if (err == ENOENT && !platform::IsDirectory(ParentOf(native)))
        return HResultFromWin32(ERROR_PATH_NOT_FOUND);
    return HResultFromErrno(err);
}

// Translates a disposition into open flags. 0 stands for an unknown disposition and becomes
// E_INVALIDARG in the callers; it cannot be mistaken for a real mode, because kRead is part of
// each valid one.
unsigned ModeFor(int disposition, bool write) {
    unsigned mode = platform::File::kRead | (write ? platform::File::kWrite : 0u);
    switch (disposition) {
        case CREATE_NEW:
            return mode | platform::File::kExclusive;
        case CREATE_ALWAYS:
            return mode | platform::File::kCreate | platform::File::kTruncate;
        case OPEN_EXISTING:
            return mode;
        case OPEN_ALWAYS:
            return mode | platform::File::kCreate;
        case TRUNCATE_EXISTING:
            return mode | platform::File::kTruncate;
        default:
            return 0;
    }
}

// The other two dispositions need an existing file, so new folders could not make them succeed.
bool CreatesParents(int disposition) {
    return disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
}

HRESULT OpenFile(platform::File& f, const std::string& native, int disposition, bool write) {
    unsigned mode = ModeFor(disposition, write);
    if (!mode) return E_INVALIDARG;
    int err = 0;
    if (f.Open(native, mode, &err)) return S_OK;
    return OpenError(native, err);
}

String FromStd(const std::string& s) {
    return String(s.data(), static_cast<int>(s.size()));
}

// A text from a system call that fills a buffer: 200 bytes, doubled until the
// length returned is below the buffer's size (a cut text returns the size or
// more, a failure 0).
template <class Fill>
std::string ProgramText(Fill fill) {
    std::vector<char> buffer(200);
    for (;;) {
        DWORD n = fill(buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // The count leaves out the NUL, so a count equal to the size means a cut text. A path of
        // 250 characters fails at 200 bytes, then fits at 400.
        if (n < buffer.size()) return std::string(buffer.data(), n);
        // Ends the loop for a call that keeps reporting a full buffer. The sizes run 200, 400 and
        // so on; 819,200 is still doubled, and 1,638,400 is the last one tried.
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

// Walks forward from the start, because a byte seen from the end cannot be told apart as a
// separator or the second half of a character. For "ab\c" the result is 3, and callers take result
// - 1 as the length of the folder part.
int LastSeparator(const char* path, int length) {
    int after = 0;
    for (int i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        // The second byte of a CP936 character may be 0x5C, the code of '\', so it is skipped with
        // its lead byte. A lead byte at the very end has no partner and counts as an ordinary
        // byte.
        if (platform::IsCp936LeadByte(c) && i + 1 < length) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') after = i + 1;
    }
    return after;
}

String NativePath(const char* path) {
    return FromStd(platform::ToSlashes(path ? path : ""));
}

// Opens the file to ask its size, so a file that cannot be opened for reading fails too. A null
// size only tests that; otherwise *size is 0 on each failure.
HRESULT GetFileSize64(const char* path, int64_t* size) {
    if (size) *size = 0;
    if (!path || !*path) return E_INVALIDARG;
    std::string native = Std(NativePath(path));
    platform::File f;
    HRESULT hr = OpenFile(f, native, OPEN_EXISTING, false);
    if (Failed(hr)) return hr;
    int err = 0;
    int64_t n = f.Size(&err);
    if (n < 0) return HResultFromErrno(err);
    if (size) *size = n;
    return S_OK;
}

HRESULT ReadWholeFile(const char* path, void* buffer, uint32_t* size, bool exact) {
    if (!path || !*path || !size) return E_INVALIDARG;
    // Kept aside because *size is both input and output and is overwritten with the file's size
    // below.
    uint32_t room = *size;
    std::string native = Std(NativePath(path));
    platform::File f;
    HRESULT hr = OpenFile(f, native, OPEN_EXISTING, false);
    if (Failed(hr)) return hr;
    int err = 0;
    int64_t fileSize = f.Size(&err);
    if (fileSize < 0) return HResultFromErrno(err);
    if (fileSize >= kWholeFileLimit) return E_OUTOFMEMORY;
    *size = static_cast<uint32_t>(fileSize);
    if (!buffer) return S_OK;
    // *size already holds the file's size, so the caller can allocate and call again. With room
    // 100 and a 250-byte file, exact fails with *size 250; without it 100 bytes are read and *size
    // ends as 100.
    if (exact && room < fileSize) return E_OUTOFMEMORY;
    uint32_t want = static_cast<uint32_t>(std::min<int64_t>(room, fileSize));
    // Reached for an empty file and also for a buffer of 0 bytes.
    if (want == 0) {
        *size = 0;
        return S_FALSE;
    }
    uint32_t done = 0;
    // A read may return less than asked, so it goes on from done until want is reached. An error
    // reports the bytes already in the buffer.
    while (done < want) {
        int64_t n = f.ReadAt(done, static_cast<char*>(buffer) + done, want - done, &err);
        if (n < 0) {
            *size = done;
            return HResultFromErrno(err);
        }
        if (n == 0) break;  // the file shrank meanwhile
        done += static_cast<uint32_t>(n);
    }
    *size = done;
    return S_OK;
}

// Opens the file twice: once for the size, once for the content. A failure of the first step
// leaves out untouched; later ones come after Rewind. If the file grows in between, only the first
// size bytes are taken; if it shrinks, got is smaller and out is extended by that much.
HRESULT ReadWholeFile(const char* path, ByteBuffer& out) {
    uint32_t size = 0;
    HRESULT hr = ReadWholeFile(path, nullptr, &size, false);
    if (Failed(hr)) return hr;
    out.Rewind();
    if (!out.Reserve(size)) return E_OUTOFMEMORY;
    uint32_t got = size;
    hr = ReadWholeFile(path, size ? out.Begin() : nullptr, &got, false);
    if (Failed(hr)) return hr;
    // With size 0 the second call had a null buffer and only asked for the size, so got may count
    // bytes of a file that has grown since. Extending by it would claim bytes never read.
    if (size == 0) return S_OK;  // nothing was read, and nothing is held
    out.Extend(got);
    return S_OK;
}

HRESULT WriteWholeFile(const char* path, const void* data, uint32_t length, int disposition) {
    if (!path || !*path || (length && !data)) return E_INVALIDARG;
    if (!ModeFor(disposition, true)) return E_INVALIDARG;
    std::string native = Std(NativePath(path));
    std::string_view bytes(static_cast<const char*>(data), length);

    // One complete try, run again after the folders have been created. It captures by reference
    // and changes none of the inputs, so both runs write the same bytes.
    auto attempt = [&]() -> HRESULT {
        if (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
            // The atomic replacement would create a missing file, which this disposition must not
            // do, so existence is checked first. Something other than a regular file, such as a
            // folder, gives EACCES.
            if (disposition == TRUNCATE_EXISTING && !platform::IsRegularFile(native))
                return OpenError(native, platform::FileExists(native) ? EACCES : ENOENT);
            int err = 0;
            if (platform::ReplaceFileAtomic(native, bytes, &err)) return S_OK;
            return OpenError(native, err);
        }
        platform::File f;
        // The remaining dispositions write in place without shortening the file: 4 bytes written
        // to an existing 10-byte file leave bytes 4 to 9 as they were.
        HRESULT hr = OpenFile(f, native, disposition, true);
        if (Failed(hr)) return hr;
        int err = 0;
        if (length && !f.WriteAt(0, data, length, &err)) return HResultFromErrno(err);
        return S_OK;
    };

    HRESULT first = attempt();
    // Folders are created only when the first try shows that one is missing; any other error is
    // final.
    if (first != HResultFromWin32(ERROR_PATH_NOT_FOUND) || !CreatesParents(disposition)) return first;
    if (Failed(CreateParentDirectories(native.c_str()))) return first;
    HRESULT again = attempt();
    // If the second try fails as well, the caller gets the first result, not the second.
    return Failed(again) ? first : again;
}

HRESULT ForceDeleteFile(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    std::string native = Std(NativePath(path));
    int err = 0;
    if (platform::RemoveFile(native, &err)) return S_OK;
    return OpenError(native, err);
}

void AppendPath(String& path, const char* name) {
    int n = path.Length();
    // An empty path gets no separator, as "/name" would turn a relative name into an absolute one.
    if (n > 0) {
        char last = path[n - 1];
        if (last != '\\' && last != '/') path.AppendChar('/');
    }
    path += name;
}

// Works on the text alone, so the path need not exist and symbolic links are not followed.
// "/a/b/../c/./d/" becomes "/a/c/d/": b is dropped by "..", "." and empty parts are skipped, and
// the final separator is kept.
String GetFullPath(const char* path) {
    if (!path || !*path) return String();
    std::string s = Std(NativePath(path));
    if (s[0] != '/') {
        std::string cwd =
            ProgramText([](char* buffer, DWORD size) { return GetCurrentDirectory(size, buffer); });
        if (cwd.empty()) return String();
        s = cwd + "/" + s;
    }
    // Noted before splitting, since empty parts are dropped and the final separator would be lost.
    bool trailing = s.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    // i may equal the length, for the empty part after a final '/'. The last part sets j to the
    // length, so i then passes it and the loop ends.
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to drop, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& p : parts) out += "/" + p;
    if (out.empty() || trailing) out += "/";
    return FromStd(out);
}

String GetModulePath(void* module) {
    std::string path = ProgramText([module](char* buffer, DWORD size) {
        return GetModuleFileName(static_cast<HMODULE>(module), buffer, size);
    });
    if (path.empty()) return String();
    return GetFullPath(path.c_str());
}

String GetModuleDir(void* module) {
    String path = GetModulePath(module);
    int after = LastSeparator(path.Text(), path.Length());
    // For "/opt/u/app" after is 7, and the first 6 characters, "/opt/u", are returned.
    return after > 0 ? path.Left(after - 1) : String();
}

String GetModuleName(void* module) {
    String path = GetModulePath(module);
    int after = LastSeparator(path.Text(), path.Length());
    // An empty path has after 0 and gives an empty name.
    return path.Right(path.Length() - after);
}

HRESULT CreateDirectories(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    std::string native = Std(NativePath(path));
    if (platform::IsDirectory(native)) return S_OK;
    if (platform::FileExists(native)) return E_FAIL;
    // Dots must be resolved first: the loop below would otherwise create "a" for "a/../b".
    std::string full = Std(GetFullPath(native.c_str()));
    if (full.empty()) return E_FAIL;
    // Every prefix that ends before a separator, then the whole path.
    for (size_t i = 1; i <= full.size(); ++i) {
        if (i != full.size() && full[i] != '/') continue;
        std::string prefix = full.substr(0, i);
        if (platform::IsDirectory(prefix)) continue;
        if (platform::FileExists(prefix)) return HResultFromWin32(ERROR_ALREADY_EXISTS);
        int err = 0;
        // A failure is forgiven when the folder exists by now, as when another process created it
        // after the check above.
        if (!platform::MakeDirectories(prefix, &err) && !platform::IsDirectory(prefix))
            return HResultFromErrno(err);
    }
    return S_OK;
}

HRESULT CreateParentDirectories(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    int length = static_cast<int>(std::strlen(path));
    int after = LastSeparator(path, length);
    if (after <= 1) return S_OK;  // no separator, or only the leading one
    String parent(path, after - 1);
    return CreateDirectories(parent.Text());
}

uint32_t MappedFile::Granularity() {
    static const uint32_t granularity = [] {
        // Views start on the granularity of the system this mirrors, or on a
        // page where pages are larger or do not divide it.
        auto page = static_cast<uint32_t>(platform::PageSize());
        // 4 KiB pages divide 65536, so that value is used; with 128 KiB pages the remainder is not
        // 0 and the page size is taken, since a mapping must start on a page.
        return 65536 % page == 0 ? 65536u : page;
    }();
    return granularity;
}

MappedFile::MappedFile() {
    Granularity();
}

MappedFile::~MappedFile() {
    // Close leaves the views mapped, so they are released separately; addresses handed out must
    // not be used after this.
    Close();
    std::lock_guard<std::mutex> g(viewsMutex_);
    views_.clear();
}

// Closes the current file before checking anything, so each failure leaves the object closed. With
// a 1000-byte file and size 4096, read-write resizes it and ends with sizeAtOpen_ 1000 and
// currentSize_ 4096; read-only gives S_FALSE and both stay 1000.
HRESULT MappedFile::Open(const char* path, bool readOnly, int64_t size, int disposition) {
    Close();
    if (!path || !*path) return E_INVALIDARG;
    if (!ModeFor(disposition, !readOnly)) return E_INVALIDARG;
    String native = NativePath(path);
    if (!readOnly) {
        HRESULT hr = CreateParentDirectories(native.Text());
        if (Failed(hr)) return hr;
    }
    platform::File f;
    HRESULT hr = OpenFile(f, Std(native), disposition, !readOnly);
    if (Failed(hr)) return hr;
    int err = 0;
    int64_t atOpen = f.Size(&err);
    if (atOpen < 0) return HResultFromErrno(err);
    int64_t current = atOpen;
    HRESULT result = S_OK;
    if (size >= 0 && size != atOpen) {
        if (readOnly) {
            result = S_FALSE;
        } else {
            if (!f.Truncate(static_cast<uint64_t>(size), &err)) return HResultFromErrno(err);
            current = size;
        }
    }
    // The members are set only from here on. Earlier returns drop the local file and leave the
    // closed state untouched.
    file_ = std::move(f);
    readOnly_ = readOnly ? 1 : 0;
    sizeAtOpen_ = atOpen;
    currentSize_ = current;
    path_ = String(path);
    return result;
}

HRESULT MappedFile::Reopen(bool readOnly) {
    if (IsOpen() && IsReadOnly() == readOnly) return S_OK;
    // Copied, because Open begins with Close, which clears path_ and currentSize_. After a Close
    // the path is empty, and Open answers E_INVALIDARG.
    String path = path_;
    int64_t size = currentSize_;
    return Open(path.Text(), readOnly, size, readOnly ? OPEN_EXISTING : OPEN_ALWAYS);
}

const void* MappedFile::MapView(int64_t offset, uint32_t length, bool readOnly) {
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!readOnly) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (currentSize_ == 0 && offset == 0 && length == 0) return &g_emptyView;
    // The sum is taken in unsigned 64-bit arithmetic after offset is known to lie inside the file,
    // so it cannot wrap.
    if (offset < 0 || offset >= currentSize_ ||
        static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(currentSize_)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Length 0 asks for the rest of the file, cut to what 32 bits can hold.
    if (length == 0) length = static_cast<uint32_t>(std::min<int64_t>(currentSize_ - offset, UINT32_MAX));
    // For offset 70000 and granularity 65536, extra is 4464: the mapping starts at 65536, is 4464
    // bytes longer than asked, and the caller gets the address 4464 bytes into it.
    uint32_t extra = static_cast<uint32_t>(offset % Granularity());
    platform::FileRangeView view;
    int err = 0;
    if (!view.Map(file_, static_cast<uint64_t>(offset - extra), static_cast<size_t>(length) + extra, &err)) {
        platform::SetLastErrorFromErrno(err);
        return nullptr;
    }
    // Taken before the move below hands the mapping over to the table.
    const void* at = view.Data() + extra;
    std::lock_guard<std::mutex> g(viewsMutex_);
    views_[at] = std::move(view);
    return at;
}

void MappedFile::UnmapView(int64_t /*offset*/, const void* view) {
    if (!view || view == &g_emptyView) return;
    // Declared outside the locked block, so that the unmapping happens after the mutex is
    // released. An address not in the table is ignored.
    platform::FileRangeView doomed;
    {
        std::lock_guard<std::mutex> g(viewsMutex_);
        auto it = views_.find(view);
        if (it == views_.end()) return;
        doomed = std::move(it->second);
        views_.erase(it);
    }
}

HRESULT MappedFile::ReadAt(int64_t offset, uint32_t length, void* buffer, uint32_t* count) {
    return ReadDirect(offset, length, buffer, count);
}

HRESULT MappedFile::WriteAt(int64_t offset, uint32_t length, const void* data, uint32_t* count) {
    return WriteDirect(offset, length, data, count);
}

// Reaching the end of the file is no error: 20 bytes asked at offset 90 of a 100-byte file give
// S_OK and a count of 10, so callers must compare the count. An error reports the bytes read
// before it.
HRESULT MappedFile::ReadDirect(int64_t offset, uint32_t length, void* buffer, uint32_t* count) {
    if (count) *count = 0;
    if (!IsOpen()) return UPD_E_FILE_NOT_OPEN;
    if (offset < 0) return E_FAIL;
    if (length && !buffer) return E_INVALIDARG;
    uint32_t done = 0;
    int err = 0;
    while (done < length) {
        int64_t n = file_.ReadAt(static_cast<uint64_t>(offset) + done, static_cast<char*>(buffer) + done,
                                 length - done, &err);
        if (n < 0) {
            if (count) *count = done;
            return HResultFromErrno(err);
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    if (count) *count = done;
    return S_OK;
}

HRESULT MappedFile::WriteDirect(int64_t offset, uint32_t length, const void* data, uint32_t* count) {
    if (count) *count = 0;
    if (!IsOpen()) return UPD_E_FILE_NOT_OPEN;
    if (IsReadOnly()) return E_ACCESSDENIED;
    if (offset < 0) return E_FAIL;
    if (length && !data) return E_INVALIDARG;
    int err = 0;
    if (length && !file_.WriteAt(static_cast<uint64_t>(offset), data, length, &err))
        return HResultFromErrno(err);
    // Set only after the whole write succeeded; on failure the count stays 0, even if part of the
    // data reached the file.
    if (count) *count = length;
    return S_OK;
}

HRESULT MappedFile::Sync() {
    if (!IsOpen()) return UPD_E_FILE_NOT_OPEN;
    int err = 0;
    return file_.Sync(&err) ? S_OK : HResultFromErrno(err);
}

void MappedFile::StartWriteBack(int64_t offset, int64_t length) {
    // Length 0 must be kept out: sync_file_range takes it as "to the end of the file". The call
    // does not write the file's metadata, so it does not replace Sync.
    if (IsOpen() && offset >= 0 && length > 0)
        (void)::sync_file_range(file_.Descriptor(), offset, length, SYNC_FILE_RANGE_WRITE);
}

// Brings the members back to their initial values but leaves views_ alone, so views already handed
// out stay readable until UnmapView or the destructor.
void MappedFile::Close() {
    file_.Close();
    path_ = String();
    sizeAtOpen_ = 0;
    currentSize_ = 0;
    readOnly_ = 1;
}

}  // namespace updater
