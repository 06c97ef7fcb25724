#!/usr/bin/env python3
"""Makes kavrin-check's golden set: small point files, each with a width,
chosen so that every rounding rule of golden_model.py decides some output.

Each case is built for the mutants it must catch: a tie at the 41st bit, a
width text next to a tie, a distance on the width, the stores of the
distance, the two-point threshold, every form of a field, each rule of a
working operation's rounding. Where a case needs
a probe near a rounding step, it is searched for among short coordinates,
and the width is the shortest text that separates the true distance from
the mutant's. The expected output is what the given kavrin writes, and the
model must agree with it, byte for byte.

Usage: make_golden.py KAVRIN GOLDEN_FOLDER (then commit the folder)
"""

import math
import os
import random
import subprocess
import sys
import tempfile
from fractions import Fraction

import golden_model as gm

SEED = 0x676F6C64


# ---------------------------------------------------------------- decimal texts


def order(q):
    """e with 10^e <= q < 10^(e+1), q > 0."""
    e = len(str(q.numerator)) - len(str(q.denominator))
    while Fraction(10) ** e > q:
        e -= 1
    while Fraction(10) ** (e + 1) <= q:
        e += 1
    return e


def text_of(k, p):
    """k * 10^p written out plainly, no exponent."""
    sign, digits = ("-" if k < 0 else ""), str(abs(k))
    if p >= 0:
        return sign + digits + "0" * p
    digits = digits.rjust(-p + 1, "0")
    whole, fraction = digits[:p], digits[p:].rstrip("0")
    return sign + whole + ("." + fraction if fraction else "")


def exact_text(q):
    """The exact decimal of a value with a finite one (a stored value)."""
    p = 0
    while (q * Fraction(10) ** -p).denominator != 1:
        p -= 1
    return text_of(int(q * Fraction(10) ** -p), p)


def shortest_token(stored):
    """The shortest text that reads and stores as `stored`."""
    if stored == 0:
        return "0"
    a = abs(stored)
    for n in range(1, 45):
        p = order(a) - n + 1
        k = round(a / Fraction(10) ** p)
        for kk in (k, k - 1, k + 1):
            t = text_of(kk if stored > 0 else -kk, p)
            if gm.stored_of_token(gm.TRUE, t) == stored:
                return t
    return exact_text(stored)


def token_between(lo, hi):
    """The shortest width text whose stored value w has lo <= w < hi (0 <= lo < hi),
    or None when no stored value lies there."""
    if lo == 0:
        lo = hi / 2
    _, above = stored_around(lo)
    if above >= hi:
        return None
    for n in range(1, 45):
        p = order(lo) - n + 1
        k = -((-lo / Fraction(10) ** p).__floor__())  # ceiling
        for kk in (k, k + 1):
            t = text_of(kk, p)
            if lo <= gm.stored_of_token(gm.TRUE, t) < hi:
                return t
    return None


# ---------------------------------------------------------------- cases


class Case:
    def __init__(self, name, points, width, shows, catches, terminator=True, line_end="\n"):
        self.name, self.width, self.shows, self.catches = name, width, shows, catches
        lines = [f"{x} {y} {i}" for i, (x, y) in enumerate(points, 1)]
        if terminator:
            lines.append("Ende")
        self.text = "".join(line + line_end for line in lines)


def distance(rules, a, f, j):
    coordinates = [gm.stored_of_token(rules, t) for t in (*a, *f, *j)]
    return gm.line_distance(rules, *coordinates)


def four_points(a, j, f, text=exact_text):
    """A start point before A on the line F-A, then A, J and F: one distance decides J."""
    start = tuple(text(2 * gm.token_value(s) - gm.token_value(e)) for s, e in zip(a, f))
    return [start, a, j, f]


def short_text(q):
    """The exact decimal of q, with an exponent where that is shorter."""
    plain = exact_text(q)
    if q == 0:
        return plain
    p = 0
    while (q * Fraction(10) ** -p).denominator != 1:
        p -= 1
    k = int(q * Fraction(10) ** -p)
    while k % 10 == 0:
        k, p = k // 10, p + 1
    scientific = f"{k}e{p}"
    return scientific if len(plain) > 12 and len(scientific) < len(plain) else plain


def measure(q):
    """A distance for the text of what a case shows: 13 digits, with an exponent
    where the plain form would be long."""
    text = digits(q)
    return text if len(text) <= 20 else f"{float(q):.12e}".replace("e-0", "e-").replace("e+", "e")


def digits(q, n=13):
    """q to n significant digits, for the text of what a case shows."""
    if q == 0:
        return "0"
    p = order(abs(q)) - n + 1
    return text_of(round(q / Fraction(10) ** p), p)


def thousandths(rng, lo, hi):
    return Fraction(rng.randint(lo * 1000, hi * 1000), 1000)


