/*
 * Finds a walk between two map points by a best-first search run from the target back to the
 * walker. Loading a grid fills the cells and then labels the connected regions, so that a search
 * between separate regions can be refused before it starts. The nodes of a search lie in one array
 * that must not move, since parents, children and the result are pointers into it. The caller
 * reads the path by stepping along the parents until IsPathEnd; the next FindPath discards it,
 * even when it fails.
 */
#include "client/room/path_finder.h"

#include <algorithm>

#include "platform/base/file.h"

namespace {

constexpr int kCells = kPathGridCols * kPathGridRows;
// The order is part of the result: of neighbours with equal f the one added last is expanded
// first, so another order can give another path.
constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

// Goes into PathNode::cell only. The arrays are indexed by Index with a stride of 175, so the two
// must not be mixed: cell (3, 2) is 703 here and 353 there.
int CellNumber(int cx, int cy) {
    return cx + cy * 350;
}

}  // namespace

CPathFinder::CPathFinder() {
    // Pointers between nodes stay valid: a search never has more nodes than cells.
    nodes_.reserve(kCells);
    isOpen_.reserve(kCells);
}

CPathFinder::~CPathFinder() = default;

bool CPathFinder::LoadGrid(const std::string& path) {
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) return false;
    LoadGridBytes(bytes);
    return true;
}

void CPathFinder::LoadGridBytes(const std::string& bytes) {
    grid_.assign(kCells, 0);  // past a short file: blocked
    const size_t n = std::min(bytes.size(), static_cast<size_t>(kPathGridFileBytes));
    for (size_t i = 0; i < n; ++i) {
        // Byte 180 is column 5 of file row 1 and sets cells (5, 2) and (5, 3). The cap on n keeps
        // fy * 2 + 1 within the last grid row, 261.
        const int fx = static_cast<int>(i % kPathGridCols), fy = static_cast<int>(i / kPathGridCols);
        const uint8_t walkable = static_cast<uint8_t>(bytes[i]) == 1 ? 0 : 1;
        grid_[static_cast<size_t>(Index(fx, fy * 2))] = walkable;
        grid_[static_cast<size_t>(Index(fx, fy * 2 + 1))] = walkable;
    }
    LabelComponents();
}

// Flood fill by the same eight moves as FindPath, diagonals between blocked cells included. The
// two must stay alike, or Connected would refuse walks the search can make. A cell is labelled
// when pushed, so it enters the work list once.
void CPathFinder::LabelComponents() {
    component_.assign(kCells, -1);
    std::vector<int> work;
    int label = 0;
    for (int start = 0; start < kCells; ++start) {
        if (!grid_[static_cast<size_t>(start)] || component_[static_cast<size_t>(start)] >= 0) continue;
        component_[static_cast<size_t>(start)] = label;
        work.push_back(start);
        while (!work.empty()) {
            const int c = work.back();
            work.pop_back();
            const int cx = c % kPathGridCols, cy = c / kPathGridCols;
            for (const auto& d : kNeighbours) {
                const int nx = cx + d[0], ny = cy + d[1];
                if (!IsWalkable(nx, ny)) continue;
                int& l = component_[static_cast<size_t>(Index(nx, ny))];
                if (l >= 0) continue;
                l = label;
                work.push_back(Index(nx, ny));
            }
        }
        ++label;
    }
}

int CPathFinder::IsWalkable(int cx, int cy) const {
    if (grid_.empty() || cx < 0 || cy < 0 || cx >= kPathGridCols || cy >= kPathGridRows) return 0;
    return grid_[static_cast<size_t>(Index(cx, cy))];
}

bool CPathFinder::CanReach(int x1, int y1, int x2, int y2) const {
    // Must come before the division: -5 / 16 is 0, so a point left of the map would pass for
    // column 0.
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return false;
    const int sx = x1 / kPathCellW, sy = y1 / kPathCellH, tx = x2 / kPathCellW, ty = y2 / kPathCellH;
    return IsWalkable(sx, sy) && IsWalkable(tx, ty) && (sx != tx || sy != ty);
}

// Checks no bounds: FindPath calls it after IsWalkable has shown both cells to be inside a loaded
// grid.
bool CPathFinder::Connected(int sx, int sy, int tx, int ty) const {
    return component_[static_cast<size_t>(Index(sx, sy))] == component_[static_cast<size_t>(Index(tx, ty))];
}

bool CPathFinder::IsPathEnd() const {
    return found == 0 || !result_ || !result_->parent;
}

void CPathFinder::Advance() {
    if (result_) result_ = result_->parent;
}

// --- OPEN as blocks in list order --------------------------------------

namespace {
constexpr size_t kBlockSplit = 128;
}

