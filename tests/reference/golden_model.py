"""kavrin's whole run as an exact model whose rounding rules can be changed one at a time.

The true rules are reference.py's: working values rounded to a 64-bit
significand after every operation, Store by the first dropped bit. A mutant
is the same model with one rule changed (ties to even in the store, no 64-bit
step in the number text, a distance equal to the width counted outside, one
of the distance's stores dropped, a field rounded from 12 digits, ...).
kavrin-check's golden set is chosen so that every mutant changes some output
(make_golden.py), and golden_test.py holds it to that.

The model covers the point files of the golden set: numbers written as
[-]digits[.digits][e[-]digits], blanks and line ends between them, an
optional terminator word at the end.
"""

import math
import os
import re
import sys
from dataclasses import dataclass, replace
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference as ref  # noqa: E402

ZERO, ONE, TWO = ref.ZERO, ref.ONE, ref.TWO
ALL_DISTANCE_STORES = frozenset({"lenFJ", "lenAF", "negCos", "result"})


@dataclass(frozen=True)
class Rules:
    store_ties: str = "away"  # or "even", "truncate", "up" (toward +infinity)
    number_text: str = "extended"  # or "direct" (straight to 40 bits), "double"
    width_stored: bool = True
    equal_is_inside: bool = True
    distance_stores: frozenset = ALL_DISTANCE_STORES
    working: str = "extended"  # or "double", for the distance and the two-point length
    two_point_strict: bool = True
    two_point_stored: bool = True
    field_rounding: str = "exact"  # or "even", "12 digits" (from the value rounded to 12 digits)
    field_minus_on_zero: bool = True  # -0.0004 prints as -0.000
    field_all_digits: bool = False  # from 1e15 up, every digit instead of 18
    field_scientific: bool = True  # from 1e36 up
    field_cut: bool = False  # a field longer than 10 characters cut to 10


TRUE = Rules()

# Each one rule changed; the name says how. A field rounded from the double
# product v * 1000 is no mutant: a stored value has 40 bits and 1000 seven,
# so the product is exact in a double, and the floor of the half added in
# double is the exact one (from 2^52 up the product is a multiple of 2^13,
# and the tie of the half rounds back to it). The field
# that rounds from an approximation is the one that takes 12 digits first,
# the precision a stored value is often said to have.
MUTANTS = {
    "store rounds ties to even": replace(TRUE, store_ties="even"),
    "store truncates": replace(TRUE, store_ties="truncate"),
    "store rounds ties toward +infinity": replace(TRUE, store_ties="up"),
    "number text rounds straight to 40 bits": replace(TRUE, number_text="direct"),
    "number text rounds through a double": replace(TRUE, number_text="double"),
    "width compared unstored": replace(TRUE, width_stored=False),
    "a distance equal to the width is outside": replace(TRUE, equal_is_inside=False),
    "lenFJ not stored": replace(TRUE, distance_stores=ALL_DISTANCE_STORES - {"lenFJ"}),
    "lenAF not stored": replace(TRUE, distance_stores=ALL_DISTANCE_STORES - {"lenAF"}),
    "negCos not stored": replace(TRUE, distance_stores=ALL_DISTANCE_STORES - {"negCos"}),
    "distance result not stored": replace(TRUE, distance_stores=ALL_DISTANCE_STORES - {"result"}),
    "double intermediates instead of extended": replace(TRUE, working="double"),
    "two points kept at a length of exactly 1": replace(TRUE, two_point_strict=False),
    "two-point length not stored": replace(TRUE, two_point_stored=False),
    "field rounded from 12 significant digits": replace(TRUE, field_rounding="12 digits"),
    "field halves to even": replace(TRUE, field_rounding="even"),
    "field drops the minus of -0.000": replace(TRUE, field_minus_on_zero=False),
    "field prints every digit from 1e15 up": replace(TRUE, field_all_digits=True),
    "field has no scientific form from 1e36 up": replace(TRUE, field_scientific=False),
    "field cut to 10 characters": replace(TRUE, field_cut=True),
}


# ---------------------------------------------------------------- arithmetic


