// File access of the updater, all with result codes: whole-file reads and
// writes, sizes, deletion, paths, folders, and MappedFile. Paths are CP936
// texts; '\' and '/' both separate folders (a '\' inside a double-byte
// character is part of it) and the system gets '/'.
//
// Writes always go through positioned I/O, never through a mapped view: a
// disk fault behind a view is a signal here, not an error code. Only
// read-only views are mapped. The system calls, the program and module paths
// and the slash conversion are platform/base's.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/base/file.h"
#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/string.h"

namespace updater {

// Creation dispositions, with the numbers of the system they stand in for.
inline constexpr int CREATE_NEW = 1;         // fails when the file exists
inline constexpr int CREATE_ALWAYS = 2;      // creates or empties
inline constexpr int OPEN_EXISTING = 3;      // fails when missing
inline constexpr int OPEN_ALWAYS = 4;        // opens or creates, keeps the content
inline constexpr int TRUNCATE_EXISTING = 5;  // empties an existing file

HRESULT GetFileSize64(const char* path, int64_t* size);
// Reads the file into |buffer| of *size bytes. *size is set to the file's size
// first and to the bytes read at the end. A null buffer asks for the size only.
// With |exact|, a buffer smaller than the file gives E_OUTOFMEMORY; without it
// as much as fits is read, and 1 when nothing was to be read. Files of 2 GiB
// or more give E_OUTOFMEMORY.
HRESULT ReadWholeFile(const char* path, void* buffer, uint32_t* size, bool exact);
// Reads the whole file (below 2 GiB) into |out|, replacing its content.
HRESULT ReadWholeFile(const char* path, ByteBuffer& out);
// Writes |data| at the start of the file. Missing parent folders are created
// for CREATE_NEW, CREATE_ALWAYS and OPEN_ALWAYS. CREATE_ALWAYS and
// TRUNCATE_EXISTING replace the file atomically (temporary file, sync, rename),
// so a reader or a crash never sees half a state file.
HRESULT WriteWholeFile(const char* path, const void* data, uint32_t length, int disposition);
HRESULT ForceDeleteFile(const char* path);

// Appends a separator when |path| is not empty and ends in none, then |name|.
void AppendPath(String& path, const char* name);
// The absolute, normalised form of |path| ('.' and '..' resolved by text, as the
// system's full-path function does); empty for an empty path.
String GetFullPath(const char* path);
// The file of |module| (a handle from the module loader) or, for null, the
// program. Empty when it cannot be read.
String GetModulePath(void* module = nullptr);
String GetModuleDir(void* module = nullptr);   // up to the last separator, without it
String GetModuleName(void* module = nullptr);  // after the last separator
// Creates the folder and every missing parent. A path naming a file: E_FAIL.
HRESULT CreateDirectories(const char* path);
// Creates the folders above a file path; 0 when there is nothing to create.
HRESULT CreateParentDirectories(const char* path);

// The position just after the last folder separator of |path| (0 when none).
int LastSeparator(const char* path, int length);
// The path with '\' turned into '/', double-byte characters left whole.
String NativePath(const char* path);

class MappedFile : public RefObject {
public:
    MappedFile();
    ~MappedFile() override;

    // Opens |path| read-only or read-write with the creation |disposition|.
    // |size| >= 0 asks for that size: a read-write file is resized, a read-only
    // one is left alone and the result is 1. -1 takes the file's own size.
    HRESULT Open(const char* path, bool readOnly, int64_t size, int disposition);
    // Opens the same file again in the other mode at its current size.
    HRESULT Reopen(bool readOnly);
    // A read-only view of [offset, offset + length), or null (last error set). The
    // mapping starts at a multiple of the granularity below offset. An empty
    // open file gives a placeholder for (0, 0) that must not be read. Views
    // are for reading only: a writable view is refused.
    const void* MapView(int64_t offset, uint32_t length, bool readOnly = true);
    void UnmapView(int64_t offset, const void* view);
    // Copy through positioned I/O; *count receives the bytes moved (a read
    // stops short at the end of the file).
    HRESULT ReadAt(int64_t offset, uint32_t length, void* buffer, uint32_t* count);
    HRESULT WriteAt(int64_t offset, uint32_t length, const void* data, uint32_t* count);
    HRESULT ReadDirect(int64_t offset, uint32_t length, void* buffer, uint32_t* count);
    HRESULT WriteDirect(int64_t offset, uint32_t length, const void* data, uint32_t* count);
    // Flushes written data to the disk.
    HRESULT Sync();
    // Starts writing [offset, offset + length) to the disk without waiting,
    // so that a later Sync has little left to do. A hint: failures are ignored.
    void StartWriteBack(int64_t offset, int64_t length);
    void Close();

    bool IsOpen() const { return file_.IsOpen(); }
    bool IsReadOnly() const { return readOnly_ != 0; }
    bool HasMapping() const { return file_.IsOpen() && currentSize_ > 0; }
    int64_t SizeAtOpen() const { return sizeAtOpen_; }
    int64_t CurrentSize() const { return currentSize_; }
    const String& Path() const { return path_; }

    static uint32_t Granularity();

private:
    platform::File file_;
    uint8_t readOnly_ = 1;
    int64_t sizeAtOpen_ = 0;
    int64_t currentSize_ = 0;
    String path_;
    std::mutex viewsMutex_;
    std::unordered_map<const void*, platform::FileRangeView> views_;  // by the address handed out
};

}  // namespace updater
