/*
 * Serves reads from a view that shrinks from the front; its bytes must outlive the reader.
 */
#include "host/files.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

std::size_t MemoryReader::ReadSome(char* buffer, std::size_t size) {
  const std::size_t n = std::min(size, rest_.size());
  std::memcpy(buffer, rest_.data(), n);
  rest_.remove_prefix(n);
  return n;
}

}  // namespace kavrin
