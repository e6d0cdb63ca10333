// One small file of a batch download: its request path, target, expected
// size and MD5 when given. The body bytes are collected in memory in order,
// checked at the end and written in one go (atomically: a failed write
// leaves the old target). Items hold at most 100 MiB.
//
// Where this differs from a plain reading of the item's rules:
// - An existing target is taken as the wanted file only when a size or an
//   MD5 is known and matches; with neither, any stale file would pass and
//   the real one would never be fetched.
// - Memory grows as bytes arrive (doubling); the whole size is reserved at
//   once only when the caller gave it, never on a server's word alone.
//
// Threads: none of its own. The batch task calls it under its lock, except
// Finish, which it calls after taking the item out of its tables.
#pragma once

#include <cstdint>

#include "updater/engine/runtime/byte_buffer.h"
#include "updater/engine/runtime/digest.h"
#include "updater/engine/runtime/ref_object.h"
#include "updater/engine/runtime/result.h"
#include "updater/engine/runtime/string.h"

namespace updater {

inline constexpr int64_t kMaxMemoryItemSize = 104857600;

class IMemoryFileItem {
public:
    virtual void Destroy() = 0;
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    virtual void Clear() = 0;
    // A negative size is unknown; md5 is 16 bytes or null.
    virtual HRESULT Init(const char* url, const char* path, int64_t size, const uint8_t* md5) = 0;
    // Accepts a matching target already on disk, writes an empty file for an
    // expected size of 0.
    virtual HRESULT Prepare() = 0;
    virtual HRESULT Append(const void* data, int64_t fileSize, int64_t offset, int64_t length) = 0;
    virtual void DiscardData() = 0;
    virtual HRESULT Finish() = 0;
    virtual BOOL IsComplete() = 0;
    virtual const char* GetUrl() = 0;
    virtual const char* GetPath() = 0;
    virtual int32_t GetExpectedSize() = 0;
    virtual int32_t GetSize() = 0;
    virtual int32_t GetBytesHeld() = 0;
    virtual float GetProgress() = 0;
    virtual int32_t GetBytesLeft() = 0;
    virtual const uint8_t* GetMd5() = 0;
    virtual ~IMemoryFileItem() = default;
};

class MemoryFileItem : public RefObject, public IMemoryFileItem {
public:
    enum State : int32_t { kEmpty = 0, kComplete = 1, kReceiving = 2 };

    MemoryFileItem() = default;

    void Destroy() override { delete this; }
    LONG AddRef() override { return RefObject::AddRef(); }
    LONG Release() override { return RefObject::Release(); }
    void Clear() override;
    HRESULT Init(const char* url, const char* path, int64_t size, const uint8_t* md5) override;
    HRESULT Prepare() override;
    HRESULT Append(const void* data, int64_t fileSize, int64_t offset, int64_t length) override;
    void DiscardData() override;
    HRESULT Finish() override;
    BOOL IsComplete() override { return state_ == kComplete; }
    const char* GetUrl() override { return url_.Text(); }
    const char* GetPath() override { return path_.Text(); }
    int32_t GetExpectedSize() override { return expectedSize_; }
    int32_t GetSize() override { return size_; }
    int32_t GetBytesHeld() override;
    float GetProgress() override;
    int32_t GetBytesLeft() override;
    const uint8_t* GetMd5() override { return hasMd5_ ? md5_ : nullptr; }

protected:
    ~MemoryFileItem() override = default;

private:
    HRESULT CheckExisting();
    int32_t Known() const { return expectedSize_ >= 0 ? expectedSize_ : size_; }
    int32_t Held() const { return static_cast<int32_t>(data_.Size()); }

    int32_t state_ = kEmpty;
    String url_;
    String path_;
    int32_t expectedSize_ = -1;
    int32_t size_ = -1;
    bool hasMd5_ = false;
    uint8_t md5_[kMd5Size] = {};
    ByteBuffer data_;
};

}  // namespace updater
