/*
 * Converts between the bytes of BMP files and Surface objects. DecodeBmp checks the header, the
 * palette and the extent of the pixel data against the file size before it creates a surface, and
 * the unchecked reads of U16, U32 and the pixel loop depend on that order. Whatever the depth, a
 * pixel first becomes a 0xRRGGBB value and is then converted to the surface's format. EncodeBmp
 * writes a single layout, a 54-byte header followed by 24-bit rows.
 */
#include "platform/gfx/bmp.h"

#include <climits>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Reads two bytes, low byte first, without a bounds check: the caller must know that at + 1 lies
// in the file. The casts to uint8_t matter where char is signed, as a byte of 0xFF would otherwise
// spread ones over the upper bits.
uint32_t U16(std::string_view s, size_t at) {
    return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t U32(std::string_view s, size_t at) { return U16(s, at) | (U16(s, at + 2) << 16); }

std::shared_ptr<Surface> Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return nullptr;
}

// Extracts one channel of a bit-field pixel as 8 bits.
uint32_t Channel(uint32_t v, uint32_t mask) {
    // An absent mask gives a channel of 0. It has to be caught here because __builtin_ctz is
    // undefined for zero.
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    int bits = __builtin_popcount(mask);
    uint32_t c = (v & mask) >> shift;
    // Channels wider than eight bits keep their top eight.
    if (bits >= 8) return c >> (bits - 8);
    // Narrow channels are widened by repeating their bits, so that full scale becomes 0xFF and not
    // 0xF8. With five bits, 16 becomes 0x80 and then 0x80 | 0x04 = 0x84, while 31 becomes 0xF8 |
    // 0x07 = 0xFF.
    uint32_t e = c << (8 - bits);
    for (int have = bits; have < 8; have += bits) e |= e >> bits;
    return e & 0xFF;
}

}  // namespace

