#include "client/room/path_finder.h"

#include <algorithm>

#include "platform/base/file.h"

namespace {

constexpr int kCells = kPathGridCols * kPathGridRows;
constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

int CellNumber(int cx, int cy) {
    return cx + cy * 350;
}

}  // namespace

CPathFinder::CPathFinder() {
    // Pointers between nodes stay valid: a search never has more nodes than cells.
    nodes_.reserve(kCells);
    slots_.reserve(kCells);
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
        const int fx = static_cast<int>(i % kPathGridCols), fy = static_cast<int>(i / kPathGridCols);
        const uint8_t walkable = static_cast<uint8_t>(bytes[i]) == 1 ? 0 : 1;
        grid_[static_cast<size_t>(Index(fx, fy * 2))] = walkable;
        grid_[static_cast<size_t>(Index(fx, fy * 2 + 1))] = walkable;
    }
    LabelComponents();
}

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
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return false;
    const int sx = x1 / kPathCellW, sy = y1 / kPathCellH, tx = x2 / kPathCellW, ty = y2 / kPathCellH;
    return IsWalkable(sx, sy) && IsWalkable(tx, ty) && (sx != tx || sy != ty);
}

bool CPathFinder::Connected(int sx, int sy, int tx, int ty) const {
    return component_[static_cast<size_t>(Index(sx, sy))] == component_[static_cast<size_t>(Index(tx, ty))];
}

bool CPathFinder::IsPathEnd() const {
    return found == 0 || !result_ || !result_->parent;
}

void CPathFinder::Advance() {
    if (result_) result_ = result_->parent;
}

// --- OPEN as a treap in list order -----------------------------------------

void CPathFinder::Pull(int n) {
    Slot& s = slots_[static_cast<size_t>(n)];
    s.size = 1;
    s.maxF = nodes_[static_cast<size_t>(n)].f;
    for (int c : {s.left, s.right}) {
        if (c < 0) continue;
        s.size += slots_[static_cast<size_t>(c)].size;
        s.maxF = std::max(s.maxF, slots_[static_cast<size_t>(c)].maxF);
        slots_[static_cast<size_t>(c)].up = n;
    }
}

// The first k nodes of t go to *a, the rest to *b.
void CPathFinder::Split(int t, int k, int* a, int* b) {
    if (t < 0) {
        *a = *b = -1;
        return;
    }
    Slot& s = slots_[static_cast<size_t>(t)];
    const int leftSize = s.left >= 0 ? slots_[static_cast<size_t>(s.left)].size : 0;
    if (k <= leftSize) {
        int l, r;
        Split(s.left, k, &l, &r);
        s.left = r;
        Pull(t);
        if (l >= 0) slots_[static_cast<size_t>(l)].up = -1;
        slots_[static_cast<size_t>(t)].up = -1;
        *a = l;
        *b = t;
    } else {
        int l, r;
        Split(s.right, k - leftSize - 1, &l, &r);
        s.right = l;
        Pull(t);
        if (r >= 0) slots_[static_cast<size_t>(r)].up = -1;
        slots_[static_cast<size_t>(t)].up = -1;
        *a = t;
        *b = r;
    }
}

int CPathFinder::Merge(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    Slot& sa = slots_[static_cast<size_t>(a)];
    Slot& sb = slots_[static_cast<size_t>(b)];
    if (sa.priority > sb.priority) {
        sa.right = Merge(sa.right, b);
        Pull(a);
        slots_[static_cast<size_t>(a)].up = -1;
        return a;
    }
    sb.left = Merge(a, sb.left);
    Pull(b);
    slots_[static_cast<size_t>(b)].up = -1;
    return b;
}

int CPathFinder::OpenSize() const {
    return openRoot_ < 0 ? 0 : slots_[static_cast<size_t>(openRoot_)].size;
}

int CPathFinder::OpenFindFirstAtLeast(int f) const {
    int t = openRoot_, rank = 0;
    while (t >= 0) {
        const Slot& s = slots_[static_cast<size_t>(t)];
        if (s.maxF < f) return rank + s.size;
        const int leftSize = s.left >= 0 ? slots_[static_cast<size_t>(s.left)].size : 0;
        if (s.left >= 0 && slots_[static_cast<size_t>(s.left)].maxF >= f) {
            t = s.left;
        } else if (nodes_[static_cast<size_t>(t)].f >= f) {
            return rank + leftSize;
        } else {
            rank += leftSize + 1;
            t = s.right;
        }
    }
    return rank;
}

