#!/usr/bin/python3
"""Writes tests/data/lex/number_rule_fixtures.json: Mexican population codes
(CURP), Korean resident registration numbers and Mauritian identity numbers
made and judged by python3-stdnum (mx.curp, kr.rrn, mu.nid), each valid
number with altered copies, so that the lexical tests compare the module's
number rules with an independent implementation without needing Python.

For every number the file holds stdnum's verdict and what stdnum derives
(birth date, sex, state of birth); the tests hold the module's expected
status for each kind of alteration.

Usage: /usr/bin/python3 scripts/gen_number_rule_fixtures.py [output]   (seeded: the same file every run)
"""
import datetime
import json
import random
import sys

from stdnum.kr import rrn
from stdnum.mu import nid
from stdnum.mx import curp

SEED = 94
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
CONSONANTS = "BCDFGHJKLMNPQRSTVWXYZ"
VOWELS = "AEIOU"


def digits(rng, count):
    return "".join(rng.choice("0123456789") for _ in range(count))


def birth(rng, first, last):
    start = datetime.date(first, 1, 1).toordinal()
    end = datetime.date(last, 12, 31).toordinal()
    return datetime.date.fromordinal(rng.randint(start, end))


def valid(module, number):
    try:
        module.validate(number)
        return True
    except Exception:  # stdnum raises its own ValidationError kinds
        return False


def curps(rng):
    states = sorted(s for s in curp._valid_states if s != "NE")
    out = []
    while len(out) < 40:
        name = rng.choice(CONSONANTS) + rng.choice(VOWELS) + rng.choice(CONSONANTS) + rng.choice(LETTERS)
        if name in curp._name_blacklist:
            continue
        day = birth(rng, 1940, 2015)
        sex = rng.choice("HM")
        state = rng.choice(states + ["NE"])
        inner = "".join(rng.choice(CONSONANTS) for _ in range(3))
        differentiator = rng.choice("0123456789") if day.year < 2000 else rng.choice(LETTERS)
        body = name + day.strftime("%y%m%d") + sex + state + inner + differentiator
        number = body + curp.calc_check_digit(body + "0")
        if not valid(curp, number):
            continue
        entry = {"number": number, "valid": True, "birth": curp.get_birth_date(number).isoformat(),
                 "sex": number[10], "state": state}
        # Altered copies: unknown state letters, an impossible month, a
        # wrong check character (which the module does not check).
        altered = number[:11] + "XX" + number[13:]
        bad_month = number[:6] + "13" + number[8:]
        bad_check = number[:17] + str((int(number[17]) + 1) % 10)
        entry["altered"] = {
            "state": [altered, valid(curp, altered)],
            "month": [bad_month, valid(curp, bad_month)],
            "check": [bad_check, valid(curp, bad_check)],
        }
        out.append(entry)
    return out


def rrns(rng):
    out = []
    while len(out) < 40:
        day = birth(rng, 1935, 2020)
        male = rng.random() < 0.5
        if day.year < 2000:
            marker = "1" if male else "2"
        else:
            marker = "3" if male else "4"
        region = "%02d" % rng.randint(0, 95)
        body = day.strftime("%y%m%d") + marker + region + digits(rng, 3)
        number = body + rrn.calc_check_digit(body)
        if not valid(rrn, number):
            continue
        wrong = number[:12] + str((int(number[12]) + rng.randint(1, 9)) % 10)
        out.append({"number": number, "valid": True, "birth": rrn.get_birth_date(number).isoformat(),
                    "sex": "M" if male else "F", "region": int(region),
                    "altered": {"check": [wrong, valid(rrn, wrong)]}})
    return out


def nids(rng):
    out = []
    while len(out) < 40:
        day = birth(rng, 2000, 2020)
        body = rng.choice(LETTERS) + day.strftime("%d%m%y") + digits(rng, 6)
        number = body + nid.calc_check_digit(body)
        if not valid(nid, number):
            continue
        others = [c for c in "0123456789ABCDEFG" if c != number[13]]
        wrong = number[:13] + rng.choice(others)
        out.append({"number": number, "valid": True, "altered": {"check": [wrong, valid(nid, wrong)]}})
    return out


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/lex/number_rule_fixtures.json"
    rng = random.Random(SEED)
    data = {"curp": curps(rng), "rrn": rrns(rng), "mu_nid": nids(rng)}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
