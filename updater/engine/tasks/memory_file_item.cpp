/*
 * Takes one download from Init to a file on disk while holding its bytes in memory. Prepare
 * settles the item without a transfer when the target already matches or the expected size is 0;
 * otherwise Append collects the body front to back, and Finish verifies and writes it. state_
 * steers this together with two sizes, the one the caller expects and the one learned from the
 * disk or the server.
 */
#include "updater/engine/tasks/memory_file_item.h"

#include <algorithm>
#include <cstring>

#include "updater/engine/runtime/file_io.h"

namespace updater {

void MemoryFileItem::Clear() {
    state_ = kEmpty;
    expectedSize_ = size_ = -1;
    hasMd5_ = false;
    url_ = "";
    path_ = "";
    data_.Free();
}

// The size limit is tested before Clear, so a refused Init leaves the item as it was.
HRESULT MemoryFileItem::Init(const char* url, const char* path, int64_t size, const uint8_t* md5) {
    if (size > kMaxMemoryItemSize) return UPD_E_FILE_TOO_LARGE;
    Clear();
    url_ = url ? url : "";
    path_ = path ? path : "";
    state_ = kReceiving;
    expectedSize_ = size < 0 ? -1 : static_cast<int32_t>(size);
    if (md5) {
        std::memcpy(md5_, md5, kMd5Size);
        hasMd5_ = true;
    }
    return S_OK;
}

// S_OK does not mean that the target was accepted: the caller has to look at state_, which turns
// kComplete only after the known size and MD5 have matched.
HRESULT MemoryFileItem::CheckExisting() {
    int64_t fileSize = 0;
    HRESULT hr = GetFileSize64(path_.Text(), &fileSize);
    if (hr == HResultFromWin32(ERROR_FILE_NOT_FOUND) || hr == HResultFromWin32(ERROR_PATH_NOT_FOUND))
        return S_OK;
    if (Failed(hr)) return hr;
    if (expectedSize_ >= 0 && fileSize != expectedSize_) {
        ForceDeleteFile(path_.Text());
        return S_OK;
    }
    if (fileSize > kMaxMemoryItemSize) return UPD_E_FILE_TOO_LARGE;
    // Nothing known: the file on disk cannot be told from a stale one.
    if (expectedSize_ < 0 && !hasMd5_) return S_OK;
    if (hasMd5_) {
        uint8_t digest[kMd5Size];
        hr = FileDigest(path_.Text(), DigestKind::kMd5, digest, kMaxMemoryItemSize);
        if (Failed(hr)) return hr;
        if (Md5Compare(digest, md5_) != 0) return S_OK;  // Finish replaces it
    }
    // data_ stays empty here, so for a non-empty file accepted from disk Finish answers
    // UPD_E_INCOMPLETE; the target is already in place.
    size_ = static_cast<int32_t>(fileSize);
    state_ = kComplete;
    return S_OK;
}

HRESULT MemoryFileItem::Prepare() {
    HRESULT hr = CheckExisting();
    if (Failed(hr)) return hr;
    if (state_ == kComplete || expectedSize_ != 0) return S_OK;
    hr = WriteWholeFile(path_.Text(), "", 0, CREATE_ALWAYS);
    if (Succeeded(hr)) {
        size_ = 0;
        state_ = kComplete;
    }
    return hr;
}

HRESULT MemoryFileItem::Append(const void* data, int64_t fileSize, int64_t offset, int64_t length) {
    if (fileSize < 0) return UPD_E_SIZE_INVALID;
    if (fileSize > kMaxMemoryItemSize) return UPD_E_FILE_TOO_LARGE;
    if (size_ >= 0 && fileSize != size_) return UPD_E_SIZE_MISMATCH;
    if (expectedSize_ >= 0 && fileSize != expectedSize_) return UPD_E_SIZE_MISMATCH;
    // Bytes must follow on without gap or overlap: with 3 held, only offset 3 passes. The checks
    // come before the first change, so a refused call keeps what is held.
    if (offset != Held()) return UPD_E_OFFSET_INVALID;
    if (length < 0 || offset + length > fileSize || (length > 0 && !data)) return UPD_E_SIZE_INVALID;
    size_ = static_cast<int32_t>(fileSize);
    auto need = static_cast<uint32_t>(offset + length);
    if (need > data_.Capacity()) {
        // A size the caller vouched for is reserved once; a server's grows.
        uint32_t target = expectedSize_ >= 0 ? static_cast<uint32_t>(size_)
                                             : std::min<uint32_t>(std::max(need, 2 * data_.Capacity()),
                                                                  static_cast<uint32_t>(size_));
        // Example for an unknown expected size: 300 bytes fill a buffer of 300, 100 more arrive
        // and the total is 1000, so target is max(400, 600) = 600 and Reserve is asked for the
        // missing 300.
        data_.Reserve(target - data_.Size());
    }
    if (length > 0) data_.Append(data, static_cast<uint32_t>(length));
    if (Held() == size_) state_ = kComplete;
    return S_OK;
}

void MemoryFileItem::DiscardData() {
    data_.Free();
    size_ = -1;
}

HRESULT MemoryFileItem::Finish() {
    if (state_ != kComplete || size_ < 0 || Held() != size_) return UPD_E_INCOMPLETE;
    if (expectedSize_ >= 0 && expectedSize_ != size_) return UPD_E_SIZE_MISMATCH;
    if (hasMd5_) {
        uint8_t digest[kMd5Size];
        Md5Digest(data_.Begin(), data_.Size(), digest);
        if (Md5Compare(digest, md5_) != 0) return UPD_E_MD5_MISMATCH;
    }
    return WriteWholeFile(path_.Text(), data_.Begin() ? data_.Begin() : reinterpret_cast<const uint8_t*>(""),
                          data_.Size(), CREATE_ALWAYS);
}

int32_t MemoryFileItem::GetBytesHeld() {
    int32_t s = Known();
    if (state_ == kEmpty || s <= 0) return 0;
    return state_ == kComplete ? s : Held();
}

// kComplete is answered first, so a finished empty file shows 100 and not the 0 used while no size
// is known.
float MemoryFileItem::GetProgress() {
    if (state_ == kEmpty) return 0.0f;
    if (state_ == kComplete) return 100.0f;
    int32_t s = Known();
    return s > 0 ? static_cast<float>(Held()) * 100.0f / static_cast<float>(s) : 0.0f;
}

int32_t MemoryFileItem::GetBytesLeft() {
    int32_t s = Known();
    if (state_ != kReceiving || s <= 0) return 0;
    return s - Held();
}

}  // namespace updater
