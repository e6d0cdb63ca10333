/*
 * Keeps a partly downloaded file together with the knowledge of which blocks are still missing.
 * The sorted, non-overlapping list ranges_ is the centre: AssignRange lends its entries, Write
 * puts bytes into the data file and has MarkDone cut finished blocks out, and SaveProgress writes
 * the gaps between the entries as the record. Open turns that record, or else matching torrent
 * pieces, back into ranges. An empty list in an open store means complete, and only then do
 * CheckMd5 and VerifyPieces read the data; RenamePart is a separate step that works on paths
 * alone.
 */
#include "updater/engine/tasks/part_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/clock.h"
#include "platform/base/file.h"

namespace updater {

namespace {

// Assembles the value byte by byte, lowest first, so the record reads the same whatever the
// machine's byte order and the pointer's alignment.
uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Load64(const uint8_t* p) {
    return uint64_t{Load32(p)} | uint64_t{Load32(p + 4)} << 32;
}
void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Store64(uint8_t* p, uint64_t v) {
    Store32(p, static_cast<uint32_t>(v));
    Store32(p + 4, static_cast<uint32_t>(v >> 32));
}

std::string Std(const String& s) {
    return std::string(s.Text(), static_cast<size_t>(s.Length()));
}

// "/d/a.bin" gives "/d", "/a.bin" gives "/" and "a.bin" gives ".", so the result can always be
// opened as a folder path.
std::string FolderOf(const std::string& native) {
    size_t slash = native.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return native.substr(0, slash);
}

// Open treats either code as a download that has not begun; any other failure is returned to its
// caller.
bool IsNotFound(HRESULT hr) {
    return hr == HResultFromWin32(ERROR_FILE_NOT_FOUND) || hr == HResultFromWin32(ERROR_PATH_NOT_FOUND);
}

constexpr uint32_t kDigestChunk = 1u << 20;

}  // namespace

// Rounds up: 16384 bytes make 1 block, 16385 make 2 and 0 make none. The limit is tested first, so
// the addition can't overflow and the result fits an int32.
int32_t BlockCount(int64_t size) {
    if (size < 0 || size > kMaxPartSize) return -1;
    return static_cast<int32_t>((size + kPartBlockSize - 1) / kPartBlockSize);
}

// The header holds the magic at 0, the CRC at 8, the record length at 12 and the download size at
// 16; runs of two 32-bit numbers follow from 24. The CRC covers the runs only, so the header
// fields are compared one by one.
bool ReadProgressRecord(const uint8_t* data, size_t length, int64_t size, PodArray<ProgressRun>& runs) {
    runs.Clear();
    int32_t blocks = BlockCount(size);
    if (blocks < 0 || !data || length < kProgressHeaderSize || length > kMaxProgressRecord) return false;
    if (std::memcmp(data, kProgressMagic, sizeof(kProgressMagic)) != 0) return false;
    // A record with two runs is 24 + 2 * 8 = 40 bytes. One of exactly 24 bytes is valid and says
    // that nothing is done.
    if (Load32(data + 12) != length || (length - kProgressHeaderSize) % 8 != 0) return false;
    if (Crc32(0, data + kProgressHeaderSize, length - kProgressHeaderSize) != Load32(data + 8)) return false;
    if (static_cast<int64_t>(Load64(data + 16)) != size) return false;
    int64_t next = 0;  // the first block a run may start at
    for (size_t at = kProgressHeaderSize; at < length; at += 8) {
        auto first = static_cast<int32_t>(Load32(data + at));
        auto count = static_cast<int32_t>(Load32(data + at + 4));
        // Stored numbers above INT32_MAX turn negative in the casts and fail here, and the sum is
        // taken in 64 bits so it can't wrap. After the run {0, 3} a run starting at 3 is accepted,
        // one starting at 2 is not.
        if (first < next || count <= 0 || int64_t{first} + count > blocks) {
            runs.Clear();
            return false;
        }
        *runs.Add() = ProgressRun{first, count};
        next = int64_t{first} + count;
    }
    return true;
}

// The runs must already ascend without overlapping: nothing is checked here, and
// ReadProgressRecord would refuse the result. Header space is reserved first and filled last,
// since CRC and length depend on the runs.
void ComposeProgressRecord(int64_t size, const ProgressRun* runs, int count, ByteBuffer& out) {
    out.Rewind();
    uint8_t* head = out.Extend(kProgressHeaderSize);
    for (int i = 0; i < count; ++i) {
        uint8_t run[8];
        Store32(run, static_cast<uint32_t>(runs[i].first));
        Store32(run + 4, static_cast<uint32_t>(runs[i].count));
        out.Append(run, sizeof(run));
    }
    head = out.Begin();  // the buffer may have moved
    std::memcpy(head, kProgressMagic, sizeof(kProgressMagic));
    Store32(head + 8, Crc32(0, head + kProgressHeaderSize, out.Size() - kProgressHeaderSize));
    Store32(head + 12, out.Size());
    Store64(head + 16, static_cast<uint64_t>(size));
}

HRESULT RenamePart(const char* dataPath, const char* target) {
    std::string from = Std(NativePath(dataPath));
    std::string to = Std(NativePath(target));
    int err = 0;
    {
        // The inner scope closes the file before it is renamed.
        platform::File f;
        if (!f.Open(from, platform::File::kRead | platform::File::kWrite, &err) || !f.Sync(&err))
            return HResultFromErrno(err);
    }
    if (!platform::RenameFile(from, to, &err)) return HResultFromErrno(err);
    // The platform's files refuse folders; a folder is synced through its descriptor.
    int fd = ::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return HResultFromErrno(errno);
    // errno is kept before close, which may overwrite it.
    err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // An error from the folder sync comes after the rename, so the file already bears the target's
    // name and |dataPath| no longer exists.
    return err ? HResultFromErrno(err) : S_OK;
}

HRESULT PartFile::Open(const char* target, int64_t size) {
    // An object may be reused: unsaved progress of the previous download is written before its
    // paths and ranges are replaced.
    Close();
    if (!target || !*target || size < 0) return E_INVALIDARG;
    int32_t blocks = BlockCount(size);
    if (blocks < 0) return UPD_E_SIZE_INVALID;
    dataPath_ = target;
    dataPath_ += ".qx_part";
    progressPath_ = target;
    progressPath_ += ".qx_prog";
    size_ = size;
    blocks_ = blocks;
    // Must not create the file, because its absence is what tells a fresh download from one to
    // resume.
    HRESULT hr = OpenData(OPEN_EXISTING);
    if (Succeeded(hr)) {
        // Set before the steps below, since SaveProgress refuses to work on a store that is not
        // open.
        open_ = true;
        Rebuild();
        // Close cleared the flag, so here it is true only if Rebuild accepted a record.
        if (!savedOnce_) {
            // No record to trust: what the data file holds of the torrent's pieces is kept.
            Metainfo meta;
            String torrentPath = String(target) + ".torrent";
            if (Succeeded(GetFileSize64(torrentPath.Text(), nullptr)) &&
                Succeeded(meta.LoadFile(torrentPath.Text())) && meta.TotalSize() == size_ &&
                RegainPieces(meta) > 0)
                (void)SaveProgress();
        }
        return S_OK;
    }
    if (!IsNotFound(hr)) {
        Close();
        return hr;
    }
    // A record without its data file would claim blocks that are not there.
    ForceDeleteFile(progressPath_.Text());
    // The data file is not created yet; data_ stays null until the first Write.
    open_ = true;
    ResetRanges();
    // An empty download is complete now; its (empty) data file must exist.
    if (size == 0 && Failed(hr = OpenData(OPEN_ALWAYS))) {
        Close();
        return hr;
    }
    return S_OK;
}

HRESULT PartFile::OpenData(int disposition) {
    // The new file replaces data_ only once it has opened, so a failure leaves the member as it
    // was.
    auto file = RefPtr<MappedFile>::Adopt(new MappedFile());
    HRESULT hr = file->Open(dataPath_.Text(), false, size_, disposition);
    if (Failed(hr)) return hr;
    data_ = std::move(file);
    return S_OK;
}

void PartFile::Close() {
    // Has to come first: the save needs the open data file, the ranges and the path that are
    // dropped below. A failure is not reported.
    if (open_ && dirty_) SaveIfDue(true);
    if (data_) data_->Close();
    data_.Reset();
    ranges_.Free();
    record_.Free();
    dataPath_ = "";
    progressPath_ = "";
    size_ = 0;
    blocks_ = 0;
    open_ = dirty_ = savedOnce_ = false;
    lastSaveMs_ = 0;
}

void PartFile::ResetRanges() {
    ranges_.Clear();
    // Ten blocks give the single range 0 to 9. With no blocks the list stays empty, which already
    // means complete.
    if (blocks_ > 0) *ranges_.Add() = RangeEntry{0, 0, blocks_ - 1};
}

int64_t PartFile::BytesMissing() const {
    int64_t sum = 0;
    for (int i = 0; i < ranges_.Count(); ++i)
        sum += (int64_t{ranges_[i].last} - ranges_[i].first + 1) * kPartBlockSize;
    // The sum counts whole blocks, but the final one may be short. For 40000 bytes, 3 missing
    // blocks give 49152; the last holds only 7232 bytes, so 9152 are taken off and 40000 remain.
    if (sum > 0 && ranges_[ranges_.Count() - 1].last == blocks_ - 1)
        sum -= kPartBlockSize - (size_ - int64_t{blocks_ - 1} * kPartBlockSize);
    return sum;
}

// Works only while ranges_ is sorted and free of overlaps. On a miss the index is that of the next
// higher range, which MarkDone builds on.
bool PartFile::FindRange(int32_t block, int* index) const {
    return ranges_.FindSorted(block, index, [](const RangeEntry& r, int32_t b) {
        if (r.last < b) return -1;
        if (r.first > b) return 1;
        return 0;
    });
}

bool PartFile::AssignRange(uint64_t owner, int64_t* offset, int64_t* length, int64_t preferred) {
    if (owner == 0 || !open_) return false;
    int taken = -1;
    int at;
    if (preferred >= 0 && preferred < size_ &&
        FindRange(static_cast<int32_t>(preferred / kPartBlockSize), &at) && ranges_[at].owner == 0)
        taken = at;
    for (int i = 0; taken < 0 && i < ranges_.Count(); ++i)
        if (ranges_[i].owner == 0) taken = i;
    // With nothing free, the range with the most blocks is split, the lowest one among equals. Its
    // owner is not told: Write stops that owner at the new end.
    if (taken < 0) {
        int largest = -1;
        for (int i = 0; i < ranges_.Count(); ++i)
            if (largest < 0 ||
                ranges_[i].last - ranges_[i].first > ranges_[largest].last - ranges_[largest].first)
                largest = i;
        if (largest < 0 || ranges_[largest].last == ranges_[largest].first) return false;
        RangeEntry& r = ranges_[largest];
        // A range 0 to 9 keeps 0 to 4 and lends 5 to 9; of 0 to 2 the new owner gets 1 and 2. A
        // single block can't be split, hence the test above.
        int32_t mid = r.first + (r.last - r.first + 1) / 2;
        int32_t last = r.last;
        r.last = mid - 1;
        *ranges_.InsertAt(largest + 1) = RangeEntry{0, mid, last};
        taken = largest + 1;
    }
    // Looked up afresh, because the insertion may have moved the entries. The length is cut at the
    // file size, so the last block of a 40000-byte file is lent as 7232 bytes.
    RangeEntry& r = ranges_[taken];
    r.owner = owner;
    *offset = int64_t{r.first} * kPartBlockSize;
    *length = std::min<int64_t>((int64_t{r.last} + 1) * kPartBlockSize, size_) - *offset;
    return true;
}

// A block counts as done when a piece reaches its end, so an owner's pieces must follow each other
// without gaps. Four pieces of 4096 bytes complete block 0 with the fourth; the first three are
// stored but mark nothing.
HRESULT PartFile::Write(uint64_t owner, const void* data, int64_t offset, int32_t length, bool more) {
    // Comparing |offset| with size_ - length avoids a sum that could overflow.
    if (!open_ || offset < 0 || length <= 0 || offset > size_ - length || !data || owner == 0)
        return E_INVALIDARG;
    auto b = static_cast<int32_t>(offset / kPartBlockSize);
    int at;
    if (!FindRange(b, &at) || ranges_[at].owner != owner) return UPD_E_REQUEST_MISMATCH;
    // Only the owner's range is written: its upper part may have been lent on.
    int64_t rangeEnd = std::min<int64_t>((int64_t{ranges_[at].last} + 1) * kPartBlockSize, size_);
    int64_t end = std::min<int64_t>(offset + length, rangeEnd);
    int32_t rangeLast = ranges_[at].last;
    if (!data_) {
        HRESULT hr = OpenData(OPEN_ALWAYS);
        if (Failed(hr)) return hr;
    }
    uint32_t count = 0;
    HRESULT hr = data_->WriteAt(offset, static_cast<uint32_t>(end - offset), data, &count);
    if (Failed(hr)) return hr;
    // Nothing is marked after a short write, so these blocks stay missing and are fetched again.
    if (count < end - offset) return UPD_E_IO;
    // The first block not complete after this write. Reaching the end of the file completes the
    // short last block too: with 40000 bytes, |end| / 16384 would give 2, but all 3 blocks are
    // finished.
    int32_t e = end < size_ ? static_cast<int32_t>(end / kPartBlockSize) : blocks_;
    bool cut = end < offset + length;
    if (e > b) {
        MarkDone(b, e - b);
        dirty_ = true;
        SaveIfDue(!savedOnce_);
    }
    // MarkDone leaves the part above the finished blocks free. If the reply goes on, the owner
    // gets it back: after block 0 of a range 0 to 9, that is 1 to 9. The test against |rangeLast|
    // keeps it from claiming a free range that merely comes next.
    if (!more || cut) {
        ReleaseRangeAt(owner, end);
    } else if (e > b && e <= rangeLast && FindRange(e, &at) && ranges_[at].owner == 0) {
        ranges_[at].owner = owner;  // the upper part MarkDone freed
    }
    return cut ? UPD_E_REQUEST_MISMATCH : S_OK;
}

// The range before may still be lent; it then grows under its own owner. If 5 to 9 is given back
// while another connection holds 0 to 4, that one holds 0 to 9 again. Nothing is joined upwards.
void PartFile::Release(int index) {
    ranges_[index].owner = 0;
    if (index > 0 && ranges_[index - 1].last + 1 == ranges_[index].first) {
        ranges_[index - 1].last = ranges_[index].last;
        ranges_.RemoveAt(index);
    }
}

void PartFile::ReleaseRangeAt(uint64_t owner, int64_t offset) {
    // Write passes the end of its data, which equals size_ after the last byte; there is no block
    // to free then.
    if (offset < 0 || offset >= size_) return;
    int at;
    if (FindRange(static_cast<int32_t>(offset / kPartBlockSize), &at) && ranges_[at].owner == owner)
        Release(at);
}

void PartFile::ReleaseAll(uint64_t owner) {
    // Goes from the back because Release may remove the entry at |i|, which leaves the lower
    // indexes valid.
    for (int i = ranges_.Count() - 1; i >= 0; --i)
        if (ranges_[i].owner == owner) Release(i);
}

void PartFile::MarkDone(int32_t first, int32_t count) {
    if (count <= 0 || first < 0 || first >= blocks_) return;
    // |end| is inclusive. The sum is taken in 64 bits and limited to the last block, so a large
    // count can't overflow.
    int64_t end = std::min<int64_t>(int64_t{first} + count - 1, blocks_ - 1);
    int i;
    FindRange(first, &i);  // the first range ending at or after |first|
    while (i < ranges_.Count() && ranges_[i].first <= end) {
        // A copy, since the entries are changed and shifted below. Marking blocks 3 and 4 of a
        // range 0 to 9 leaves 0 to 2 with its owner and 5 to 9 free.
        RangeEntry r = ranges_[i];
        int32_t c = std::max(first, r.first);
        bool keepLow = r.first < c;
        bool keepHigh = r.last > end;
        RangeEntry high{0, static_cast<int32_t>(end + 1), r.last};
        if (keepLow) {
            ranges_[i].last = c - 1;
            if (keepHigh) *ranges_.InsertAt(i + 1) = high;
            ++i;
        } else if (keepHigh) {
            ranges_[i] = high;
            ++i;
        } else {
            // The next range slides into this index, so |i| is not advanced.
            ranges_.RemoveAt(i);
        }
        if (keepHigh) break;
    }
}

void PartFile::SaveIfDue(bool force) {
    // A skipped save leaves dirty_ set, so a later block or Close writes it. After a save at 5000
    // ms, one at 5900 is skipped and one at 6000 goes through.
    uint64_t now = GetTickCount64();
    if (!force && now - lastSaveMs_ < kProgressSaveIntervalMs) return;
    (void)SaveProgress();  // a lost save only redoes blocks on resume
}

HRESULT PartFile::SaveProgress() {
    if (!open_) return UPD_E_FILE_NOT_OPEN;
    // The record must never claim blocks the disk does not hold yet.
    if (data_) {
        HRESULT hr = data_->Sync();
        if (Failed(hr)) return hr;
    }
    PodArray<ProgressRun> runs;
    int32_t next = 0;
    for (int i = 0; i < ranges_.Count(); ++i) {
        // Completed blocks are the gaps between missing ranges. Of 10 blocks with 2 to 3 and 6 to
        // 9 missing, the record lists {0, 2} and {4, 2}. Ranges that touch, as after a split,
        // leave no gap and add no run.
        if (ranges_[i].first > next) *runs.Add() = ProgressRun{next, ranges_[i].first - next};
        next = ranges_[i].last + 1;
    }
    if (next < blocks_) *runs.Add() = ProgressRun{next, blocks_ - next};
    ComposeProgressRecord(size_, runs.Items(), runs.Count(), record_);
    HRESULT hr = WriteWholeFile(progressPath_.Text(), record_.Begin(), record_.Size(), CREATE_ALWAYS);
    // After a failed write the flags stay as they were, so the progress still counts as unsaved
    // and a first save is forced again with the next completed block.
    if (Succeeded(hr)) {
        dirty_ = false;
        savedOnce_ = true;
        lastSaveMs_ = GetTickCount64();
    }
    return hr;
}

bool PartFile::LoadProgress(const uint8_t* bytes, size_t count) {
    PodArray<ProgressRun> runs;
    // The record is checked completely before a run is applied, so a bad one changes no range.
    if (!ReadProgressRecord(bytes, count, size_, runs)) return false;
    for (int i = 0; i < runs.Count(); ++i) MarkDone(runs[i].first, runs[i].count);
    return true;
}

void PartFile::Rebuild() {
    ResetRanges();
    int64_t length = 0;
    // The size is tested before reading, so an overlong file is never loaded. Every early return
    // leaves all blocks missing.
    if (Failed(GetFileSize64(progressPath_.Text(), &length)) || length < kProgressHeaderSize ||
        length > kMaxProgressRecord)
        return;
    ByteBuffer bytes;
    if (Failed(ReadWholeFile(progressPath_.Text(), bytes))) return;
    if (LoadProgress(bytes.Begin(), bytes.Size())) savedOnce_ = true;
}

HRESULT PartFile::CheckMd5(const uint8_t expected[kMd5Size]) {
    // A closed store has no ranges either and passes this test; the next one catches it.
    if (ranges_.Count() > 0) return UPD_E_DOWNLOAD_INCOMPLETE;
    if (!data_ || !data_->IsOpen()) return UPD_E_FILE_NOT_OPEN;
    DigestContext md5(DigestKind::kMd5);
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kDigestChunk]);
    for (int64_t at = 0; at < size_;) {
        uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kDigestChunk, size_ - at));
        uint32_t got = 0;
        HRESULT hr = data_->ReadAt(at, want, chunk.get(), &got);
        if (Failed(hr)) return hr;
        if (got != want) return UPD_E_FILE_LENGTH;  // cut short behind our back
        md5.Update(chunk.get(), got);
        at += got;
    }
    uint8_t digest[kMd5Size];
    md5.Final(digest);
    return Md5Compare(digest, expected) == 0 ? S_OK : UPD_E_MD5_MISMATCH;
}

