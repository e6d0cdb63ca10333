// Full-screen copies of the room scene's size, against memcpy of the same
// bytes (the memory bandwidth limit), and CJK text drawing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gfx/ddraw.h"
#include "platform/gfx/gdi.h"

namespace {

// Times copies of a 1024 by 768, 32-bit image through DirectDraw surfaces and GDI bitmaps, with a
// plain memory copy as the yardstick, and then text output. Each BltFast benchmark builds its own
// Scene with a source and a target surface, while the GDI ones create and select their bitmaps
// directly. Setup and release stay outside the timed loops.
constexpr int kW = 1024, kH = 768;

struct Scene {
    // The order matters: DirectDraw expects the cooperative level to be set before a surface is
    // created, and Make() needs dd.
    Scene() {
        DirectDrawCreate(nullptr, &dd, nullptr);
        dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
        back = Make();
        sheet = Make();
        // Every fourth pixel is the key colour, as in a sprite sheet with holes.
        auto pixels = platform::SurfacePixels(sheet);
        // Gives each row 256 key pixels out of 1024. The others hold 0x102030 + x, which is never
        // 0 and so never matches the key.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) pixels->SetRgb(x, y, (x % 4 == 0) ? 0 : 0x102030 + x);
        // The low and high ends of the key range are both 0, so exactly one colour is transparent.
        DDCOLORKEY key{0, 0};
        sheet->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    // Surfaces are released before the device that created them.
    ~Scene() {
        sheet->Release();
        back->Release();
        dd->Release();
    }
    IDirectDrawSurface* Make() {
        DDSURFACEDESC d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = kW;
        d.dwHeight = kH;
        d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        IDirectDrawSurface* s = nullptr;
        dd->CreateSurface(&d, &s, nullptr);
        return s;
    }
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* sheet = nullptr;
};

void BM_Memcpy(benchmark::State& state) {
    // Both vectors are filled at construction, so their memory has been touched before timing
    // starts.
    std::vector<uint32_t> a(kW * kH, 1), b(kW * kH);
    for (auto _ : state) {
        memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    // This counter kind multiplies by the iterations itself, so it takes the pixels of one pass:
    // 1024 * 768 = 786,432.
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_Memcpy);

void BM_OpaqueBltFast(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        // The null rectangle means the whole sheet, and the NOCOLORKEY flag ignores the key set on
        // it, so every pixel is copied.
        s.back->BltFast(0, 0, s.sheet, nullptr, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_OpaqueBltFast);

void BM_KeyedBltFast(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        s.back->BltFast(0, 0, s.sheet, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
        benchmark::ClobberMemory();
    }
    // Skipped key pixels are counted too, which keeps this rate comparable with the opaque copy.
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_KeyedBltFast);

void BM_GdiBitBltSrcCopy(benchmark::State& state) {
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP ba = CreateBitmap(kW, kH, 1, 32, nullptr), bb = CreateBitmap(kW, kH, 1, 32, nullptr);
    // The previous objects are kept so they can be selected back before the bitmaps are deleted;
    // GDI does not delete a bitmap still selected into a device context.
    HGDIOBJ oa = SelectObject(a, ba), ob = SelectObject(b, bb);
    for (auto _ : state) {
        BitBlt(b, 0, 0, kW, kH, a, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteObject(ba);
    DeleteObject(bb);
    DeleteDC(a);
    DeleteDC(b);
}
BENCHMARK(BM_GdiBitBltSrcCopy);

// 1,000 12-px CJK glyphs: 50 lines of 20 characters.
void BM_Draw1000CjkGlyphs(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Holds the whole text block: 20 characters of 12 px take 240 of the 260 columns, and 50 lines
    // of 13 px take all 650 rows.
    HBITMAP bmp = CreateBitmap(260, 650, 1, 32, nullptr);
    HGDIOBJ ob = SelectObject(dc, bmp);
    // A negative height asks for a character height of 12 px, without the font's internal leading.
    HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    HGDIOBJ of = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    const char* line = "欢迎来到游戏大厅玩家正在游戏中不能离开座位";  // 20 characters, 40 bytes
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) TextOut(dc, 0, i * 13, line, 40);
        benchmark::ClobberMemory();
    }
    state.counters["glyphs/s"] = benchmark::Counter(1000, benchmark::Counter::kIsIterationInvariantRate);
    // The font and bitmap must be deselected before they are deleted, and the context goes last.
    SelectObject(dc, of);
    SelectObject(dc, ob);
    DeleteObject(font);
    DeleteObject(bmp);
    DeleteDC(dc);
}
BENCHMARK(BM_Draw1000CjkGlyphs);

}  // namespace
