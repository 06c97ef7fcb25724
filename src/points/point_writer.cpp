#include "points/point_writer.h"

#include <string_view>

#include "points/number_text.h"

namespace kavrin {

// A kept point costs one write of one buffer: the pass writes a line for
// nearly every other point of a noisy line.
void WritePointLine(OutputText& out, StoredReal x, StoredReal y) {
  char line[2 * MaxFixedWidth + 2];
  char* end = WriteFixed(WriteFixed(line, x), y);
  *end++ = '\r';
  *end++ = '\n';
  out.Write(std::string_view(line, static_cast<std::size_t>(end - line)));
}

void WriteClosingLine(OutputText& out) { out.Write("Ende\r\n"); }

}  // namespace kavrin