int32_t PartFile::RegainPieces(const Metainfo& meta) {
    if (!data_ || !data_->IsOpen() || meta.TotalSize() != size_) return 0;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kDigestChunk]);
    int32_t regained = 0;
    int64_t begin = 0;
    for (int32_t piece = 0; piece < meta.PieceCount(); ++piece) {
        int64_t end = begin + meta.PieceSize(piece);
        DigestContext sha1(DigestKind::kSha1);
        // An empty piece is never regained.
        bool read = end > begin;
        for (int64_t at = begin; read && at < end;) {
            uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kDigestChunk, end - at));
            uint32_t got = 0;
            // A failed or short read gives up this piece only; the loop goes on with the next, as
            // the data file may not be filled everywhere.
            read = Succeeded(data_->ReadAt(at, want, chunk.get(), &got)) && got == want;
            if (read) sha1.Update(chunk.get(), got);
            at += want;
        }
        uint8_t digest[kSha1Size];
        sha1.Final(digest);
        if (read && Sha1Compare(digest, meta.PieceHashes() + size_t{kSha1Size} * piece) == 0) {
            // For pieces of 32768 bytes, piece 1 spans bytes 32768 to 65535 and thus blocks 2 and
            // 3.
            auto first = static_cast<int32_t>(begin / kPartBlockSize);
            auto last = static_cast<int32_t>((end - 1) / kPartBlockSize);
            MarkDone(first, last - first + 1);
            ++regained;
        }
        begin = end;
    }
    if (regained > 0) dirty_ = true;
    return regained;
}

