"""kavrin's whole run as an exact model whose rounding rules can be changed one at a time.

The true rules are reference.py's: working values rounded to a 64-bit
significand after every operation, Store by the first dropped bit. A mutant
is the same model with one rule changed (ties to even in the store, no 64-bit
step in the number text, a distance equal to the width counted outside, one
of the distance's stores dropped, a field rounded from 12 digits, a working
operation that rounds differently, ...).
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
    store_zero_below: Fraction = ref.STORE_MIN  # or 2^-129: the smallest magnitude Store keeps
    # One working operation ("add", "sub", "mul", "div", "sqrt") and the rule
    # it breaks (WORKING_RULES), wherever it is used: the distance, the
    # two-point length and the number text's one operation.
    changed_operation: tuple = ()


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

# How a working operation can round differently, each as one host's fault:
#   "ties away"       a result halfway between two values goes away from zero
#   "ties to odd"     ... goes to the odd one
#   "truncate"        every result is cut off toward zero
#   "upward"          every result is rounded toward +infinity
#   "downward"        ... toward -infinity
#   "sticky lost"     the bits below the round bit are ignored, so a result
#                     just above halfway is rounded as a tie, to even
#   "carry in place"  rounding up from 2^64 - 1 gives 2^63 without raising
#                     the exponent: the result halves
#   "one place short" a result whose first bit falls a place lower than its
#                     operands' (a product of significands below 2^127, a
#                     quotient of a smaller significand by a larger one, a
#                     difference that loses its top place) is rounded at the
#                     place above, to 63 bits
# and for sums and differences alone:
#   "far operand dropped"  an operand 64 or 65 binades below the other is
#                          left out (from 66 binades down it cannot matter)
#   "far sticky lost"      the bits such an operand shifts out below the
#                          larger one's 63rd place are dropped
#   "sum carry in place"   a sum that carries out of the larger operand's
#                          significand keeps its exponent: the result halves
#   "larger by exponent"   the larger operand is told by the exponent alone,
#                          so a difference of two values of one binade comes
#                          out as 2^64 places less the true one
#
# Left out because no run of kavrin can show them:
#   - ties in a quotient or a root: a quotient of two 64-bit significands and
#     a square root are never exactly halfway;
#   - a quotient's rounding carry: such a quotient never lies within half a
#     place below a power of two;
#   - a root's: the largest root, of (2^64 - 1) 4^k, rounds down;
#   - a product's: the square of a 64-bit value never lies within half a
#     place below a power of two, and the one other product, lenFJ times the
#     root, does so for about one root in 2^25, too few to search for;
#   - the bits a difference's far operand shifts out: they decide only for a
#     far significand of 2^63 + 1 to 2^63 + 3 or 3 2^62 + 1, which no stored
#     value (its low 24 bits are 0) and no square of one has, and the one
#     other far operand, |AJ|^2 below a lenFJ^2 2^64 times larger, moves
#     negCos by 2^-65 where it lies at -1.
ROUNDINGS = ["ties away", "ties to odd", "truncate", "upward", "downward", "sticky lost"]
WORKING_RULES = {
    "add": ROUNDINGS + ["carry in place", "far operand dropped", "far sticky lost", "sum carry in place"],
    "sub": ROUNDINGS + ["carry in place", "one place short", "far operand dropped", "sum carry in place",
                        "larger by exponent"],
    "mul": ROUNDINGS + ["one place short"],
    "div": ["truncate", "upward", "downward", "sticky lost", "one place short"],
    "sqrt": ["truncate", "upward", "sticky lost"],  # a root is never negative: downward is truncate
}
OPERATION_NAMES = {"add": "addition", "sub": "subtraction", "mul": "multiplication", "div": "division",
                   "sqrt": "square root"}
WORKING_MUTANTS = {f"{OPERATION_NAMES[op]}: {rule}": replace(TRUE, changed_operation=(op, rule))
                   for op, rules in WORKING_RULES.items() for rule in rules}
STORE_ZERO_MUTANT = {"store keeps 2^-129 to 2^-128": replace(TRUE, store_zero_below=Fraction(1, 2**129))}
# The rules above, which the first golden cases were chosen for, and every one.
RULE_MUTANTS = MUTANTS
MUTANTS = {**RULE_MUTANTS, **WORKING_MUTANTS, **STORE_ZERO_MUTANT}


# ---------------------------------------------------------------- arithmetic


def store(rules, w):
    """Store: the top 40 of the 64 working bits, rounded by the rule's ties."""
    if abs(w) < rules.store_zero_below:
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


