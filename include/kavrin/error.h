// What Thin refuses, as one exception type.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kavrin {

class Error : public std::invalid_argument {
 public:
  enum class Cause {
    // A coordinate, the width or a distance of the pass is 2^127 or more
    // once stored (about 1.7e38): the command line stops with run-time error
    // 205 for the same points.
    TooLarge,
    // A coordinate is not a number: a text that the point file's number
    // rule does not read, or a double that is infinite or NaN (it has no
    // decimal text). In a point file such a word would end the points.
    NotANumber,
    // The width is zero once stored: 0, below about 2.9e-39 in magnitude,
    // or not a number. The command line then thins nothing and says "keine
    // Reduzierung, da keine kanalbreite".
    NoWidth,
  };

  Error(Cause cause, std::ptrdiff_t index, const std::string& what)
      : std::invalid_argument(what), cause_(cause), index_(index) {}

  Cause Why() const { return cause_; }
  // The command line's run-time error number: 205 for TooLarge, 0 for the
  // others, which it does not report as errors.
  int Number() const { return cause_ == Cause::TooLarge ? 205 : 0; }
  // The index of the point whose coordinate, or whose distance from the
  // channel's line, was refused; -1 for the width.
  std::ptrdiff_t Index() const { return index_; }

 private:
  Cause cause_;
  std::ptrdiff_t index_;
};

}  // namespace kavrin