def searched_decision(rng, mutant, tries):
    """A, J, F of short coordinates where the mutant's distance differs, the
    shortest width between the two distances and both distances: the shortest
    such case found."""
    best = None
    for _ in range(tries):
        ax, ay, fx, fy = (thousandths(rng, -200, 200) for _ in range(4))
        if rng.random() < 0.5:  # near the line, between A and F
            t = Fraction(rng.randint(1, 9), 10)
        else:  # collinear far behind A or beyond F, where the stores are magnified
            t = Fraction(rng.choice([-1, 1]) * rng.randint(5, 60))
        jx = Fraction(round((ax + t * (fx - ax)) * 1000) + rng.randint(-2, 2), 1000)
        jy = Fraction(round((ay + t * (fy - ay)) * 1000) + rng.randint(-2, 2), 1000)
        a, f, j = ((exact_text(x), exact_text(y)) for x, y in ((ax, ay), (fx, fy), (jx, jy)))
        if a == f or j == f:
            continue
        d_true, d_mutant = distance(gm.TRUE, a, f, j), distance(mutant, a, f, j)
        if d_true == d_mutant:
            continue
        width = token_between(min(d_true, d_mutant), max(d_true, d_mutant))
        if width is None:
            continue
        size = len(width) + sum(len(c) for c in (*a, *f, *j))
        if best is None or size < best[0]:
            best = (size, a, j, f, width, d_true, d_mutant)
    assert best is not None, "no case found"
    return best[1:]


def two_points_one_step_over_1():
    """(0,0) and (x, 0.8), x near 0.6, whose length lies just under the store step
    above 1: stored, it rounds up to 1 + 2^-39."""
    y = gm.stored_of_token(gm.TRUE, "0.8")
    x = gm.stored_of_token(gm.TRUE, "0.6")
    step = Fraction(1, 2**40)
    w = gm.working_ops(gm.TRUE)
    for k in range(-40, 40):
        xk = x + k * step
        length = w.sqrt(gm.squared_length(w, xk, y, gm.ZERO, gm.ZERO))
        if 1 + step <= length < 1 + 2 * step:
            return shortest_token(xk)
    raise AssertionError("no x found")


def cases():
    rng = random.Random(SEED)
    right_angle = [("-10", "0"), ("0", "0"), ("10", "7"), ("10", "0")]  # the distance is exactly 7
    seven = Fraction(7)
    mid_below_seven = seven - Fraction(1, 2**38)  # halfway to the stored value below 7
    out = [
        Case("store_tie_in_coordinates",
             [("1099511627777", "-1099511627777"), ("1099511627779", "0.5"), ("0", "0")], "1",
             "coordinates on a tie at the 41st bit round away from zero; 2^40 + 3 rounds up",
             ["store rounds ties to even", "store truncates", "store rounds ties toward +infinity"]),
        Case("store_tie_in_distance",
             [("1048576", "2000"), ("1048576", "1000"), ("-0.00000095367431640625", "0"), ("1048576", "0")],
             "1048576",
             "the length from the float end to the probe, 2^20 + 2^-20, is a tie at the 41st bit: rounded "
             "away from zero, the distance exceeds a width of 2^20 and the probe is kept",
             ["store rounds ties to even", "store truncates"]),
        Case("width_text_of_19_digits_rounds_to_64_bits_first", right_angle, "6.999999999996362021",
             "a width text just under the tie below 7 rounds to the tie in 64 bits and then up to 7: "
             "a distance of exactly 7 is inside", ["number text rounds straight to 40 bits"]),
        Case("width_text_of_40_digits_rounds_to_64_bits_first", right_angle,
             exact_text(mid_below_seven - Fraction(1, 10**25)),
             "the same with a long width text, 10^-25 under the tie", ["number text rounds straight to 40 bits"]),
        Case("width_text_not_through_a_double", right_angle, "6.99999999999636202",
             "a width text 10^-18 under the tie below 7 stays under it in 64 bits and stores below 7 (a double "
             "would reach the tie): a distance of 7 is outside", ["number text rounds through a double"]),
        Case("width_stored_before_comparing", right_angle, "6.999999999999",
             "the width 6.999999999999 stores as 7: a distance of exactly 7 is inside",
             ["width compared unstored"]),
        Case("distance_equal_to_width", right_angle, "7", "a distance equal to the width is inside",
             ["a distance equal to the width is outside"]),
        Case("distance_one_step_above_width", right_angle, shortest_token(seven - Fraction(1, 2**37)),
             "a distance of 7, one stored step above the width, is outside", []),
        Case("distance_one_step_below_width", right_angle, shortest_token(seven + Fraction(1, 2**37)),
             "a distance of 7, one stored step below the width, is inside", []),
        Case("probe_on_a_step_near_the_line", [("-1000", "0"), ("0", "0"), ("500", "0.001"), ("1000", "0")],
             "0.00096",
             "a probe 0.001 off the line measures 0.000953674316408, the first step of the distance near "
             "the line: inside a width of 0.00096", ["negCos not stored"]),
        Case("collinear_probe_far_behind_the_anchor",
             [("-488.45", "-976.8"), ("-502.19", "-1004.28"), ("341.93", "683.96"), ("-515.93", "-1031.76")],
             "0.01",
             "a probe on the line far behind the anchor measures 0.0129, the stores of the side lengths "
             "magnified: outside a width of 0.01", ["lenFJ not stored"]),
    ]
    searched = [
        ("len_fj_store_decides", "lenFJ not stored", "the store of the length from the float end to the probe"),
        ("len_af_store_decides", "lenAF not stored", "the store of the length from the anchor to the float end"),
        ("neg_cos_store_decides", "negCos not stored", "the store of minus the cosine"),
        ("distance_store_decides", "distance result not stored", "the store of the distance"),
        ("extended_intermediates_decide", "double intermediates instead of extended",
         "the 64-bit working values between the stores"),
    ]
    for name, mutant, what in searched:
        a, j, f, width, d_true, d_mutant = searched_decision(rng, gm.MUTANTS[mutant], 400)
        side = "outside" if d_true > d_mutant else "inside"
        out.append(Case(name, four_points(a, j, f), width,
                        f"the probe measures {digits(d_true)}, {side} the width; without {what} it would "
                        f"measure {digits(d_mutant)}", [mutant]))
    out += [
        Case("two_points_exactly_1_apart_once_stored", [("0", "0"), ("0.6", "0.8")], "1",
             "two points whose length stores as exactly 1: not more than 1 apart, nothing is written",
             ["two points kept at a length of exactly 1", "two-point length not stored"]),
        Case("two_points_one_step_over_1", [("0", "0"), (two_points_one_step_over_1(), "0.8")], "1",
             "two points whose length rounds up to one stored step above 1: both are written",
             ["store truncates"]),
        Case("field_halves_at_the_third_decimal",
             [("0.0625", "-0.0625"), ("1.3125", "-2.5625"), ("0.0005", "0.0015")], "1",
             "halves at the third decimal round away from zero, from the exact stored value (0.0005 stores "
             "just below the half)", ["field halves to even", "field rounded from 12 significant digits"],
             terminator=False),
        Case("field_negatives_and_zero",
             [("-0.0004", "-0"), ("1e-40", "-99999.9994"), ("-1.5", "0")], "1",
             "a negative that rounds to zero prints as -0.000; zero, also from -0 and 1e-40, as 0.000; a "
             "10-character field has no padding", ["field drops the minus of -0.000"], line_end="\r\n"),
        Case("field_wide_values_touch",
             [("999999.9995", "-99999.9995"), ("4512345.678", "5678901.234"), ("-1234567.891", "0.5")], "1",
             "fields of 11 characters or more are written whole and touch", ["field cut to 10 characters"]),
        Case("field_18_digits_from_1e15",
             [(shortest_token(Fraction(10**15 - 1024)), "1e15"), ("1e20", "-123456789012345678901234567"),
              ("-1e18", "0")], "1",
             "from 1e15 up only the first 18 digits are exact and the rest of the integer part is zeros",
             ["field prints every digit from 1e15 up"], terminator=False),
    ]
    out.append(Case("field_scientific_from_1e36",
                    [("1e36", "1.000000000001e36"), ("1.5e37", "-1.7e38"), ("-1.000000000001e36", "1.7014118346e38")],
                    "1",
                    "from 1e36 up a field is a blank or -, one digit, a point, 17 digits and a four-digit "
                    "exponent; 1e36 stores just below 1e36 and keeps the 18-digit form",
                    ["field has no scientific form from 1e36 up"]))
    out.append(noisy_line(rng))
    return out + working_cases()


