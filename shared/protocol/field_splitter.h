// Field splitters used by every handler: GetField and GetFieldRange keep empty
// fields, SplitString drops them. Separators are found by characters of code
// page 936, so a separator byte that is the trail byte of a two-byte
// character never splits it. None of them changes the caller's text.
#pragma once

#include "platform/base/cstring.h"

// Field |index| (from 0) of |source| split at |separator|. One leading
// separator is skipped; empty fields count; an index below 0 or past the last
// field gives the empty text.
CString GetField(const CString& source, int index, const CString& separator);

// Fields |first| to |last| with the separators between them; |last| -1 (or
// past the end) means to the last field. Invalid ranges give the empty text.
CString GetFieldRange(const CString& source, int first, int last, const CString& separator);

inline constexpr int kSplitStringSlots = 20;
inline constexpr int kSplitStringLimit = 8191;  // bytes of the source considered

// Fills out[0..19] with the non-empty tokens of |source| at |delimiter| (runs
// of delimiters count as one); the rest stay empty, a 21st token and the text
// after it are ignored. Only the first 8191 bytes, up to a NUL byte, count.
void SplitString(const CString& source, char delimiter, CString (&out)[kSplitStringSlots]);