// The list need not be sorted by f, as Improve lowers f in place, so the spot is found by a
// forward scan. A new 7 put into 3 5 7 9 lands before the old 7.
void CPathFinder::OpenInsert(int node) {
    const int f = nodes_[static_cast<size_t>(node)].f;
    isOpen_[static_cast<size_t>(node)] = 1;
    for (size_t b = 0; b < openBlocks_.size(); ++b) {
        OpenBlock& block = openBlocks_[b];
        if (block.maxF < f) continue;
        int exact = 0;
        const int* members = block.nodes.data();
        const PathNode* all = nodes_.data();
        const size_t count = block.nodes.size();
        for (size_t i = 0; i < count; ++i) {
            const int other = all[members[i]].f;
            if (other >= f) {
                block.nodes.insert(block.nodes.begin() + static_cast<std::ptrdiff_t>(i), node);
                if (block.nodes.size() > kBlockSplit) {
                    // 129 nodes become 64 and 65, and the old bound holds for both. The insert may
                    // move the blocks, so block is not used after it.
                    OpenBlock second;
                    const auto middle =
                        block.nodes.begin() + static_cast<std::ptrdiff_t>(block.nodes.size() / 2);
                    second.nodes.assign(middle, block.nodes.end());
                    second.maxF = block.maxF;
                    block.nodes.erase(middle, block.nodes.end());
                    openBlocks_.insert(openBlocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1,
                                       std::move(second));
                }
                return;
            }
            exact = std::max(exact, other);
        }
        block.maxF = exact;  // every node of it is below f: the exact bound
    }
    // No node has an f this high, so the new one goes last, in a fresh block once the last holds
    // 64.
    if (openBlocks_.empty() || openBlocks_.back().nodes.size() >= kBlockSplit / 2) openBlocks_.emplace_back();
    openBlocks_.back().nodes.push_back(node);
    openBlocks_.back().maxF = std::max(openBlocks_.back().maxF, f);
}

int CPathFinder::OpenPopFront() {
    OpenBlock& first = openBlocks_.front();
    const int node = first.nodes.front();
    first.nodes.erase(first.nodes.begin());
    // OpenEmpty counts blocks, not nodes, so an emptied block must go at once.
    if (first.nodes.empty()) openBlocks_.erase(openBlocks_.begin());
    isOpen_[static_cast<size_t>(node)] = 0;
    return node;
}

// --- the search ----------------------------------------------------------

void CPathFinder::Improve(int node, int parent, int g) {
    PathNode& n = nodes_[static_cast<size_t>(node)];
    n.g = g;
    n.f = n.h + g;
    n.parent = &nodes_[static_cast<size_t>(parent)];
}

bool CPathFinder::FindPath(int x1, int y1, int x2, int y2) {
    found = 0;
    result_ = nullptr;
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return false;
    const int sx = x1 / kPathCellW, sy = y1 / kPathCellH, tx = x2 / kPathCellW, ty = y2 / kPathCellH;
    if (!IsWalkable(sx, sy) || !IsWalkable(tx, ty) || (sx == tx && sy == ty)) return false;
    if (!Connected(sx, sy, tx, ty)) return false;

    nodes_.clear();
    isOpen_.clear();
    openBlocks_.clear();
    cellNode_.assign(kCells, -1);
    // Raw views of the arrays: their capacity is reserved for every cell, so
    // they never move during a search.
    int* cellNode = cellNode_.data();
    const uint8_t* grid = grid_.data();
    auto add = [&](int cx, int cy, int g, PathNode* parent) {
        PathNode& n = nodes_.emplace_back();
        n.x = cx;
        n.y = cy;
        n.cell = CellNumber(cx, cy);
        n.g = g;
        // Distance to the walker. Being squared it can exceed the steps left (9 for 3 columns), so
        // the path need not be the shortest.
        n.h = (cy - sy) * (cy - sy) + (cx - sx) * (cx - sx);
        n.f = g + n.h;
        n.parent = parent;
        isOpen_.push_back(0);
        const int index = static_cast<int>(nodes_.size()) - 1;
        cellNode[Index(cx, cy)] = index;
        OpenInsert(index);
        return &n;
    };
    add(tx, ty, 0, nullptr);
    PathNode* nodes = nodes_.data();
    uint8_t* open = isOpen_.data();
    while (!OpenEmpty()) {
        const int current = OpenPopFront();
        PathNode& n = nodes[current];
        if (n.x == sx && n.y == sy) {
            result_ = &n;
            found = 1;
            return true;
        }
        int childCount = 0;
        for (const auto& d : kNeighbours) {
            const int cx = n.x + d[0], cy = n.y + d[1];
            if (cx < 0 || cy < 0 || cx >= kPathGridCols || cy >= kPathGridRows ||
                !grid[cx + cy * kPathGridCols])
                continue;
            const int g = n.g + 1;
            const int other = cellNode[Index(cx, cy)];
            if (other < 0) {
                n.children[childCount++] = add(cx, cy, g, &n);
                continue;
            }
            PathNode& o = nodes[other];
            n.children[childCount++] = &o;
            if (g >= o.g) continue;
            const bool wasOpen = open[other] != 0;
            Improve(other, current, g);
            // A node still in OPEN was never expanded and has no children to update.
            if (wasOpen) continue;
            // An improved closed node passes the gain on to its children.
            auto relax = [&](int from) {
                PathNode& m = nodes[from];
                for (PathNode* c : m.children) {
                    // Slots fill from 0 without gaps, so the first null ends the list.
                    if (!c) break;
                    if (m.g + 1 < c->g) {
                        const int ci = static_cast<int>(c - nodes);
                        // Only a smaller g is pushed, so the updates end although neighbours can
                        // be each other's children.
                        Improve(ci, from, m.g + 1);
                        stack_.push_back(ci);
                    }
                }
            };
            stack_.clear();
            relax(other);
            while (!stack_.empty()) {
                const int p = stack_.back();
                stack_.pop_back();
                relax(p);
            }
        }
    }
    return false;
}
