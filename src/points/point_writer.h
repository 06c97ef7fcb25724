// The reduced point file: one record per line, each ended by CR LF, nothing
// before the first line and nothing after the last line end.
#pragma once

#include "host/files.h"
#include "points/stored_real.h"

namespace kavrin {

// FormatFixed(x) and FormatFixed(y) side by side: the second field's
// padding is the only separation, so a y of 10 characters or more touches x.
void WritePointLine(OutputText& out, StoredReal x, StoredReal y);

// "Ende": the point file ended on a word that is not a number.
void WriteClosingLine(OutputText& out);

}  // namespace kavrin
