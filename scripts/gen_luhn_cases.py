#!/usr/bin/python3
"""Cases for the payment-card number choice, with python3-stdnum's Luhn
check as the oracle: the public test card numbers 4111 1111 1111 1111 and
378282246310005 read right, and read with one wrong digit whose second
candidate is the right one (the wrong reading fails the check, the right
one passes, per stdnum).

Writes tests/data/imseg/luhn_cases.json:
  [{"reading": best digits, "second": {position: digit}, "valid": stdnum on
    the reading, "expected": the number stdnum accepts among the reading and
    its one-symbol changes through the second candidates}]

Run: /usr/bin/python3 scripts/gen_luhn_cases.py tests/data/imseg/luhn_cases.json
"""
import json
import sys

from stdnum import luhn

NUMBERS = ["4111111111111111", "378282246310005"]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/imseg/luhn_cases.json"
    cases = []
    for number in NUMBERS:
        cases.append({"reading": number, "second": {}, "valid": luhn.is_valid(number), "expected": number})
        for position in (6, len(number) - 1, 0):
            # The first wrong digit that fails the check.
            wrong = next(d for d in "0123456789"
                         if d != number[position] and not luhn.is_valid(number[:position] + d + number[position + 1:]))
            reading = number[:position] + wrong + number[position + 1:]
            second = {str(position): number[position]}
            passing = [r for r in [reading] + [reading[:int(p)] + d + reading[int(p) + 1:] for p, d in second.items()]
                       if luhn.is_valid(r)]
            cases.append({"reading": reading, "second": second, "valid": False, "expected": passing[0]})
    with open(out, "w") as f:
        json.dump(cases, f, indent=1)


if __name__ == "__main__":
    main()
