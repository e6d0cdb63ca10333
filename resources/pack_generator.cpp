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
// List file lines ('#' starts a comment):
//   <id> <width> <height> [<columns> <rows>] [margin=<n>] [key=black|magenta] [bits=8]
//       a picture; with a margin every cell keeps <n> pixels of the key
//       colour (black unless given) around its coloured middle, as sprite
//       sheets have; bits=8 writes it with a palette (large maps);
//       code=<id> colours it as that id (sheets of more than 64 cells
//       with neighbouring ids); file=<name>.bmp writes it under that
//       name instead of <id>.bmp (pictures the program loads by file
//       name; letters, digits, '_' and '-' only).
//   string <id> <text>
//       a string, written in UTF-8 in the list and as CP936 in strings.txt.
//   room <tables> <seats> <map id> <minimap id> <chair id> <grid file> <seat file>
//       a room map: the 2800 x 2100 map (a floor of 200-pixel tiles coded as
//       cells of the map id, tables and chairs drawn on it), the 143 x 129
//       minimap, the chair sheet, and beside the pack folder the
//       walkability grid (131 rows of 175 bytes, 1 = blocked) and the seat
//       rectangles (16 bytes each: left, top, right, bottom, little-endian).
#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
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
// Largest side of a picture (the ChatDeck strip is 7960 wide).
constexpr int kMaxSide = 16384;
// Largest number of cells of one picture (the seated-figure sheet has 160).
constexpr int kMaxCells = 1024;

constexpr int kMapW = 2800, kMapH = 2100, kTile = 200;
constexpr int kGridCols = 175, kGridFileRows = 131;
constexpr int kSeatW = 52, kSeatH = 72;
constexpr uint32_t kTableColour = 0x6B4423, kTableEdge = 0x3A2410, kChairColour = 0x1E3F66;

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
    uint32_t Get(int x, int y) const { return rgb[static_cast<size_t>(y) * w + x]; }
    void Fill(int left, int top, int right, int bottom, uint32_t c) {
        for (int y = std::max(top, 0); y < std::min(bottom, h); ++y)
            for (int x = std::max(left, 0); x < std::min(right, w); ++x)
                rgb[static_cast<size_t>(y) * w + x] = c;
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

struct PictureLine {
    int id = 0, w = 0, h = 0, columns = 1, rows = 1;
    int margin = 0;
    uint32_t key = 0x000000;
    int bits = 24;
    int code = 0;        // colour-code id when it differs from the picture id (0: the id)
    std::string file{};  // empty: <id>.bmp
    int CodeId() const { return code ? code : id; }
    std::string FileName() const { return file.empty() ? std::to_string(id) + ".bmp" : file; }
};

// Cell c of n spans the x with x * n / w == c: from ceil(c * w / n).
int Edge(int c, int size, int n) {
    return (c * size + n - 1) / n;
}

Picture Draw(const PictureLine& want, int pack) {
    const int w = want.w, h = want.h, columns = want.columns, rows = want.rows;
    Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.Set(x, y,
                  resources::StandInColour(pack, want.CodeId(), (y * rows / h) * columns + x * columns / w));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            int left = Edge(column, w, columns), top = Edge(row, h, rows);
            int right = Edge(column + 1, w, columns), bottom = Edge(row + 1, h, rows);
            if (want.margin > 0) {
                // The key colour around the middle, as a sprite's transparent edge.
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                        if (x < left + want.margin || x >= right - want.margin || y < top + want.margin ||
                            y >= bottom - want.margin)
                            p.Set(x, y, want.key);
                left += want.margin;
                top += want.margin;
                right -= want.margin;
                bottom -= want.margin;
                if (right <= left || bottom <= top) continue;
            }
            MarkCell(&p, left, top, right, bottom, want.CodeId(), row * columns + column, columns * rows > 1);
        }
    return p;
}

std::string BmpHeader(int w, int h, int bits, int rowBytes, int paletteSize) {
    const uint32_t offset = 54 + static_cast<uint32_t>(paletteSize) * 4;
    std::string s;
    s += "BM";
    Put32(s, offset + static_cast<uint32_t>(rowBytes * h));
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, static_cast<uint32_t>(w));
    Put32(s, static_cast<uint32_t>(h));
    Put16(s, 1);
    Put16(s, static_cast<uint32_t>(bits));
    Put32(s, 0);
    Put32(s, static_cast<uint32_t>(rowBytes * h));
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, static_cast<uint32_t>(paletteSize));
    Put32(s, 0);
    return s;
}

