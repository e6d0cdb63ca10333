// Realised fonts: a LOGFONT turned into metrics and glyph bitmaps.
//
// Every face the product names resolves to the installed CJK face
// (WenQuanYi Zen Hei Mono): the product's layouts assume a face whose
// single-byte characters are half as wide as its double-byte ones. Metrics
// are those of an em box, as the bitmap CJK faces the product was laid out
// for: the cell height is the character height (no internal leading), the
// descent a sixth of it. Glyphs are rendered without grey levels (one bit
// per pixel), so text pixels are exactly the text colour. Bold is made by
// widening the glyph one pixel; advances stay those of the regular face.
// Double-byte characters at a size where a face of the same collection has
// a hand-drawn bitmap strike (WenQuanYi's Sharp face: 12 to 16 px) are drawn
// from that strike: at these sizes the outlines lose strokes, so that
// characters read as others. Single-byte characters keep the half-width
// outlines; advances always come from the outline face.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gfx/gdi.h"

namespace platform {

struct Glyph {
    int advance = 0;
    int left = 0;  // bitmap offset from the pen position
    int top = 0;   // bitmap offset from the cell's top
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits;  // width * height, 1 = ink
};

// One character of CP936 text with the number of bytes it takes.
struct TextChar {
    char32_t code;
    int bytes;
};
std::vector<TextChar> DecodeCp936Text(std::string_view text);

class RealFont {
public:
    static std::shared_ptr<RealFont> Get(const LOGFONTA& lf, bool box);
    ~RealFont();

    int Height() const { return height_; }
    int Ascent() const { return ascent_; }
    int Descent() const { return height_ - ascent_; }
    int AveWidth() const { return aveWidth_; }
    int MaxWidth() const { return maxWidth_; }
    int Weight() const { return weight_; }
    bool Underline() const { return underline_; }
    bool StrikeOut() const { return strikeOut_; }
    bool IsBox() const { return box_; }
    const std::string& FaceName() const { return face_; }

    // Glyphs stay valid for the font's life.
    const Glyph& GetGlyph(const TextChar& c);
    int Advance(const TextChar& c) { return GetGlyph(c).advance; }

private:
    RealFont() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int height_ = 12;
    int ascent_ = 10;
    int aveWidth_ = 6;
    int maxWidth_ = 12;
    int weight_ = FW_NORMAL;
    bool underline_ = false;
    bool strikeOut_ = false;
    bool box_ = false;
    std::string face_;
    std::mutex mutex_;
    std::unordered_map<uint64_t, Glyph> glyphs_;
};

}  // namespace platform
