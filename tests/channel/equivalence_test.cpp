// The fast paths against the computations they stand for, on many inputs:
//   - RoundToStored and StoreInRegisters against Store,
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
// `decisions` is the number of filter decisions (default 10^6); the kernel
// and the store get a tenth of that each, the passes as many distance tests
// again. The suite runs a small count; a large one is run by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "channel/channel_pass.h"
#include "channel/distance_filter.h"
#include "channel/line_distance.h"
#include "channel/reference_pass.h"
#include "host/console.h"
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