// A bottom-up BMP file: 24 bits, or 8 bits with a palette when asked and the
// picture has at most 256 colours (false otherwise).
bool Bmp(const Picture& p, int bits, std::string* out) {
    const int w = p.w, h = p.h;
    if (bits == 8) {
        std::map<uint32_t, int> index;
        for (uint32_t c : p.rgb)
            if (!index.count(c)) {
                if (index.size() == 256) return false;
                const int n = static_cast<int>(index.size());
                index[c] = n;
            }
        const int rowBytes = (w + 3) & ~3;
        std::string s = BmpHeader(w, h, 8, rowBytes, static_cast<int>(index.size()));
        std::vector<uint32_t> palette(index.size());
        for (auto& [c, i] : index) palette[static_cast<size_t>(i)] = c;
        for (uint32_t c : palette) Put32(s, c & 0xFFFFFF);
        std::string line(static_cast<size_t>(rowBytes), '\0');
        for (int y = h - 1; y >= 0; --y) {
            for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = static_cast<char>(index[p.Get(x, y)]);
            s += line;
        }
        *out = std::move(s);
        return true;
    }
    const int rowBytes = (w * 3 + 3) & ~3;
    std::string s = BmpHeader(w, h, 24, rowBytes, 0);
    for (int y = h - 1; y >= 0; --y) {
        std::string line;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = p.Get(x, y);
            line.push_back(static_cast<char>(c & 0xFF));
            line.push_back(static_cast<char>((c >> 8) & 0xFF));
            line.push_back(static_cast<char>((c >> 16) & 0xFF));
        }
        line.resize(static_cast<size_t>(rowBytes), '\0');
        s += line;
    }
    *out = std::move(s);
    return true;
}

bool Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out);
}

// UTF-8 list text as CP936 (the loader's code page); false for text that
// has no CP936 form.
bool ToCp936(const std::string& utf8, std::string* out) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = utf8;
    std::string result(in.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = result.data();
    size_t dstLeft = result.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return false;
    result.resize(result.size() - dstLeft);
    *out = std::move(result);
    return true;
}

// Where seat s of a table centred at (cx, cy) lies: seats go round the
// table clockwise from its left side, each a 52 x 72 rectangle.
void SeatRect(int cx, int cy, int s, int seats, int rect[4]) {
    static const int k4[4][2] = {{-90, 0}, {0, -80}, {90, 0}, {0, 80}};
    static const int k8[8][2] = {{-95, 0}, {-60, -80}, {0, -90}, {60, -80},
                                 {95, 0},  {60, 80},   {0, 90},  {-60, 80}};
    int dx, dy;
    if (seats <= 4) {
        dx = k4[s][0];
        dy = k4[s][1];
    } else {
        const int i = s * 8 / seats;
        dx = k8[i][0];
        dy = k8[i][1];
    }
    rect[0] = cx + dx - kSeatW / 2;
    rect[1] = cy + dy - kSeatH / 2;
    rect[2] = rect[0] + kSeatW;
    rect[3] = rect[1] + kSeatH;
}

struct Room {
    int tables = 0, seats = 0, mapId = 0, minimapId = 0, chairId = 0;
    std::string gridFile, seatFile;
};

// The table centres of a room, row by row.
std::vector<std::pair<int, int>> TableCentres(int tables) {
    const int columns = 8;
    const int rows = (tables + columns - 1) / columns;
    const int dx = (kMapW - 400) / columns, dy = (kMapH - 400) / std::max(rows, 1);
    std::vector<std::pair<int, int>> out;
    for (int t = 0; t < tables; ++t)
        out.emplace_back(200 + dx / 2 + (t % columns) * dx, 250 + dy / 2 + (t / columns) * dy);
    return out;
}

std::string OutPath(const std::string& folder, const std::string& productPath) {
    std::string p = productPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    return folder + "/" + p;
}

