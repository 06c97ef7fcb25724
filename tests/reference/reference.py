#!/usr/bin/env python3
"""Exact model of kavrin's arithmetic, checked against the library.

Every working value is a Fraction rounded to a 64-bit significand after each
operation, every stored value a Fraction rounded by the 40-bit Store rule, so
the model is exact by construction and shares no code or hardware with the
C++ build. The cases are pseudo-random from a fixed seed and aimed at the
places where one rounding step decides the output: probes on or next to the
line, distances equal to the width, the ends of the stored range.

Usage: reference.py PATH_TO_reference_probe
"""

import math
import os
import random
import re
import subprocess
import sys
from fractions import Fraction

SEED = 0x6B6176
WORKING_BITS = 64
STORED_BITS = 40
STORE_MIN = Fraction(1, 2**128)  # below this Store gives 0
STORE_LIMIT = Fraction(2**127)  # a stored result this large is error 205
ZERO = Fraction(0)
ONE = Fraction(1)
TWO = Fraction(2)


class Overflow(Exception):
    """Error 205: a Store result of 2^127 or more."""


# ---------------------------------------------------------------- arithmetic


def round_working(q):
    """q rounded to a 64-bit significand, to nearest, ties to even."""
    n, d = q.numerator, q.denominator
    if n == 0:
        return ZERO
    neg = n < 0
    n = -n if neg else n
    # Scale so that the quotient has exactly 64 bits: 2^63 <= n/d * 2^-e < 2^64.
    e = n.bit_length() - d.bit_length() - WORKING_BITS
    while True:
        num, den = (n, d << e) if e >= 0 else (n << -e, d)
        m, r = divmod(num, den)
        if m >= 1 << WORKING_BITS:
            e += 1
        elif m < 1 << (WORKING_BITS - 1):
            e -= 1
        else:
            break
    if 2 * r > den or (2 * r == den and m & 1):
        m += 1  # may reach 2^64, which is still exactly m * 2^e
    value = Fraction(m << e) if e >= 0 else Fraction(m, 1 << -e)
    return -value if neg else value


def add(a, b):
    return round_working(a + b)


def sub(a, b):
    return round_working(a - b)


def mul(a, b):
    return round_working(a * b)


def div(a, b):
    return round_working(a / b)


def sqrt(a):
    """Correctly rounded square root of a working value (a >= 0)."""
    if a < 0:
        raise ValueError("sqrt of a negative value")
    n, d = a.numerator, a.denominator
    if n == 0:
        return ZERO
    # Find e with 2^63 <= sqrt(a) * 2^-e < 2^64, i.e. 2^126 <= a * 2^-2e < 2^128.
    e = (n.bit_length() - d.bit_length() - 127) // 2
    while True:
        scaled = a / Fraction(4) ** e if e >= 0 else a * Fraction(4) ** -e
        m = isqrt_floor(scaled)
        if m >= 1 << WORKING_BITS:
            e += 1
        elif m < 1 << (WORKING_BITS - 1):
            e -= 1
        else:
            break
    # Round by comparing with the midpoint m + 1/2, squared so it stays exact.
    mid_sq = Fraction((2 * m + 1) ** 2, 4)
    if scaled > mid_sq or (scaled == mid_sq and m & 1):
        m += 1
    return Fraction(m) * Fraction(2) ** e