def split(q, bits):
    """(m, f, e) with |q| = (m + f) * 2^e, 2^(bits-1) <= m < 2^bits, 0 <= f < 1; q != 0."""
    n, d = abs(q.numerator), q.denominator
    e = n.bit_length() - d.bit_length() - bits
    while True:
        num, den = (n, d << e) if e >= 0 else (n << -e, d)
        m, r = divmod(num, den)
        if m >= 1 << bits:
            e += 1
        elif m < 1 << (bits - 1):
            e -= 1
        else:
            return m, Fraction(r, den), e


def rounded(q, rule="even", bits=ref.WORKING_BITS):
    """q rounded to `bits` significant bits by one of WORKING_RULES' roundings."""
    if q == 0:
        return ZERO
    if rule == "one place short":
        rule, bits = "even", bits - 1
    m, f, e = split(q, bits)
    half = Fraction(1, 2)
    nearest_even = f > half or (f == half and m & 1 == 1)
    up = {
        "even": nearest_even,
        "carry in place": nearest_even,
        "ties away": f >= half,
        "ties to odd": f > half or (f == half and m & 1 == 0),
        "truncate": False,
        "upward": f > 0 and q > 0,
        "downward": f > 0 and q < 0,
        "sticky lost": f >= half and m & 1 == 1,
    }[rule]
    m += up
    if m == 1 << bits and rule == "carry in place":
        m >>= 1
    value = m * Fraction(2) ** e
    return -value if q < 0 else value


class Working:
    """The working operations, one of them maybe rounding by a changed rule."""

    def __init__(self, rules):
        self.op, self.rule = rules.changed_operation or (None, None)

    def rule_of(self, op):
        return self.rule if op == self.op else "even"

    def add(self, x, y):
        return self.sum("add", x, y)

    def sub(self, x, y):
        return self.sum("sub", x, -y)

    def sum(self, op, x, y):
        """x + y as the working addition `op` gives it."""
        rule = self.rule_of(op)
        if rule in ROUNDINGS or rule == "carry in place":
            return rounded(x + y, rule)
        if x == 0 or y == 0:
            return ref.round_working(x + y)
        # a is the larger in magnitude (by the exponent of the last place,
        # then by the significand, unless the rule looks at the exponent
        # alone), gap the binades between the last places.
        (_, mx, ex), (_, my, ey) = ref.significand64(x), ref.significand64(y)
        a, b, ea, ma, mb, gap = x, y, ex, mx, my, ex - ey
        if ex < ey or (ex == ey and mx < my and rule != "larger by exponent"):
            a, b, ea, ma, mb, gap = y, x, ey, my, mx, ey - ex
        same_sign = (a > 0) == (b > 0)
        if rule == "larger by exponent" and gap == 0 and ma < mb and not same_sign:
            wrapped = Fraction(2) ** (ea + 64) - (mb - ma) * Fraction(2) ** ea
            return ref.round_working(wrapped if a > 0 else -wrapped)
        if rule == "far operand dropped" and gap in (64, 65):
            return a
        if rule == "far sticky lost" and gap in (64, 65):
            unit = Fraction(2) ** (ea - 63)
            kept = math.floor(abs(b) / unit) * unit
            return ref.round_working(a + (kept if b > 0 else -kept))
        if rule == "sum carry in place" and same_sign and gap < 64 and ma + mb / Fraction(2) ** gap >= 2**64:
            return ref.round_working(x + y) / 2
        if rule == "one place short" and not same_sign and abs(x + y) < Fraction(2) ** (ea + 63):
            return rounded(x + y, rule)
        return ref.round_working(x + y)

    def mul(self, x, y):
        rule = self.rule_of("mul")
        if rule == "one place short" and x != 0 and y != 0:
            if ref.significand64(x)[1] * ref.significand64(y)[1] >= 2**127:
                rule = "even"
        return rounded(x * y, rule)

    def div(self, x, y):
        rule = self.rule_of("div")
        if rule == "one place short" and x != 0:
            if ref.significand64(x)[1] >= ref.significand64(y)[1]:
                rule = "even"
        return rounded(x / y, rule)

    def sqrt(self, a):
        rule = self.rule_of("sqrt")
        if rule == "even" or a == 0:
            return ref.sqrt(a)
        # The root r of a's significand scaled to 2^126 .. 2^128 and whether
        # the exact root lies beyond r + 1/2 (it is never on it).
        e = (a.numerator.bit_length() - a.denominator.bit_length() - 127) // 2
        while True:
            scaled = a / Fraction(4) ** e
            r = ref.isqrt_floor(scaled)
            if r >= 1 << 64:
                e += 1
            elif r < 1 << 63:
                e -= 1
            else:
                break
        beyond_half = scaled > Fraction((2 * r + 1) ** 2, 4)
        up = {"truncate": False, "upward": r * r != scaled, "sticky lost": beyond_half and r & 1 == 1}[rule]
        return (r + up) * Fraction(2) ** e