bool WriteRoom(const Room& room, int pack, const std::string& out, std::vector<PictureLine>* pictures) {
    const auto centres = TableCentres(room.tables);
    // The map: coded floor tiles, then the tables and their chairs.
    PictureLine mapLine{room.mapId, kMapW, kMapH, (kMapW + kTile - 1) / kTile, (kMapH + kTile - 1) / kTile};
    mapLine.bits = 8;
    Picture map{kMapW, kMapH, std::vector<uint32_t>(static_cast<size_t>(kMapW) * kMapH)};
    for (int y = 0; y < kMapH; ++y)
        for (int x = 0; x < kMapW; ++x)
            map.Set(x, y,
                    resources::StandInColour(pack, room.mapId, (y / kTile) * mapLine.columns + x / kTile));
    for (int row = 0; row < mapLine.rows; ++row)
        for (int column = 0; column < mapLine.columns; ++column)
            MarkCell(&map, column * kTile, row * kTile, std::min((column + 1) * kTile, kMapW),
                     std::min((row + 1) * kTile, kMapH), room.mapId, row * mapLine.columns + column, true);
    std::string seatBytes;
    std::vector<uint8_t> grid(static_cast<size_t>(kGridCols) * kGridFileRows, 0);
    auto block = [&](int left, int top, int right, int bottom) {
        for (int fy = top / 16; fy <= (bottom - 1) / 16 && fy < kGridFileRows; ++fy)
            for (int fx = left / 16; fx <= (right - 1) / 16 && fx < kGridCols; ++fx)
                if (fx >= 0 && fy >= 0) grid[static_cast<size_t>(fy) * kGridCols + fx] = 1;
    };
    // The outer edge of the room is wall.
    block(0, 0, kMapW, 48);
    block(0, 0, 32, kMapH);
    block(kMapW - 32, 0, kMapW, kMapH);
    block(0, kMapH - 48, kMapW, kMapH);
    for (const auto& [cx, cy] : centres) {
        map.Fill(cx - 52, cy - 36, cx + 52, cy + 36, kTableEdge);
        map.Fill(cx - 48, cy - 32, cx + 48, cy + 32, kTableColour);
        block(cx - 52, cy - 36, cx + 52, cy + 36);
        for (int s = 0; s < room.seats; ++s) {
            int r[4];
            SeatRect(cx, cy, s, room.seats, r);
            map.Fill(r[0] + 12, r[1] + 20, r[2] - 12, r[3] - 16, kChairColour);
            for (int v : r) Put32(seatBytes, static_cast<uint32_t>(v));
        }
    }
    std::string bytes;
    if (!Bmp(map, 8, &bytes) || !Write(out + "/" + std::to_string(room.mapId) + ".bmp", bytes)) return false;
    pictures->push_back(mapLine);

    // The minimap: the map at a twentieth with its tables, a bar and the closed strip.
    PictureLine miniLine{room.minimapId, 143, 129, 1, 3};
    Picture mini{143, 129, std::vector<uint32_t>(143 * 129)};
    mini.Fill(0, 0, 143, 105, resources::StandInColour(pack, room.minimapId, 0));
    mini.Fill(0, 105, 143, 117, resources::StandInColour(pack, room.minimapId, 1));
    mini.Fill(0, 117, 143, 129, resources::StandInColour(pack, room.minimapId, 2));
    for (const auto& [cx, cy] : centres)
        mini.Fill(cx / 20 - 2, cy / 20 - 1, cx / 20 + 3, cy / 20 + 2, kTableColour);
    if (!Bmp(mini, 24, &bytes) || !Write(out + "/" + std::to_string(room.minimapId) + ".bmp", bytes))
        return false;
    pictures->push_back(miniLine);

    // The chair sheet: chair i in column i, keyed black around it.
    PictureLine chairLine{room.chairId, kSeatW * room.seats, kSeatH, room.seats, 1};
    chairLine.margin = 6;
    if (!Bmp(Draw(chairLine, pack), 24, &bytes) ||
        !Write(out + "/" + std::to_string(room.chairId) + ".bmp", bytes))
        return false;
    pictures->push_back(chairLine);

    std::string gridBytes(grid.begin(), grid.end());
    return Write(OutPath(out, room.gridFile), gridBytes) && Write(OutPath(out, room.seatFile), seatBytes);
}