def isqrt_floor(q):
    """floor(sqrt(q)) for a Fraction q >= 0: floor(sqrt(floor(q))) is the same."""
    return math.isqrt(q.numerator // q.denominator)


def significand64(w):
    """(sign, m, e) with |w| = m * 2^e and 2^63 <= m < 2^64; w a working value."""
    n, d = w.numerator, w.denominator
    if d & (d - 1):
        raise AssertionError(f"not a binary value: {w}")
    neg = n < 0
    n = -n if neg else n
    e = -(d.bit_length() - 1)
    zeros = (n & -n).bit_length() - 1  # an integer w has them in its numerator
    n, e = n >> zeros, e + zeros
    bits = n.bit_length()
    if bits > WORKING_BITS:
        raise AssertionError(f"more than 64 significant bits: {w}")
    shift = WORKING_BITS - bits
    return neg, n << shift, e - shift


def store(w):
    """The Store rule: the top 40 of the 64 bits plus the first dropped bit."""
    if abs(w) < STORE_MIN:
        return ZERO
    neg, m64, e = significand64(w)
    m40 = (m64 >> (WORKING_BITS - STORED_BITS)) + ((m64 >> (WORKING_BITS - STORED_BITS - 1)) & 1)
    value = Fraction(m40) * Fraction(2) ** (e + WORKING_BITS - STORED_BITS)
    if value >= STORE_LIMIT:
        raise Overflow()
    return -value if neg else value


def line_distance(xa, ya, xf, yf, xj, yj):
    dx, dy = sub(xf, xj), sub(yf, yj)
    len_fj = store(sqrt(add(mul(dx, dx), mul(dy, dy))))
    dx, dy = sub(xf, xa), sub(yf, ya)
    len_af = store(sqrt(add(mul(dx, dx), mul(dy, dy))))
    if len_fj == 0 or len_af == 0:
        return ZERO
    dx, dy = sub(xa, xj), sub(ya, yj)
    sq_aj = add(mul(dx, dx), mul(dy, dy))
    num = sub(sub(sq_aj, mul(len_fj, len_fj)), mul(len_af, len_af))
    neg_cos = store(div(div(div(num, TWO), len_fj), len_af))
    return store(mul(len_fj, sqrt(abs(sub(ONE, mul(neg_cos, neg_cos))))))


class PassStats:
    """How close the comparisons of all passes came to the width."""

    def __init__(self):
        self.tests = 0
        self.equal = 0  # d == W: inside by one comparison operator
        self.adjacent = 0  # d one stored step from W


def next_stored(s, up):
    """The neighbouring 40-bit value of a positive stored s."""
    _, m64, e = significand64(s)
    m, e = m64 >> (WORKING_BITS - STORED_BITS), e + WORKING_BITS - STORED_BITS
    if up:
        m += 1
    elif m == 1 << (STORED_BITS - 1):
        m, e = (1 << STORED_BITS) - 1, e - 1
    else:
        m -= 1
    return Fraction(m) * Fraction(2) ** e


def channel_pass(xs, ys, width, stats=None, trace=None):
    """Kept indices (1-based) and whether the run stopped with error 205."""
    n = len(xs) - 1  # xs[0] unused
    kept = []
    steps = (next_stored(width, True), next_stored(width, False)) if width > 0 else ()

    def dist(a, f, j):
        return line_distance(xs[a], ys[a], xs[f], ys[f], xs[j], ys[j])

    anchor, float_end = 2, 4
    try:
        while float_end <= n:
            probe = anchor
            while True:
                probe += 1
                d = dist(anchor, float_end, probe)
                if trace is not None:
                    trace.append(d)
                if stats is not None:
                    stats.tests += 1
                    if d == width:
                        stats.equal += 1
                    elif d in steps:
                        stats.adjacent += 1
                if probe == float_end - 1 or d > width:
                    break
            if d > width:
                kept.append(float_end - 1)
                anchor = float_end - 1
            float_end += 1
    except Overflow:
        return kept, True
    return kept, False


def format_fixed(v):
    """Width 10, three decimals, the exact value rounded half away from zero."""
    r = (abs(v) * 1000 + Fraction(1, 2)).__floor__()
    text = f"{'-' if v < 0 else ''}{r // 1000}.{r % 1000:03d}"
    return text.rjust(10)


def point_line(x, y):
    return format_fixed(x) + format_fixed(y) + "\r\n"


# ------------------------------------------------------------- text forms


def hex_of(v):
    """Exact hexadecimal float text that strtold reads back as v."""
    n, d = v.numerator, v.denominator
    assert d & (d - 1) == 0, v
    sign = "-" if n < 0 else ""
    return f"{sign}0x{abs(n):x}p-{d.bit_length() - 1}"


HEX_RE = re.compile(r"^(-?)0x([0-9a-fA-F]+)(?:\.([0-9a-fA-F]*))?p([+-]?\d+)$")


def parse_hex(text):
    """(negative, Fraction) of a %La text, or None when it is not one."""
    m = HEX_RE.match(text)
    if not m:
        return None
    sign, whole, frac, exp = m.groups()
    frac = frac or ""
    value = Fraction(int(whole + frac, 16), 16 ** len(frac)) * Fraction(2) ** int(exp)
    return sign == "-", value


def value_of_hex(text):
    neg, v = parse_hex(text)
    return -v if neg else v


def canonical(v):
    """One text per stored value; -0 is distinct because Store drops the sign."""
    if v == 0:
        return "0"
    n, d = v.numerator, v.denominator
    m, e = abs(n), -(d.bit_length() - 1)
    while m % 2 == 0:
        m //= 2
        e += 1
    return f"{'-' if n < 0 else ''}0x{m:x}p{e:+d}"


def canonical_of_probe(text):
    if text.startswith("error"):
        return text
    parsed = parse_hex(text)
    if parsed is None:
        return f"unreadable: {text!r}"
    neg, value = parsed
    if value == 0:
        return "-0" if neg else "0"
    return canonical(-value if neg else value)


def unescape(text):
    return text.replace("\\r", "\r").replace("\\n", "\n").replace("\\\\", "\\")


# ---------------------------------------------------------------- generators


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    def stored(self, lo, hi, bits=STORED_BITS, sign=True):
        """A stored value in [2^lo, 2^(hi+1)) with `bits` significant bits."""
        r = self.r
        bits = max(1, min(bits, STORED_BITS))
        m = (1 << (bits - 1)) | r.getrandbits(bits - 1) if bits > 1 else 1
        e = r.randint(lo, hi)
        v = Fraction(m) * Fraction(2) ** (e - bits + 1)
        return -v if sign and r.random() < 0.5 else v

    def any_bits(self):
        return self.r.choice([1, 2, 3, 5, 8, 12, 20, 30, 39, 40, 40, 40, 40])

    def to_stored(self, q):
        return store(round_working(q))

    def point(self, lo, hi, bits=STORED_BITS):
        return self.stored(lo, hi, bits), self.stored(lo, hi, bits)

    def small_int(self, k):
        return Fraction(self.r.randint(-k, k))


def on_line(g, a, f, t, offset):
    """A + t (F - A) plus `offset` times the normal (F - A) turned 90 degrees."""
    (xa, ya), (xf, yf) = a, f
    dx, dy = xf - xa, yf - ya
    return g.to_stored(xa + t * dx - offset * dy), g.to_stored(ya + t * dy + offset * dx)


def distance_cases(g):
    r = g.r
    cases = []  # (tag, six stored values)

    def add_case(tag, a, f, j):
        cases.append((tag, (a[0], a[1], f[0], f[1], j[0], j[1])))

    def rel_t():
        return r.choice(
            [Fraction(r.randint(-8, 16), 8), Fraction(r.random()), Fraction(r.randint(1, 7), 3),
             Fraction(1, 2), ZERO, ONE]
        )

    for _ in range(900):  # random triples, moderate range
        b = g.any_bits()
        add_case("random", g.point(-8, 8, b), g.point(-8, 8, b), g.point(-8, 8, b))
    for _ in range(500):  # small integers: exact squares, exact collinearity
        k = r.choice([3, 10, 100, 1000])
        add_case("integers", *[(g.small_int(k), g.small_int(k)) for _ in range(3)])
    for _ in range(900):  # probes on the line, before, between and beyond
        b = g.any_bits()
        lo = r.randint(-40, 30)
        a, f = g.point(lo, lo + 6, b), g.point(lo, lo + 6, b)
        add_case("collinear", a, f, on_line(g, a, f, rel_t(), ZERO))
    for _ in range(1200):  # probes a few rounding steps off the line
        b = g.any_bits()
        lo = r.randint(-40, 30)
        a, f = g.point(lo, lo + 4, b), g.point(lo, lo + 4, b)
        # Relative offsets around 2^-20 are where the first distance steps lie.
        k = r.randint(12, 30) if r.random() < 0.8 else r.randint(4, 60)
        off = Fraction(r.choice([-1, 1])) * Fraction(r.random()) / Fraction(2) ** k
        add_case("near-line", a, f, on_line(g, a, f, rel_t(), off))
    for _ in range(400):  # probes far behind the anchor or far beyond the float end
        a, f = g.point(-4, 4), g.point(-4, 4)
        t = Fraction(r.choice([-1, 1]) * 10 ** r.uniform(1, 9))
        if t > 0:
            t += 1
        off = Fraction(r.uniform(-1, 1)) / Fraction(2) ** r.randint(0, 40)
        add_case("far-probe", a, f, on_line(g, a, f, t, off))
    for _ in range(500):  # the top of the stored range, overflow included
        lo = r.randint(100, 124)
        b = g.any_bits()
        add_case("huge", g.point(lo, 126, b), g.point(lo, 126, b), g.point(lo, 126, b))
    for _ in range(500):  # the bottom: lengths on both sides of 2^-128
        b = g.any_bits()
        base = g.stored(-128, -120, b, sign=False)

        def near(base=base):
            steps = r.randint(-3, 3) * Fraction(2) ** r.randint(-167, -118)
            return g.to_stored(base + steps)

        pts = [(near(), near()) for _ in range(3)]
        if r.random() < 0.3:
            pts[r.randrange(3)] = g.point(-128, -100, b)
        add_case("tiny", *pts)
    for _ in range(500):  # two points close together, the third far: |negCos| large
        b = g.any_bits()
        far = g.point(60, 126, b)
        lo = r.randint(-127, -20)
        close = g.point(lo, lo + 4, b)
        near_pt = tuple(g.to_stored(c + g.stored(-128, lo - 1, b)) for c in close)
        order = r.randrange(3)
        if order == 0:
            add_case("mixed-scale", close, near_pt, far)  # A and F close
        elif order == 1:
            add_case("mixed-scale", far, close, near_pt)  # F and J close
        else:
            add_case("mixed-scale", close, far, near_pt)  # A and J close
    for _ in range(300):  # coincident points
        b = g.any_bits()
        # At 2^126 |AF| overflows: F == J must still store lenAF first.
        lo = r.choice([-128, -60, -3, 0, 20, 110, 126])
        p, q = g.point(lo, min(lo + 6, 126), b), g.point(lo, min(lo + 6, 126), b)
        add_case("coincident", *r.choice([(p, p, q), (q, p, p), (p, q, p), (p, p, p)]))
    for _ in range(300):  # right angles at F, at A and at J
        a, b2 = g.small_int(50), g.small_int(50)
        u, v = g.small_int(50), g.small_int(50)
        scale = Fraction(2) ** r.randint(-60, 60)
        o = (g.small_int(1000) * scale, g.small_int(1000) * scale)
        p0 = o
        p1 = (o[0] + a * scale, o[1] + b2 * scale)
        k = Fraction(u, r.choice([1, 8, 7]))
        p2 = (p1[0] - b2 * k * scale, p1[1] + a * k * scale)
        p0, p1, p2 = [(g.to_stored(x), g.to_stored(y)) for x, y in (p0, p1, p2)]
        add_case("right-angle", *r.choice([(p0, p1, p2), (p1, p0, p2), (p0, p2, p1)]))
    # Found by an offline search of some 10^8 random triples: here the stored
    # negCos is one step apart between ((num / 2) / lenFJ) / lenAF and
    # num / (2 * lenFJ * lenAF), which random cases almost never show.
    for text in GROUPING_CASES:
        cases.append(("division-order", tuple(value_of_hex(t) for t in text.split())))
    return cases


GROUPING_CASES = [
    "-0xd72544d52bp-38 -0xc44af6af9dp-41 0x71094e04b5p-40 -0x55a061a763p-40 -0x19dda547fbp-35 "
    "-0xaa99f823dp-36",
    "0x81419d83b7p-41 0xfa2bc88467p-41 -0x21c84b6f33p-40 0x578c17a0c7p-43 0x39275d092dp-39 "
    "-0x2c59b76b3fp-39",
]


def store_cases(g):
    r = g.r
    shift = WORKING_BITS - STORED_BITS
    cases = []

    def working(m64, e, neg=False):
        v = Fraction(m64) * Fraction(2) ** e
        return -v if neg else v

    def m64_with(low):
        return (1 << 63) | (r.getrandbits(39) << shift) | low

    lows = [
        0,
        1 << (shift - 1),  # exactly half
        (1 << (shift - 1)) | 1,
        (1 << (shift - 1)) - 1,  # just under half: down whatever lies below
        (1 << shift) - 1,
        1,
    ]
    for _ in range(1500):
        if r.random() < 0.5:
            m = m64_with(r.choice(lows))
        else:
            m = (1 << 63) | r.getrandbits(63)
        e = r.randint(-200, 70) if r.random() < 0.2 else r.randint(-128 - 63, 126 - 63)
        cases.append(("store", working(m, e, r.random() < 0.5)))
    ones = (1 << 64) - 1
    for neg in (False, True):
        edges = [
            working(ones, -128 - 63),  # carries into the next binade
            working((1 << 64) - (1 << (shift - 1)), -128 - 63),  # half: up to 2^-127
            working(ones, -128 - 64),  # rounds up to 2^-128, but lies below it
            working(1 << 63, -128 - 63),  # 2^-128 itself
            working(1 << 63, -128 - 64),
            working(ones, 127 - 65),  # just under the limit, rounds to 2^127
            working((1 << 64) - (1 << (shift - 1)), 127 - 64),  # half: up to 2^127
            working((1 << 64) - (1 << (shift - 1)) - 1, 127 - 64),  # the largest value
            working(1 << 63, 127 - 63),  # 2^127 itself
            working(1 << 63, 0),
            ZERO,
        ]
        cases += [("store-edge", -v if neg else v) for v in edges]
    return cases


def polyline_cases(g):
    r = g.r
    polylines = []  # (tag, xs, ys) with xs[0], ys[0] unused

    def stored_pts(pts):
        xs, ys = [ZERO], [ZERO]
        for x, y in pts:
            xs.append(printable(g.to_stored(x)))
            ys.append(printable(g.to_stored(y)))
        return xs, ys

    def n_points():
        return r.choice([3, 4, 5, r.randint(6, 20), r.randint(20, 60), r.randint(30, 60)])

    for _ in range(90):  # random walks
        n, s = n_points(), Fraction(r.choice([0.01, 1, 3.7, 250, 1e6]))
        x, y = Fraction(r.uniform(-1e3, 1e3)), Fraction(r.uniform(-1e3, 1e3))
        pts = []
        for _ in range(n):
            pts.append((x, y))
            x += s * Fraction(r.uniform(-1, 1))
            y += s * Fraction(r.uniform(-1, 1))
        polylines.append(("walk", *stored_pts(pts)))
    for _ in range(120):  # nearly straight lines with noise at the scale of the width
        n = n_points()
        x0, y0 = Fraction(r.uniform(-500, 500)), Fraction(r.uniform(-500, 500))
        dx, dy = Fraction(r.uniform(-3, 3)), Fraction(r.uniform(-3, 3))
        if dx == 0 and dy == 0:
            dx = ONE
        noise = Fraction(r.choice([1, 1e-3, 1e-6, 1e-9]))
        pts = [
            (x0 + i * dx - noise * Fraction(r.uniform(-1, 1)) * dy,
             y0 + i * dy + noise * Fraction(r.uniform(-1, 1)) * dx)
            for i in range(n)
        ]
        polylines.append(("noisy-line", *stored_pts(pts)))
    for _ in range(70):  # zigzags, regular and irregular
        n, h = n_points(), Fraction(r.choice([1, 0.5, 2.25, 1e-4, 1e3]))
        step = Fraction(r.choice([1, 0.3, 7]))
        pts = [(i * step, (h if i % 2 else ZERO) * Fraction(r.choice([1, 1, 1, r.uniform(0.5, 1.5)])))
               for i in range(n)]
        polylines.append(("zigzag", *stored_pts(pts)))
    for _ in range(40):  # walks on a grid of sixteenths: halves at the third decimal
        n = n_points()
        x, y = g.small_int(200) / 16, g.small_int(200) / 16
        pts = []
        for _ in range(n):
            pts.append((x, y))
            x += g.small_int(40) / 16
            y += g.small_int(40) / 16
        polylines.append(("grid", *stored_pts(pts)))
    for _ in range(70):  # exactly collinear lattice points, with the odd point off
        n = n_points()
        x0, y0 = g.small_int(1000), g.small_int(1000)
        dx, dy = g.small_int(40), g.small_int(40)
        if dx == 0 and dy == 0:
            dy = ONE
        pts = [(x0 + i * dx, y0 + i * dy) for i in range(n)]
        for _ in range(r.randint(0, 2)):
            i = r.randrange(n)
            pts[i] = (pts[i][0] + Fraction(r.randint(-1, 1), 1 << r.randint(0, 30)), pts[i][1])
        polylines.append(("lattice", *stored_pts(pts)))
    for _ in range(40):  # a long line far from the origin, steps much smaller than the position
        n = n_points()
        base = Fraction(r.choice([1e5, 1e9, 3e12]))
        step = max(ONE, base / 2**34)  # a few hundred stored steps apart
        dx, dy = step * Fraction(r.uniform(0.5, 2)), step * Fraction(r.uniform(-2, 2))
        pts = [(base + i * dx, base + i * dy + Fraction(r.uniform(-1, 1)) * Fraction(r.choice([1e-3, 1e-5])))
               for i in range(n)]
        polylines.append(("far-from-origin", *stored_pts(pts)))
    for _ in range(6):  # a pair of huge points whose distance overflows
        n = r.randint(5, 12)
        pts = [(Fraction(i), Fraction(r.randint(-3, 3))) for i in range(n)]
        k = r.randint(2, n - 2)
        # |big - small| * sqrt 2 >= 2^127: the pass stops as soon as big is the float end.
        big = Fraction(2) ** 126 * Fraction(r.uniform(1.5, 1.95))
        pts[k] = (big, big)
        pts[k + 1] = (-big, -big)
        polylines.append(("overflow", *stored_pts(pts)))
    return polylines


def printable(v):
    """Keeps values that the fixed format could show as -0.000 out of the cases."""
    return -v if -Fraction(1, 2000) < v < 0 else v


def choose_width(g, xs, ys):
    """A width at the edge: a distance the pass computes, or its neighbour."""
    r = g.r
    n = len(xs) - 1
    choice = r.random()
    if choice < 0.05:
        return ZERO
    if choice < 0.08:
        return -g.stored(-3, 3)
    # The distances a pass with a typical width computes; most of them are
    # computed again with the width that is chosen from them.
    ds = []
    for _ in range(4):
        a = r.randint(2, max(2, n - 2))
        f = min(n, a + 2)
        if f - a < 2:
            break
        try:
            ds.append(line_distance(xs[a], ys[a], xs[f], ys[f], xs[a + 1], ys[a + 1]))
        except Overflow:
            pass
    trial = sorted(ds)[len(ds) // 2] if ds else ONE
    ds = []
    channel_pass(xs, ys, trial, trace=ds)
    ds = [d for d in ds if d > 0]
    if not ds:
        return g.stored(-20, 4, sign=False)
    ds.sort()
    d = ds[r.randrange(len(ds))]
    if choice < 0.6:
        return d
    if choice < 0.7:
        return next_stored(d, True)
    if choice < 0.8:
        return next_stored(d, False)
    # Between two distances, rounded to a stored value.
    lo, hi = d, ds[min(len(ds) - 1, ds.index(d) + 1)]
    return store(round_working((lo + hi) / 2))


# ---------------------------------------------------------------- the check


def kept_indices(case_line, raw):
    """The points whose lines the library wrote, where the lines name them."""
    fields = case_line.split()
    n = int(fields[2])
    values = [value_of_hex(t) for t in fields[3:3 + 2 * n]]
    index_of = {}
    for i in range(n):
        index_of.setdefault(point_line(values[2 * i], values[2 * i + 1]), i + 1)
    body = unescape(raw.partition("\t")[0])
    return [index_of.get(line + "\r\n", "?") for line in body.split("\r\n")[:-1]]


def run_probe(probe, lines):
    done = subprocess.run(
        [*os.environ.get("KAVRIN_EMULATOR", "").split(), probe], input="".join(line + "\n" for line in lines), capture_output=True, text=True,
        check=False, timeout=600,
    )
    if done.returncode != 0:
        sys.exit(f"FAIL: reference_probe exited with {done.returncode}\n{done.stderr}")
    out = done.stdout.split("\n")
    if out and out[-1] == "":
        out.pop()
    if len(out) != len(lines):
        sys.exit(f"FAIL: reference_probe gave {len(out)} results for {len(lines)} cases")
    return out


def expect_stored(fn):
    try:
        return canonical(fn())
    except Overflow:
        return "error 205"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    probe = sys.argv[1]
    g = Gen(SEED)

    lines, expected, tags, notes = [], [], [], []

    for tag, w in store_cases(g):
        lines.append(f"S {hex_of(w)}")
        expected.append(expect_stored(lambda w=w: store(w)))
        tags.append(tag)
        notes.append("")
    n_store = len(lines)

    dist_outcomes = {"zero": 0, "error 205": 0, "other": 0}
    for tag, v in distance_cases(g):
        lines.append("D " + " ".join(hex_of(x) for x in v))
        e = expect_stored(lambda v=v: line_distance(*v))
        dist_outcomes["zero" if e == "0" else e if e == "error 205" else "other"] += 1
        expected.append(e)
        tags.append(tag)
        notes.append("")
    n_dist = len(lines) - n_store

    stats = PassStats()
    n_kept = n_exact_index = n_pass_errors = 0
    for tag, xs, ys in polyline_cases(g):
        width = choose_width(g, xs, ys)
        kept, overflow = channel_pass(xs, ys, width, stats)
        if any(max(abs(xs[i]), abs(ys[i])) >= Fraction(10) ** 15 for i in kept):
            raise AssertionError("a kept point is beyond the fixed format's plain range")
        text = "".join(point_line(xs[i], ys[i]) for i in kept)
        n_kept += len(kept)
        n_pass_errors += overflow
        if len({point_line(xs[i], ys[i]) for i in range(1, len(xs))}) == len(xs) - 1:
            n_exact_index += 1  # the lines name the kept points unambiguously
        body = " ".join(f"{hex_of(x)} {hex_of(y)}" for x, y in zip(xs[1:], ys[1:]))
        lines.append(f"P {hex_of(width)} {len(xs) - 1} {body}")
        expected.append(f"{text!r} {'error 205' if overflow else 'ok'}")
        tags.append(tag)
        notes.append(f"expected kept indices {kept}")
    n_pass = len(lines) - n_store - n_dist

    got_raw = run_probe(probe, lines)
    mismatches, got = [], []
    for i, raw in enumerate(got_raw):
        if lines[i].startswith("P"):
            body, _, status = raw.partition("\t")
            got.append(f"{unescape(body)!r} {status}")
        else:
            got.append(canonical_of_probe(raw))
        if got[i] != expected[i]:
            mismatches.append(i)

    print(f"store cases: {n_store}, distance cases: {n_dist} "
          f"({dist_outcomes['zero']} zero, {dist_outcomes['error 205']} error 205), "
          f"polylines: {n_pass} ({n_exact_index} with distinct point lines, "
          f"{n_kept} kept points, {n_pass_errors} stopped by error 205)")
    print(f"distance tests in the passes: {stats.tests}, equal to the width: {stats.equal}, "
          f"one stored step from it: {stats.adjacent}")

    # The generators must keep reaching the edges they are written for.
    weak = []
    if stats.equal < 100 or stats.adjacent < 10:
        weak.append("too few pass comparisons at the width")
    if dist_outcomes["error 205"] < 50 or dist_outcomes["zero"] < 100:
        weak.append("too few overflowing or zero distances")
    if n_pass_errors == 0 or n_exact_index < n_pass * 0.8:
        weak.append("pass cases lost their overflow or their distinct points")
    if weak:
        sys.exit("FAIL: the cases no longer cover: " + "; ".join(weak))

    if mismatches:
        print(f"FAIL: {len(mismatches)} of {len(lines)} cases differ from the model")
        for i in mismatches[:8]:
            print(f"--- case {i} ({tags[i]}) {notes[i]}")
            print(f"    input:    {lines[i]}")
            print(f"    expected: {expected[i]}")
            print(f"    library:  {got[i]}")
            if notes[i]:
                print(f"    library kept indices {kept_indices(lines[i], got_raw[i])}")
        print("(reproduce with: echo '<input>' | reference_probe)")
        sys.exit(1)
    print("all cases agree")


if __name__ == "__main__":
    main()
