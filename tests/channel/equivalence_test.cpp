// The fast paths against the computations they stand for, on many inputs:
//   - RoundToStored, StoreInRegisters and StoreDouble against Store,
//   - StoreShortestText against the shortest text of the double, stored,
//     and against the file's text it was read from,
//   - LineDistance against ReferenceLineDistance (today's step-by-step
//     kernel), result bits and errors,
//   - DistanceFilter's decision against ReferenceLineDistance(...) > width,
//     and how many survey probes it decides in double alone,
//   - the filtered ChannelPass against ReferenceChannelPass, every probe
//     through the reference kernel: kept points, screen bytes and errors.
// Each is checked on random, adversarial and shaped inputs.
//
//   kavrin_equivalence_tests [decisions [seed]]
//
// `decisions` is the number of filter decisions (default 10^6); the kernel,
// the store and the doubles' stores get a tenth of that each, the short
// passes as many distance tests again and the long lines ten times as many.
// The suite runs a small count; a large one is run by hand.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "channel/channel_pass.h"
#include "channel/distance_filter.h"
#include "channel/line_distance.h"
#include "channel/reference_pass.h"
#include "host/console.h"
#include "points/number_text.h"
#include "points/stored_real.h"

namespace kavrin {
namespace {

std::int64_t gDecisions = 1000000;
std::uint64_t gSeed = 20261222;

// What a computation gave: a value's bits, or the error it stopped with.
struct Outcome {
  bool failed = false;
  int number = 0;
  std::uint16_t segment = 0, offset = 0;
  std::uint64_t bits = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string Describe(const Outcome& o) {
  if (o.failed) return "error " + std::to_string(o.number) + " at " + std::to_string(o.segment) + ":" +
                       std::to_string(o.offset);
  return "bits " + std::to_string(o.bits);
}

Outcome OutcomeOf(const std::function<std::uint64_t()>& compute) {
  Outcome o;
  try {
    o.bits = compute();
  } catch (const FatalError& e) {
    o.failed = true;
    o.number = e.Number();
    o.segment = e.Where().segment;
    o.offset = e.Where().offset;
  }
  return o;
}

std::uint64_t BitsOf(StoredReal s) { return std::bit_cast<std::uint64_t>(LoadStoredDouble(s)); }

std::uint64_t BitsOf(Working w) {
#if !KAVRIN_WORKING_IS_X87
  return std::bit_cast<std::uint64_t>(static_cast<double>(w));  // only stored values come here
#else
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, &w, sizeof significand);
  std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&w) + 8, sizeof signAndExponent);
  return significand ^ (std::uint64_t{signAndExponent} << 48);
#endif
}

// A stored value: 40 random bits, the exponent within [low, high].
class Values {
 public:
  explicit Values(std::uint64_t seed) : random_(seed) {}

  StoredReal Stored(int low, int high) {
    const std::uint64_t significand = (std::uint64_t{1} << 39) | (random_() >> 25);
    const int exponent = std::uniform_int_distribution<int>(low, high)(random_);
    const Working w = WorkingFromParts(false, significand, exponent - 39);
    return Store(Coin() ? -w : w);
  }
  // Few significant bits, as in survey coordinates with three decimals.
  StoredReal Decimal(double base, double spread) {
    const double v = base + std::round(std::uniform_real_distribution<double>(-spread, spread)(random_) * 1000) / 1000;
    return Store(static_cast<Working>(v));
  }
  double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Coin() { return (random_() & 1) != 0; }
  std::uint64_t Bits() { return random_(); }

 private:
  std::mt19937_64 random_;
};

// The neighbouring stored value, one 40-bit step away from zero or towards it.
StoredReal Step(StoredReal s, int direction) {
  const double w = LoadStoredDouble(s);
  if (w == 0) return direction > 0 ? Store(0x1p-128L) : s;
  const double ulp = std::ldexp(1.0, std::ilogb(w) - 39);
  return Store(Working(w) + Working(std::copysign(ulp, w)) * direction);
}

// ---- RoundToStored against Store ---------------------------------------

Working RandomWorking(Values& v) {
  // Any significand; a few in ten are ties or a last bit off one.
  std::uint64_t significand = v.Bits() | (std::uint64_t{1} << 63);
  switch (v.Int(0, 9)) {
    case 0: significand = (significand & ~std::uint64_t{0xffffff}) | 0x800000; break;  // tie
    case 1: significand = (significand & ~std::uint64_t{0xffffff}) | 0x7fffff; break;  // just below
    case 2: significand = (significand & ~std::uint64_t{0xffffff}) | 0x800001; break;  // just above
    case 3: significand |= 0xffffffffffull << 24; break;  // a carry out of the 40 bits
    default: break;
  }
  // Mostly near the ends of the stored range, where the fast path hands over.
  const int exponent = v.Coin() ? v.Int(-140, 140) : (v.Coin() ? v.Int(122, 130) : v.Int(-132, -124));
  return WorkingFromParts(v.Coin(), significand, exponent - 63);
}