bool ParseOption(const std::string& word, PictureLine* want) {
    if (word.rfind("margin=", 0) == 0) {
        want->margin = atoi(word.c_str() + 7);
        return want->margin >= 0;
    }
    if (word == "key=black") {
        want->key = 0x000000;
        return true;
    }
    if (word == "key=magenta") {
        want->key = 0xFF00FF;
        return true;
    }
    if (word.rfind("code=", 0) == 0) {
        want->code = atoi(word.c_str() + 5);
        return want->code > 0 && want->code <= 0x3FFF;
    }
    if (word == "bits=8") {
        want->bits = 8;
        return true;
    }
    if (word.rfind("file=", 0) == 0) {
        want->file = word.substr(5);
        const size_t stem = want->file.size() > 4 ? want->file.size() - 4 : 0;
        if (stem == 0 || want->file.compare(stem, 4, ".bmp") != 0) return false;
        for (size_t i = 0; i < stem; ++i) {
            const char c = want->file[i];
            if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
        }
        return true;
    }
    return false;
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
    std::vector<PictureLine> written;
    std::string line;
    int lineNo = 0;
    auto fail = [&](const char* what) {
        fprintf(stderr, "%s:%d: %s\n", argv[2], lineNo, what);
        return 1;
    };
    while (std::getline(list, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos && line.compare(0, 6, "string") != 0)
            line.resize(hash);
        std::istringstream in(line);
        std::string first;
        if (!(in >> first)) continue;
        if (first == "string") {
            int id = 0;
            std::string text, cp936;
            in >> id;
            std::getline(in >> std::ws, text);
            if (!ToCp936(text, &cp936)) return fail("string is not UTF-8 with a CP936 form");
            // strings.txt unescapes backslashes; list texts are literal
            // (paths), so every backslash is written escaped.
            std::string escaped;
            for (char c : cp936) {
                if (c == '\\') escaped.push_back('\\');
                escaped.push_back(c);
            }
            strings += std::to_string(id) + "\t" + escaped + "\n";
            continue;
        }
        if (first == "room") {
            Room room;
            in >> room.tables >> room.seats >> room.mapId >> room.minimapId >> room.chairId >>
                room.gridFile >> room.seatFile;
            if (!in || room.tables < 1 || room.tables > 64 || room.seats < 1 || room.seats > 8)
                return fail("bad room line");
            if (!WriteRoom(room, pack, out, &written)) return fail("cannot write the room");
            continue;
        }
        PictureLine want;
        want.id = atoi(first.c_str());
        in >> want.w >> want.h;
        std::string word;
        std::vector<std::string> words;
        while (in >> word) words.push_back(word);
        size_t next = 0;
        if (next < words.size() && isdigit(static_cast<unsigned char>(words[next][0]))) {
            want.columns = atoi(words[next++].c_str());
            if (next < words.size() && isdigit(static_cast<unsigned char>(words[next][0])))
                want.rows = atoi(words[next++].c_str());
        }
        for (; next < words.size(); ++next)
            if (!ParseOption(words[next], &want)) return fail("unknown picture option");
        if (want.id <= 0 || want.id > 0x3FFF || want.w <= 0 || want.h <= 0 || want.w > kMaxSide ||
            want.h > kMaxSide || want.columns < 1 || want.rows < 1 || want.columns * want.rows > kMaxCells)
            return fail("bad picture line");
        for (int c = 0; c < want.columns * want.rows; ++c) {
            // Magenta is the key colour the pictures are drawn with, black
            // that of the sprite sheets; a cell must be neither.
            const uint32_t colour = resources::StandInColour(pack, want.CodeId(), c);
            if (colour == 0xFF00FF || colour == 0) {
                fprintf(stderr, "%s:%d: picture %d cell %d would be a key colour\n", argv[2], lineNo, want.id,
                        c);
                return 1;
            }
        }
        std::string bytes;
        if (!Bmp(Draw(want, pack), want.bits, &bytes)) return fail("more than 256 colours for bits=8");
        if (!Write(out + "/" + want.FileName(), bytes)) {
            fprintf(stderr, "cannot write %s/%s\n", out.c_str(), want.FileName().c_str());
            return 1;
        }
        written.push_back(want);
    }
    // Pictures of many cells take the ids after theirs in the colour code:
    // two pictures must never share a code.
    std::map<int, int> owner;
    for (const PictureLine& s : written)
        for (int i = 0; i < resources::StandInIdSpan(s.columns * s.rows); ++i)
            if (!owner.emplace(s.CodeId() + i, s.id).second) {
                fprintf(stderr, "%s: pictures %d and %d share colour id %d\n", argv[2], owner[s.CodeId() + i],
                        s.id, s.CodeId() + i);
                return 1;
            }
    if (!Write(out + "/strings.txt", strings)) return 1;
    return 0;
}