class Double:
    """Double working values instead of extended, for the distance and the two-point length."""

    add = staticmethod(lambda x, y: round_double(x + y))
    sub = staticmethod(lambda x, y: round_double(x - y))
    mul = staticmethod(lambda x, y: round_double(x * y))
    div = staticmethod(lambda x, y: round_double(x / y))
    sqrt = staticmethod(sqrt_double)


def working_ops(rules):
    """The operations of the distance and the two-point length."""
    return Double() if rules.working == "double" else Working(rules)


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
    # Up to 19 significant digits D and a scale s of at most 27 either way
    # are exact working values D and 10^|s|, and the value is their product
    # or quotient, rounded once; other tokens are rounded from their exact
    # value.
    sign, whole, fraction, exponent = TOKEN.match(text).groups()
    fraction = fraction or ""
    digits = (whole + fraction).lstrip("0")
    scale = int(exponent or 0) - len(fraction)
    if not digits or len(digits) > 19 or abs(scale) > 27:
        return ref.round_working(v)
    d = Fraction(-int(digits) if sign == "-" else int(digits))
    ops = Working(rules)
    return ops.mul(d, Fraction(10) ** scale) if scale >= 0 else ops.div(d, Fraction(10) ** -scale)


def stored_of_token(rules, text):
    return store(rules, working_of_token(rules, text))


# ---------------------------------------------------------------- distance and pass


def squared_length(w, x1, y1, x2, y2):
    dx, dy = w.sub(x1, x2), w.sub(y1, y2)
    return w.add(w.mul(dx, dx), w.mul(dy, dy))


def line_distance(rules, xa, ya, xf, yf, xj, yj):
    w = working_ops(rules)

    def kept(name, v):
        return store(rules, v) if name in rules.distance_stores else v

    len_fj = kept("lenFJ", w.sqrt(squared_length(w, xf, yf, xj, yj)))
    len_af = kept("lenAF", w.sqrt(squared_length(w, xf, yf, xa, ya)))
    if len_fj == 0 or len_af == 0:
        return ZERO
    sq_aj = squared_length(w, xa, ya, xj, yj)
    num = w.sub(w.sub(sq_aj, w.mul(len_fj, len_fj)), w.mul(len_af, len_af))
    neg_cos = kept("negCos", w.div(w.div(w.div(num, TWO), len_fj), len_af))
    return kept("result", w.mul(len_fj, w.sqrt(abs(w.sub(ONE, w.mul(neg_cos, neg_cos))))))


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
    w = working_ops(rules)
    length = w.sqrt(squared_length(w, x1, y1, x2, y2))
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