TEST(EquivalenceTest, RoundToStoredIsStore) {
  Values v(gSeed);
  const Location locations[] = {where::StoreLenFJ, where::StoreLenAF, where::StoreNegCos, where::StoreDistance};
  const std::int64_t count = gDecisions / 10;
  for (std::int64_t i = 0; i < count; ++i) {
    const Working w = RandomWorking(v);
    const Location at = locations[i % 4];
    const Outcome fast = OutcomeOf([&] { return BitsOf(RoundToStored(w, at)); });
    const Outcome slow = OutcomeOf([&] { return BitsOf(LoadStored(Store(w, at))); });
    ASSERT_EQ(fast, slow) << "w = " << std::hexfloat << w << ": " << Describe(fast) << " vs " << Describe(slow);
    if (!fast.failed) {
      ASSERT_EQ(BitsOf(StoreInRegisters(w, at)), BitsOf(Store(w, at))) << "w = " << std::hexfloat << w;
    }
  }
}

// A double of any pattern of its 13 lowest bits (ties, carries out of the
// 40 bits), at any exponent and near the ends of the stored range.
double RandomDouble(Values& v) {
  std::uint64_t bits = v.Bits();
  const int exponent = v.Coin() ? v.Int(-1022, 1023) : (v.Coin() ? v.Int(-131, -125) : v.Int(123, 128));
  bits = (bits & 0x800fffffffffffffull) | (static_cast<std::uint64_t>(exponent + 1023) << 52);
  switch (v.Int(0, 6)) {
    case 0: bits &= ~std::uint64_t{0xfff}; break;  // on a cut after the 41st bit
    case 1: bits |= 0xfff; break;  // one double step below a cut
    case 2: bits = (bits & ~std::uint64_t{0xfff}) | 1; break;  // one step above
    case 3: bits &= ~std::uint64_t{0xfffffffffffff}; break;  // a power of two
    case 4: bits |= 0xfffffffffe000; break;  // a carry out of the 40 bits
    default: break;
  }
  return std::bit_cast<double>(bits);
}

TEST(EquivalenceTest, StoreDoubleIsStore) {
  Values v(gSeed + 9);
  for (std::int64_t i = 0; i < gDecisions / 10; ++i) {
    const double x = RandomDouble(v);
    const Outcome fast = OutcomeOf([&] { return BitsOf(StoreDouble(x, where::StoreWidth)); });
    const Outcome slow = OutcomeOf([&] { return BitsOf(Store(static_cast<Working>(x), where::StoreWidth)); });
    ASSERT_EQ(fast, slow) << std::hexfloat << x << ": " << Describe(fast) << " vs " << Describe(slow);
  }
}

// ---- A double stored as its shortest text --------------------------------

std::string ShortestText(double x) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, x, std::chars_format::scientific).ptr);
}

Outcome StoredOf(std::string_view text) {
  return OutcomeOf([&] { return BitsOf(Store(ParseNumber(text).value, where::StorePointValue)); });
}

Outcome StoredShortestTextOf(double x) {
  return OutcomeOf([&] { return BitsOf(StoreShortestText(x, where::StorePointValue)); });
}

// Halfway between two stored values: the pattern that makes the text.
bool IsTie(double x) { return (std::bit_cast<std::uint64_t>(x) & 0x1fff) == 0x1000; }

// A decimal text of `digits` significant digits: a random integer of that
// many digits and a decimal point or an exponent that puts it anywhere from
// 10^low to 10^high.
std::string DecimalText(Values& v, int digits, int low, int high) {
  std::string text(1, static_cast<char>('1' + v.Int(0, 8)));
  for (int i = 1; i < digits; ++i) text += static_cast<char>('0' + v.Int(0, 9));
  const int order = v.Int(low, high);  // of the first digit
  if (order >= 0 && order < digits - 1) {
    text.insert(static_cast<std::size_t>(order + 1), ".");
  } else {
    text += "e" + std::to_string(order - (digits - 1));
  }
  return v.Coin() ? "-" + text : text;
}

double DoubleOf(std::string_view text) {
  double x = 0;
  std::from_chars(text.data(), text.data() + text.size(), x);
  return x;
}

// Survey coordinates as files hold them, up to 15 significant digits, read
// into a double: stored as the double's shortest text, they are what kavrin
// stores from the file's text. This is the measurement the library's header
// states (10^7 of them in a run of 10^8 decisions by hand).
TEST(EquivalenceTest, ADoubleReadFromUpTo15DigitsStoresAsItsText) {
  Values v(gSeed + 5);
  const std::int64_t count = gDecisions / 10;
  for (std::int64_t i = 0; i < count; ++i) {
    // Millimetres of eastings and northings, then anything of 1 to 15 digits.
    const std::string text = i % 2 == 0 ? DecimalText(v, v.Int(7, 10), 2, 7) : DecimalText(v, v.Int(1, 15), -40, 40);
    const Outcome expected = StoredOf(text);
    ASSERT_EQ(StoredShortestTextOf(DoubleOf(text)), expected) << text;
  }
  std::printf("%lld survey coordinates stored as their text\n", static_cast<long long>(count));
}

