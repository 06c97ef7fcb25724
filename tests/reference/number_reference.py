#!/usr/bin/env python3
"""Long number tokens against an exact model of the conversion.

The model rounds the token's exact rational value to x87 extended precision
(64-bit significand, denormals down to 2^-16445, beyond the largest value
not a number), to nearest, ties to even. The tokens have thousands of
significant digits and lie on a halfway point between two working values or
a hair to either side of it, where the digit that decides lies beyond the
digits the library keeps; also in the denormals, at the end of the range and
at random. Each is written in one of the token's forms: plain, with an
exponent, with a hexadecimal exponent.

Usage: number_reference.py PATH_TO_number_probe
"""

import os
import random
import re
import subprocess
import sys
from fractions import Fraction

sys.set_int_max_str_digits(0)

SEED = 0x6E756D
KEPT_DIGITS = 11515  # NumberToken::KeptDigits
MIN_EXPONENT = -16445  # of the smallest denormal; also the step of the lowest binade
TOP = Fraction(2) ** 16384


def round_extended(q):
    """q >= 0 rounded to the working precision, or None beyond the range."""
    if q == 0:
        return Fraction(0)
    n, d = q.numerator, q.denominator
    e = n.bit_length() - d.bit_length()  # 2^(e-1) <= q < 2^(e+1)
    if Fraction(2) ** e > q:
        e -= 1
    step = Fraction(2) ** max(e - 63, MIN_EXPONENT)
    m, r = divmod(q, step)
    if 2 * r > step or (2 * r == step and m % 2 == 1):
        m += 1
    value = m * step
    return None if value >= TOP else value


def halfway(h, k):
    """The halfway point h * 2^k (h odd) as a decimal: (digits D, exponent E)."""
    if k >= 0:
        return h << k, 0
    return h * 5 ** -k, k


def token_of(negative, digits, exponent, r):
    """One written form of (-1)^negative * digits * 10^exponent."""
    text = str(digits)
    form = r.choice(["plain", "scientific", "integer", "hexadecimal"])
    point = len(text) + exponent  # digits before the point
    if form != "plain":
        power = point - 1 if form != "integer" else exponent
        if abs(power) <= 4998:
            mantissa = text[0] + "." + text[1:] if form != "integer" else text
            mark = r.choice("eE")
            if form == "hexadecimal":
                written = f"{mark}{'-' if power < 0 else '+' if r.random() < 0.5 else ''}${abs(power):X}"
            else:
                written = f"{mark}{power}"
            return ("-" if negative else r.choice(["", "+"])) + mantissa + written
    if point <= 0:
        body = "0." + "0" * -point + text
    elif point >= len(text):
        body = text + "0" * (point - len(text)) + r.choice(["", "."])
    else:
        body = text[:point] + "." + text[point:]
    return ("-" if negative else "") + "0" * r.randint(0, 2) + body


def cases(r):
    """(name, token, exact value as a Fraction with its sign)."""
    out = []

    def add(name, negative, digits, exponent):
        value = Fraction(digits) * Fraction(10) ** exponent
        out.append((name, token_of(negative, digits, exponent, r), -value if negative else value))

    def around(name, h, k):
        """The halfway point, and a hair above and below it far beyond the kept digits."""
        d, e = halfway(h, k)
        negative = r.random() < 0.3
        # The digit that decides lies 10,000 or more digits in, often beyond the kept ones.
        far = max(r.randint(10000, KEPT_DIGITS + 9000) - len(str(d)), 1)
        add(f"{name}: on the tie", negative, d, e)
        add(f"{name}: a far 1 after the tie", negative, d * 10 ** far + 1, e - far)
        add(f"{name}: a far 1 below the tie", negative, d * 10 ** far - 1, e - far)
        zeros = r.randint(1, 50)  # the tie itself with zeros after it: still the tie
        add(f"{name}: the tie with trailing zeros", negative, d * 10 ** (far + zeros), e - far - zeros)

    def odd65():
        return (1 << 64) | r.getrandbits(64) | 1

    for _ in range(12):  # halfway points between the smallest denormals
        around("denormal low", 2 * r.randint(0, 1000) + 1, MIN_EXPONENT - 1)
    for _ in range(12):  # between denormals of every size
        bits = r.randint(2, 64)
        around("denormal", (1 << (bits - 1)) | r.getrandbits(bits - 1) | 1, MIN_EXPONENT - 1)
    for _ in range(12):  # the lowest normal binade: the most digits of all
        around("lowest binade", odd65(), MIN_EXPONENT - 1)
    for _ in range(24):  # normal values, small to huge
        around("normal", odd65(), r.randint(MIN_EXPONENT, 16319))
    for _ in range(12):  # near 1, where the point sits among the digits
        around("near one", odd65(), r.randint(-70, -60))

    largest = ((1 << 64) - 1) << (16384 - 64)
    add("the largest value", False, largest, 0)
    around("the end of the range", (1 << 65) - 1, 16384 - 65)  # the tie rounds to 2^16384
    around("half the smallest denormal", 1, MIN_EXPONENT - 1)  # the tie rounds to 0
    add("the smallest denormal", True, *halfway(1, MIN_EXPONENT))

    for _ in range(40):  # random digits, thousands of them
        n = r.randint(KEPT_DIGITS - 100, KEPT_DIGITS + 3000)
        digits = int(str(r.randint(1, 9)) + "".join(r.choice("0123456789") for _ in range(n - 1)))
        exponent = r.randint(-4951 - n, 4932 - n)
        add("random digits", r.random() < 0.5, digits, exponent)
    return out