void CPathFinder::OpenInsertAt(int node, int rank) {
    Slot& s = slots_[static_cast<size_t>(node)];
    seed_ = seed_ * 1664525u + 1013904223u;
    s = Slot{};
    s.priority = seed_;
    s.open = true;
    Pull(node);
    int a, b;
    Split(openRoot_, rank, &a, &b);
    openRoot_ = Merge(Merge(a, node), b);
}

int CPathFinder::OpenPopFront() {
    int first, rest;
    Split(openRoot_, 1, &first, &rest);
    openRoot_ = rest;
    slots_[static_cast<size_t>(first)].open = false;
    return first;
}

void CPathFinder::OpenUpdated(int node) {
    for (int n = node; n >= 0; n = slots_[static_cast<size_t>(n)].up) {
        const int up = slots_[static_cast<size_t>(n)].up;
        Pull(n);
        slots_[static_cast<size_t>(n)].up = up;
    }
}

// --- the search ----------------------------------------------------------

void CPathFinder::Improve(int node, int parent, int g) {
    PathNode& n = nodes_[static_cast<size_t>(node)];
    n.g = g;
    n.f = n.h + g;
    n.parent = &nodes_[static_cast<size_t>(parent)];
    if (slots_[static_cast<size_t>(node)].open) OpenUpdated(node);
}

bool CPathFinder::FindPath(int x1, int y1, int x2, int y2) {
    found = 0;
    result_ = nullptr;
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return false;
    const int sx = x1 / kPathCellW, sy = y1 / kPathCellH, tx = x2 / kPathCellW, ty = y2 / kPathCellH;
    if (!IsWalkable(sx, sy) || !IsWalkable(tx, ty) || (sx == tx && sy == ty)) return false;
    if (!Connected(sx, sy, tx, ty)) return false;

    nodes_.clear();
    slots_.clear();
    cellNode_.assign(kCells, -1);
    openRoot_ = -1;
    auto add = [&](int cx, int cy, int g, int parent) {
        PathNode n;
        n.x = cx;
        n.y = cy;
        n.cell = CellNumber(cx, cy);
        n.g = g;
        n.h = (cy - sy) * (cy - sy) + (cx - sx) * (cx - sx);
        n.f = g + n.h;
        n.parent = parent >= 0 ? &nodes_[static_cast<size_t>(parent)] : nullptr;
        nodes_.push_back(n);
        slots_.emplace_back();
        const int index = static_cast<int>(nodes_.size()) - 1;
        cellNode_[static_cast<size_t>(Index(cx, cy))] = index;
        OpenInsertAt(index, OpenFindFirstAtLeast(n.f));
        return index;
    };
    add(tx, ty, 0, -1);
    while (OpenSize() > 0) {
        const int current = OpenPopFront();
        PathNode& n = nodes_[static_cast<size_t>(current)];
        if (n.x == sx && n.y == sy) {
            result_ = &n;
            found = 1;
            return true;
        }
        int childCount = 0;
        for (const auto& d : kNeighbours) {
            const int cx = n.x + d[0], cy = n.y + d[1];
            if (!IsWalkable(cx, cy)) continue;
            const int g = n.g + 1;
            int other = cellNode_[static_cast<size_t>(Index(cx, cy))];
            if (other < 0) {
                other = add(cx, cy, g, current);
                nodes_[static_cast<size_t>(current)].children[childCount++] =
                    &nodes_[static_cast<size_t>(other)];
                continue;
            }
            PathNode& o = nodes_[static_cast<size_t>(other)];
            nodes_[static_cast<size_t>(current)].children[childCount++] = &o;
            if (g >= o.g) continue;
            const bool wasOpen = slots_[static_cast<size_t>(other)].open;
            Improve(other, current, g);
            if (wasOpen) continue;
            // An improved closed node passes the gain on to its children.
            auto relax = [&](int from) {
                PathNode& m = nodes_[static_cast<size_t>(from)];
                for (PathNode* c : m.children) {
                    if (!c) break;
                    if (m.g + 1 < c->g) {
                        const int ci = static_cast<int>(c - nodes_.data());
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