// Every finite double, in particular those whose bits 42 to 53 are all zero
// or all one or nearly so, powers of two and the ends of the stored range:
// StoreShortestText is the text path, errors included.
TEST(EquivalenceTest, StoreShortestTextIsTheTextPath) {
  Values v(gSeed + 6);
  const std::int64_t count = gDecisions / 10;
  for (std::int64_t i = 0; i < count; ++i) {
    const double x = RandomDouble(v);
    ASSERT_EQ(StoredShortestTextOf(x), StoredOf(ShortestText(x))) << std::hexfloat << x;
  }
  for (const double x : {0x1p-128, -0x1p-128, 0x1p-129, 0x1p127, 0x1.fffffffffp126, 0.0, -0.0}) {
    EXPECT_EQ(StoredShortestTextOf(x), StoredOf(ShortestText(x))) << std::hexfloat << x;
  }
}

// Beyond 15 digits a double may have come from many texts. Stored as its
// shortest text it still stores as any of them, except where it is a tie,
// as the library's header says.
TEST(EquivalenceTest, BeyondFifteenDigitsOnlyATieCanDiffer) {
  Values v(gSeed + 7);
  const std::int64_t count = gDecisions / 10;
  std::int64_t differ = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::string text = DecimalText(v, v.Int(16, 40), -38, 38);
    const double x = DoubleOf(text);
    if (StoredShortestTextOf(x) == StoredOf(text)) continue;
    ++differ;
    ASSERT_TRUE(IsTie(x)) << text << " stores otherwise than " << ShortestText(x);
  }
  std::printf("%lld of %lld texts of 16 to 40 digits store otherwise than their double's shortest text\n",
              static_cast<long long>(differ), static_cast<long long>(count));
}

// ---- LineDistance against the reference ----------------------------------

struct Triple {
  StoredReal xa, ya, xf, yf, xj, yj;
};

Outcome ReferenceOf(const Triple& t) {
  return OutcomeOf([&] { return BitsOf(ReferenceLineDistance(t.xa, t.ya, t.xf, t.yf, t.xj, t.yj)); });
}

std::string Show(const Triple& t) {
  char text[400];
  std::snprintf(text, sizeof text, "A (%a, %a) F (%a, %a) J (%a, %a)", LoadStoredDouble(t.xa),
                LoadStoredDouble(t.ya), LoadStoredDouble(t.xf), LoadStoredDouble(t.yf), LoadStoredDouble(t.xj),
                LoadStoredDouble(t.yj));
  return text;
}

// A probe near the line through A and F: at t along it (t < 0 behind A,
// t > 1 beyond F), `offset` across it, rounded to stored values.
Triple NearLine(StoredReal xa, StoredReal ya, StoredReal xf, StoredReal yf, double t, double offset) {
  const double ax = LoadStoredDouble(xa), ay = LoadStoredDouble(ya);
  const double ux = LoadStoredDouble(xf) - ax, uy = LoadStoredDouble(yf) - ay;
  const double length = std::hypot(ux, uy);
  const double nx = length > 0 ? -uy / length : 0, ny = length > 0 ? ux / length : 0;
  return {xa, ya, xf, yf, Store(static_cast<Working>(ax + t * ux + offset * nx)),
          Store(static_cast<Working>(ay + t * uy + offset * ny))};
}

// Triples of every kind the pass can meet and some it cannot.
Triple RandomTriple(Values& v) {
  switch (v.Int(0, 7)) {
    case 0: {  // anything, magnitudes of one size
      const int e = v.Int(-20, 20);
      return {v.Stored(e - 3, e), v.Stored(e - 3, e), v.Stored(e - 3, e), v.Stored(e - 3, e), v.Stored(e - 3, e),
              v.Stored(e - 3, e)};
    }
    case 1: {  // huge and tiny mixed: overflow, zero lengths, the guards
      return {v.Stored(-128, 126), v.Stored(-128, 126), v.Stored(-128, 126), v.Stored(-128, 126),
              v.Stored(-128, 126), v.Stored(-128, 126)};
    }
    case 2: {  // near the top of the range: 205 at every store
      return {v.Stored(118, 126), v.Stored(118, 126), v.Stored(118, 126), v.Stored(118, 126), v.Stored(118, 126),
              v.Stored(118, 126)};
    }
    case 3: {  // survey coordinates, probe on or beside the line
      const StoredReal xa = v.Decimal(4512000, 2000), ya = v.Decimal(5678000, 2000);
      const StoredReal xf = v.Decimal(4512000, 2000), yf = v.Decimal(5678000, 2000);
      return NearLine(xa, ya, xf, yf, v.Uniform(-3, 4), v.Coin() ? 0.0 : v.Uniform(-2, 2) * std::pow(10.0, -v.Int(0, 7)));
    }
    case 4: {  // far behind the anchor or beyond the float end: |FJ| >> |FA|
      const int e = v.Int(-30, 30);
      const StoredReal xa = v.Stored(e, e + 2), ya = v.Stored(e, e + 2);
      const double scale = std::ldexp(1.0, v.Int(-40, 0));
      const Working dx = LoadStored(v.Stored(e - 20, e)) * static_cast<Working>(scale);
      const Working dy = LoadStored(v.Stored(e - 20, e)) * static_cast<Working>(scale);
      const StoredReal xf = Store(LoadStored(xa) + dx), yf = Store(LoadStored(ya) + dy);
      return NearLine(xa, ya, xf, yf, (v.Coin() ? -1 : 1) * std::ldexp(1.0, v.Int(0, 45)),
                      v.Coin() ? 0.0 : v.Uniform(-1, 1) * std::ldexp(1.0, e - v.Int(0, 40)));
    }
    case 5: {  // J next to F: |FJ| << |FA|
      const int e = v.Int(-30, 30);
      const StoredReal xa = v.Stored(e, e + 2), ya = v.Stored(e, e + 2), xf = v.Stored(e, e + 2), yf = v.Stored(e, e + 2);
      return NearLine(xa, ya, xf, yf, 1 + (v.Coin() ? -1 : 1) * std::ldexp(1.0, -v.Int(0, 45)),
                      v.Uniform(-1, 1) * std::ldexp(1.0, e - v.Int(0, 60)));
    }
    case 6: {  // small integers: exact arithmetic, repeated points, right angles
      auto small = [&] { return Store(static_cast<Working>(v.Int(-6, 6))); };
      return {small(), small(), small(), small(), small(), small()};
    }
    default: {  // a probe on the line, through any two points
      const int e = v.Int(-60, 60);
      return NearLine(v.Stored(e - 4, e), v.Stored(e - 4, e), v.Stored(e - 4, e), v.Stored(e - 4, e),
                      v.Uniform(-50, 50), 0.0);
    }
  }
}

