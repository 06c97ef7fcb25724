// The point file: numbers separated by any run of the bytes 0 to 32 except
// 26, three to a record (x, y and a third value that is read and dropped).
// The data ends at the physical end of the file or at a ^Z (26). A word that
// is not a number, such as "Ende", ends it too and marks the run's output
// for the closing line.
#pragma once

#include <array>
#include <cstdint>

#include "host/files.h"
#include "points/stored_real.h"

namespace kavrin {

inline constexpr int MaxPoints = 1300;

struct PointStore {
  // Indexed 1 to PointCount; slot 0 is unused so that indices read as in
  // the pass. Slots above PointCount stay zero.
  std::array<StoredReal, MaxPoints + 1> X{};
  std::array<StoredReal, MaxPoints + 1> Y{};
  std::int16_t PointCount = 0;
  // Reading stopped on a record that failed to read.
  bool ReadFailed = false;
};

// Fills `store` from the point file. Only complete points are counted: the
// record on which reading stops is not a point when it failed to read or was
// cut short before its y. Stops the run with 205 for a value beyond the
// stored range (the third value too), 201 for a number after the 1300th
// point and 100 for a read error of the host.
void ReadPoints(ByteReader& file, PointStore& store);

}  // namespace kavrin
