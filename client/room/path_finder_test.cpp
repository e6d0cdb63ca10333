#include "client/room/path_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Cells = std::vector<std::pair<int, int>>;

// Grid file bytes from rows of text, '#' blocked (byte 1), anything else
// walkable; file rows below the text are blocked.
std::string GridFile(const std::vector<std::string>& rows) {
    std::string bytes(kPathGridFileBytes, '\1');
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) bytes[r * kPathGridCols + c] = rows[r][c] == '#' ? 1 : 0;
    return bytes;
}

Cells PathOf(CPathFinder& finder) {
    Cells cells;
    for (const PathNode* n = finder.Result(); n; n = n->parent) cells.emplace_back(n->x, n->y);
    return cells;
}

// The search as a plain list implementation: OPEN and CLOSED are linked
// lists searched from their heads by cell number. The fast finder must give
// exactly its paths.
class ListPathFinder {
public:
    explicit ListPathFinder(const std::vector<uint8_t>& walkable) : walkable_(walkable) {}
    ~ListPathFinder() {
        for (PathNode* n : all_) delete n;
    }

    bool Walkable(int cx, int cy) const {
        return cx >= 0 && cy >= 0 && cx < kPathGridCols && cy < kPathGridRows &&
               walkable_[static_cast<size_t>(cx + cy * kPathGridCols)];
    }