std::shared_ptr<Surface> DecodeBmp(std::string_view f, std::string* error, bool monochrome) {
    // 26 bytes are the file header and the smallest known bitmap header, enough for the two fields
    // read before the real header size is checked.
    if (f.size() < 14 + 12) return Fail(error, "file too short for a bitmap header");
    if (f[0] != 'B' || f[1] != 'M') return Fail(error, "not a bitmap file");
    uint32_t offBits = U32(f, 10);
    uint32_t headerSize = U32(f, 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return Fail(error, "unknown bitmap header");
    if (14 + static_cast<uint64_t>(headerSize) > f.size()) return Fail(error, "truncated bitmap header");

    int64_t width, height;
    uint32_t planes, bpp, compression = 0, colours = 0;
    uint32_t masks[3] = {0, 0, 0};
    size_t paletteAt = 14 + headerSize;
    int paletteEntry = 4;
    // This header has 16-bit sizes and palette entries of three bytes. It has no compression or
    // colour count, so those stay 0, meaning uncompressed and a full palette.
    if (headerSize == 12) {
        width = U16(f, 18);
        height = static_cast<int16_t>(U16(f, 20));
        planes = U16(f, 22);
        bpp = U16(f, 24);
        paletteEntry = 3;
    } else {
        width = static_cast<int32_t>(U32(f, 18));
        height = static_cast<int32_t>(U32(f, 22));
        planes = U16(f, 26);
        bpp = U16(f, 28);
        compression = U32(f, 30);
        colours = U32(f, 46);
        if (compression == 3) {
            // A 40-byte header has no room for the masks, so they follow it and push the palette
            // 12 bytes on. Longer headers contain them, and as 14 + 40 = 54 they start at the same
            // offset.
            if (headerSize == 40) {
                if (paletteAt + 12 > f.size()) return Fail(error, "truncated colour masks");
                for (int i = 0; i < 3; ++i) masks[i] = U32(f, paletteAt + 4 * i);
                paletteAt += 12;
            } else {
                for (int i = 0; i < 3; ++i) masks[i] = U32(f, 54 + 4 * i);
            }
        }
    }
    if (planes != 1) return Fail(error, "bitmap with more than one plane");
    // A negative height marks rows stored from the top down. The 64-bit type lets even -2147483648
    // be negated.
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return Fail(error, "bitmap without pixels");
    if (width > Surface::kMaxSide || height > Surface::kMaxSide || width * height > Surface::kMaxPixels)
        return Fail(error, "bitmap too large");
    if (compression == 1 || compression == 2) return Fail(error, "compressed bitmaps are not supported");
    if (compression != 0 && compression != 3) return Fail(error, "unknown bitmap compression");
    if (compression == 3 && bpp != 16 && bpp != 32) return Fail(error, "colour masks need 16 or 32 bits");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(error, "unsupported bits per pixel");
    // Uncompressed 16 and 32-bit pixels get fixed masks, so the pixel loop handles them through
    // Channel just like bit-field files.
    if (compression == 0 && bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (compression == 0 && bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        uint32_t maxColours = 1u << bpp;
        // A count of 0 means the full palette, and a count too large for the depth is cut to it.
        uint32_t n = colours == 0 || colours > maxColours ? maxColours : colours;
        if (paletteAt + static_cast<uint64_t>(n) * paletteEntry > f.size()) return Fail(error, "truncated palette");
        // The table has an entry for each index the depth can express, with black for those the
        // file leaves out. In a 4-bit file with six colours, index 9 therefore reads 0 instead of
        // running past the vector.
        palette.resize(maxColours, 0);
        for (uint32_t i = 0; i < n; ++i) {
            size_t at = paletteAt + static_cast<size_t>(i) * paletteEntry;
            palette[i] = (static_cast<uint8_t>(f[at + 2]) << 16) | (static_cast<uint8_t>(f[at + 1]) << 8) |
                         static_cast<uint8_t>(f[at]);
        }
    }

    // Rows are padded to a multiple of four bytes. Three pixels of 24 bits are 72 bits, (72 + 31)
    // / 32 = 3 words, so 12 bytes of which the last three are padding.
    uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    if (offBits < 14 + headerSize || offBits > f.size()) return Fail(error, "pixel data outside the file");
    if (offBits + stride * height > f.size()) return Fail(error, "truncated pixel data");

    auto s = Surface::Create(static_cast<int>(width), static_cast<int>(height),
                             monochrome ? PixelFormat::Mono() : PixelFormat::Xrgb8888());
    if (!s) return Fail(error, "bitmap too large");
    const PixelFormat& fmt = s->Format();
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(f.data()) + offBits + stride * row;
        // In a bottom-up file the first stored row is the lowest one, y = height - 1.
        int y = static_cast<int>(topDown ? row : height - 1 - row);
        for (int x = 0; x < width; ++x) {
            uint32_t c;
            switch (bpp) {
                // The leftmost pixel sits in the highest bit, so x = 9 is bit 6 of byte 1.
                // Four-bit pixels likewise take the high half of the byte first.
                case 1: c = palette[(p[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: c = palette[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
                case 8: c = palette[p[x]]; break;
                case 24: c = (p[x * 3 + 2] << 16) | (p[x * 3 + 1] << 8) | p[x * 3]; break;
                default: {
                    uint32_t v = bpp == 16 ? (p[x * 2] | (p[x * 2 + 1] << 8))
                                           : (p[x * 4] | (p[x * 4 + 1] << 8) | (p[x * 4 + 2] << 16) |
                                              (static_cast<uint32_t>(p[x * 4 + 3]) << 24));
                    c = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
                    break;
                }
            }
            s->SetRaw(x, y, fmt.FromRgb(c));
        }
    }
    return s;
}

std::string EncodeBmp(const Surface& s) {
    int w = s.Width(), h = s.Height();
    uint32_t stride = ((static_cast<uint32_t>(w) * 24 + 31) / 32) * 4;
    uint32_t dataSize = stride * static_cast<uint32_t>(h);
    // The zero fill already supplies the header fields not set below, compression and colour count
    // among them, and the padding at the end of each row.
    std::string out(54 + dataSize, '\0');
    auto put16 = [&](size_t at, uint32_t v) {
        out[at] = static_cast<char>(v);
        out[at + 1] = static_cast<char>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, which the positive height in the header announces: y = 0 goes
        // into the last stride.
        size_t at = 54 + static_cast<size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            uint32_t c = s.GetRgb(x, y);
            // The bytes go out as blue, green, red, so 0x112233 is stored as 33 22 11.
            out[at + x * 3] = static_cast<char>(c);
            out[at + x * 3 + 1] = static_cast<char>(c >> 8);
            out[at + x * 3 + 2] = static_cast<char>(c >> 16);
        }
    }
    return out;
}

}  // namespace platform
