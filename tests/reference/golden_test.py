#!/usr/bin/env python3
"""kavrin-check's golden set decides every rounding rule.

The exact model with the true rules writes every expected output of the
golden set byte for byte, and each mutant of golden_model.py (one rule
changed) writes some expected output differently. A rule that no case
decides would let a host get it wrong and still pass kavrin-check.

Usage: golden_test.py GOLDEN_FOLDER
"""

import os
import sys

import golden_model as gm


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    cases = []
    for name, width, _ in gm.read_index(folder):
        with open(os.path.join(folder, name + ".txt"), encoding="ascii", newline="") as f:
            points = f.read()
        with open(os.path.join(folder, name + ".out"), "rb") as f:
            expected = f.read().decode("ascii")
        cases.append((name, points, width, expected))

    failures = []
    for name, points, width, expected in cases:
        if gm.run(gm.TRUE, points, width) != expected:
            failures.append(f"the true rules do not write {name}.out")
    for mutant, rules in gm.MUTANTS.items():
        caught = [name for name, points, width, expected in cases if gm.run(rules, points, width) != expected]
        if caught:
            print(f"{mutant}: caught by {', '.join(caught)}")
        else:
            failures.append(f"no case catches the mutant '{mutant}'")
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
