#include "platform/gfx/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/base/codepage.h"
#include "platform/gfx/gdi_internal.h"

namespace platform {

namespace {

std::atomic<bool> g_boxFonts{false};

// FreeType library and face creation are not thread-safe; one lock guards them.
std::mutex g_ftMutex;
FT_Library g_ft = nullptr;

struct FaceFile {
    std::string path;
    int index = 0;
    bool found = false;
    // The face of the same collection with hand-drawn bitmap strikes
    // (WenQuanYi's "Sharp" face), and the pixel sizes it has them at.
    int strikeIndex = -1;
    std::vector<int> strikeSizes;
};

// Looks through the faces of |f|'s collection for one with bitmap strikes.
// Needs g_ftMutex and the library.
void FindStrikeFace(FaceFile* f) {
    FT_Face probe = nullptr;
    if (FT_New_Face(g_ft, f->path.c_str(), -1, &probe) != 0) return;
    const FT_Long faces = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long i = 0; i < faces; ++i) {
        FT_Face face = nullptr;
        if (FT_New_Face(g_ft, f->path.c_str(), i, &face) != 0) continue;
        if (face->num_fixed_sizes > 0) {
            f->strikeIndex = static_cast<int>(i);
            for (int j = 0; j < face->num_fixed_sizes; ++j)
                f->strikeSizes.push_back(static_cast<int>((face->available_sizes[j].y_ppem + 32) >> 6));
        }
        FT_Done_Face(face);
        if (f->strikeIndex >= 0) return;
    }
}

FaceFile FindCjkFace() {
    static FaceFile file = [] {
        FaceFile f;
        FcInit();
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("WenQuanYi Zen Hei Mono:lang=zh-cn"));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        if (match) {
            FcChar8* path = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
                f.path = reinterpret_cast<const char*>(path);
                f.found = true;
            }
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) f.index = index;
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
        FcFini();  // the face file is all we keep; release the library's caches
        if (f.found) {
            std::lock_guard<std::mutex> lock(g_ftMutex);
            if (!g_ft) FT_Init_FreeType(&g_ft);
            if (g_ft) FindStrikeFace(&f);
        }
        return f;
    }();
    return file;
}

// Copies a rendered one-bit (or grey) bitmap into |g|'s ink, placed on a
// cell whose baseline is |ascent| below its top.
void CopyBitmap(const FT_GlyphSlot slot, int ascent, Glyph* g, int grayThreshold = 128) {
    const FT_Bitmap& bm = slot->bitmap;
    g->width = static_cast<int>(bm.width);
    g->height = static_cast<int>(bm.rows);
    g->left = slot->bitmap_left;
    g->top = ascent - slot->bitmap_top;
    g->bits.assign(static_cast<size_t>(g->width) * g->height, 0);
    for (int y = 0; y < g->height; ++y) {
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < g->width; ++x) {
            bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1)
                                                          : row[x] >= grayThreshold;
            g->bits[static_cast<size_t>(y) * g->width + x] = on ? 1 : 0;
        }
    }
}

bool HasInk(const Glyph& g) {
    return std::find(g.bits.begin(), g.bits.end(), 1) != g.bits.end();
}

// A stroke thinner than a pixel that falls between pixel centres (the "|" of
// the Latin face at 12 px) leaves the monochrome rasteriser nothing: draw it
// in grey and keep its darkest pixels instead.
void RescueDropout(FT_Face face, const TextChar& c, int ascent, Glyph* g) {
    if (FT_Load_Char(face, c.code, FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours == 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return;
    const FT_Bitmap& bm = face->glyph->bitmap;
    int darkest = 0;
    for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x)
            darkest = std::max<int>(darkest, bm.buffer[static_cast<ptrdiff_t>(y) * bm.pitch + x]);
    if (darkest == 0) return;
    CopyBitmap(face->glyph, ascent, g, std::max(1, darkest / 2));
}

// Bold for a drawn glyph: every ink pixel also inks its right neighbour, as
// widening an outline by one pixel does.
void Embolden(Glyph* g) {
    if (g->width == 0) return;
    const int w = g->width + 1;
    std::vector<uint8_t> bits(static_cast<size_t>(w) * g->height, 0);
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x)
            if (g->bits[static_cast<size_t>(y) * g->width + x]) {
                bits[static_cast<size_t>(y) * w + x] = 1;
                bits[static_cast<size_t>(y) * w + x + 1] = 1;
            }
    g->width = w;
    g->bits = std::move(bits);
}

