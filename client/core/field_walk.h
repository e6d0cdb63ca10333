// One pass over the fields of a text. GetField finds field n by scanning from
// the start, so reading fields 0, 1, 2, ... with it costs the square of the
// text's length; a server list of 15 KB then holds the state lock for a
// quarter of a second. These walk the text once and give the fields exactly
// as GetField numbers them (one leading one-byte separator skipped, empty
// fields kept, separators found by characters of code page 936).
#pragma once

#include <vector>

#include "platform/base/cstring.h"

// Calls fn(field) for fields |first|, |first| + 1, ... up to the last field;
// stops early when fn returns false.
template <typename Fn>
void ForEachField(const CString& text, const CString& separator, int first, Fn&& fn) {
    if (separator.IsEmpty()) return;
    int start = (separator.GetLength() == 1 && text.GetLength() > 0 && text[0] == separator[0]) ? 1 : 0;
    for (int index = 0;; ++index) {
        // As in GetField: a match at 0 (a longer separator at the very start)
        // ends the fields, and the next field starts one byte past a match.
        const int p = text.Find(separator, start);
        const bool last = p <= 0;
        if (index >= first && !fn(last ? text.Mid(start) : text.Mid(start, p - start))) return;
        if (last) return;
        start = p + 1;
    }
}

// Fields 0 to |count| - 1, those past the last field empty.
inline std::vector<CString> SplitFields(const CString& text, const CString& separator, int count) {
    std::vector<CString> fields;
    fields.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    if (count <= 0) return fields;
    ForEachField(text, separator, 0, [&](const CString& field) {
        fields.push_back(field);
        return fields.size() < static_cast<size_t>(count);
    });
    fields.resize(static_cast<size_t>(count));
    return fields;
}

// Fields |first|, |first| + 1, ... up to the first empty one, each handed to
// fn: the lists of the server's lines end at an empty item.
template <typename Fn>
void ForEachItemUntilEmpty(const CString& text, const CString& separator, int first, Fn&& fn) {
    ForEachField(text, separator, first, [&](const CString& item) {
        if (item.IsEmpty()) return false;
        fn(item);
        return true;
    });
}