def noisy_line(rng):
    """A line of 24 points with noise of a few thousandths, and the width among the
    distances its own pass computes that the most mutants decide differently."""
    points, x, y = [], Fraction(0), Fraction(0)
    for _ in range(24):
        points.append((exact_text(x), exact_text(y)))
        x += Fraction(rng.randint(900, 1100), 1000)
        y += Fraction(rng.randint(380, 420), 1000)
    xs, ys, _ = gm.read_points(gm.TRUE, "".join(f"{p} {q} 0\n" for p, q in points))
    best = None
    for trial in ("0.01", "0.02"):
        trace = []
        gm.channel_pass(gm.TRUE, xs, ys, gm.stored_of_token(gm.TRUE, trial), trace)
        found = sorted(set(d for d in trace if d > 0))
        for d in found[::max(1, len(found) // 8)]:
            width = shortest_token(d)
            case = Case("noisy_line_of_24_points", points, width, "", [], terminator=False, line_end="\r\n")
            model = gm.run(gm.TRUE, case.text, width)
            caught = sum(gm.run(rules, case.text, width) != model for rules in gm.RULE_MUTANTS.values())
            if best is None or (caught, d) > best[:2]:  # of two, the wider channel
                best = (caught, d, case)
    case = best[2]
    case.shows = (f"a noisy line whose width, {case.width}, is one of the distances its walk computes: "
                  "the walk keeps stretching and cutting its channels on the width's edge")
    return case


# ---------------------------------------------------------------- working operations
#
# A working operation that rounds one step differently moves its result by
# one place of 64 bits, and the next store nearly always rounds that away.
# These cases make the step show:
#
# - the magnifier: the float end F at the origin, the anchor A far away and
#   the probe J close to F. negCos is the small difference
#   |AJ|^2 - |FJ|^2 - |AF|^2 over 2 |FJ| |AF|, so one place of |AJ|^2 or
#   |AF|^2 moves it by 2^-64 |AF| / |FJ|: many stored steps, and the
#   distance with it. A sum, difference or product of |AJ|^2 or of negCos
#   that rounds differently changes the output;
# - a store on its rounding edge: the value before the store of negCos or
#   of the distance lies within a place of the midpoint between two stored
#   values, so that one place more or less changes the stored value. The
#   probe is found by bisection on a coordinate that moves negCos by far
#   less than a place, or, for the distance lenFJ times the root, by solving
#   for the lenFJ whose product with the root lies on the edge;
# - the number text: a width text whose quotient lies next to such a
#   midpoint, its distance exactly on one of the two stored values;
# - a row of values on such edges in one case (coordinates, lengths from a
#   far anchor), so that a fault which moves only some results by a place
#   shows in one of them.


ORIGIN = ("0", "0")


def mutant_width(a, j, f, mutant):
    """The shortest width between the true distance and the mutant's, with both
    distances; None when they are the same or no stored value lies between."""
    d_true, d_mutant = distance(gm.TRUE, a, f, j), distance(gm.MUTANTS[mutant], a, f, j)
    if d_true == d_mutant:
        return None
    width = token_between(min(d_true, d_mutant), max(d_true, d_mutant))
    return None if width is None else (width, d_true, d_mutant)


def decided(name, a, j, mutants, rule, otherwise, f=ORIGIN):
    """The case of the probe J between A and F whose width the first mutant's
    distance falls on the other side of; the others must be caught too."""
    width, d_true, d_mutant = mutant_width(a, j, f, mutants[0])
    side = "outside" if d_true > d_mutant else "inside"
    return Case(name, four_points(a, j, f, short_text), short_text(gm.token_value(width)),
                f"{rule}: the probe measures {measure(d_true)}, {side} the width; {otherwise} it would measure "
                f"{measure(d_mutant)}", mutants)


def first_deciding(candidates, mutants):
    """The first (a, j) of the candidates where every mutant's distance can be told
    from the true one by a width."""
    for a, j in candidates:
        if all(mutant_width(a, j, ORIGIN, m) for m in mutants):
            return a, j
    raise AssertionError(f"no candidate decides {mutants}")


def shortest_text_near(q, ok):
    """The shortest text near q (q > 0) whose stored value passes ok."""
    for n in range(1, 25):
        p = order(q) - n + 1
        k = round(q / Fraction(10) ** p)
        for kk in (k, k - 1, k + 1, k - 2, k + 2):
            t = text_of(kk, p)
            if ok(gm.stored_of_token(gm.TRUE, t)):
                return t
    raise AssertionError(f"no text near {float(q)}")


def add_tie_rounds_to_even():
    """|AJ|^2 = dx^2 + dy^2 with dx^2 between 2^64 and 2^65, a multiple of 2, and dy^2
    odd: the sum lies halfway between two working values."""
    mutants = ["addition: ties away", "addition: ties to odd"]
    candidates = (((str(2**32 + k), str(dy)), (jx, "0")) for k in range(1, 10**4, 2)
                  for dy in (1, 3, 5) for jx in ("-0.001", "-0.002", "-0.003"))
    a, j = first_deciding(candidates, mutants)
    return decided("add_tie_rounds_to_even", a, j, mutants,
                   "|AJ|^2 = dx^2 + dy^2 lies halfway between two working values and goes to the even one",
                   "rounded away from zero")


def add_operand_64_binades_below():
    """dx = 2^40 - 1 and dy^2 64 binades below dx^2, above half its last place."""
    dx = 2**40 - 1
    place = 2 ** last_place_exponent(Fraction(dx * dx))
    dy = math.isqrt(place // 2) + 1
    a, j = (str(dx - 1), str(dy)), ("-1", "0")
    mutants = ["addition: far operand dropped"]
    return decided("add_operand_64_binades_below", a, j, mutants,
                   f"in |AJ|^2 = dx^2 + dy^2, dy^2 = {dy * dy} lies 64 binades below dx^2, above half its last "
                   "place, and rounds the sum up", "without dy^2")


def last_place_exponent(w):
    """The exponent of the last place of a working value's 64-bit significand."""
    return gm.ref.significand64(gm.ref.round_working(w))[2]


def add_far_operand_keeps_its_sticky_bit():
    """dy an exact 64-bit difference whose square has the significand 2^63 + 1, 64
    binades below an even dx^2: its last bit, shifted out, decides the rounding."""
    m = math.isqrt(2**127 + 2**63) + 1  # m^2 rounds to (2^63 + 1) 2^64
    assert gm.ref.significand64(gm.ref.round_working(Fraction(m * m)))[1] == 2**63 + 1
    mutants = ["addition: far sticky lost"]

    def candidates():
        for ay in (f"{m / 10**19:.{n}f}e19" for n in range(8, 20)):
            jy = gm.stored_of_token(gm.TRUE, ay) - m  # so that ay - jy = m exactly
            for ax in (f"{k / 10:g}e28" for k in range(57, 80)):
                yield (ax, ay), ("0", exact_text(jy))

    a, j = first_deciding(candidates(), mutants)
    return decided("add_far_operand_keeps_its_sticky_bit", a, j, mutants,
                   "in |AJ|^2 = dx^2 + dy^2, dy^2 lies 64 binades below dx^2 just above half its last place, "
                   "by its own last bit", "with the bits it shifts out dropped")


def add_rounding_carry_raises_the_exponent():
    """dx = 2^40 - 1 and dy^2 just under 2^80 - round(dx^2): the sum rounds up to
    2^80, out of the significand."""
    dx = 2**40 - 1
    below = Fraction(2**80) - gm.ref.round_working(Fraction(dx * dx))
    half_place = Fraction(2 ** (80 - 65))
    dy = shortest_text_near(Fraction(math.isqrt(int((below - half_place / 2) * 10**12)), 10**6),
                            lambda v: below - half_place <= gm.ref.round_working(v * v) < below)
    a, j = (str(dx - 1), dy), ("-1", "0")
    mutants = ["addition: carry in place"]
    return decided("add_rounding_carry_raises_the_exponent", a, j, mutants,
                   "|AJ|^2 = dx^2 + dy^2 rounds up to 2^80, a carry out of the significand", "with the exponent "
                   "kept")


def sub_tie_rounds_to_even():
    """|AJ|^2 between 2^64 and 2^65, a multiple of 2, less lenFJ^2 = 9: the
    difference lies halfway between two working values."""
    mutants = ["subtraction: ties away", "subtraction: ties to odd"]
    candidates = (((f"{2**32 + k}.5", "0"), ("-3", "0")) for k in range(1, 10**3))
    a, j = first_deciding(candidates, mutants)
    return decided("sub_tie_rounds_to_even", a, j, mutants,
                   "|AJ|^2 - lenFJ^2 = |AJ|^2 - 9 lies halfway between two working values and goes to the even one",
                   "rounded away from zero")


def sub_operand_64_binades_below():
    """|AJ|^2 between 2^64 and 2^65, whose last place is 2, less a lenFJ^2 between 1 and 2."""
    mutants = ["subtraction: far operand dropped"]
    candidates = (((str(2**32 + k), "0"), (jx, "0")) for k in range(1, 10**4) for jx in ("-1.2", "-1.3", "-1.1"))
    a, j = first_deciding(candidates, mutants)
    return decided("sub_operand_64_binades_below", a, j, mutants,
                   f"in |AJ|^2 - lenFJ^2, lenFJ^2 = {digits(gm.token_value(j[0]) ** 2, 3)} lies 64 binades below "
                   "|AJ|^2, above half its last place, and rounds the difference down", "without lenFJ^2")


def sub_rounding_carry_raises_the_exponent():
    """|AJ|^2 = 2^80 less lenFJ^2 = 1 rounds back up to 2^80, out of the significand."""
    mutants = ["subtraction: carry in place"]
    a, j = (str(2**40 - 1), "0"), ("-1", "0")
    return decided("sub_rounding_carry_raises_the_exponent", a, j, mutants,
                   "|AJ|^2 - lenFJ^2 = 2^80 - 1 rounds up to 2^80, a carry out of the significand",
                   "with the exponent kept")


def sub_normalised_before_rounding():
    """|AJ|^2 = 2^64 + dy^2 less an odd lenFJ^2 above dy^2: the difference falls below
    2^64 and keeps its last bit, a place below |AJ|^2's."""
    mutants = ["subtraction: one place short"]
    candidates = (((str(2**32 - fj), str(dy)), (str(-fj), "0")) for fj in (3, 5, 7, 9) for dy in range(2, fj, 2))
    a, j = first_deciding(candidates, mutants)
    return decided("sub_normalised_before_rounding", a, j, mutants,
                   f"|AJ|^2 - lenFJ^2 = 2^64 + {int(gm.token_value(a[1])) ** 2} - {int(gm.token_value(j[0])) ** 2} "
                   "falls below 2^64 and is rounded at its own last place", "rounded a place higher")


def mul_tie_rounds_to_even():
    """dx an odd integer whose square has 65 bits: dx^2 lies halfway between two
    working values."""
    mutants = ["multiplication: ties away", "multiplication: ties to odd"]
    candidates = (((f"{2**32 + k - 1}.5", "0"), ("-0.5", "0")) for k in range(1, 10**4, 2))
    a, j = first_deciding(candidates, mutants)
    dx = int(gm.token_value(a[0]) + Fraction(1, 2))
    return decided("mul_tie_rounds_to_even", a, j, mutants,
                   f"dx = {dx} is odd and its square has 65 bits: in |AJ|^2 it lies halfway between two working "
                   "values and goes to the even one", "rounded away from zero")


def mul_normalised_before_rounding():
    """dx a 64-bit difference just above 2^32: the product of its significand with
    itself lies below 2^127 and keeps its last bit."""
    mutants = ["multiplication: one place short"]
    candidates = (((str(2**32 + k), "0"), (jx, "0")) for k in range(1, 10**4) for jx in ("-0.001", "-0.003"))
    a, j = first_deciding(candidates, mutants)
    return decided("mul_normalised_before_rounding", a, j, mutants,
                   "dx = xA - xJ, just above 2^32, has a significand below sqrt(2) 2^63: its square dx^2 is "
                   "normalised before it is rounded", "rounded a place higher")


def width_text_quotient_normalised_before_rounding():
    """A width text of 19 digits D, D / 10^19 with D's significand below 10^19's: the
    quotient rounds to the working value below the midpoint under N, and stores below N."""
    mutant = gm.MUTANTS["division: one place short"]
    for n in range(1, 1000):
        below = gm.ref.next_stored(Fraction(n), False)
        midpoint = (below + n) / 2
        p = order(midpoint) - 18
        k = round(midpoint / Fraction(10) ** p)
        for kk in range(k - 3, k + 4):
            width = text_of(kk, p)
            true, changed = gm.stored_of_token(gm.TRUE, width), gm.stored_of_token(mutant, width)
            if true != changed and n in (true, changed):
                points = [("-10", "0"), ("0", "0"), ("10", str(n)), ("10", "0")]
                side = "outside" if true < n else "inside"
                return Case("width_text_quotient_normalised_before_rounding", points, width,
                            f"the width text is 19 digits over 10^{-p}, a quotient whose first bit falls a place "
                            f"below its dividend's; normalised before it is rounded, it stores as {digits(true)}: "
                            f"a distance of exactly {n} is {side}", ["division: one place short"])
    raise AssertionError("no width text found")


def div_sticky_bits_decide_negcos():
    """A on the x axis at a distance L of many bits, J above A by t: negCos is
    -1 + t^2 / 2L^2 and moves by far less than a place with t. Near the t where its
    store changes, the rounding of (num / 2) / lenFJ decides it."""
    mutants = ["division: sticky lost"]
    mutant = gm.MUTANTS[mutants[0]]
    rng = random.Random(SEED + 1)
    zero = Fraction(0)

    def d(rules, big_l, t):
        return gm.line_distance(rules, big_l, zero, zero, zero, big_l, t)

    for _ in range(200):
        l_text = f"{rng.randint(3000000, 14000000) / 10**6:.6f}"
        big_l = gm.stored_of_token(gm.TRUE, l_text)
        k = rng.randint(1, 300)  # about the k-th stored step of negCos above -1
        t_near = big_l * Fraction(math.isqrt((2 * k + 1) * 2**60), 2**50)
        lo, hi = t_near * Fraction(99, 100), t_near * Fraction(101, 100)
        stored = [gm.store(gm.TRUE, gm.ref.round_working(v)) for v in (lo, hi)]
        d_lo = d(gm.TRUE, big_l, stored[0])
        if d(gm.TRUE, big_l, stored[1]) == d_lo:
            continue
        while stored[1] - stored[0] > stored[0] / 2**39:
            mid = gm.store(gm.TRUE, gm.ref.round_working((stored[0] + stored[1]) / 2))
            stored[0 if d(gm.TRUE, big_l, mid) == d_lo else 1] = mid

        def decides(v):
            return d(gm.TRUE, big_l, v) != d(mutant, big_l, v)

        step = stored[0] / 2**40
        hit = next((v for v in (stored[0] + i * step for i in range(-2**15, 2**15, 2**8)) if decides(v)), None)
        if hit is None:
            continue
        t_text = shortest_text_near(hit, decides)
        return decided("div_sticky_bits_decide_negcos", (l_text, "0"), (l_text, t_text), mutants,
                       "negCos, just above -1, lies within a place of the midpoint between two stored values, "
                       "and the rounding of (num / 2) / lenFJ by all its dropped bits decides its store",
                       "with the bits below the round bit lost")
    raise AssertionError("no probe found")


def first_in_range(a, m, lo, hi):
    """The smallest x >= 0 with lo <= a x mod m <= hi (0 <= lo <= hi < m), or None."""
    a %= m
    if lo == 0:
        return 0
    if a == 0:
        return None
    if 2 * a > m:
        return first_in_range(m - a, m, m - hi, m - lo)
    x = -(-lo // a)
    if a * x <= hi:
        return x
    # No multiple of a lies in [lo, hi]: a x = m y + (lo .. hi) for the first y with
    # m y mod a in [-hi mod a, -lo mod a].
    y = first_in_range(m % a, a, -hi % a, -lo % a)
    return None if y is None else -(-(lo + m * y) // a)


def first_from(a, m, start, lo, hi):
    """The smallest x >= start with lo <= a x mod m <= hi."""
    base = a * start % m
    lo, hi = (lo - base) % m, (hi - base) % m
    if lo <= hi:
        found = [first_in_range(a, m, lo, hi)]
    else:
        found = [first_in_range(a, m, lo, m - 1), first_in_range(a, m, 0, hi)]
    found = [x for x in found if x is not None]
    return start + min(found) if found else None


def sqrt_sticky_bits_decide_the_distance():
    """J on the x axis at an integer distance t, A at an angle whose root
    sqrt(|1 - negCos^2|) rounds up by its dropped bits: the distance t times the
    root is solved for t so that it lies next to the midpoint between two stored
    values, where the root's last place decides the store."""
    mutants = ["square root: sticky lost"]
    mutant = gm.MUTANTS[mutants[0]]
    zero = Fraction(0)

    def root(rules, a, t):
        w = gm.working_ops(rules)
        len_fj = gm.store(rules, w.sqrt(gm.squared_length(w, zero, zero, t, zero)))
        len_af = gm.store(rules, w.sqrt(gm.squared_length(w, zero, zero, *a)))
        num = w.sub(w.sub(gm.squared_length(w, *a, t, zero), w.mul(len_fj, len_fj)), w.mul(len_af, len_af))
        neg_cos = gm.store(rules, w.div(w.div(w.div(num, gm.TWO), len_fj), len_af))
        return w.sqrt(abs(w.sub(gm.ONE, w.mul(neg_cos, neg_cos))))

    for scale in (10**11, 2 * 10**11, 3 * 10**11):
        for xa, ya in ((2, 3), (1, 3), (3, 4), (1, 2), (2, 5), (3, 5), (4, 7), (5, 7)):
            a_texts = (str(xa * scale), str(ya * scale))
            a = tuple(gm.stored_of_token(gm.TRUE, t) for t in a_texts)
            r_true, r_mutant = root(gm.TRUE, a, Fraction(3 * 2**38)), root(mutant, a, Fraction(3 * 2**38))
            if r_true == r_mutant:
                continue
            r = gm.ref.significand64(r_true)[1]
            for bits in (104, 103):  # of t r, for t of 40 bits
                # The stored distance changes where t r, rounded to 64 bits, reaches an odd
                # multiple of 2^23: t r from 2^(bits - 41) - 2^(bits - 65), modulo 2^(bits - 40).
                edge = 2 ** (bits - 41) - 2 ** (bits - 65)
                t = first_from(r, 2 ** (bits - 40), 2**39, edge, edge + 2**39 - 1)
                if t is None or t >= 2**40:
                    continue
                j = (str(t), "0")
                if mutant_width(a_texts, j, ORIGIN, mutants[0]):
                    return decided("sqrt_sticky_bits_decide_the_distance", a_texts, j, mutants,
                                   "lenFJ times the root lies within a place of the midpoint between two stored "
                                   "values, and the root, rounded up by all its dropped bits, decides the "
                                   "distance's store", "with the bits below the round bit lost")
    raise AssertionError("no probe found")


def two_point_root_just_below_a_store_tie():
    """(0, 0) and (1, dy) with 1 + dy^2 rounding to 1 + 2^-39 - 2^-63: the root lies
    just below the midpoint 1 + 2^-40 - 2^-64 and rounds down to 1 + 2^-40 - 2^-63,
    which stores as 1."""
    target = 1 + Fraction(1, 2**39) - Fraction(1, 2**63)
    w = gm.working_ops(gm.TRUE)
    dy = shortest_text_near(Fraction(math.isqrt(2**121), 2**80),  # about 2^-19.5
                            lambda v: w.add(gm.ONE, w.mul(v, v)) == target)
    return Case("two_point_root_just_below_a_store_tie", [("0", "0"), ("1", dy)], "1",
                "two points whose squared length rounds to 1 + 2^-39 - 2^-63: its root lies just below a midpoint "
                "between two working values and rounds down, to just under the store's midpoint 1 + 2^-40, and "
                "stores as 1: not more than 1 apart, nothing is written",
                ["square root: upward"])


def lengths_from_a_far_anchor_just_below_store_ties():
    """A far anchor A = (-(2^40 - 1000), 0) and float ends F = (j + 0.49999994, y) in
    a row: each |AF| lies just below a midpoint between two stored values, its root
    rounding down to under it, so that lenAF stores half a step short. negCos, a
    small difference of squares near 2^80 over 2 lenFJ lenAF, magnifies that to
    about 1 / (2 lenFJ), and the walk's channels follow from it: one stored step
    more would move every distance."""
    mutants = ["square root: upward"]
    mutant = gm.MUTANTS[mutants[0]]
    w, w_mutant = gm.working_ops(gm.TRUE), gm.working_ops(mutant)
    far = 2**40 - 1000
    place = Fraction(1, 2**24)  # of the working values from 2^39 to 2^40

    def on_edge(j, y):
        dx = w.sub(gm.stored_of_token(gm.TRUE, f"{j}.49999994"), Fraction(-far))
        tie = math.floor(dx) + Fraction(1, 2)
        squared = w.add(w.mul(dx, dx), w.mul(Fraction(y), Fraction(y)))
        return w.sqrt(squared) == tie - place and w_mutant.sqrt(squared) == tie

    for y in range(150, 300):
        js = [j for j in range(100) if on_edge(j, y)]
        runs = [js[i:i + 6] for i in range(len(js) - 5) if js[i + 5] - js[i] == 5]
        if runs:
            break
    else:
        raise AssertionError("no row of float ends found")
    points = [(str(-2 * far), "0"), (str(-far), "0")] + [(f"{j}.49999994", str(y)) for j in runs[0]]
    text = Case("x", points, "1", "", []).text
    width = next(t for t in ("1", "2", "0.5", "5") if gm.run(mutant, text, t) != gm.run(gm.TRUE, text, t))
    return Case("lengths_from_a_far_anchor_just_below_store_ties", points, width,
                f"float ends {far + runs[0][0]}.5 and more from the anchor, less a hair: the root of each length "
                "lies just below the midpoint between two stored values and lenAF stores half a step short, "
                "which negCos magnifies; the walk's channels follow from those stores", mutants)


def coordinates_just_below_store_ties():
    """Coordinates of up to 19 digits between 32 and 64, D / 10^17, whose quotients lie
    just above a working value under the midpoint between two stored values:
    rounded to nearest they store down, on the lower side of a printed midpoint
    x.xxx5. Eight points in a zigzag, all kept, so that each coordinate is printed."""
    mutants = ["division: upward"]
    step = Fraction(1, 2**34)  # of the stored values from 32 to 64
    place = Fraction(1, 2**58)  # of the working values there
    texts = []
    thousandths = 32 * 1000
    while len(texts) < 16:
        thousandths += 89
        printed_midpoint = Fraction(2 * thousandths + 1, 2000)
        tie = (math.floor(printed_midpoint / step) + Fraction(1, 2)) * step
        lo, hi = tie - place, tie - place / 2
        d = math.ceil(lo * 10**17)
        if Fraction(d, 10**17) < hi:
            texts.append(text_of(d, -17))
    assert thousandths < 64 * 1000
    xs, ys = texts[:8], sorted(texts[8:], key=gm.token_value)
    points = [(x, ys[i // 2 + (4 if i % 2 else 0)]) for i, x in enumerate(xs)]
    return Case("coordinates_just_below_store_ties", points, "1",
                "coordinates of up to 19 digits whose quotients by 10^17 round down to just under the midpoint between "
                "two stored values: each stores down and prints on the lower side of a midpoint x.xxx5",
                mutants, terminator=False)


def coordinate_below_the_stored_range_is_zero():
    """A = (2e-39, 1e-38), F at the origin: 2e-39 lies below 2^-128 and stores as 0,
    so the line is the y axis and J on it is inside."""
    mutants = ["store keeps 2^-129 to 2^-128"]
    return decided("coordinate_below_the_stored_range_is_zero", ("2e-39", "1e-38"), ("0", "-1e-30"), mutants,
                   "2e-39 is below 2^-128 and stores as 0, so the line from A = (2e-39, 1e-38) to F is the y axis",
                   "kept as 2e-39")


def working_cases():
    return [add_tie_rounds_to_even(), add_operand_64_binades_below(), add_far_operand_keeps_its_sticky_bit(),
            add_rounding_carry_raises_the_exponent(), sub_tie_rounds_to_even(), sub_operand_64_binades_below(),
            sub_rounding_carry_raises_the_exponent(), sub_normalised_before_rounding(), mul_tie_rounds_to_even(),
            mul_normalised_before_rounding(), width_text_quotient_normalised_before_rounding(),
            div_sticky_bits_decide_negcos(), sqrt_sticky_bits_decide_the_distance(),
            two_point_root_just_below_a_store_tie(), lengths_from_a_far_anchor_just_below_store_ties(),
            coordinates_just_below_store_ties(),
            coordinate_below_the_stored_range_is_zero()]


def stored_around(q):
    """The stored values just below and just above q."""
    s = gm.store(gm.TRUE, gm.ref.round_working(q))
    if s >= q:
        return gm.ref.next_stored(s, False), s
    return s, gm.ref.next_stored(s, True)


# ---------------------------------------------------------------- writing


def kavrin_output(kavrin, case, folder):
    points = os.path.join(folder, "points.txt")
    output = os.path.join(folder, "out.txt")
    with open(points, "w", encoding="ascii", newline="") as f:
        f.write(case.text)
    if os.path.exists(output):
        os.remove(output)
    run = subprocess.run(["setsid", "-w", kavrin, points, output, case.width], capture_output=True, check=False)
    if run.returncode != 0 or not os.path.exists(output):
        sys.exit(f"{case.name}: kavrin ended with status {run.returncode} {run.stdout!r}")
    with open(output, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    kavrin, golden = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(golden, exist_ok=True)
    index = ["# kavrin-check's golden set, made by tests/reference/make_golden.py: one case a line,",
             "# NAME WIDTH WHAT IT SHOWS. NAME.txt is the point file, NAME.out what kavrin writes",
             "# for it with that width."]
    with tempfile.TemporaryDirectory() as tmp:
        for case in cases():
            expected = kavrin_output(kavrin, case, tmp)
            model = gm.run(gm.TRUE, case.text, case.width)
            if model is None or model.encode("ascii") != expected:
                sys.exit(f"{case.name}: the model writes {model!r}, kavrin {expected!r}")
            caught = [name for name, rules in gm.MUTANTS.items() if gm.run(rules, case.text, case.width) != model]
            missed = [name for name in case.catches if name not in caught]
            if missed:
                sys.exit(f"{case.name}: not caught by {missed}")
            print(f"{case.name} (width {case.width}): caught by {', '.join(caught) or 'none'}")
            with open(os.path.join(golden, case.name + ".txt"), "w", encoding="ascii", newline="") as f:
                f.write(case.text)
            with open(os.path.join(golden, case.name + ".out"), "wb") as f:
                f.write(expected)
            index.append(f"{case.name} {case.width} {case.shows}")
    with open(os.path.join(golden, "index.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(index) + "\n")


if __name__ == "__main__":
    main()
