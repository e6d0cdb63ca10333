// Writes a stand-in resource pack: a folder with <id>.bmp for every picture
// of a list file and a strings.txt. Each picture has its exact size and is
// cut into cells (columns x rows, as the code that uses it cuts it); every
// cell is filled with the colour of resources/stand_in.h.
//
//   pack_generator <pack code> <list file> <output folder>
//
// List file lines: "<id> <width> <height> [<columns> <rows>]" for pictures,
// "string <id> <text>" for strings; '#' starts a comment.
#include <sys/stat.h>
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

// A 24-bit bottom-up BMP file.
std::string Bmp(int w, int h, int columns, int rows, int pack, int id) {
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
        const int row = y * rows / h;
        std::string line;
        for (int x = 0; x < w; ++x) {
            const int column = x * columns / w;
            const uint32_t c = resources::StandInColour(pack, id, row * columns + column);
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
        if (!Write(out + "/" + std::to_string(id) + ".bmp", Bmp(w, h, columns, rows, pack, id))) {
            fprintf(stderr, "cannot write %s/%d.bmp\n", out.c_str(), id);
            return 1;
        }
    }
    if (!Write(out + "/strings.txt", strings)) return 1;
    return 0;
}
