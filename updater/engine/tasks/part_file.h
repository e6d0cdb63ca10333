// The store behind a ranged HTTP download: the data file "<target>.qx_part",
// written at the offsets the server sends; the sorted list of 16 KiB blocks
// still missing, split into ranges lent to the connections downloading them;
// and the progress record "<target>.qx_prog", which lists the completed
// blocks so that an interrupted download resumes where it stopped.
//
// Where this differs from a plain reading of the record format:
// - The data file is synced before every progress save, so the record never
//   claims blocks that are not on disk. Saves happen on the first completed
//   block, then at most once a second, and on Close.
// - A record is taken whole or not at all: its length, CRC and size must
//   match, and its runs must lie inside the blocks, be positive and ascend.
// - Range owners are 64-bit (a connection's address fits), never 0.
// - A write that runs past its owner's range stores only the part inside
//   it and answers UPD_E_REQUEST_MISMATCH for the rest.
// - A size of 0 has no ranges (complete at once); a size whose block count
//   does not fit an int32 is refused with UPD_E_SIZE_INVALID.
// - Without a usable record, pieces of the data file that match the
//   "<target>.torrent" beside it are taken as done.
// - The MD5 is read through positioned reads in large chunks, never through
//   a mapped view, so a file truncated behind our back is an error code.
//
// Threads: none of its own. The download worker calls it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/file_io.h"
#include "updater/engine/runtime/pod_array.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/string.h"
#include "updater/engine/swarm/metainfo.h"

namespace updater {

inline constexpr int32_t kPartBlockSize = 16384;
// Block numbers are int32.
inline constexpr int64_t kMaxPartSize = int64_t{INT32_MAX} * kPartBlockSize;
// The longest progress record read back (a record of this size already
// lists millions of runs).
inline constexpr uint32_t kMaxProgressRecord = 104857600;
inline constexpr uint32_t kProgressHeaderSize = 24;
inline constexpr char kProgressMagic[8] = {'Q', 'X', '_', 'P', 'A', 'R', 'T', '0'};
// Progress saves after the first are at least this far apart.
inline constexpr uint64_t kProgressSaveIntervalMs = 1000;

struct RangeEntry {
    uint64_t owner;  // 0 when free
    int32_t first;
    int32_t last;  // inclusive
};

// A run of completed blocks in a progress record.
struct ProgressRun {
    int32_t first;
    int32_t count;
};

// The number of 16 KiB blocks of |size| bytes, or -1 for a size that is
// negative or too large.
int32_t BlockCount(int64_t size);
// Reads a whole progress record of a download of |size| bytes into |runs|.
// False (runs empty) when the record must be ignored: short, wrong magic,
// length field other than |length|, bad CRC, other size, or a run that is
// empty, negative, out of order or outside the blocks.
bool ReadProgressRecord(const uint8_t* data, size_t length, int64_t size, PodArray<ProgressRun>& runs);
// Composes the record of |runs| into |out| (rewound first).
void ComposeProgressRecord(int64_t size, const ProgressRun* runs, int count, ByteBuffer& out);

// Moves a finished data file to |target|: syncs the data, renames (replacing
// the target) and syncs the folder, so a crash leaves either the old state
// or the whole new file under the target's name.
HRESULT RenamePart(const char* dataPath, const char* target);

class PartFile {
public:
    PartFile() = default;
    ~PartFile() { Close(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Opens or resumes the download of |size| bytes into |target|.
    HRESULT Open(const char* target, int64_t size);
    // Saves the progress (after a data sync) when anything changed since the
    // last save, then forgets everything. Both files stay on disk.
    void Close();
    // Everything missing, all of it free.
    void ResetRanges();

    int64_t BytesMissing() const;
    int RangeCount() const { return ranges_.Count(); }
    const RangeEntry& RangeAt(int i) const { return ranges_[i]; }
    int64_t Size() const { return size_; }
    int32_t Blocks() const { return blocks_; }
    bool IsOpen() const { return open_; }
    const String& DataPath() const { return dataPath_; }
    const String& ProgressPath() const { return progressPath_; }

    // Lends a range to |owner| (not 0): the free range holding |preferred|
    // when there is one, else the first free range, else the upper half of
    // the largest lent range. False when nothing can be lent.
    [[nodiscard]] bool AssignRange(uint64_t owner, int64_t* offset, int64_t* length, int64_t preferred);
    // Stores bytes of |owner|'s range at |offset|. |more| says whether more
    // of the same reply follows; without it what is left of the range is freed.
    HRESULT Write(uint64_t owner, const void* data, int64_t offset, int32_t length, bool more);
    // Frees owner's range holding |offset|'s block; it joins the range just
    // before it when that one ends right before it.
    void ReleaseRangeAt(uint64_t owner, int64_t offset);
    void ReleaseAll(uint64_t owner);
    // Removes blocks from the missing ranges; the upper part of a lent range
    // cut in the middle becomes free.
    void MarkDone(int32_t first, int32_t count);
    // Binary search: true with the index of the range holding |block|, or
    // false with the index where such a range would be inserted.
    bool FindRange(int32_t block, int* index) const;

    // Syncs the data file and writes the record of the completed blocks.
    HRESULT SaveProgress();
    // Applies a record read from disk; false when it was ignored.
    bool LoadProgress(const uint8_t* bytes, size_t count);
    // Everything missing, then what the progress record on disk says.
    void Rebuild();

    // UPD_E_DOWNLOAD_INCOMPLETE while a block is missing, UPD_E_FILE_NOT_OPEN
    // without a data file, UPD_E_MD5_MISMATCH, or 0.
    HRESULT CheckMd5(const uint8_t expected[kMd5Size]);
    // Without a usable progress record: marks done every piece of the data
    // file whose SHA-1 matches |meta| (of the same size). Returns how many
    // pieces were regained.
    int32_t RegainPieces(const Metainfo& meta);
    // Checks every piece's SHA-1 against |meta| (of the same total size) once
    // nothing is missing; the blocks of each failed piece become missing and
    // free again, and the record is saved without them. |failed| counts the
    // failed pieces. UPD_E_SIZE_INVALID when |meta| describes another size.
    HRESULT VerifyPieces(const Metainfo& meta, int32_t* failed);
    // Deletes the progress record (after a failed final check, so the next
    // attempt downloads again instead of trusting a "complete" record).
    void DeleteProgress();

private:
    HRESULT OpenData(int disposition);
    void Release(int index);  // frees ranges_[index] and joins it downwards
    void SaveIfDue(bool force);

    String progressPath_;
    String dataPath_;
    int64_t size_ = 0;
    int32_t blocks_ = 0;
    bool open_ = false;
    RefPtr<MappedFile> data_;
    PodArray<RangeEntry> ranges_;
    ByteBuffer record_;
    bool dirty_ = false;       // completed blocks not yet in the record
    bool savedOnce_ = false;   // the first completed block forces a save
    uint64_t lastSaveMs_ = 0;  // 64-bit tick of the last save
};

}  // namespace updater
