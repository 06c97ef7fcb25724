// ReadPoints on any bytes, compared with the point file as the manual page
// describes it, and read once in one piece and once in small pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/files.h"
#include "points/number_text.h"
#include "points/point_reader.h"

namespace {

struct Outcome {
  int error = 0;  // the FatalError number, 0 when reading ended normally
  int count = 0;
  bool readFailed = false;
  std::vector<kavrin::StoredReal> x, y;
};

// The point file as documented: words split at the bytes 0 to 32, the data
// ended by the first ^Z, records of three numbers, reading stopped by a word
// that is not a number, at most 1300 points.
Outcome Model(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) <= 32) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) > 32) ++i;
    words.push_back(bytes.substr(begin, i - begin));
  }

  Outcome m;
  std::size_t next = 0;
  try {
    for (;;) {
      if (m.count == kavrin::MaxPoints) {
        if (next == words.size()) break;
        if (kavrin::ParseNumber(words[next]).ok) {
          m.error = 201;
          return m;
        }
        m.readFailed = true;
        break;
      }
      kavrin::StoredReal values[3];
      int read = 0;
      bool failed = false;
      while (read < 3 && next < words.size()) {
        const kavrin::ParsedNumber p = kavrin::ParseNumber(words[next++]);
        if (!p.ok) {
          failed = true;
          break;
        }
        values[read++] = kavrin::Store(p.value);
      }
      if (failed) {
        m.readFailed = true;
        break;
      }
      if (read < 2) break;
      ++m.count;
      m.x.push_back(values[0]);
      m.y.push_back(values[1]);
    }
  } catch (const kavrin::FatalError& e) {
    m.error = e.Number();
  }
  return m;
}

// Short reads, as from a pipe: 1, 2, ..., 7 bytes at a time.
class PieceReader : public kavrin::ByteReader {
 public:
  explicit PieceReader(std::string_view bytes) : rest_(bytes) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    piece_ = piece_ % 7 + 1;
    const std::size_t n = std::min({size, rest_.size(), piece_});
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
  std::size_t piece_ = 0;
};

void Check(kavrin::ByteReader& reader, const Outcome& expected) {
  // Static and reset by copying bytes: building a fresh store element by
  // element costs more than the reading.
  static const kavrin::PointStore zeros;
  static kavrin::PointStore store;
  std::memcpy(static_cast<void*>(&store), &zeros, sizeof store);
  try {
    kavrin::ReadPoints(reader, store);
  } catch (const kavrin::FatalError& e) {
    FUZZ_CHECK(e.Number() == 205 || e.Number() == 201);
    FUZZ_CHECK(e.Number() == expected.error);
    return;
  }
  FUZZ_CHECK(expected.error == 0);
  FUZZ_CHECK(store.PointCount >= 0 && store.PointCount <= kavrin::MaxPoints);
  const auto count = static_cast<std::size_t>(store.PointCount);
  // Bytes first: a value loop over every slot would dominate the run time.
  const std::size_t above = (kavrin::MaxPoints - count) * sizeof(kavrin::StoredReal);
  if (std::memcmp(store.X.data() + count + 1, zeros.X.data() + count + 1, above) != 0 ||
      std::memcmp(store.Y.data() + count + 1, zeros.Y.data() + count + 1, above) != 0) {
    for (std::size_t i = count + 1; i <= kavrin::MaxPoints; ++i) {
      FUZZ_CHECK(store.X[i] == kavrin::StoredReal() && store.Y[i] == kavrin::StoredReal());
    }
  }
  FUZZ_CHECK(store.PointCount == expected.count);
  FUZZ_CHECK(store.ReadFailed == expected.readFailed);
  for (std::size_t i = 1; i <= count; ++i) {
    FUZZ_CHECK(store.X[i] == expected.x[i - 1] && store.Y[i] == expected.y[i - 1]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Outcome expected = Model(bytes);
  kavrin::MemoryReader whole(bytes);
  Check(whole, expected);
  PieceReader pieces(bytes);
  Check(pieces, expected);
  return 0;
}