// Character codes of CP936 byte pairs and single bytes, converted once each.
std::atomic<uint32_t>* CodeCache() {
    static std::atomic<uint32_t>* cache = new std::atomic<uint32_t>[65536]();
    return cache;
}

char32_t ConvertUnit(uint16_t key, std::string_view bytes) {
    std::atomic<uint32_t>& slot = CodeCache()[key];
    uint32_t v = slot.load(std::memory_order_relaxed);
    if (v != 0) return v == 0xFFFFFFFF ? 0 : v;
    std::u32string u = Cp936ToUtf32(bytes);
    char32_t c = (u.size() == 1 && u[0] != 0xFFFD) ? u[0] : 0;
    slot.store(c ? c : 0xFFFFFFFF, std::memory_order_relaxed);
    return c;
}

}  // namespace

void SetFixedMetricFonts(bool on) {
    g_boxFonts = on;
}
bool FixedMetricFonts() {
    return g_boxFonts;
}

std::vector<TextChar> DecodeCp936Text(std::string_view text) {
    std::vector<TextChar> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(TextChar{b, 1});
            ++i;
            continue;
        }
        if (IsCp936LeadByte(b) && i + 1 < text.size()) {
            unsigned char t = static_cast<unsigned char>(text[i + 1]);
            char32_t c = ConvertUnit(static_cast<uint16_t>((b << 8) | t), text.substr(i, 2));
            if (c) {
                out.push_back(TextChar{c, 2});
                i += 2;
                continue;
            }
        }
        char32_t c = ConvertUnit(b, text.substr(i, 1));  // keys below 0x100 are single bytes
        out.push_back(TextChar{c ? c : U'\uFFFD', 1});
        ++i;
    }
    return out;
}

struct RealFont::Impl {
    FT_Face face = nullptr;
    // The hand-drawn strike at this size, when the collection has one: the
    // double-byte characters are drawn from it (outlines lose strokes there).
    FT_Face strike = nullptr;
    bool bold = false;

    // Draws |c| from the strike; false when the strike has no picture of it.
    bool DrawFromStrike(const TextChar& c, int ascent, Glyph* g) const;
};

bool RealFont::Impl::DrawFromStrike(const TextChar& c, int ascent, Glyph* g) const {
    if (!strike || c.bytes != 2) return false;
    const FT_UInt index = FT_Get_Char_Index(strike, c.code);
    if (index == 0 || FT_Load_Glyph(strike, index, FT_LOAD_TARGET_MONO) != 0) return false;
    if (strike->glyph->format != FT_GLYPH_FORMAT_BITMAP) return false;  // no picture: the outline is used
    CopyBitmap(strike->glyph, ascent, g);
    // A few full-height pictures stand one row above the em box: keep them
    // inside the cell, where a tight control does not clip their top stroke.
    if (g->top < 0) g->top = 0;
    if (bold) Embolden(g);
    return true;
}

RealFont::~RealFont() {
    if (impl_ && (impl_->face || impl_->strike)) {
        std::lock_guard<std::mutex> lock(g_ftMutex);
        if (impl_->face) FT_Done_Face(impl_->face);
        if (impl_->strike) FT_Done_Face(impl_->strike);
    }
}