def store(rules, w):
    """Store: the top 40 of the 64 working bits, rounded by the rule's ties."""
    if abs(w) < ref.STORE_MIN:
        return ZERO
    neg, m64, e = ref.significand64(w)
    shift = ref.WORKING_BITS - ref.STORED_BITS
    kept, rest, half = m64 >> shift, m64 & ((1 << shift) - 1), 1 << (shift - 1)
    up = {
        "away": rest >= half,
        "even": rest > half or (rest == half and kept & 1 == 1),
        "truncate": False,
        "up": rest > half or (rest == half and not neg),
    }[rules.store_ties]
    value = Fraction(kept + up) * Fraction(2) ** (e + shift)
    if value >= ref.STORE_LIMIT:
        raise ref.Overflow()
    return -value if neg else value


def round_double(q):
    return Fraction(float(q))  # int / int in Python rounds correctly, to nearest-even


def sqrt_double(a):
    return Fraction(math.sqrt(float(a)))  # a is a double here: exact conversion


def working_ops(rules):
    """(round, sqrt) of the working precision."""
    if rules.working == "double":
        return round_double, sqrt_double
    return ref.round_working, ref.sqrt


def nearest_away(q, bits):
    """The exact q rounded to `bits` significant bits, halves away from zero."""
    if q == 0:
        return ZERO
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length() - bits
    while a / Fraction(2) ** e >= 2**bits:
        e += 1
    while a / Fraction(2) ** e < 2 ** (bits - 1):
        e -= 1
    scaled = a / Fraction(2) ** e
    m = math.floor(scaled + Fraction(1, 2))
    value = m * Fraction(2) ** e
    return -value if q < 0 else value


# ---------------------------------------------------------------- number text

TOKEN = re.compile(r"^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$")


def token_value(text):
    """The exact value of a number token, or None for a word that is not one."""
    m = TOKEN.match(text)
    if not m or (m.group(2) == "" and m.group(3) is None):
        return None
    sign, whole, fraction, exponent = m.groups()
    fraction = fraction or ""
    value = Fraction(int(whole + fraction or "0"), 10 ** len(fraction)) * Fraction(10) ** int(exponent or 0)
    return -value if sign == "-" else value


def working_of_token(rules, text):
    v = token_value(text)
    if rules.number_text == "double":
        return round_double(v)
    if rules.number_text == "direct":
        return nearest_away(v, ref.STORED_BITS)
    return ref.round_working(v)


def stored_of_token(rules, text):
    return store(rules, working_of_token(rules, text))


# ---------------------------------------------------------------- distance and pass


def line_distance(rules, xa, ya, xf, yf, xj, yj):
    rnd, root = working_ops(rules)

    def kept(name, w):
        return store(rules, w) if name in rules.distance_stores else w

    def squared_length(x1, y1, x2, y2):
        dx, dy = rnd(x1 - x2), rnd(y1 - y2)
        return rnd(rnd(dx * dx) + rnd(dy * dy))

    len_fj = kept("lenFJ", root(squared_length(xf, yf, xj, yj)))
    len_af = kept("lenAF", root(squared_length(xf, yf, xa, ya)))
    if len_fj == 0 or len_af == 0:
        return ZERO
    sq_aj = squared_length(xa, ya, xj, yj)
    num = rnd(rnd(sq_aj - rnd(len_fj * len_fj)) - rnd(len_af * len_af))
    neg_cos = kept("negCos", rnd(rnd(rnd(num / TWO) / len_fj) / len_af))
    return kept("result", rnd(len_fj * root(abs(rnd(ONE - rnd(neg_cos * neg_cos))))))


def outside(rules, d, width):
    return d > width if rules.equal_is_inside else d >= width


def channel_pass(rules, xs, ys, width, trace=None):
    """The indices (1-based) the pass keeps between the first two and the last;
    every distance it computes is added to `trace` when one is given."""
    kept = []
    anchor, float_end = 2, 4
    while float_end <= len(xs) - 1:
        probe = anchor
        while True:
            probe += 1
            d = line_distance(rules, xs[anchor], ys[anchor], xs[float_end], ys[float_end], xs[probe], ys[probe])
            if trace is not None:
                trace.append(d)
            out = outside(rules, d, width)
            if probe == float_end - 1 or out:
                break
        if out:
            kept.append(float_end - 1)
            anchor = float_end - 1
        float_end += 1
    return kept


