#!/usr/bin/python3
"""Writes tests/data/lex/check_fixtures.json: banknote serial numbers judged
by python3-stdnum's eu.banknote, Luhn check digits by its luhn module and
ISO 7064 MOD 11,10 check digits by its iso7064.mod_11_10 module, so that the
lexical tests compare the module's checks with an independent implementation
without needing Python themselves.

Usage: /usr/bin/python3 scripts/gen_lexical_fixtures.py [output]   (seeded: the same file every run)
"""
import json
import random
import sys

from stdnum.eu import banknote
from stdnum import luhn
from stdnum.iso7064 import mod_11_10

SEED = 85
# The letters stdnum accepts in the first place of a serial.
LETTERS = "BCDEFGHJLMNPRSTUVWXYZ"


def digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/lex/check_fixtures.json"
    rng = random.Random(SEED)
    serials = []
    for _ in range(60):
        serials.append(rng.choice(LETTERS) + digits(rng, 11))
    # Serials whose letter-and-digit totals are 89 and 98: two digits summed
    # once would reject them.
    serials += ["Z99999990000", "Z99999999000", "Y99999991000", "X99999999200"]
    banknotes = [[s, banknote.is_valid(s)] for s in serials]
    luhns = []
    for length in (1, 5, 9, 11, 15, 18):
        for _ in range(4):
            payload = digits(rng, length)
            luhns.append([payload, int(luhn.calc_check_digit(payload))])
    mods = []
    for _ in range(24):
        number = digits(rng, 10)
        mods.append([number, int(mod_11_10.calc_check_digit(number))])
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"banknotes": banknotes, "luhn": luhns, "mod_11_10": mods}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
