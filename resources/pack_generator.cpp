// Writes a stand-in resource pack: a folder with <id>.bmp for every picture
// of a list file and a strings.txt. Each picture has its exact size and is
// cut into cells (columns x rows, as the code that uses it cuts it); every
// cell is filled with the colour of resources/stand_in.h. So that a person
// can tell the pictures apart on a screenshot (neighbouring ids have nearly
// the same colour), a cell of at least kMinMarked pixels each way also gets
// a one-pixel frame and its picture id (and cell number, when the picture
// has several) in small digits, in black or white against the fill. Tests
// sample inside a cell, off its edge and centre.
//
//   pack_generator <pack code> <list file> <output folder>
//
// List file lines: "<id> <width> <height> [<columns> <rows>]" for pictures,
// "string <id> <text>" for strings; '#' starts a comment.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resources/stand_in.h"

namespace {

void Put16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// Cells smaller than this either way keep their plain colour (thin
// borders and strips).
constexpr int kMinMarked = 8;

// Digits 0-9 of a 3 x 5 font, a row of three bits per line, top first.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

struct Picture {
    int w, h;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, top row first
    void Set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) rgb[static_cast<size_t>(y) * w + x] = c;
    }
};

// Black on light fills, white on dark ones.
uint32_t Ink(uint32_t fill) {
    const int r = (fill >> 16) & 0xFF, g = (fill >> 8) & 0xFF, b = fill & 0xFF;
    return r * 299 + g * 587 + b * 114 > 128000 ? 0x000000 : 0xFFFFFF;
}

int TextWidth(const std::string& digits, int scale) {
    return digits.empty() ? 0 : (static_cast<int>(digits.size()) * 4 - 1) * scale;
}

void DrawDigits(Picture* p, int x, int y, const std::string& digits, int scale, uint32_t ink) {
    for (char d : digits) {
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (kDigits[d - '0'][row] & (4 >> col))
                    for (int sy = 0; sy < scale; ++sy)
                        for (int sx = 0; sx < scale; ++sx)
                            p->Set(x + col * scale + sx, y + row * scale + sy, ink);
        x += 4 * scale;
    }
}

// Frame and label of the cell |left..right| x |top..bottom| (exclusive).
void MarkCell(Picture* p, int left, int top, int right, int bottom, int id, int cell, bool several) {
    const int cw = right - left, ch = bottom - top;
    if (cw < kMinMarked || ch < kMinMarked) return;
    const uint32_t ink = Ink(p->rgb[static_cast<size_t>(top) * p->w + left]);
    for (int x = left; x < right; ++x) {
        p->Set(x, top, ink);
        p->Set(x, bottom - 1, ink);
    }
    for (int y = top; y < bottom; ++y) {
        p->Set(left, y, ink);
        p->Set(right - 1, y, ink);
    }
    // The largest scale at which the label fits inside the frame with a
    // pixel to spare; the cell number goes under the id when there is room,
    // else the id alone.
    const std::string first = std::to_string(id), second = std::to_string(cell);
    const int roomW = cw - 4, roomH = ch - 4;
    for (bool two : {several, false}) {
        for (int scale = 3; scale >= 1; --scale) {
            const int textH = (two ? 11 : 5) * scale;
            const int textW = std::max(TextWidth(first, scale), two ? TextWidth(second, scale) : 0);
            if (textW > roomW || textH > roomH) continue;
            const int y = top + (ch - textH) / 2;
            DrawDigits(p, left + (cw - TextWidth(first, scale)) / 2, y, first, scale, ink);
            if (two)
                DrawDigits(p, left + (cw - TextWidth(second, scale)) / 2, y + 6 * scale, second, scale, ink);
            return;
        }
    }
}

Picture Draw(int w, int h, int columns, int rows, int pack, int id) {
    Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.Set(x, y, resources::StandInColour(pack, id, (y * rows / h) * columns + x * columns / w));
    // Cell c of n spans the x with x * n / w == c: from ceil(c * w / n).
    auto edge = [](int c, int size, int n) { return (c * size + n - 1) / n; };
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            MarkCell(&p, edge(column, w, columns), edge(row, h, rows), edge(column + 1, w, columns),
                     edge(row + 1, h, rows), id, row * columns + column, columns * rows > 1);
    return p;
}

// A 24-bit bottom-up BMP file.
std::string Bmp(const Picture& p) {
    const int w = p.w, h = p.h;
    const int rowBytes = (w * 3 + 3) & ~3;
    std::string s;
    s += "BM";
    Put32(s, static_cast<uint32_t>(54 + rowBytes * h));
    Put32(s, 0);
    Put32(s, 54);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(w));
    Put32(s, static_cast<uint32_t>(h));
    Put16(s, 1);
    Put16(s, 24);
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(rowBytes * h));
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, 0);
    Put32(s, 0);
    for (int y = h - 1; y >= 0; --y) {
        std::string line;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = p.rgb[static_cast<size_t>(y) * w + x];
            line.push_back(static_cast<char>(c & 0xFF));
            line.push_back(static_cast<char>((c >> 8) & 0xFF));
            line.push_back(static_cast<char>((c >> 16) & 0xFF));
        }
        line.resize(static_cast<size_t>(rowBytes), '\0');
        s += line;
    }
    return s;
}

bool Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <pack code> <list file> <output folder>\n", argv[0]);
        return 2;
    }
    const int pack = atoi(argv[1]);
    if (pack < 1 || pack > 15) {
        fprintf(stderr, "pack code %s: must be 1 to 15\n", argv[1]);
        return 2;
    }
    std::ifstream list(argv[2]);
    if (!list) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string out = argv[3];
    mkdir(out.c_str(), 0755);
    std::string strings = "# Stand-in strings, generated\n";
    std::string line;
    int lineNo = 0;
    while (std::getline(list, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos && line.compare(0, 6, "string") != 0)
            line.resize(hash);
        std::istringstream in(line);
        std::string first;
        if (!(in >> first)) continue;
        if (first == "string") {
            int id = 0;
            std::string text;
            in >> id;
            std::getline(in >> std::ws, text);
            strings += std::to_string(id) + "\t" + text + "\n";
            continue;
        }
        int id = atoi(first.c_str()), w = 0, h = 0, columns = 1, rows = 1;
        in >> w >> h;
        if (in >> columns) in >> rows;
        if (id <= 0 || id > 0x3FFF || w <= 0 || h <= 0 || w > 4096 || h > 4096 || columns < 1 || rows < 1 ||
            columns * rows > 64) {
            fprintf(stderr, "%s:%d: bad picture line\n", argv[2], lineNo);
            return 1;
        }
        for (int c = 0; c < columns * rows; ++c) {
            // Magenta is the key colour the pictures are drawn with; a cell
            // must never be it.
            if (resources::StandInColour(pack, id, c) == 0xFF00FF) {
                fprintf(stderr, "%s:%d: picture %d cell %d would be the key colour\n", argv[2], lineNo, id,
                        c);
                return 1;
            }
        }
        if (!Write(out + "/" + std::to_string(id) + ".bmp", Bmp(Draw(w, h, columns, rows, pack, id)))) {
            fprintf(stderr, "cannot write %s/%d.bmp\n", out.c_str(), id);
            return 1;
        }
    }
    if (!Write(out + "/strings.txt", strings)) return 1;
    return 0;
}
