// ParseNumber on any text, and what a parsed value promises once stored and
// printed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "points/number_text.h"
#include "points/parse_number_by_strtold.h"
#include "points/stored_real.h"

namespace {

using kavrin::fuzz::IsDigit;

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text read by the grammar the manual page gives, independently of the parser.
struct Reading {
  bool number = false;  // the whole text has the form of a number
  bool negative = false;
  bool exponent = false;
  std::string_view intDigits;
  std::string_view fracDigits;
  long exponentValue = 0;
};

Reading Read(std::string_view t) {
  Reading r;
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) r.negative = t[i++] == '-';
  std::size_t begin = i;
  while (i < n && IsDigit(t[i])) ++i;
  r.intDigits = t.substr(begin, i - begin);
  bool point = false;
  if (i < n && t[i] == '.') {
    point = true;
    begin = ++i;
    while (i < n && IsDigit(t[i])) ++i;
    r.fracDigits = t.substr(begin, i - begin);
  }
  if (r.intDigits.empty() && !point) return r;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    r.exponent = true;
    ++i;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    const bool hex = i < n && t[i] == '$';
    if (hex) ++i;
    begin = i;
    long value = 0;
    for (; i < n; ++i) {
      const int digit = hex ? HexDigit(t[i]) : (IsDigit(t[i]) ? t[i] - '0' : -1);
      if (digit < 0) break;
      value = std::min(value * (hex ? 16 : 10) + digit, 100000L);
    }
    if (i == begin || value > 4998) return r;
    r.exponentValue = negative ? -value : value;
  }
  r.number = i == n;
  return r;
}

// What FormatFixed must print for a plain decimal of at most three decimals.
std::string Normalised(const Reading& r) {
  std::string_view integer = r.intDigits;
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  std::string text(integer.empty() ? std::string_view("0") : integer);
  text += '.';
  text += r.fracDigits;
  text.append(3 - r.fracDigits.size(), '0');
  const bool zero = text.find_first_not_of("0.") == std::string::npos;
  if (r.negative && !zero) text.insert(0, 1, '-');  // a stored zero has no sign
  if (text.size() < 10) text.insert(0, 10 - text.size(), ' ');
  return text;
}

bool BelowTwoToThe30(std::string_view intDigits) {
  while (!intDigits.empty() && intDigits.front() == '0') intDigits.remove_prefix(1);
  if (intDigits.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : intDigits) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v < (std::uint64_t{1} << 30);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kavrin::ParsedNumber parsed = kavrin::ParseNumber(text);
  const Reading r = Read(text);

  // Bit for bit what the whole token handed to strtold gives, where strtold
  // rounds to the x87 format; compared as long doubles: the x87 bytes, or
  // the exact values of the software type.
  const long double got = static_cast<long double>(parsed.value);
  if constexpr (std::numeric_limits<long double>::digits == 64) {
    const kavrin::ParsedNumber reference = kavrin::ParseNumberByStrtold(text);
    FUZZ_CHECK(parsed.ok == reference.ok);
    const long double want = static_cast<long double>(reference.value);
    FUZZ_CHECK(std::memcmp(&got, &want, 10) == 0);
  }

  if (!parsed.ok) FUZZ_CHECK(parsed.value == 0);
  if (!r.number) {
    FUZZ_CHECK(!parsed.ok);
    return 0;
  }

  // value = 0.d... * 10^order, d the first non-zero digit of the mantissa.
  const std::string mantissa = std::string(r.intDigits) + std::string(r.fracDigits);
  const std::size_t first = mantissa.find_first_not_of('0');
  const bool zero = first == std::string::npos;
  const long order = zero ? 0
                          : static_cast<long>(r.intDigits.size()) - static_cast<long>(first) +
                                r.exponentValue;
  // The extended range ends at about 1.19e4932.
  if (zero || order <= 4932) FUZZ_CHECK(parsed.ok);
  if (!zero && order >= 4934) FUZZ_CHECK(!parsed.ok);
  if (!parsed.ok) return 0;

  const long double v = got;
  FUZZ_CHECK(std::isfinite(v));
  FUZZ_CHECK(r.negative ? !(v > 0) : !(v < 0));
  if (zero) FUZZ_CHECK(v == 0);
  if (!zero && order > -4940) FUZZ_CHECK(v != 0);  // far above the smallest subnormal

  // Store: 205 only at 2^127 or more after rounding, otherwise within half a
  // unit of the 40th bit.
  const long double top = std::ldexp(1.0L, 127);
  kavrin::StoredReal stored;
  try {
    stored = kavrin::Store(v);
  } catch (const kavrin::FatalError& e) {
    FUZZ_CHECK(e.Number() == 205);
    FUZZ_CHECK(std::fabs(v) >= top * (1.0L - std::ldexp(1.0L, -40)));
    return 0;
  }
  FUZZ_CHECK(std::fabs(v) < top);
  const long double s = kavrin::LoadStoredAs<long double>(stored);
  if (std::fabs(v) >= std::ldexp(1.0L, -127)) {
    FUZZ_CHECK(std::fabs(s - v) <= std::fabs(v) * std::ldexp(1.0L, -40));
  }

  const std::string printed = kavrin::FormatFixed(stored);
  FUZZ_CHECK(kavrin::fuzz::IsField(printed));

  if (!r.exponent && r.fracDigits.size() <= 3 && BelowTwoToThe30(r.intDigits)) {
    FUZZ_CHECK(printed == Normalised(r));
  }
  return 0;
}
