#include "points/point_writer.h"

#include "points/number_text.h"

namespace kavrin {

void WritePointLine(OutputText& out, StoredReal x, StoredReal y) {
  out.Write(FormatFixed(x) + FormatFixed(y) + "\r\n");
}

void WriteClosingLine(OutputText& out) { out.Write("Ende\r\n"); }

}  // namespace kavrin