std::shared_ptr<RealFont> RealFont::Get(const LOGFONTA& lf, bool box) {
    int height = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    if (height == 0) height = 12;
    if (height > 1000) height = 1000;
    int weight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
    std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    using Key = std::tuple<std::string, int, int, bool, bool, bool>;
    Key key{face, height, weight, lf.lfUnderline != 0, lf.lfStrikeOut != 0, box};

    static std::mutex cacheMutex;
    static auto* cache = new std::map<Key, std::weak_ptr<RealFont>>;
    std::lock_guard<std::mutex> cacheLock(cacheMutex);
    auto it = cache->find(key);
    if (it != cache->end())
        if (auto f = it->second.lock()) return f;

    std::shared_ptr<RealFont> f(new RealFont);
    f->impl_ = std::make_unique<Impl>();
    f->height_ = height;
    f->ascent_ = height - height / 6;
    f->weight_ = weight;
    f->underline_ = lf.lfUnderline != 0;
    f->strikeOut_ = lf.lfStrikeOut != 0;
    f->box_ = box;
    f->face_ = face;
    f->maxWidth_ = height;
    f->aveWidth_ = height / 2;
    f->impl_->bold = weight >= FW_SEMIBOLD;
    if (!box) {
        FaceFile file = FindCjkFace();
        std::lock_guard<std::mutex> lock(g_ftMutex);
        if (!g_ft) FT_Init_FreeType(&g_ft);
        if (g_ft && file.found && FT_New_Face(g_ft, file.path.c_str(), file.index, &f->impl_->face) == 0) {
            FT_Set_Pixel_Sizes(f->impl_->face, 0, static_cast<FT_UInt>(height));
        } else {
            f->impl_->face = nullptr;  // no face installed: box glyphs keep text measurable
        }
        auto strike = std::find(file.strikeSizes.begin(), file.strikeSizes.end(), height);
        if (f->impl_->face && strike != file.strikeSizes.end() &&
            FT_New_Face(g_ft, file.path.c_str(), file.strikeIndex, &f->impl_->strike) == 0) {
            if (FT_Select_Size(f->impl_->strike, static_cast<FT_Int>(strike - file.strikeSizes.begin())) !=
                0) {
                FT_Done_Face(f->impl_->strike);
                f->impl_->strike = nullptr;
            }
        }
    }
    (*cache)[key] = f;
    return f;
}

const Glyph& RealFont::GetGlyph(const TextChar& c) {
    uint64_t key = (uint64_t{c.code} << 8) | static_cast<uint64_t>(c.bytes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = glyphs_.find(key);
        if (it != glyphs_.end()) return it->second;
    }
    Glyph g;
    FT_Face face = impl_->face;
    bool blank = c.code <= 0x20 || c.code == 0x3000 || (c.code >= 0x7F && c.code < 0xA0);
    if (!face) {
        g.advance = c.bytes == 2 ? height_ : height_ / 2;
        if (!blank && g.advance > 1) {
            g.width = g.advance - 1;
            g.height = height_;
            g.bits.assign(static_cast<size_t>(g.width) * g.height, 1);
        }
    } else {
        std::lock_guard<std::mutex> lock(g_ftMutex);
        if (FT_Load_Char(face, c.code, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) == 0) {
            FT_GlyphSlot slot = face->glyph;
            // Advances come from the outline face at every size, so a layout
            // measures the same whichever picture is drawn.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            if (!blank && !impl_->DrawFromStrike(c, ascent_, &g)) {
                if (impl_->bold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
                    FT_Outline_EmboldenXY(&slot->outline, 64, 0);
                if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0) CopyBitmap(slot, ascent_, &g);
                if (!HasInk(g)) RescueDropout(face, c, ascent_, &g);
            }
        } else {
            g.advance = c.bytes == 2 ? height_ : height_ / 2;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return glyphs_.emplace(key, std::move(g)).first->second;
}

std::shared_ptr<RealFont> FontObject::Realize() {
    static std::mutex realizeMutex;  // a font object may be selected on several threads
    std::lock_guard<std::mutex> lock(realizeMutex);
    bool box = FixedMetricFonts();
    if (!real_ || realBox_ != box) {
        real_ = RealFont::Get(logFont, box);
        realBox_ = box;
    }
    return real_;
}

}  // namespace platform
