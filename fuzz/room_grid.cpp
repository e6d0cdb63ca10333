// Any bytes as a walkability grid file, with end points taken from the
// input's first bytes: a path, when found, steps between walkable
// neighbouring cells from the walker's cell to the target's, and a refusal
// leaves no path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/room/path_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    auto word = [&](size_t i) { return static_cast<int>(data[i] | (data[i + 1] << 8)); };
    const int x1 = word(0) % 2900, y1 = word(2) % 2200, x2 = word(4) % 2900, y2 = word(6) % 2200;
    CPathFinder finder;
    finder.LoadGridBytes(std::string(reinterpret_cast<const char*>(data) + 8, size - 8));
    if (!finder.FindPath(x1, y1, x2, y2)) {
        if (finder.found != 0 || !finder.IsPathEnd()) std::abort();
        return 0;
    }
    const PathNode* n = finder.Result();
    if (n->x != x1 / kPathCellW || n->y != y1 / kPathCellH) std::abort();
    int steps = 0;
    for (; n->parent; n = n->parent) {
        if (!finder.IsWalkable(n->x, n->y) || std::abs(n->x - n->parent->x) > 1 || std::abs(n->y - n->parent->y) > 1)
            std::abort();
        if (++steps > kPathGridCols * kPathGridRows) std::abort();  // parent links never cycle
    }
    if (n->x != x2 / kPathCellW || n->y != y2 / kPathCellH) std::abort();
    return 0;
}
