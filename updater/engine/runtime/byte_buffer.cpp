/*
 * Implements a byte buffer that either owns a growing heap block or writes into a caller's fixed
 * one. The appending methods go through Reserve, which decides whether there is room, grows an own
 * block, or refuses when the block is external. A refusal leaves the content as it was, while
 * running out of heap memory ends the program. Growing may move the block, so pointers into it
 * hold only until the next append.
 */
#include "updater/engine/runtime/byte_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace updater {
namespace {

// Ending here keeps a false or null from Reserve free to mean that an external block is full.
[[noreturn]] void OutOfMemory() {
    std::fputs("updater: out of memory while growing a buffer\n", stderr);
    std::abort();
}

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : begin_(other.begin_), end_(other.end_), capacity_(other.capacity_), external_(other.external_) {
    // The source must forget the block, or both destructors would free it.
    other.begin_ = other.end_ = nullptr;
    other.capacity_ = 0;
    other.external_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this test, assigning a buffer to itself would free its block and lose the content.
    if (this != &other) {
        Free();
        begin_ = other.begin_;
        end_ = other.end_;
        capacity_ = other.capacity_;
        external_ = other.external_;
        other.begin_ = other.end_ = nullptr;
        other.capacity_ = 0;
        other.external_ = 0;
    }
    return *this;
}

bool ByteBuffer::Reserve(uint32_t n) {
    // Summed in 64 bits, so a size near 4 GiB plus n cannot wrap to a small number and pass the
    // test below.
    uint64_t needed = static_cast<uint64_t>(Size()) + n;
    if (capacity_ >= needed) return true;
    if (external_) return false;
    if (needed > UINT32_MAX) OutOfMemory();
    // A capacity of 40 grows by 5 to 45, and 16000 grows by the maximum of 1024 to 17024.
    uint32_t step = std::clamp<uint32_t>(capacity_ / 8, 4, 1024);
    uint64_t next = std::max<uint64_t>(static_cast<uint64_t>(capacity_) + step, needed);
    if (next > UINT32_MAX) next = needed;
    // Taken before realloc, since begin_ and end_ may point into a freed block afterwards.
    uint32_t used = Size();
    auto* block = static_cast<uint8_t*>(std::realloc(begin_, static_cast<size_t>(next)));
    if (!block) OutOfMemory();
    begin_ = block;
    end_ = block + used;
    capacity_ = static_cast<uint32_t>(next);
    return true;
}

uint8_t* ByteBuffer::Append(const void* data, uint32_t n) {
    if (!Reserve(n)) return nullptr;
    uint8_t* at = end_;
    // memcpy must not be given a null pointer even for 0 bytes, and |data| may be null then.
    if (n) std::memcpy(at, data, n);
    end_ += n;
    return at;
}

uint8_t* ByteBuffer::Extend(uint32_t n) {
    if (!Reserve(n)) return nullptr;
    uint8_t* at = end_;
    end_ += n;
    return at;
}

void ByteBuffer::Attach(void* block, uint32_t capacity, uint32_t used) {
    if (block) {
        // Only an own block is freed; an external one still belongs to the caller.
        if (!external_) std::free(begin_);
        begin_ = static_cast<uint8_t*>(block);
        end_ = begin_ + std::min(used, capacity);
        capacity_ = capacity;
        external_ = 1;
        return;
    }
    if (external_) {
        begin_ = end_ = nullptr;
        capacity_ = 0;
        external_ = 0;
    } else {
        end_ = begin_;
    }
}

void ByteBuffer::Free() {
    if (!external_) std::free(begin_);
    begin_ = end_ = nullptr;
    capacity_ = 0;
    external_ = 0;
}

uint8_t* ByteBuffer::AppendText(const char* text) {
    if (!text) text = "";
    if (!Append(text, static_cast<uint32_t>(std::strlen(text)) + 1)) return nullptr;
    return end_;
}

bool ByteBuffer::AppendString(const char* text) {
    if (!text) return true;
    return Append(text, static_cast<uint32_t>(std::strlen(text))) != nullptr;
}

bool ByteBuffer::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = AppendFormatV(format, args);
    va_end(args);
    return ok;
}

bool ByteBuffer::AppendFormatV(const char* format, va_list args) {
    if (!format) return true;
    va_list measure;
    // Measuring uses up an argument list, so it works on a copy and leaves |args| for the real
    // formatting.
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative count is a formatting error and gives false; an empty result is a success with
    // nothing to append.
    if (n <= 0) return n == 0;
    // Formatted aside first: an argument may point into this buffer, which
    // growing frees; this also leaves no room needed for vsnprintf's NUL.
    char small[256];
    // Texts of up to 255 characters plus the NUL use the stack, and longer ones get a heap block.
    char* aside = n < static_cast<int>(sizeof(small))
                      ? small
                      : static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!aside) OutOfMemory();
    std::vsnprintf(aside, static_cast<size_t>(n) + 1, format, args);
    bool ok = Append(aside, static_cast<uint32_t>(n)) != nullptr;
    if (aside != small) std::free(aside);
    return ok;
}

}  // namespace updater
