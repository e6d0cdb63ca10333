// The colour code of the stand-in resource packs: every cell of a stand-in
// picture is filled with one colour that says which pack, picture and cell
// it is, so a test samples a pixel and knows what was drawn there.
// 24 bits: pack code (4) | picture id (14) | cell (6), as 0x00RRGGBB.
// Pictures of more than 64 cells go on in the ids after their own: cell c
// is coded as picture id + c / 64, cell c % 64 (the generator refuses a list
// whose pictures would share a code this way).
#pragma once

#include <cstdint>

namespace resources {

struct StandInCode {
    int pack = 0;
    int id = 0;
    int cell = 0;
};

constexpr uint32_t StandInColour(int pack, int id, int cell) {
    return (static_cast<uint32_t>(pack & 0xF) << 20) | (static_cast<uint32_t>((id + cell / 64) & 0x3FFF) << 6) |
           static_cast<uint32_t>(cell % 64);
}

// Ids of the colour code a picture of |cells| cells takes.
constexpr int StandInIdSpan(int cells) {
    return (cells + 63) / 64;
}

constexpr StandInCode DecodeStandIn(uint32_t rgb) {
    return StandInCode{static_cast<int>((rgb >> 20) & 0xF), static_cast<int>((rgb >> 6) & 0x3FFF),
                       static_cast<int>(rgb & 0x3F)};
}

// The same colour as a COLORREF (0x00BBGGRR), as GetPixel returns it.
constexpr uint32_t StandInColorref(int pack, int id, int cell) {
    const uint32_t x = StandInColour(pack, id, cell);
    return ((x & 0xFF) << 16) | (x & 0xFF00) | ((x >> 16) & 0xFF);
}

}  // namespace resources