// Inputs whose working value is an exact tie at one of the four stores.
std::vector<Triple> TieTriples(Values& v) {
  std::vector<Triple> ties;
  const StoredReal zero;
  // lenFJ and lenAF: along an axis, the difference of two stored values is
  // 41 bits with the last set, and its square root gives it back exactly.
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t odd = (std::uint64_t{1} << 40) | (v.Bits() >> 24) | 1;  // 41 bits
    const int k = v.Int(-100, 60);
    const StoredReal high = Store(WorkingFromParts(false, odd + 1, k));
    const StoredReal low = Store(WorkingFromParts(false, 1, k));
    const StoredReal y = v.Stored(-5, 5);
    ties.push_back({v.Stored(k + 30, k + 45), y, high, y, low, y});  // lenFJ
    ties.push_back({low, y, high, y, v.Stored(k + 30, k + 45), y});  // lenAF
  }
  // negCos: with F at the origin, A = (2^30, 0) and J = (p, q) on a circle of
  // integer radius c, every step is exact up to p / c, which here is a tie.
  const double pythagorean[][2] = {
      {30844128, 887615}, {15412135, 7990752}, {16005783, 14291056}, {28551863, 9297816}};
  for (const auto& pq : pythagorean) {
    for (const double sign : {-1.0, 1.0}) {
      ties.push_back({Store(0x1p30L), zero, zero, zero, Store(static_cast<Working>(sign * pq[0])),
                      Store(static_cast<Working>(pq[1]))});
    }
  }
  // The result: found by search, F at the origin, A = (1024, 0).
  ties.push_back({Store(1024.0L), zero, zero, zero, Store(-2397.0L), Store(3497.0L)});
  return ties;
}

TEST(EquivalenceTest, LineDistanceIsTheReferenceBitForBit) {
  Values v(gSeed + 1);
  auto check = [](const Triple& t) {
    const Outcome fast = OutcomeOf([&] { return BitsOf(LineDistance(t.xa, t.ya, t.xf, t.yf, t.xj, t.yj)); });
    const Outcome slow = ReferenceOf(t);
    EXPECT_EQ(fast, slow) << Show(t) << ": " << Describe(fast) << " vs " << Describe(slow);
    return fast == slow;
  };
  for (const Triple& t : TieTriples(v)) {
    check(t);
    EXPECT_FALSE(ReferenceOf(t).failed) << Show(t);
  }
  // Where the reference rounds a tie away from zero, to an odd last bit.
  EXPECT_EQ(LoadStored(LineDistance(Store(1024.0L), {}, {}, {}, Store(-2397.0L), Store(3497.0L))),
            0xd.a90000001p+8L);
  EXPECT_EQ(LoadStored(LineDistance(Store(0x1p30L), {}, {}, {}, Store(30844128.0L), Store(887615.0L))),
            0xd.8b3effe01p+16L);

  std::int64_t failures = 0, mismatches = 0;
  for (std::int64_t i = 0; i < gDecisions / 10 && mismatches < 10; ++i) {
    const Triple t = RandomTriple(v);
    const Outcome slow = ReferenceOf(t);
    failures += slow.failed;
    mismatches += !check(t);
  }
  // The random kinds reach error 205 often enough to test it.
  EXPECT_GT(failures, gDecisions / 10 / 100);
}

// ---- The filter's decision -------------------------------------------------

