// A growable byte buffer for composing messages byte by byte, and the same over
// a caller's fixed block. Rewinding keeps the block, so a buffer reused for
// every request stops reallocating after the first few.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace updater {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { Free(); }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Room for n more bytes: the capacity grows by an eighth (4 to 1024 bytes),
    // or to exactly what is needed when that is more. False when the buffer is
    // external and the block is too small (nothing changes then).
    bool Reserve(uint32_t n);
    // Appends n bytes and returns where they now lie; null (nothing written) when
    // an external block has no room for them.
    uint8_t* Append(const void* data, uint32_t n);
    // Advances the write position by n bytes the caller fills; null on no room.
    uint8_t* Extend(uint32_t n);
    // With a block: uses the caller's block of |capacity| bytes, |used| of them
    // filled. With null: an external buffer is detached, an own one rewound.
    void Attach(void* block, uint32_t capacity, uint32_t used);
    void Free();
    void Rewind() { end_ = begin_; }

    // Appends the text and its NUL (one NUL for a null text); returns the new end.
    uint8_t* AppendText(const char* text);
    // Appends the text without its NUL; a null text appends nothing.
    bool AppendString(const char* text);
    // Appends the formatted text without a NUL; arguments may point into this
    // buffer. False (nothing written) when an external block is too small.
    bool AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    uint8_t* Begin() const { return begin_; }
    uint8_t* End() const { return end_; }
    uint32_t Size() const { return static_cast<uint32_t>(end_ - begin_); }
    uint32_t Capacity() const { return capacity_; }
    bool IsExternal() const { return external_ != 0; }
    // Keeps the first |size| bytes.
    void Truncate(uint32_t size) {
        if (size < Size()) end_ = begin_ + size;
    }

private:
    uint8_t* begin_ = nullptr;
    uint8_t* end_ = nullptr;
    uint32_t capacity_ = 0;
    uint8_t external_ = 0;
};

}  // namespace updater
