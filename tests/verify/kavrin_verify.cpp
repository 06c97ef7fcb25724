// Streams random and adversarial operands through each working operation,
// the store, LineDistance and the number conversion, and prints one hash per
// stream of what the build's working type gives. The operands are made from
// integers alone, so every host makes the same ones and a correct build
// prints the same hashes everywhere.
//
// Where long double is the x87 format, every result of the software type is
// also compared with the x87 result directly, and the first mismatches are
// printed.
//
//   kavrin_verify count [hashes.txt]
//
// With a hashes file (made at the same count), the hashes must equal it.
// The status is 0 only when nothing differed.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "channel/line_distance.h"
#include "points/exact_decimal.h"
#include "points/number_text.h"
#include "points/soft_extended.h"
#include "points/stored_real.h"

namespace kavrin {
namespace {

__extension__ using U128 = unsigned __int128;

// splitmix64: the same numbers on every host. Every draw is a statement of
// its own, or sequenced by ?: or a braced list: the order of a call's
// arguments differs between compilers.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  int Int(int low, int high) {  // low..high
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool Coin() { return (Next() & 1) != 0; }

 private:
  std::uint64_t state_;
};

// A value as sign, significand and exponent: how operands are made and
// results compared, in either type.
struct Parts {
  bool negative = false;
  std::uint64_t significand = 0;  // 0, or the top bit set
  int exponent = 0;               // value = significand * 2^exponent
  bool operator==(const Parts&) const = default;
};

Parts PartsOf(SoftExtended w) {
  if (w.Significand() == 0) return {w.Negative(), 0, 0};
  return {w.Negative(), w.Significand(), w.Exponent()};
}
#if KAVRIN_X87
Parts PartsOf(long double w) { return PartsOf(SoftExtended(w)); }  // exact for x87
#endif

template <class W>
W Make(const Parts& p);
template <>
SoftExtended Make<SoftExtended>(const Parts& p) {
  return SoftExtended::FromParts(p.negative, p.significand, p.exponent);
}
#if KAVRIN_X87
template <>
long double Make<long double>(const Parts& p) {
  const long double magnitude = std::ldexp(static_cast<long double>(p.significand), p.exponent);
  return p.negative ? -magnitude : magnitude;
}
#endif

Parts Normalised(bool negative, std::uint64_t significand, int exponent) {
  return PartsOf(SoftExtended::FromParts(negative, significand, exponent));
}

// An operation's outcome: a value, a stored value or a fatal error.
struct Outcome {
  Parts value;
  int error = 0;
  bool operator==(const Outcome&) const = default;
};

std::string Shown(const Outcome& o) {
  char text[96];
  if (o.error != 0) {
    std::snprintf(text, sizeof text, "error %d", o.error);
  } else {
    std::snprintf(text, sizeof text, "%s0x%016" PRIx64 "p%+d", o.value.negative ? "-" : "+", o.value.significand,
                  o.value.exponent);
  }
  return text;
}

template <class F>
Outcome Catching(F f) {
  try {
    return {f(), 0};
  } catch (const FatalError& e) {
    return {{}, e.Number() * 0x10000 + e.Where().offset};
  }
}

Parts PartsOf(StoredReal s) { return PartsOf(SoftExtended(LoadStoredDouble(s))); }

class Hash {
 public:
  void Add(std::uint64_t word) {
    h_ ^= word;
    h_ *= 0x100000001b3;
    h_ ^= h_ >> 29;
  }
  void Add(const Outcome& o) {
    Add(o.value.significand);
    Add(static_cast<std::uint64_t>(static_cast<std::int64_t>(o.value.exponent)) ^
        (std::uint64_t{o.value.negative} << 63));
    Add(static_cast<std::uint64_t>(o.error));
  }
  std::uint64_t Value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325;
};

// ---- Operands -------------------------------------------------------------

// A 64-bit significand of some kind: random, short (few bits, so results
// are exact or ties), a stored value's 40 bits and a step either side of
// them, or near the ends of the significand.
std::uint64_t Significand(Random& r) {
  const std::uint64_t top = std::uint64_t{1} << 63;
  switch (r.Int(0, 7)) {
    case 0:
    case 1: return r.Next() | top;
    case 2: {
      const int bits = r.Int(1, 64);
      return ((r.Next() | top) >> (64 - bits)) << (64 - bits) | top;
    }
    case 3: {
      const std::uint64_t stored = ((r.Next() >> 24) << 24) | top;
      const auto steps = static_cast<std::uint64_t>(r.Int(-1, 1));
      return stored + steps * (r.Coin() ? 1 : std::uint64_t{1} << 24);
    }
    case 4: return ~std::uint64_t{0} - static_cast<std::uint64_t>(r.Int(0, 3));
    case 5: return top + static_cast<std::uint64_t>(r.Int(0, 3));
    case 6: {  // trailing zeros
      const std::uint64_t bits = r.Next() | top;
      return bits & ~((std::uint64_t{1} << r.Int(0, 40)) - 1);
    }
    default: {  // trailing ones
      const std::uint64_t bits = r.Next() | top;
      return bits | ((std::uint64_t{1} << r.Int(0, 40)) - 1);
    }
  }
}

// What stored values and the program's steps give: 2^-260 to 2^260.
int Exponent(Random& r) {
  switch (r.Int(0, 3)) {
    case 0: return r.Int(-128, 127) - 63;
    case 1: return r.Int(-4, 4) - 63;
    case 2: return (r.Coin() ? r.Int(-260, -250) : r.Int(250, 258)) - 63;
    default: return r.Int(-260, 258) - 63;
  }
}

Parts Operand(Random& r) {
  if (r.Int(0, 63) == 0) return {r.Coin(), 0, 0};
  const bool negative = r.Coin();
  const std::uint64_t significand = Significand(r);
  return Normalised(negative, significand, Exponent(r));
}

struct Pair {
  Parts a, b;
};

// For + and -: mostly operands near each other, so that sums cancel and the
// smaller one loses bits at the sticky boundaries.
Pair AddOperands(Random& r) {
  Pair p{Operand(r), Operand(r)};
  if (p.a.significand == 0 || p.b.significand == 0) return p;
  switch (r.Int(0, 3)) {
    case 0: break;
    case 1: p.b.exponent = p.a.exponent + r.Int(-2, 2); break;  // cancellation
    case 2: {  // the sticky boundaries
      const int gap = r.Int(60, 70);
      p.b.exponent = p.a.exponent - gap * (r.Coin() ? 1 : 2);
      break;
    }
    default:
      p.b.exponent = p.a.exponent;
      p.b.significand = p.a.significand + static_cast<std::uint64_t>(r.Int(-2, 2));
      if (p.b.significand < (std::uint64_t{1} << 63)) p.b.significand = std::uint64_t{1} << 63;
      break;
  }
  return p;
}

// The inverse of an odd number modulo 2^128.
U128 OddInverse(U128 d) {
  U128 x = d;
  for (int i = 0; i < 7; ++i) x *= 2 - d * x;
  return x;
}

// For /: a dividend whose quotient lies next to a halfway point: with d odd
// and u odd and small, 2 a 2^s = m d + u for an odd m of 65 bits, so
// a 2^s / d = m/2 + u / 2d, just beside the midpoint m/2 of two 64-bit
// values. m d = -u modulo 2^(s+1) fixes m's low s+1 bits; its top bit must be 2^64.
Pair DivisionNearHalfway(Random& r) {
  const std::uint64_t d = Significand(r) | 1;
  const int shift = r.Coin() ? 64 : 63;
  const std::int64_t u = 2 * r.Int(-8, 7) + 1;
  const U128 low = (static_cast<U128>(0) - static_cast<U128>(u)) * OddInverse(d);  // m modulo 2^128
  const U128 mask = (static_cast<U128>(1) << (shift + 1)) - 1;
  const U128 m = (low & mask) | (shift == 63 ? static_cast<U128>(1) << 64 : 0);  // 2^64 is free when s = 63
  if ((m >> 64) != 1) return {Operand(r), Operand(r)};
  // m d + u in 192 bits: (m's top bit) d 2^64 + (m's low 64 bits) d + u.
  const U128 lowProduct = static_cast<U128>(static_cast<std::uint64_t>(m)) * d;
  const U128 sum = lowProduct + static_cast<U128>(u);
  const int carry = u > 0 ? (sum < lowProduct ? 1 : 0) : (sum > lowProduct ? -1 : 0);
  const U128 above64 = static_cast<U128>(d) + (sum >> 64) + static_cast<U128>(static_cast<std::int64_t>(carry)) * (static_cast<U128>(1) << 64);
  const U128 a = above64 >> (shift + 1 - 64);
  if ((a >> 63) != 1 || (a >> 64) != 0) return {Operand(r), Operand(r)};
  const int e = Exponent(r);
  const Parts dividend = Normalised(r.Coin(), static_cast<std::uint64_t>(a), e);
  const bool negative = r.Coin();
  return {dividend, Normalised(negative, d, e + r.Int(-3, 3))};
}

// For sqrt: n = r^2 + r + t for a small even t puts the root next to the
// midpoint r + 1/2 (t solved for r bit by bit, since 2r + 1 is odd); or a
// square and a step either side of it.
Parts RootNearMidpoint(Random& rnd) {
  const int shift = rnd.Coin() ? 64 : 63;  // n = significand * 2^shift
  const int parity = shift == 63 ? 1 : 0;
  const int e = 2 * rnd.Int(-130, 129) + parity - 64;  // even exactly when shift is 64
  if (rnd.Coin()) {
    const std::uint64_t m = (rnd.Next() >> 32) | (std::uint64_t{1} << 31) | (std::uint64_t{1} << 30);
    const std::uint64_t square = m * m;  // 2^63.x: a root of 32 bits
    return Normalised(false, square + static_cast<std::uint64_t>(rnd.Int(-1, 1)), e);
  }
  const U128 t = static_cast<U128>(static_cast<std::int64_t>(2 * rnd.Int(-50, 50)));
  U128 root = rnd.Coin() ? 1 : 0;
  for (int k = 1; k < shift; ++k) {
    const U128 f = root * root + root + t;
    if (((f >> k) & 1) != 0) root += static_cast<U128>(1) << k;
  }
  if (shift == 63 && rnd.Coin()) root += static_cast<U128>(1) << 63;
  root &= ~std::uint64_t{0};
  const U128 n = root * root + root + t;
  const U128 low = (static_cast<U128>(1) << shift) - 1;
  if ((n & low) != 0 || root < (std::uint64_t{1} << 63)) return Normalised(false, Significand(rnd), e);
  const U128 significand = n >> shift;
  if ((significand >> 63) != 1) return Normalised(false, Significand(rnd), e);
  return Normalised(false, static_cast<std::uint64_t>(significand), e);
}

// For the store: the bits around the 40th, carries, and the ends of the
// stored range (2^-128, 2^127 and a step either side).
Parts StoreOperand(Random& r) {
  std::uint64_t s = r.Next() | (std::uint64_t{1} << 63);
  switch (r.Int(0, 5)) {
    case 0: s = (s & ~std::uint64_t{0xffffff}) | 0x800000; break;  // a tie at the 41st bit
    case 1: s = (s & ~std::uint64_t{0xffffff}) | 0x7fffff; break;
    case 2: s = (s & ~std::uint64_t{0xffffff}) | 0x800001; break;
    case 3: s |= 0xffffffffffull << 24; break;  // the carry runs out
    case 4: s &= ~std::uint64_t{0xffffff}; break;  // a stored value
    default: break;
  }
  int top;  // the value is 1.x * 2^top
  switch (r.Int(0, 3)) {
    case 0: top = r.Int(-131, -126); break;
    case 1: top = r.Int(124, 129); break;
    case 2: top = r.Int(-16445, 16383); break;  // the whole extended range, denormals included
    default: top = r.Int(-140, 140); break;
  }
  if (top < -16382) {  // an extended denormal: the significand keeps fewer bits
    s >>= -16382 - top;
    if (s == 0) s = 1;
    return Normalised(r.Coin(), s, -16382 - 63);
  }
  return Normalised(r.Coin(), s, top - 63);
}

StoredReal StoredOf(const Parts& p) { return Store(Make<Working>(p)); }

// A stored coordinate: 40 random bits, or few, or an integer, at a scale.
StoredReal Coordinate(Random& r, int scale) {
  const std::uint64_t top = std::uint64_t{1} << 63;
  std::uint64_t s = ((r.Next() >> 24) << 24) | top;
  if (r.Coin()) s &= ~((std::uint64_t{1} << r.Int(24, 60)) - 1);
  const int e = scale + r.Int(-3, 0) - 63;
  return StoredOf(Normalised(r.Coin(), s, e));
}

struct Triple {
  StoredReal xa, ya, xf, yf, xj, yj;
};

// Probes on, near and off the line through A and F, at scales from the
// smallest to the largest stored values, and points on top of each other.
Triple DistanceOperands(Random& r) {
  const int scale = r.Int(0, 3) == 0 ? r.Int(-126, 125) : r.Int(-20, 40);
  Triple t{Coordinate(r, scale), Coordinate(r, scale), Coordinate(r, scale),
           Coordinate(r, scale), Coordinate(r, scale), Coordinate(r, scale)};
  switch (r.Int(0, 4)) {
    case 0: break;
    case 1: {  // J on the line A F, rounded to stored values
      if (scale > 120) break;
      const double k = static_cast<double>(r.Int(-40, 40)) / 8;
      const double xa = LoadStoredDouble(t.xa), ya = LoadStoredDouble(t.ya);
      const double xf = LoadStoredDouble(t.xf), yf = LoadStoredDouble(t.yf);
      t.xj = StoredOf(PartsOf(SoftExtended(xf + k * (xf - xa))));
      t.yj = StoredOf(PartsOf(SoftExtended(yf + k * (yf - ya))));
      break;
    }
    case 2: {  // along an axis: exact lengths, ties in the store
      t.ya = t.yf;
      t.yj = t.yf;
      break;
    }
    case 3: t.xj = t.xf; t.yj = t.yf; break;
    default: {
      t.xf = Coordinate(r, scale - r.Int(10, 40));
      break;
    }
  }
  return t;
}


// A number token: short (the fast path), long, next to a halfway point,
// with huge and tiny exponents, and in every form of the grammar. `plain`
// when strtold reads the token as the grammar does.
std::string NumberOperand(Random& r, bool& plain) {
  plain = true;
  std::string token = r.Coin() ? "" : (r.Coin() ? "-" : "+");
  switch (r.Int(0, 5)) {
    case 0: {  // up to 19 digits, a scale within 10^+-27
      const std::uint64_t bits = r.Next();
      const std::string digits = test_decimal::DecimalDigits(bits >> r.Int(0, 63));
      const int point = r.Int(0, static_cast<int>(digits.size()));
      token += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
      if (r.Coin()) token += "e" + std::to_string(r.Int(-27, 27));
      return token;
    }
    case 1: {  // 20 to 60 digits
      std::string digits;
      const int n = r.Int(20, 60);
      for (int i = 0; i < n; ++i) digits += static_cast<char>('0' + r.Int(0, 9));
      return token + digits + "e" + std::to_string(r.Int(-80, 40));
    }
    case 2: {  // D / 10^s next to a halfway point h 2^-j: h 5^s rounded to 63 bits
      const int s = r.Int(1, 27);
      const U128 h = (static_cast<U128>(1) << 64) | r.Next() | 1;
      const U128 product = h * test_decimal::PowerOfFive(s);
      int bits = 0;
      for (U128 v = product; v != 0; v >>= 1) ++bits;
      const U128 d = (product >> (bits - 63)) + static_cast<U128>(r.Int(0, 1));
      return token + test_decimal::DecimalDigits(d) + "e-" + std::to_string(s);
    }
    case 3: {  // huge and tiny exponents, at and beyond the extended range
      const std::uint64_t bits = r.Next();
      const std::string digits = test_decimal::DecimalDigits(bits >> r.Int(0, 60));
      const int e = r.Coin() ? r.Int(4890, 4998) : -r.Int(4890, 4998);
      return token + digits.substr(0, 1) + "." + digits.substr(1) + (r.Coin() ? "E" : "e") + std::to_string(e);
    }
    case 4: {  // a hexadecimal exponent
      plain = false;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", r.Int(0, 60));
      const std::uint64_t bits = r.Next();
      token += test_decimal::DecimalDigits(bits >> r.Int(0, 63));
      return token + "e" + (r.Coin() ? "-$" : "$") + hex;
    }
    default: {  // stored coordinates as kavrin prints them, and not a number
      const std::uint64_t bits = r.Next();
      const std::string digits = test_decimal::DecimalDigits(bits >> r.Int(20, 50));
      token += digits + "." + test_decimal::DecimalDigits(r.Next() % 1000);
      plain = r.Int(0, 7) != 0;
      if (!plain) {
        const auto at = static_cast<std::size_t>(r.Int(0, static_cast<int>(token.size())));
        token.insert(at, 1, "x.e-"[r.Int(0, 3)]);
      }
      return token;
    }
  }
}

// ---- Streams --------------------------------------------------------------

struct Stream {
  const char* name;
  // The outcome in the build's working type, and where x87 is there the
  // software type's and x87's (or nothing when the case has no comparison).
  std::function<Outcome(Random&, std::optional<Outcome>& soft, std::optional<Outcome>& x87, std::string& operands)> run;
};

template <class Op>
Stream Binary(const char* name, Pair (*operands)(Random&), Op op) {
  return {name, [operands, op](Random& r, std::optional<Outcome>& soft, std::optional<Outcome>& x87, std::string& shown) {
            const Pair p = operands(r);
            shown = Shown({p.a}) + ", " + Shown({p.b});
            soft = Outcome{PartsOf(op(Make<SoftExtended>(p.a), Make<SoftExtended>(p.b)))};
#if KAVRIN_X87
            x87 = Outcome{PartsOf(op(Make<long double>(p.a), Make<long double>(p.b)))};
#else
            (void)x87;
#endif
            return Outcome{PartsOf(op(Make<Working>(p.a), Make<Working>(p.b)))};
          }};
}

Pair AnyPair(Random& r) { return {Operand(r), Operand(r)}; }
Pair DivisionOperands(Random& r) {
  Pair p = r.Coin() ? DivisionNearHalfway(r) : AnyPair(r);
  if (p.b.significand == 0) p.b = Normalised(false, 3, 0);
  return p;
}

Stream SqrtStream() {
  return {"sqrt", [](Random& r, std::optional<Outcome>& soft, std::optional<Outcome>& x87, std::string& shown) {
            Parts a = r.Coin() ? RootNearMidpoint(r) : Operand(r);
            a.negative = a.negative && a.significand == 0;
            shown = Shown({a});
            soft = Outcome{PartsOf(Sqrt(Make<SoftExtended>(a)))};
#if KAVRIN_X87
            x87 = Outcome{PartsOf(Sqrt(Make<long double>(a)))};
#else
            (void)x87;
#endif
            return Outcome{PartsOf(Sqrt(Make<Working>(a)))};
          }};
}

Stream StoreStream() {
  return {"store", [](Random& r, std::optional<Outcome>& soft, std::optional<Outcome>& x87, std::string& shown) {
            const Parts a = StoreOperand(r);
            shown = Shown({a});
            soft = Catching([&] { return PartsOf(RoundToStored(Make<SoftExtended>(a), where::StoreLenFJ)); });
#if KAVRIN_X87 && KAVRIN_WORKING_IS_X87
            x87 = Catching([&] { return PartsOf(Store(Make<long double>(a), where::StoreLenFJ)); });
#elif KAVRIN_X87  // x87's own Store is not built: its rounding in registers
            x87 = Catching([&] { return PartsOf(RoundToStored(Make<long double>(a), where::StoreLenFJ)); });
#else
            (void)x87;
#endif
            return Catching([&] { return PartsOf(Store(Make<Working>(a), where::StoreLenFJ)); });
          }};
}

Stream DistanceStream() {
  return {"distance", [](Random& r, std::optional<Outcome>& soft, std::optional<Outcome>& x87, std::string& shown) {
            const Triple t = DistanceOperands(r);
            shown.clear();
            for (const StoredReal* s : {&t.xa, &t.ya, &t.xf, &t.yf, &t.xj, &t.yj}) shown += Shown({PartsOf(*s)}) + " ";
            soft = Catching([&] { return PartsOf(LineDistanceIn<SoftExtended>(t.xa, t.ya, t.xf, t.yf, t.xj, t.yj)); });
#if KAVRIN_X87
            x87 = Catching([&] { return PartsOf(LineDistanceIn<long double>(t.xa, t.ya, t.xf, t.yf, t.xj, t.yj)); });
#else
            (void)x87;
#endif
            return Catching([&] { return PartsOf(LineDistance(t.xa, t.ya, t.xf, t.yf, t.xj, t.yj)); });
          }};
}

// The conversion exists once, in the build's working type: on x87 its
// result is compared with strtold's, which rounds correctly to x87's 64 bits
// (the tokens made here are all in strtold's own decimal form).
Stream NumberStream() {
  return {"number", [](Random& r, std::optional<Outcome>& soft, std::optional<Outcome>& x87, std::string& shown) {
            bool plain = false;
            shown = NumberOperand(r, plain);
            const ParsedNumber n = ParseNumber(shown);
            const Outcome got = n.ok ? Outcome{PartsOf(n.value)} : Outcome{{}, 1};
#if KAVRIN_X87
            if (plain) {
              const long double want = std::strtold(shown.c_str(), nullptr);
              soft = got;
              x87 = std::isinf(want) ? Outcome{{}, 1} : Outcome{PartsOf(want)};
            }
#else
            (void)soft;
            (void)x87;
#endif
            return got;
          }};
}

std::map<std::string, std::string> ReadHashes(const char* file, std::uint64_t count) {
  std::map<std::string, std::string> hashes;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, value;
    if (!(words >> name >> value) || name[0] == '#') continue;
    if (name == "count" && std::strtoull(value.c_str(), nullptr, 10) != count) {
      std::fprintf(stderr, "%s holds the hashes for %s operands, not %" PRIu64 "\n", file, value.c_str(), count);
      std::exit(2);
    }
    hashes[name] = value;
  }
  return hashes;
}

}  // namespace
}  // namespace kavrin