// The widths the filter is hardest on: the exact distance, one stored step
// either side, a few times the filter's bound either side (where it just
// decides, or just does not), and some others.
StoredReal WidthFor(Values& v, const Triple& t, const Outcome& reference) {
  const StoredReal exact = Store(static_cast<Working>(std::bit_cast<double>(reference.bits)));
  // The bound of docs/distance-filter.md, here in plain double.
  const double f = std::hypot(LoadStoredDouble(t.xj) - LoadStoredDouble(t.xf), LoadStoredDouble(t.yj) - LoadStoredDouble(t.yf));
  const double a = std::hypot(LoadStoredDouble(t.xf) - LoadStoredDouble(t.xa), LoadStoredDouble(t.yf) - LoadStoredDouble(t.ya));
  const double bound = a > 0 ? std::sqrt(0x1p-39 * f * (f * f / a + a + 3 * f)) : 0;
  switch (v.Int(0, 7)) {
    case 0: return exact;
    case 1: return Step(exact, 1);
    case 2: return Step(exact, -1);
    case 3: return Step(Step(exact, 1), 1);
    case 4:
    case 5: {
      const Working away = (v.Coin() ? -1 : 1) * v.Uniform(0.5, 4) * bound;
      const Working width = LoadStored(exact) + away;
      return Fabs(width) < 0x1p126L ? Store(width) : exact;  // an infinite bound too
    }
    case 6: return Store(static_cast<Working>(v.Uniform(-1, 2)));
    default: return v.Stored(-130, 126);
  }
}

TEST(EquivalenceTest, TheFilterDecidesAsTheReference) {
  Values v(gSeed + 2);
  std::int64_t mismatches = 0, failures = 0;
  for (std::int64_t i = 0; i < gDecisions && mismatches < 10; ++i) {
    const Triple t = RandomTriple(v);
    const Outcome reference = ReferenceOf(t);
    const StoredReal width = reference.failed ? v.Stored(-20, 126) : WidthFor(v, t, reference);
    const bool outside = std::bit_cast<double>(reference.bits) > LoadStoredDouble(width);
    const Outcome expected = reference.failed ? reference : Outcome{false, 0, 0, 0, outside};
    const Outcome got = OutcomeOf([&] {
      return std::uint64_t{DistanceFilter(t.xa, t.ya, t.xf, t.yf, width).Outside(t.xj, t.yj)};
    });
    failures += reference.failed;
    if (got != expected) {
      ++mismatches;
      ADD_FAILURE() << Show(t) << " width " << std::hexfloat << LoadStoredDouble(width) << ": "
                    << Describe(got) << " vs " << Describe(expected);
    }
  }
  EXPECT_GT(failures, 0);
}

// Probes as a survey file gives them: coordinates of seven digits to the
// millimetre, a line of one to a few hundred metres, the probe along it and
// up to 5 m off it.
Triple SurveyTriple(Values& v) {
  auto mm = [](double x) { return Store(static_cast<Working>(std::round(x * 1000) / 1000)); };
  const double xa = v.Uniform(4510000, 4514000), ya = v.Uniform(5676000, 5680000);
  const double length = v.Uniform(1, 300), angle = v.Uniform(0, 2 * std::acos(-1.0));
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double along = v.Uniform(0, 1) * length, across = v.Uniform(-5, 5);
  return {mm(xa), mm(ya), mm(xa + length * ux), mm(ya + length * uy), mm(xa + along * ux - across * uy),
          mm(ya + along * uy + across * ux)};
}

// The filter is there to spare LineDistance: on such probes it must decide
// nearly all in double (about 2 in 10,000 are left), and as the reference.
TEST(EquivalenceTest, TheFilterDecidesNearlyAllSurveyProbesInDouble) {
  Values v(gSeed + 4);
  const std::int64_t count = gDecisions / 10;
  std::int64_t certain = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const Triple t = SurveyTriple(v);
    const StoredReal width = Store(v.Int(1, 50) / 10.0L);  // 0.1 to 5
    const DistanceFilter::Estimate estimate = DistanceFilter(t.xa, t.ya, t.xf, t.yf, width).InDouble(t.xj, t.yj);
    if (!estimate.certain) continue;
    ++certain;
    ASSERT_EQ(estimate.outside, ReferenceLineDistance(t.xa, t.ya, t.xf, t.yf, t.xj, t.yj) > width)
        << Show(t) << " width " << std::hexfloat << LoadStoredDouble(width);
  }
  EXPECT_GT(certain, count * 99 / 100) << certain << " of " << count << " decided in double";
}

// ---- Whole passes ------------------------------------------------------------

struct PassResult {
  std::string out, screen;
  Outcome end;
};

template <class Pass>
PassResult RunPass(const PointStore& store, StoredReal width, Pass pass) {
  PassResult r;
  MemoryOutput out;
  MemoryScreen screen;
  NoBreak noBreak;
  Console console(screen, noBreak);
  r.end = OutcomeOf([&] {
    pass(store, width, out, console);
    return std::uint64_t{0};
  });
  console.Flush();
  r.out = out.bytes;
  r.screen = screen.bytes;
  return r;
}

