// The room's path finder: an A* search on the family's walkability grid of
// 175 x 262 cells of 16 x 8 map pixels, from the target back to the walker,
// so that parent links run forward along the walk.
//
// The expansion order is the room's own and is kept exactly: the heuristic
// is the squared distance in cells, every step costs 1, OPEN is in list
// order with a new node placed before the first node whose f is greater
// than or equal to its own (so the later of equal f goes first), a node
// whose g improves keeps its place, and improved closed nodes pass the gain
// on to their children through a stack. The head of OPEN is taken next.
//
// What differs from a plain list implementation is the cost only:
// - a cell -> node index (one slot per cell) in place of list scans;
// - OPEN as a list of short blocks in list order, each with an upper bound
//   of its nodes' current f: "before the first node with f >= x" skips
//   every block whose bound is below x, and an update in place (f only
//   falls) leaves the bounds valid; a block found to hold no such node gets
//   its exact bound back;
// - 8-connected component labels made by LoadGrid: a target in a region the
//   walker's does not connect to is refused at once, the answer the full
//   search gives after exhausting the target's region.
//
// Grid file: 131 rows of 175 bytes, each row used for two grid rows; byte 1
// is blocked, any other value walkable. A short file leaves the cells past
// its end blocked; a longer one is read to 22925 bytes.
//
// Threads: none of its own; the room view calls it under the state lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kPathGridCols = 175;
inline constexpr int kPathGridRows = 262;
inline constexpr int kPathCellW = 16;
inline constexpr int kPathCellH = 8;
inline constexpr int kPathGridFileBytes = 22925;  // 131 rows of 175 bytes

// A search node. The room view reads the path through parent links.
struct PathNode {
    int f = 0;
    int h = 0;
    int g = 0;
    int x = 0;  // cell
    int y = 0;
    int cell = 0;  // x + y * 350 inside the grid
    PathNode* parent = nullptr;
    PathNode* children[8] = {};
    PathNode* next = nullptr;  // unused by the treap form; kept for the record's shape
};

class CPathFinder {
public:
    CPathFinder();
    virtual ~CPathFinder();
    CPathFinder(const CPathFinder&) = delete;
    CPathFinder& operator=(const CPathFinder&) = delete;

    // Reads the grid file (an OS path); false when it cannot be opened.
    bool LoadGrid(const std::string& path);
    // Takes a grid from bytes laid out as the file is (tests, benchmarks).
    void LoadGridBytes(const std::string& bytes);
    // 1 for a walkable cell, 0 outside the grid, for blocked cells and while
    // no grid is loaded.
    int IsWalkable(int cx, int cy) const;
    // Both points' cells walkable and not the same cell; no search.
    bool CanReach(int x1, int y1, int x2, int y2) const;
    // A path from map point 1 (the walker) to map point 2 (the target).
    [[nodiscard]] bool FindPath(int x1, int y1, int x2, int y2);
    // True when no path was found or the result node has no parent.
    bool IsPathEnd() const;
    // The result node: after a search, the walker's cell; Advance moves it
    // one cell on toward the target.
    const PathNode* Result() const { return result_; }
    void Advance();

    int found = 0;

private:
    int Index(int cx, int cy) const { return cx + cy * kPathGridCols; }
    bool Connected(int sx, int sy, int tx, int ty) const;
    void LabelComponents();

    // OPEN in list order.
    struct OpenBlock {
        std::vector<int> nodes;
        int maxF = 0;  // never below the f of a node in the block
    };
    void OpenInsert(int node);
    int OpenPopFront();
    bool OpenEmpty() const { return openBlocks_.empty(); }
    void Improve(int node, int parent, int g);

    std::vector<uint8_t> grid_;    // 1 walkable, 0 blocked; empty until loaded
    std::vector<int> component_;   // label per cell, -1 for blocked
    std::vector<PathNode> nodes_;  // this search's nodes
    std::vector<uint8_t> isOpen_;  // per node
    std::vector<OpenBlock> openBlocks_;
    std::vector<int> cellNode_;  // node index per cell, -1 none
    std::vector<int> stack_;     // propagation stack
    PathNode* result_ = nullptr;
};