    bool Find(int sx, int sy, int tx, int ty, Cells* path) {
        if (!Walkable(sx, sy) || !Walkable(tx, ty) || (sx == tx && sy == ty)) return false;
        PathNode open, closed;  // dummy heads
        auto make = [&](int x, int y, int g, PathNode* parent) {
            auto* n = new PathNode;
            all_.push_back(n);
            n->x = x;
            n->y = y;
            n->cell = x + y * 350;
            n->g = g;
            n->h = (y - sy) * (y - sy) + (x - sx) * (x - sx);
            n->f = g + n->h;
            n->parent = parent;
            PathNode* at = &open;
            while (at->next && at->next->f < n->f) at = at->next;
            n->next = at->next;
            at->next = n;
            return n;
        };
        auto find = [](PathNode* head, int cell) {
            for (PathNode* n = head->next; n; n = n->next)
                if (n->cell == cell) return n;
            return static_cast<PathNode*>(nullptr);
        };
        make(tx, ty, 0, nullptr);
        static constexpr int kDirs[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                            {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
        while (open.next) {
            PathNode* n = open.next;
            open.next = n->next;
            n->next = closed.next;
            closed.next = n;
            if (n->x == sx && n->y == sy) {
                for (PathNode* p = n; p; p = p->parent) path->emplace_back(p->x, p->y);
                return true;
            }
            int k = 0;
            for (const auto& d : kDirs) {
                const int cx = n->x + d[0], cy = n->y + d[1];
                if (!Walkable(cx, cy)) continue;
                const int g = n->g + 1, cell = cx + cy * 350;
                if (PathNode* o = find(&open, cell)) {
                    n->children[k++] = o;
                    if (g < o->g) o->g = g, o->f = o->h + g, o->parent = n;
                } else if (PathNode* c = find(&closed, cell)) {
                    n->children[k++] = c;
                    if (g < c->g) {
                        c->g = g, c->f = c->h + g, c->parent = n;
                        std::vector<PathNode*> stack;
                        auto relax = [&](PathNode* m) {
                            for (PathNode* ch : m->children) {
                                if (!ch) break;
                                if (m->g + 1 < ch->g) {
                                    ch->g = m->g + 1, ch->f = ch->h + ch->g, ch->parent = m;
                                    stack.push_back(ch);
                                }
                            }
                        };
                        relax(c);
                        while (!stack.empty()) {
                            PathNode* p = stack.back();
                            stack.pop_back();
                            relax(p);
                        }
                    }
                } else {
                    n->children[k++] = make(cx, cy, g, n);
                }
            }
        }
        return false;
    }

private:
    const std::vector<uint8_t>& walkable_;
    std::vector<PathNode*> all_;
};

TEST(PathFinder, CellsPointsAndTheGridFile) {
    CPathFinder finder;
    EXPECT_EQ(finder.IsWalkable(3, 3), 0);  // no grid: everything blocked
    EXPECT_FALSE(finder.FindPath(40, 40, 200, 40));
    // File row 1 blocked: grid rows 2 and 3.
    finder.LoadGridBytes(GridFile({std::string(175, '.'), std::string(175, '#'), std::string(175, '.')}));
    EXPECT_EQ(finder.IsWalkable(5, 1), 1);
    EXPECT_EQ(finder.IsWalkable(5, 2), 0);
    EXPECT_EQ(finder.IsWalkable(5, 3), 0);
    EXPECT_EQ(finder.IsWalkable(5, 4), 1);
    EXPECT_EQ(finder.IsWalkable(175, 0), 0);
    EXPECT_EQ(finder.IsWalkable(-1, 0), 0);
    // Two points of one 16 x 8 cell: no path and not reachable.
    EXPECT_FALSE(finder.CanReach(16, 8, 31, 15));
    EXPECT_FALSE(finder.FindPath(16, 8, 31, 15));
    EXPECT_EQ(finder.found, 0);
    EXPECT_TRUE(finder.CanReach(16, 8, 48, 8));

    // Below map row 2095 is outside the grid.
    finder.LoadGridBytes(std::string(kPathGridFileBytes, '\0'));
    EXPECT_EQ(finder.IsWalkable(10, 2095 / 8), 1);
    EXPECT_FALSE(finder.CanReach(100, 100, 100, 2096));
    EXPECT_FALSE(finder.FindPath(100, 100, 100, 2099));

    // A short file: the cells past its end are blocked.
    finder.LoadGridBytes(std::string(175 * 3, '\0'));
    EXPECT_EQ(finder.IsWalkable(0, 5), 1);
    EXPECT_EQ(finder.IsWalkable(0, 6), 0);
}

// Of two OPEN nodes with equal f the later one goes first. Round the
// block at cell (2, 2) the walker at (2, 4) and the target at (2, 0) have
// two mirror-image routes; taking the earlier of equal f first would give
// the one through column 3.
TEST(PathFinder, TheLaterOfEqualFIsExpandedFirst) {
    CPathFinder finder;
    finder.LoadGridBytes(GridFile({"....", "..#.", "...."}));
    ASSERT_TRUE(finder.FindPath(2 * 16, 4 * 8, 2 * 16, 0));
    EXPECT_EQ(PathOf(finder), (Cells{{2, 4}, {1, 3}, {1, 2}, {2, 1}, {2, 0}}));
    EXPECT_FALSE(finder.IsPathEnd());
    finder.Advance();
    EXPECT_EQ(finder.Result()->x, 1);
}

TEST(PathFinder, AnEnclosedWalkerIsRefusedAtOnce) {
    CPathFinder finder;
    std::string bytes(kPathGridFileBytes, '\0');
    // A ring of blocked cells round file cell (20, 20).
    for (int y = 19; y <= 21; ++y)
        for (int x = 19; x <= 21; ++x)
            if (x != 20 || y != 20) bytes[static_cast<size_t>(y * 175 + x)] = 1;
    finder.LoadGridBytes(bytes);
    EXPECT_TRUE(finder.CanReach(20 * 16, 40 * 8, 2000, 1500));  // CanReach does not search
    EXPECT_FALSE(finder.FindPath(20 * 16, 40 * 8, 2000, 1500));
    EXPECT_EQ(finder.found, 0);
    EXPECT_TRUE(finder.IsPathEnd());
    EXPECT_TRUE(finder.FindPath(100, 100, 2000, 1500));
}

// The fast finder and the list form agree cell for cell on random
// 40 x 40 grids with random obstacles and end points.
TEST(PathFinder, GivesTheListFormsPathsOnRandomGrids) {
    std::mt19937 random(20261227);
    CPathFinder finder;
    int foundCount = 0;
    for (int round = 0; round < 1000; ++round) {
        const int ox = static_cast<int>(random() % 130), oy = static_cast<int>(random() % 90);
        const int density = static_cast<int>(random() % 45);
        std::string bytes(kPathGridFileBytes, '\1');
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                bytes[static_cast<size_t>((oy + y) * 175 + ox + x)] =
                    static_cast<int>(random() % 100) < density;
        finder.LoadGridBytes(bytes);
        std::vector<uint8_t> walk(175 * 262);
        for (int y = 0; y < 262; ++y)
            for (int x = 0; x < 175; ++x)
                walk[static_cast<size_t>(x + y * 175)] = static_cast<uint8_t>(finder.IsWalkable(x, y));
        const int sx = ox + static_cast<int>(random() % 40), sy = oy * 2 + static_cast<int>(random() % 40);
        const int tx = ox + static_cast<int>(random() % 40), ty = oy * 2 + static_cast<int>(random() % 40);
        ListPathFinder list(walk);
        Cells expected;
        const bool listFound = list.Find(sx, sy, tx, ty, &expected);
        const bool fastFound = finder.FindPath(sx * 16 + 3, sy * 8 + 2, tx * 16 + 9, ty * 8 + 7);
        ASSERT_EQ(fastFound, listFound) << "round " << round;
        if (!listFound) continue;
        ++foundCount;
        ASSERT_EQ(PathOf(finder), expected) << "round " << round;
    }
    EXPECT_GT(foundCount, 300);  // the table is not all refusals
}

TEST(PathFinder, AMissingGridFileIsRefused) {
    CPathFinder finder;
    EXPECT_FALSE(finder.LoadGrid("/nonexistent/Walk.dat"));
    EXPECT_EQ(finder.IsWalkable(1, 1), 0);
}

}  // namespace