// Shapes the program meets: lines, noisy tracks, zigzags, points piled on
// one spot, huge or tiny coordinates; and points strewn near the top of the
// range, whose lengths overflow.
PointStore Shape(Values& v, int kind, int n) {
  PointStore store;
  store.PointCount = static_cast<std::int16_t>(n);
  const int e = v.Int(-120, 116);
  const double x0 = v.Uniform(-1e6, 1e6), y0 = v.Uniform(-1e6, 1e6);
  const double dx = v.Uniform(-3, 3), dy = v.Uniform(-3, 3);
  const double noise = std::pow(10.0, v.Int(-9, 1));
  for (int i = 1; i <= n; ++i) {
    double x = x0 + i * dx, y = y0 + i * dy;
    switch (kind) {
      case 0: break;  // on a line
      case 1: x += v.Uniform(-noise, noise); y += v.Uniform(-noise, noise); break;
      case 2: y += (i % 2) * noise; break;
      case 3: if (v.Int(0, 3) == 0) { x = x0; y = y0; } break;  // repeated points
      case 4: x = std::ldexp(i * dx + v.Uniform(-noise, noise), e); y = std::ldexp(i * dy, e); break;
      default: x = std::ldexp(v.Uniform(-1.9, 1.9), 126); y = std::ldexp(v.Uniform(-1.9, 1.9), 126); break;  // 205
    }
    store.X[static_cast<std::size_t>(i)] = Store(static_cast<Working>(x));
    store.Y[static_cast<std::size_t>(i)] = Store(static_cast<Working>(y));
  }
  return store;
}

TEST(EquivalenceTest, TheFilteredPassIsTheUnfilteredPass) {
  Values v(gSeed + 3);
  std::int64_t tests = 0, errors = 0;
  while (tests < gDecisions) {
    const int n = v.Int(4, 300);
    const PointStore store = Shape(v, v.Int(0, 5), n);
    // A width the points' own distances make hard: some exact distance of
    // three of them, or a step beside it.
    const int a = v.Int(2, n - 2), f = v.Int(a + 2, n), j = v.Int(a + 1, f - 1);
    const Triple t{store.X[a], store.Y[a], store.X[f], store.Y[f], store.X[j], store.Y[j]};
    const Outcome exact = ReferenceOf(t);
    const StoredReal width = exact.failed ? Store(1.0L) : WidthFor(v, t, exact);

    const PassResult filtered = RunPass(store, width, ChannelPass);
    const PassResult reference = RunPass(store, width, ReferenceChannelPass);
    ASSERT_EQ(filtered.out, reference.out) << "n " << n;
    ASSERT_EQ(filtered.screen, reference.screen) << "n " << n;
    ASSERT_EQ(filtered.end, reference.end) << Describe(filtered.end) << " vs " << Describe(reference.end);
    for (const char c : reference.screen) tests += c == '.';
    errors += reference.end.failed;
  }
  EXPECT_GT(errors, 0) << "no pass met error 205";
}

// ---- Long lines: everything the hull skips, the plain pass finds inside ---

// The screen as runs of equal bytes: a long straight line makes some 10^8
// dots.
class RunScreen : public Screen {
 public:
  void Write(std::string_view text) override {
    for (const char c : text) {
      if (runs.empty() || runs.back().first != c) runs.emplace_back(c, 0);
      ++runs.back().second;
    }
  }
  void DiscardInput() override {}
  std::int64_t Dots() const {
    std::int64_t dots = 0;
    for (const auto& [c, n] : runs) dots += c == '.' ? n : 0;
    return dots;
  }
  std::vector<std::pair<char, std::int64_t>> runs;
};

// The console's marks, and how many probes the hull put inside untested.
class CountingMarks : public ConsoleMarks {
 public:
  using ConsoleMarks::ConsoleMarks;
  void ProbesInside(std::ptrdiff_t n) {
    skipped += n;
    ConsoleMarks::ProbesInside(n);
  }
  std::int64_t skipped = 0;
};

struct LongLine {
  std::vector<StoredReal> X, Y;  // 1-based, as the pass reads them
  std::ptrdiff_t Count() const { return static_cast<std::ptrdiff_t>(X.size()) - 1; }
};

struct LongResult {
  std::string out;
  std::vector<std::pair<char, std::int64_t>> screen;
  Outcome end;
  std::int64_t tests = 0, skipped = 0;
};

template <class Pass>
LongResult RunLong(const LongLine& line, StoredReal width, Pass pass) {
  LongResult r;
  MemoryOutput out;
  RunScreen screen;
  NoBreak noBreak;
  Console console(screen, noBreak);
  CountingMarks marks(line.X.data(), line.Y.data(), out, console);
  r.end = OutcomeOf([&] {
    pass(line.X.data(), line.Y.data(), line.Count(), width, marks);
    return std::uint64_t{0};
  });
  console.Flush();
  r.out = out.bytes;
  r.screen = screen.runs;
  r.tests = screen.Dots() - marks.skipped;
  r.skipped = marks.skipped;
  return r;
}

