#!/usr/bin/env python3
"""Makes kavrin-check's golden set: small point files, each with a width,
chosen so that every rounding rule of golden_model.py decides some output.

Each case is built for the mutants it must catch: a tie at the 41st bit, a
width text next to a tie, a distance on the width, the stores of the
distance, the two-point threshold, every form of a field. Where a case needs
a probe near a rounding step, it is searched for among short coordinates,
and the width is the shortest text that separates the true distance from
the mutant's. The expected output is what the given kavrin writes, and the
model must agree with it, byte for byte.

Usage: make_golden.py KAVRIN GOLDEN_FOLDER (then commit the folder)
"""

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


def four_points(a, j, f):
    """A start point before A on the line F-A, then A, J and F: one distance decides J."""
    start = tuple(exact_text(2 * gm.token_value(s) - gm.token_value(e)) for s, e in zip(a, f))
    return [start, a, j, f]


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
    rnd, root = gm.working_ops(gm.TRUE)
    for k in range(-40, 40):
        xk = x + k * step
        length = root(rnd(rnd(xk * xk) + rnd(y * y)))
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
    return out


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
            caught = sum(gm.run(rules, case.text, width) != model for rules in gm.MUTANTS.values())
            if best is None or (caught, d) > best[:2]:  # of two, the wider channel
                best = (caught, d, case)
    case = best[2]
    case.shows = (f"a noisy line whose width, {case.width}, is one of the distances its walk computes: "
                  "the walk keeps stretching and cutting its channels on the width's edge")
    return case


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
