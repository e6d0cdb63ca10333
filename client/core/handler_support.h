// Small helpers shared by the hall and room handlers of the message processor.
#pragma once

#include "client/core/line_number.h"
#include "platform/base/cstring.h"
#include "platform/thread/sync.h"
#include "shared/protocol/field_splitter.h"

// Holds a critical section for a scope (the state lock is re-entrant, so a
// handler may take it again inside a dispatcher that holds it).
class CSectionLock {
public:
    explicit CSectionLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~CSectionLock() { LeaveCriticalSection(&section_); }
    CSectionLock(const CSectionLock&) = delete;
    CSectionLock& operator=(const CSectionLock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// Field |index| of a line at "|", as text and as a number.
inline CString LineField(const CString& line, int index) {
    return GetField(line, index, "|");
}
inline int LineInt(const CString& line, int index) {
    return FieldInt(line, index, "|");
}