int main(int argc, char** argv) {
  using namespace kavrin;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kavrin_verify count [hashes.txt]\n");
    return 2;
  }
  const std::uint64_t count = std::strtoull(argv[1], nullptr, 10);
  std::map<std::string, std::string> expected;
  if (argc == 3) expected = ReadHashes(argv[2], count);

  const Stream streams[] = {
      Binary("add", AddOperands, [](auto a, auto b) { return a + b; }),
      Binary("subtract", AddOperands, [](auto a, auto b) { return a - b; }),
      Binary("multiply", AnyPair, [](auto a, auto b) { return a * b; }),
      Binary("divide", DivisionOperands, [](auto a, auto b) { return a / b; }),
      SqrtStream(),
      StoreStream(),
      DistanceStream(),
      NumberStream(),
  };
  std::printf("# working type: %s; compared with x87: %s\ncount %" PRIu64 "\n",
              WorkingIsX87 ? "x87 long double" : "SoftExtended", KAVRIN_X87 ? "yes" : "no", count);
  bool same = true;
  std::uint64_t seed = 1;
  for (const Stream& stream : streams) {
    Random random(seed++ * 0x6b6176);
    Hash hash;
    std::uint64_t compared = 0, mismatches = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::optional<Outcome> soft, x87;
      std::string shown;
      hash.Add(stream.run(random, soft, x87, shown));
      if (!soft || !x87) continue;
      ++compared;
      if (*soft == *x87) continue;
      if (++mismatches <= 5) {
        std::printf("# %s: %s: software %s, x87 %s\n", stream.name, shown.c_str(), Shown(*soft).c_str(),
                    Shown(*x87).c_str());
      }
    }
    char value[20];
    std::snprintf(value, sizeof value, "%016" PRIx64, hash.Value());
    std::printf("%s %s", stream.name, value);
    if (KAVRIN_X87) std::printf("  # %" PRIu64 " compared with x87, %" PRIu64 " differ", compared, mismatches);
    const auto want = expected.find(stream.name);
    const bool hashDiffers = !expected.empty() && (want == expected.end() || want->second != value);
    if (hashDiffers) std::printf("  # expected %s", want == expected.end() ? "a hash" : want->second.c_str());
    std::printf("\n");
    same = same && mismatches == 0 && !hashDiffers;
  }
  std::printf("%s\n", same ? "all identical" : "DIFFERENCES FOUND");
  return same ? 0 : 1;
}