HEX_RE = re.compile(r"^(-?)0x([0-9a-f]+)(?:\.([0-9a-f]*))?p([+-]\d+)$")


def value_of_probe(text):
    """(negative, Fraction) from %La, or None for "not a number"."""
    if text == "not a number":
        return None
    m = HEX_RE.match(text)
    if not m:
        sys.exit(f"FAIL: number_probe printed {text!r}")
    sign, whole, frac, exp = m.groups()
    frac = frac or ""
    return sign == "-", Fraction(int(whole + frac, 16), 16 ** len(frac)) * Fraction(2) ** int(exp)


def shown(result):
    """A result as text: not a number, or its sign and exact binary value."""
    if result is None:
        return "not a number"
    negative, v = result
    if v == 0:
        return f"{'-' if negative else ''}0"
    m, e = v.numerator, 0
    d = v.denominator
    while d > 1:
        d //= 2
        e -= 1
    while m % 2 == 0:
        m //= 2
        e += 1
    return f"{'-' if negative else ''}0x{m:x}p{e:+d}"


def expected(value):
    rounded = round_extended(abs(value))
    return None if rounded is None else (value < 0, rounded)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    r = random.Random(SEED)
    all_cases = cases(r)
    done = subprocess.run([*os.environ.get("KAVRIN_EMULATOR", "").split(), sys.argv[1]], input="".join(t + "\n" for _, t, _ in all_cases),
                          capture_output=True, text=True, check=False, timeout=600)
    if done.returncode != 0:
        sys.exit(f"FAIL: number_probe exited with {done.returncode}\n{done.stderr}")
    got = done.stdout.split("\n")[:-1]
    if len(got) != len(all_cases):
        sys.exit(f"FAIL: number_probe gave {len(got)} results for {len(all_cases)} tokens")

    failures = []
    outcomes = {"above": 0, "below": 0, "not a number": 0, "zero": 0}
    for (name, token, value), line in zip(all_cases, got):
        want = expected(value)
        have = value_of_probe(line)
        if have != want:
            failures.append((name, token, want, line))
        if want is None:
            outcomes["not a number"] += 1
        elif want[1] == 0:
            outcomes["zero"] += 1
        elif want[1] > abs(value):
            outcomes["above"] += 1
        elif want[1] < abs(value):
            outcomes["below"] += 1

    lengths = sorted(len(t) for _, t, _ in all_cases)
    print(f"tokens: {len(all_cases)}, {lengths[0]} to {lengths[-1]} characters; rounded up: "
          f"{outcomes['above']}, down: {outcomes['below']}, to zero: {outcomes['zero']}, "
          f"not a number: {outcomes['not a number']}")
    # The cases must keep reaching both directions and both ends of the range.
    if min(outcomes.values()) < 3:
        sys.exit(f"FAIL: the cases no longer cover every outcome: {outcomes}")
    if failures:
        print(f"FAIL: {len(failures)} of {len(all_cases)} tokens differ from the model")
        for name, token, want, line in failures[:6]:
            text = token if len(token) < 120 else f"{token[:60]}...{token[-40:]} ({len(token)} characters)"
            print(f"--- {name}\n    token:    {text}\n    expected: {shown(want)}\n"
                  f"    library:  {shown(value_of_probe(line))} ({line})")
        sys.exit(1)
    print("all tokens agree")


if __name__ == "__main__":
    main()
