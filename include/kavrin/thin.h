// libkavrin: kavrin's thinning of a polyline, called from a program.
//
// Thin gives the indices (0-based, ascending) of the points that the command
// line `kavrin` keeps for a point file of the same points followed by a
// terminator word, but without its limit of 1300 points, its screen or its
// files:
//   - fewer than two points: none;
//   - two points: both when they lie more than 1 apart (a fixed threshold,
//     not the width), otherwise none;
//   - three or more: the first two, the points the channel pass keeps, and
//     the last.
//
// What is exact: every coordinate, the width and every distance is rounded
// as the command line rounds it (40-bit stored reals, extended working
// precision between the stores), so every decision is the command line's,
// to the bit, on every machine.
//
// A coordinate or width comes as text or as a double:
//   - text is read as the point file reads a number token (no blanks or
//     other separators in it), and the width text as the command line reads
//     its width argument;
//   - a double stands for the number its shortest round-trip decimal text
//     writes: its fewest significant digits that read back as it, the
//     nearest of those (what std::to_chars writes in scientific form, and
//     Python's repr). A decimal text of at most 15 significant digits reads
//     into a double whose shortest text has the same value (two such texts
//     never read as one double), so a program that read "1234.567" into a
//     double gets what kavrin gets from a file holding 1234.567. The same
//     holds for a text of any length that reads as the double x, except
//     where x lies exactly halfway between two 40-bit values (bits 41 to
//     53 of its significand are 1 and twelve zeros) or is 2^-128 in
//     magnitude: then the digits that the double dropped decide the
//     rounding, which Thin cannot know.
//     An infinity or a NaN has no decimal text: it is not a number.
//
// Errors are thrown as kavrin::Error (kavrin/error.h): a value 2^127 or more
// once stored (error 205), a coordinate that is not a number, and a width
// that is zero once stored (where the command line refuses to thin). A
// negative width is a width: every distance exceeds it, so every point is
// kept.
//
// Thin keeps no state outside the call: any number of threads may thin at
// once.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "kavrin/error.h"

namespace kavrin {

struct Point {
  double x, y;
};

// A point's coordinates as number tokens, as a point file holds them.
struct TextPoint {
  std::string_view x, y;
};

// count points as doubles anywhere in memory: point i's x is the double at
// the bytes from x + i * xStride on, its y at y + i * yStride (strides in
// bytes, any sign, no alignment needed). So the columns of a NumPy array,
// two separate arrays, or records with more fields than x and y.
struct StridedPoints {
  const void* x;
  std::ptrdiff_t xStride;
  const void* y;
  std::ptrdiff_t yStride;
  std::size_t count;
};

std::vector<std::size_t> Thin(std::span<const Point> points, double width);
std::vector<std::size_t> Thin(std::span<const Point> points, std::string_view width);
std::vector<std::size_t> Thin(const StridedPoints& points, double width);
std::vector<std::size_t> Thin(const StridedPoints& points, std::string_view width);
std::vector<std::size_t> Thin(std::span<const TextPoint> points, double width);
std::vector<std::size_t> Thin(std::span<const TextPoint> points, std::string_view width);

}  // namespace kavrin
