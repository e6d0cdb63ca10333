// Small helpers shared by the hall and room handlers of the message processor
// (the processor's own helper members are in handler_support.cpp).
#pragma once

#include "client/core/line_number.h"
#include "platform/base/cstring.h"
#include "platform/thread/sync.h"
#include "shared/protocol/field_splitter.h"

// Field |index| of a line at "|", as text and as a number.
inline CString LineField(const CString& line, int index) {
    return GetField(line, index, "|");
}
inline int LineInt(const CString& line, int index) {
    return FieldInt(line, index, "|");
}
