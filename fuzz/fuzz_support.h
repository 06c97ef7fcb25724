// What the fuzz targets share: a check that stops the run with a message
// libFuzzer keeps next to the crash file, and the form of an output field.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A failed property is a crash: libFuzzer then saves the input.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

namespace kavrin::fuzz {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// From 1e36 up: a blank or '-', one digit (not 0), '.', 17 digits, "E+" and a
// four-digit exponent; every stored value is below 1.7015e38.
inline bool IsScientificField(std::string_view f) {
  if (f.size() != 26 || (f[0] != ' ' && f[0] != '-')) return false;
  if (f[1] < '1' || f[1] > '9' || f[2] != '.') return false;
  for (std::size_t i = 3; i < 20; ++i) {
    if (!IsDigit(f[i])) return false;
  }
  if (f.substr(20, 2) != "E+") return false;
  int exponent = 0;
  for (std::size_t i = 22; i < 26; ++i) {
    if (!IsDigit(f[i])) return false;
    exponent = exponent * 10 + (f[i] - '0');
  }
  return exponent >= 36 && exponent <= 38;
}

// The length of the field that starts at `at` in `line`, or 0 when none
// does. A fixed field is -?[0-9]+\.[0-9]{3} (an integer part without leading
// zeros, below 1e36) right-aligned in 10 characters, or longer with no
// padding at all.
inline std::size_t FieldLength(std::string_view line, std::size_t at) {
  if (IsScientificField(line.substr(at, 26))) return 26;
  std::size_t i = at;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t padding = i - at;
  const std::size_t token = i;
  if (i < line.size() && line[i] == '-') ++i;
  const std::size_t intBegin = i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  const std::size_t intDigits = i - intBegin;
  if (intDigits == 0 || intDigits > 36) return 0;
  if (intDigits > 1 && line[intBegin] == '0') return 0;
  if (i >= line.size() || line[i] != '.') return 0;
  ++i;
  for (int k = 0; k < 3; ++k, ++i) {
    if (i >= line.size() || !IsDigit(line[i])) return 0;
  }
  const std::size_t tokenLength = i - token;
  if (padding != (tokenLength < 10 ? 10 - tokenLength : 0)) return 0;
  return i - at;
}

inline bool IsField(std::string_view text) {
  return !text.empty() && FieldLength(text, 0) == text.size();
}

// A point line without its CR LF: two fields and nothing else.
inline bool IsPointLine(std::string_view line) {
  const std::size_t first = FieldLength(line, 0);
  if (first == 0) return false;
  const std::size_t second = FieldLength(line, first);
  return second != 0 && first + second == line.size();
}

}  // namespace kavrin::fuzz