def two_points_kept(rules, x1, y1, x2, y2):
    rnd, root = working_ops(rules)
    dx, dy = rnd(x1 - x2), rnd(y1 - y2)
    length = root(rnd(rnd(dx * dx) + rnd(dy * dy)))
    if rules.two_point_stored:
        length = store(rules, length)
    return length > ONE if rules.two_point_strict else length >= ONE


# ---------------------------------------------------------------- the output field


def field(rules, v):
    """A stored value in width 10 with three decimals."""
    negative, a = v < 0, abs(v)
    if a < 10**15:
        scaled = a * 1000
        if rules.field_rounding == "12 digits" and a != 0:
            unit = Fraction(10) ** (len(str(int(a * 10**40))) - 40 - 12)
            scaled = round(a / unit) * unit * 1000
        t = math.floor(scaled + Fraction(1, 2))
        if rules.field_rounding == "even" and scaled + Fraction(1, 2) == t and t % 2 == 1:
            t -= 1
        text = f"{t // 1000}.{t % 1000:03d}"
        if negative and (t != 0 or rules.field_minus_on_zero):
            text = "-" + text
    else:
        integer = int(a)  # every stored value from 1e15 up is an integer
        digits = len(str(integer))
        leading, zeros = integer, 0
        if digits > 18 and not rules.field_all_digits:
            zeros = digits - 18
            unit = 10**zeros
            leading = integer // unit + (1 if 2 * (integer % unit) >= unit else 0)
        if integer < 10**36 or not rules.field_scientific:
            text = ("-" if negative else "") + f"{leading}{'0' * zeros}.000"
        else:
            s = str(leading)
            text = f"{'-' if negative else ' '}{s[0]}.{s[1:18]}E+{len(s) + zeros - 1:04d}"
    if rules.field_cut:
        text = text[:10]
    return text.rjust(10)


def point_line(rules, x, y):
    return field(rules, x) + field(rules, y) + "\r\n"


# ---------------------------------------------------------------- the run


def read_points(rules, text):
    """(xs, ys, read_failed), xs[0] and ys[0] unused; complete records only."""
    xs, ys = [ZERO], [ZERO]
    tokens = text.split()
    for i in range(0, len(tokens), 3):
        record = tokens[i:i + 3]
        if any(token_value(t) is None for t in record):
            return xs, ys, True
        values = [stored_of_token(rules, t) for t in record]
        if len(values) >= 2:
            xs.append(values[0])
            ys.append(values[1])
    return xs, ys, False


def width_of(rules, text):
    if rules.width_stored:
        return stored_of_token(rules, text)
    return working_of_token(rules, text)


def run(rules, points_text, width_text):
    """The output file kavrin writes, as text; None when it writes none."""
    width = width_of(rules, width_text)
    if width == 0:
        return None
    xs, ys, failed = read_points(rules, points_text)
    n = len(xs) - 1
    if n < 2:
        return ""
    if n == 2:
        if not two_points_kept(rules, xs[1], ys[1], xs[2], ys[2]):
            return ""
        return point_line(rules, xs[1], ys[1]) + point_line(rules, xs[2], ys[2]) + "Ende\r\n"
    kept = [1, 2] + channel_pass(rules, xs, ys, width) + [n]
    return "".join(point_line(rules, xs[i], ys[i]) for i in kept) + ("Ende\r\n" if failed else "")


# ---------------------------------------------------------------- the golden set on disk


def read_index(folder):
    """[(name, width, what it shows)] from index.txt: NAME WIDTH TEXT, # comments."""
    cases = []
    with open(os.path.join(folder, "index.txt"), encoding="ascii") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, width, shows = line.split(maxsplit=2)
            cases.append((name, width, shows.strip()))
    return cases