HRESULT PartFile::VerifyPieces(const Metainfo& meta, int32_t* failed) {
    *failed = 0;
    if (ranges_.Count() > 0) return UPD_E_DOWNLOAD_INCOMPLETE;
    if (!data_ || !data_->IsOpen()) return UPD_E_FILE_NOT_OPEN;
    if (meta.TotalSize() != size_ || meta.PieceCount() <= 0) return UPD_E_SIZE_INVALID;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kDigestChunk]);
    int64_t at = 0;
    for (int32_t piece = 0; piece < meta.PieceCount(); ++piece) {
        int64_t begin = at, end = at + meta.PieceSize(piece);
        DigestContext sha1(DigestKind::kSha1);
        while (at < end) {
            uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kDigestChunk, end - at));
            uint32_t got = 0;
            HRESULT hr = data_->ReadAt(at, want, chunk.get(), &got);
            if (Failed(hr)) return hr;
            if (got != want) return UPD_E_FILE_LENGTH;  // cut short behind our back
            sha1.Update(chunk.get(), got);
            at += got;
        }
        uint8_t digest[kSha1Size];
        sha1.Final(digest);
        // A piece without bytes goes on to be counted as failed.
        if (end > begin && Sha1Compare(digest, meta.PieceHashes() + size_t{kSha1Size} * piece) == 0) continue;
        ++*failed;
        // A failed piece next to the previous failed one extends its range.
        auto first = static_cast<int32_t>(begin / kPartBlockSize);
        // The maximum keeps |last| from falling below |first| when the piece is empty.
        auto last = static_cast<int32_t>((std::max(end, begin + 1) - 1) / kPartBlockSize);
        // ranges_ started empty and pieces are visited in order, so adding at the end keeps it
        // sorted. If pieces 0 and 1 of 32768 bytes fail, the range 0 to 1 grows to 0 to 3.
        if (ranges_.Count() > 0 && ranges_[ranges_.Count() - 1].last >= first - 1)
            ranges_[ranges_.Count() - 1].last = std::max(last, ranges_[ranges_.Count() - 1].last);
        else
            *ranges_.Add() = RangeEntry{0, first, last};
    }
    if (*failed > 0) {
        dirty_ = true;
        // The result tells only whether the save worked: S_OK can come with failed pieces, so
        // callers must look at |failed|.
        return SaveProgress();
    }
    return S_OK;
}

void PartFile::DeleteProgress() {
    if (!progressPath_.IsEmpty()) ForceDeleteFile(progressPath_.Text());
    // Without this, Close would see unsaved progress and write the record again.
    dirty_ = false;
}

}  // namespace updater
