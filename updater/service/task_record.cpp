/*
 * Ranks two task rows against each other and packs one row into a fixed little-endian status
 * record. PreferRowOf splits on completeness and hands equal pairs to BothComplete or
 * BothIncomplete; the result is one of the two pointers passed in. Where the random source
 * decides, repeated calls on the same pair can differ, so the rule does not give a stable sort
 * order.
 */
#include "updater/service/task_record.h"

#include <algorithm>
#include <cstring>

#include "updater/service/agent_protocol.h"

namespace updater {
namespace {

// Three cases out of four.
bool MostlyFirst(const PreferContext& c) {
    return (c.random() & 3) != 0;
}

int64_t LastTouched(const TaskRecord* r) {
    return std::max(r->startTime, r->endTime);
}

const TaskRecord* SmallerKey(const TaskRecord* a, const TaskRecord* b) {
    return b->key < a->key ? b : a;
}

const TaskRecord* BothComplete(const TaskRecord* a, const TaskRecord* b, const PreferContext& c) {
    if (a->Active() && b->Active()) {
        // Below kLongRun the row that has run longer keeps its place; from there on it gives way
        // to a shorter run. Runs of 200 s and 100 s favour the 200 s row, runs of 4000 s and 100 s
        // the 100 s row.
        const int64_t ra = c.now - a->startTime, rb = c.now - b->startTime;
        const bool longA = ra >= kLongRun, longB = rb >= kLongRun;
        if (!longA && !longB) return rb > ra ? b : a;
        if (longA != longB) return longA ? b : a;
        return MostlyFirst(c) ? a : b;
    }
    if (a->Active() != b->Active()) {
        const TaskRecord* active = a->Active() ? a : b;
        const TaskRecord* other = a->Active() ? b : a;
        return c.now - active->startTime < kLongRun ? active : other;
    }
    // Neither runs: the larger key wins three times in four, the smaller one otherwise, so both
    // get a turn.
    if (MostlyFirst(c)) return b->key > a->key ? b : a;
    return SmallerKey(a, b);
}

const TaskRecord* BothIncomplete(const TaskRecord* a, const TaskRecord* b, const PreferContext& c) {
    // While waiting, a key at or below the threshold goes first, the smaller of two such keys
    // winning. Two keys above it fall through to the ordinary rules.
    if (c.waiting) {
        const bool lowA = a->key <= c.threshold, lowB = b->key <= c.threshold;
        if (lowA != lowB) return lowA ? a : b;
        if (lowA) return SmallerKey(a, b);
    }
    if (a->Active() && b->Active()) return SmallerKey(a, b);
    if (a->Active() != b->Active()) return a->Active() ? a : b;
    const bool okA = a->lastResult >= 0, okB = b->lastResult >= 0;
    if (okA != okB) return okA ? a : b;
    // Both failed: the row left alone the longest wins, so failing rows take turns.
    if (!okA) return LastTouched(b) < LastTouched(a) ? b : a;
    return SmallerKey(a, b);
}

}  // namespace

const TaskRecord* PreferRowOf(const TaskRecord* a, const TaskRecord* b, const PreferContext& context) {
    if (a->Complete() != b->Complete()) return a->Complete() ? b : a;
    if (a->Complete()) return BothComplete(a, b, context);
    return BothIncomplete(a, b, context);
}

void AppendStatusRecord(ByteBuffer& out, const TaskRecord& row, uint16_t flags, uint32_t bytesDone,
                        uint32_t downRate, uint32_t upRate) {
    // Zero-filled whole: the record goes to another program and into the report.
    uint8_t r[kStatusRecordSize] = {};
    WriteLe32(r, row.key);
    r[4] = static_cast<uint8_t>(flags);
    r[5] = static_cast<uint8_t>(flags >> 8);
    // At most 29 name bytes are copied, so byte 35 stays zero as the NUL in front of the size at
    // 36.
    const size_t n = std::min<size_t>(row.name.Length(), kStatusNameSize - 1);
    std::memcpy(r + 6, row.name.Text(), n);
    WriteLe32(r + 36, static_cast<uint32_t>(row.size));
    WriteLe32(r + 40, bytesDone);
    WriteLe32(r + 44, downRate);
    WriteLe32(r + 48, upRate);
    WriteLe32(r + 52, static_cast<uint32_t>(row.lastResult));
    out.Append(r, sizeof r);
}

}  // namespace updater