// Lines of up to 20,000 points, of every shape whose channels grow long:
// exactly and nearly collinear, near a line with points off it by about the
// width, spirals, noisy, zigzags, random walks, out along a line and back
// past the anchor (probes far behind it), a cluster far from the anchor
// (negCos rounded far off, for every probe near the float end), a line of
// large coordinates with some exactly tiny, and one where a point lies a
// tiny step beside the one before it (the guard on the finest step: that
// probe's negCos overflows); often scaled to huge or tiny coordinates, up
// to where lengths overflow.
LongLine LongShape(Values& v, int kind, int n) {
  std::vector<double> xs, ys;
  const double step = std::pow(10.0, v.Uniform(-3, 3));
  const double angle = v.Uniform(0, 2 * std::acos(-1.0));
  const double ux = std::cos(angle), uy = std::sin(angle);
  const double x0 = std::round(v.Uniform(-1e6, 1e6)), y0 = std::round(v.Uniform(-1e6, 1e6));
  const double across = step * std::pow(10.0, v.Uniform(-6, 0));
  const int every = v.Int(1, 50);
  const int dx = v.Int(-5, 5), dy = v.Coin() ? v.Int(-5, 5) : 1;
  const int k = v.Int(-10, 10);
  const double radius = step * std::pow(10.0, v.Uniform(2, 6));
  const double out = std::ldexp(1.0, v.Int(12, 22));  // how far out, in steps
  const bool noisy = v.Coin();
  for (int i = 1; i <= n; ++i) {
    double x = x0 + i * step * ux, y = y0 + i * step * uy;
    switch (kind) {
      case 0:  // exactly on a line: every coordinate exact
        x = std::ldexp(x0 + i * dx, k);
        y = std::ldexp(y0 + i * dy, k);
        break;
      case 1: break;  // on a line but for the rounding of each coordinate
      case 2:  // on a line, and every so many points off it by `across`
        if (i % every == 0) {
          x -= (v.Coin() ? 1 : -1) * across * uy;
          y += across * ux;
        }
        break;
      case 3: {  // a spiral of slowly growing radius
        const double t = i * step / radius;
        x = x0 + radius * (1 + t / 100) * std::cos(t);
        y = y0 + radius * (1 + t / 100) * std::sin(t);
        break;
      }
      case 4: x += v.Uniform(-across, across); y += v.Uniform(-across, across); break;  // noisy
      case 5: x -= (i % 2) * across * uy; y += (i % 2) * across * ux; break;  // zigzag
      case 6: {  // a random walk
        const double px = xs.empty() ? x0 : xs.back(), py = ys.empty() ? y0 : ys.back();
        x = px + v.Uniform(-step, step);
        y = py + v.Uniform(-step, step);
        break;
      }
      case 7: {
        // Out along a line and back past the start (exactly on it, or a
        // little off), then away across it: the channel from the start holds
        // while the float end comes back, with probes far behind the anchor,
        // and then its probes on the line lie off the channel's.
        const int outward = std::max(1, 2 * n / 5), back = 2 * outward;
        const double s = std::max(1.0, std::round(out / outward));
        const double t = i <= outward ? s * i : (i <= back ? s * (back - i) - 1 : -1);
        const double side = i <= back ? 0 : i - back;
        x = std::ldexp(x0 + t * dx - side * dy, k) + (noisy ? v.Uniform(-across, across) : 0);
        y = std::ldexp(y0 + t * dy + side * dx, k);
        break;
      }
      case 8:  // large, and now and then exactly tiny across
        x = std::ldexp(x0 + i, 30);
        y = i % every == 0 ? std::ldexp(1.0, -v.Int(90, 125)) : 0.0;
        break;
      case 10:  // corner to corner of the range, so that long channels' lengths reach 2^127
        x = std::ldexp(1.9 * (2.0 * i / n - 1), 125);
        y = std::ldexp((v.Coin() ? 1.9 : -1.9) * (2.0 * i / n - 1), 125);
        break;
      case 11:  // the first two far from a cluster of points within 2^-50 of each other
        x = i <= 2 ? v.Uniform(0.5, 1) : std::ldexp(v.Uniform(-1, 1), -50);
        y = i <= 2 ? v.Uniform(0.5, 1) : std::ldexp(v.Uniform(-1, 1), -50);
        break;
      default:  // large, and now and then a point a tiny step beside the last
        x = std::ldexp(x0 + i, v.Int(20, 60));
        y = 0;
        if (i % every == 0 && !xs.empty()) {
          x = xs.back();
          y = ys.back() + std::ldexp(1.0, -v.Int(100, 125));
        }
        break;
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  // Huge or tiny now and then, below 2^126 in any case.
  double largest = 0;
  for (int i = 0; i < n; ++i) largest = std::max({largest, std::fabs(xs[i]), std::fabs(ys[i])});
  int e = v.Coin() && kind != 10 ? v.Int(-130, 126) : 0;
  if (largest > 0) e = std::min(e, 125 - std::ilogb(largest));
  LongLine line;
  line.X.assign(1, StoredReal());
  line.Y.assign(1, StoredReal());
  for (int i = 0; i < n; ++i) {
    line.X.push_back(Store(static_cast<Working>(std::ldexp(xs[i], e))));
    line.Y.push_back(Store(static_cast<Working>(std::ldexp(ys[i], e))));
  }
  return line;
}

// The widths that make the hull's decision hard: the greatest exact
// distance of the probes of some long channel of the line, or of the first
// channel over its first iterations (which then all hold, and the later
// ones are near the edge), or a stored step either side of it (so that one
// probe lies just outside, or all just inside); else as for the triples, or
// a width at the scale of the line.
StoredReal LongWidth(Values& v, const LongLine& line) {
  const std::ptrdiff_t n = line.Count();
  const auto& X = line.X;
  const auto& Y = line.Y;
  const std::ptrdiff_t a = v.Int(2, static_cast<int>(n - 18));
  const std::ptrdiff_t f = std::min<std::ptrdiff_t>(n, a + 17 + v.Int(0, 3000));
  const bool first = v.Coin();
  const std::ptrdiff_t firstEnd = std::min<std::ptrdiff_t>(n, 4 + v.Int(16, 60));
  switch (v.Int(0, 3)) {
    case 0:
    case 1: {
      const Outcome greatest = OutcomeOf([&] {
        StoredReal d;
        if (first) {
          for (std::ptrdiff_t end = 4; end <= firstEnd; ++end) {
            for (std::ptrdiff_t j = 3; j < end; ++j) d = std::max(d, ReferenceLineDistance(X[2], Y[2], X[end], Y[end], X[j], Y[j]));
          }
        } else {
          for (std::ptrdiff_t j = a + 1; j < f; ++j) d = std::max(d, ReferenceLineDistance(X[a], Y[a], X[f], Y[f], X[j], Y[j]));
        }
        return BitsOf(d);
      });
      if (greatest.failed) return Store(1.0L);
      const StoredReal d = Store(static_cast<Working>(std::bit_cast<double>(greatest.bits)));
      const int side = v.Int(-2, 2);
      return side == 0 || d == StoredReal() ? (d == StoredReal() ? Store(1.0L) : d) : Step(d, side);
    }
    case 2: {
      const Triple t{X[a], Y[a], X[f], Y[f], X[a + 1], Y[a + 1]};
      const Outcome exact = ReferenceOf(t);
      const StoredReal w = exact.failed ? Store(1.0L) : WidthFor(v, t, exact);
      return w == StoredReal() ? Store(1.0L) : w;
    }
    default: {
      const double spacing = std::hypot(LoadStoredDouble(X[2]) - LoadStoredDouble(X[1]),
                                        LoadStoredDouble(Y[2]) - LoadStoredDouble(Y[1]));
      const StoredReal w = Store(static_cast<Working>(std::min(spacing * std::pow(10.0, v.Uniform(-4, 4)), 0x1p126)));
      return w == StoredReal() ? Store(1.0L) : w;
    }
  }
}

// Ten times the decisions of the other tests: a pass decides many at once.
TEST(EquivalenceTest, TheHullPassIsThePlainPassOnLongLines) {
  Values v(gSeed + 8);
  const std::int64_t budget = 10 * gDecisions;
  std::int64_t tests = 0, skipped = 0, lines = 0;
  while (tests < budget) {
    // As long as the budget left allows for a line whose channels all hold.
    const double longest = std::min(20000.0, std::sqrt(2.0 * static_cast<double>(budget - tests)) + 40);
    const int n = static_cast<int>(std::exp(v.Uniform(std::log(20.0), std::log(longest))));
    const int kind = v.Int(0, 11);
    const LongLine line = LongShape(v, kind, n);
    const StoredReal width = LongWidth(v, line);
    const LongResult hull = RunLong(line, width, PassChannels<CountingMarks>);
    const LongResult plain = RunLong(line, width, ReferencePass<CountingMarks>);
    ASSERT_EQ(hull.end, plain.end) << "kind " << kind << ", n " << n << ": " << Describe(hull.end) << " vs "
                                   << Describe(plain.end);
    ASSERT_EQ(hull.out, plain.out) << "kind " << kind << ", n " << n;
    ASSERT_EQ(hull.screen, plain.screen) << "kind " << kind << ", n " << n;
    tests += plain.tests;
    skipped += hull.skipped;
    ++lines;
  }
  std::printf("%lld lines, %lld distance tests, %lld of them skipped by the hull\n", static_cast<long long>(lines),
              static_cast<long long>(tests), static_cast<long long>(skipped));
  EXPECT_GT(skipped, tests / 10) << "the hull decided too few iterations to be tested";
}

}  // namespace
}  // namespace kavrin

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) kavrin::gDecisions = std::strtoll(argv[1], nullptr, 10);
  if (argc > 2) kavrin::gSeed = std::strtoull(argv[2], nullptr, 10);
  std::printf("%lld filter decisions, seed %llu\n", static_cast<long long>(kavrin::gDecisions),
              static_cast<unsigned long long>(kavrin::gSeed));
  return RUN_ALL_TESTS();
}
