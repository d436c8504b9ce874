#!/usr/bin/python3
"""Writes tests/data/lex/personal_numbers.json: for each named personal-number
rule, numbers whose check character python3-stdnum accepts and the same
numbers with one altered check character it rejects, with the birth date and
sex stdnum reads from them where it has a reader for them.

The check character is never computed here: every candidate character is
handed to stdnum's validator and the first one it accepts is kept, so the
module's checks are compared with an independent implementation. The lexical
tests read the file and need no Python.

Entry: [number, valid, birth date "YYYY-MM-DD" or "", sex "M"/"F" or ""].

Usage: /usr/bin/python3 scripts/gen_personal_number_fixtures.py [output]   (seeded: the same file every run)
"""
import datetime
import json
import random
import sys

from stdnum import luhn
from stdnum.be import nn as be_nn
from stdnum.bg import egn
from stdnum.br import cpf
from stdnum.ch import ssn as ch_ssn
from stdnum.cl import rut
from stdnum.cn import ric
from stdnum.cz import rc
from stdnum.ec import ci as ec_ci
from stdnum.ee import ik
from stdnum.es import dni, nie
from stdnum.fi import hetu
from stdnum.hr import oib
from stdnum.il import idnr
from stdnum.in_ import aadhaar
from stdnum.is_ import kennitala
from stdnum.it import codicefiscale
from stdnum.lt import asmens
from stdnum.lv import pvn
from stdnum.nl import bsn
from stdnum.no import fodselsnummer
from stdnum.pl import pesel
from stdnum.pt import cc as pt_cc
from stdnum.pt import nif
from stdnum.ro import cnp
from stdnum.se import personnummer
from stdnum.si import emso
from stdnum.th import pin as th_pin
from stdnum.tr import tckimlik
from stdnum.za import idnr as za_idnr

SEED = 93
PER_RULE = 12
DIGITS = "0123456789"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def d(rng, n):
    return "".join(rng.choice(DIGITS) for _ in range(n))


def birth(rng, first=1940, last=2019):
    start = datetime.date(first, 1, 1).toordinal()
    end = datetime.date(last, 12, 31).toordinal()
    return datetime.date.fromordinal(rng.randint(start, end))


def yy(b):
    return "%02d" % (b.year % 100)


def mm(b, offset=0):
    return "%02d" % (b.month + offset)


def dd(b):
    return "%02d" % b.day


# Templates: (prefix, suffix, alphabet of the check character, birth date or None).
def t_pesel(rng):
    b = birth(rng)
    return yy(b) + mm(b, 20 if b.year >= 2000 else 0) + dd(b) + d(rng, 4), "", DIGITS, b


def t_egn(rng):
    b = birth(rng)
    return yy(b) + mm(b, 40 if b.year >= 2000 else 0) + dd(b) + d(rng, 3), "", DIGITS, b


def t_rc(rng):
    b = birth(rng, 1954)
    woman = rng.random() < 0.5
    return yy(b) + mm(b, 50 if woman else 0) + dd(b) + d(rng, 3), "", DIGITS, b


def t_emso(region):
    def make(rng):
        b = birth(rng)
        return dd(b) + mm(b) + "%03d" % (b.year % 1000) + region + d(rng, 3), "", DIGITS, b
    return make


def t_cnp(rng):
    b = birth(rng)
    sex = rng.choice("12") if b.year < 2000 else rng.choice("56")
    return sex + yy(b) + mm(b) + dd(b) + "%02d" % rng.randint(1, 46) + "%03d" % rng.randint(1, 999), "", DIGITS, b


def t_hetu(rng):
    b = birth(rng)
    sign = "-" if b.year < 2000 else "A"
    return dd(b) + mm(b) + yy(b) + sign + "%03d" % rng.randint(2, 899), "", "0123456789ABCDEFHJKLMNPRSTUVWXY", b


def t_personnummer(rng):
    b = birth(rng)
    return yy(b) + mm(b) + dd(b) + "-" + d(rng, 3), "", DIGITS, b


def t_personnummer12(rng):
    b = birth(rng)
    return str(b.year) + mm(b) + dd(b) + d(rng, 3), "", DIGITS, b


def t_ik(rng):
    b = birth(rng)
    g = rng.choice("34") if b.year < 2000 else rng.choice("56")
    return g + yy(b) + mm(b) + dd(b) + d(rng, 3), "", DIGITS, b


def t_fodselsnummer(rng):
    b = birth(rng)
    individual = rng.randint(0, 499) if b.year < 2000 else rng.randint(500, 999)
    return dd(b) + mm(b) + yy(b) + "%03d" % individual + d(rng, 1), "", DIGITS, b


def t_asmens(rng):
    b = birth(rng)
    g = rng.choice("34") if b.year < 2000 else rng.choice("56")
    return g + yy(b) + mm(b) + dd(b) + d(rng, 3), "", DIGITS, b


def t_nn(rng):
    b = birth(rng)
    return yy(b) + mm(b) + dd(b) + "%03d" % rng.randint(1, 997) + d(rng, 1), "", DIGITS, b


def t_za(rng):
    b = birth(rng)
    return yy(b) + mm(b) + dd(b) + d(rng, 4) + rng.choice("01") + "8", "", DIGITS, b


def t_kennitala(rng):
    b = birth(rng)
    return dd(b) + mm(b) + yy(b) + "%02d" % rng.randint(20, 99), ("9" if b.year < 2000 else "0"), DIGITS, b


def t_dni(rng):
    return d(rng, 8), "", LETTERS, None


def t_nie(rng):
    return rng.choice("XYZ") + d(rng, 7), "", LETTERS, None


def t_ric(rng):
    b = birth(rng)
    return rng.choice(["110101", "310101", "440106"]) + str(b.year) + mm(b) + dd(b) + d(rng, 3), "", DIGITS + "X", b


def t_codicefiscale(rng):
    b = birth(rng)
    day = b.day + (40 if rng.random() < 0.5 else 0)
    body = "".join(rng.choice(LETTERS) for _ in range(6)) + yy(b) + "ABCDEHLMPRST"[b.month - 1] + "%02d" % day
    return body + rng.choice(LETTERS) + d(rng, 3), "", LETTERS, None


def t_ch(rng):
    return "756" + d(rng, 9), "", DIGITS, None


def t_rut(rng):
    return str(rng.randint(10000000, 29999999)), "", DIGITS + "K", None


def t_cpf(rng):
    return d(rng, 9), "", None, None  # two check digits, see pairs()


def t_nif(rng):
    return rng.choice("1235689") + d(rng, 7), "", DIGITS, None


def t_pt_cc(rng):
    body = d(rng, 8)
    first = body + "%d" % rng.randint(0, 9)
    return first + rng.choice(LETTERS) + rng.choice(LETTERS), "", DIGITS, None


def t_idnr(rng):
    return d(rng, 8), "", DIGITS, None


def t_luhn11(rng):
    return d(rng, 10), "", DIGITS, None


def t_oib(rng):
    return d(rng, 10), "", DIGITS, None


def t_aadhaar(rng):
    return rng.choice("23456789") + d(rng, 10), "", DIGITS, None


def t_th(rng):
    return rng.choice("12345678") + d(rng, 11), "", DIGITS, None


def t_bsn(rng):
    return d(rng, 8), "", DIGITS, None


def t_tck(rng):
    return rng.choice("123456789") + d(rng, 8), "", None, None  # two check digits


def t_ec(rng):
    return "%02d" % rng.randint(1, 24) + rng.choice("012345") + d(rng, 6), "", DIGITS, None


def t_lv(rng):
    b = birth(rng)
    century = "1" if b.year < 2000 else "2"
    return dd(b) + mm(b) + yy(b) + century + d(rng, 3), "", DIGITS, b


def is_luhn(number):
    return luhn.is_valid(number)


# rule -> (validator, template, birth-date reader, sex reader)
RULES = {
    "CHECK_PESEL": (pesel.is_valid, t_pesel, pesel.get_birth_date, pesel.get_gender),
    "CHECK_BGR_PN": (egn.is_valid, t_egn, egn.get_birth_date, None),
    "CHECK_CZE_PN": (rc.is_valid, t_rc, rc.get_birth_date, None),
    "CHECK_SVN_PN": (emso.is_valid, t_emso("50"), emso.get_birth_date, emso.get_gender),
    "CHECK_MKD_PN": (emso.is_valid, t_emso("41"), emso.get_birth_date, emso.get_gender),
    "CHECK_ROU_PN": (cnp.is_valid, t_cnp, cnp.get_birth_date, None),
    "CHECK_FIN_PN": (hetu.is_valid, t_hetu, None, None),
    "CHECK_SWE_PN": (personnummer.is_valid, t_personnummer, personnummer.get_birth_date, personnummer.get_gender),
    "CHECK_EST_PN": (ik.is_valid, t_ik, ik.get_birth_date, ik.get_gender),
    "CHECK_NOR_PN": (fodselsnummer.is_valid, t_fodselsnummer, fodselsnummer.get_birth_date, fodselsnummer.get_gender),
    "CHECK_LTU_NMB": (asmens.is_valid, t_asmens, None, None),
    "CHECK_BEL_PN": (be_nn.is_valid, t_nn, be_nn.get_birth_date, None),
    "CHECK_ZAF_PN": (za_idnr.is_valid, t_za, za_idnr.get_birth_date, za_idnr.get_gender),
    "CHECK_ISL_PN": (kennitala.is_valid, t_kennitala, None, None),
    "CHECK_ESP_PN": (dni.is_valid, t_dni, None, None),
    "CHECK_ESP_PN foreigner": (nie.is_valid, t_nie, None, None),
    "CHECK_CHN_DN": (ric.is_valid, t_ric, ric.get_birth_date, None),
    "CHECK_ITA_PN": (codicefiscale.is_valid, t_codicefiscale, None, None),
    "CHECK_DIGIT_CHE": (ch_ssn.is_valid, t_ch, None, None),
    "CHECK_CHL_PN": (rut.is_valid, t_rut, None, None),
    "CHECK_BRA_TN": (cpf.is_valid, t_cpf, None, None),
    "CHECK_PRT_PN": (nif.is_valid, t_nif, None, None),
    "CHECK_PRT_DN": (pt_cc.is_valid, t_pt_cc, None, None),
    "CHECK_ISR_PN": (idnr.is_valid, t_idnr, None, None),
    "CHECK_DOM_PN": (is_luhn, t_luhn11, None, None),
    "CHECK_HRV_PN": (oib.is_valid, t_oib, None, None),
    "CHECK_IND_PN": (aadhaar.is_valid, t_aadhaar, None, None),
    "CHECK_THA_PN": (th_pin.is_valid, t_th, None, None),
    "CHECK_NLD_PN": (bsn.is_valid, t_bsn, None, None),
    "CHECK_TUR_PN": (tckimlik.is_valid, t_tck, None, None),
    "CHECK_ECU_PN": (ec_ci.is_valid, t_ec, None, None),
    "CHECK_LVA_PN": (pvn.is_valid, t_lv, pvn.get_birth_date, None),
}


def candidates(prefix, suffix, alphabet):
    if alphabet is None:  # two trailing check digits
        return [prefix + "%02d" % k + suffix for k in range(100)]
    return [prefix + c + suffix for c in alphabet]


def entries(rng, validator, template, birth_reader, sex_reader):
    out = []
    tries = 0
    while len(out) < 2 * PER_RULE and tries < 2000:
        tries += 1
        prefix, suffix, alphabet, born_on = template(rng)
        numbers = candidates(prefix, suffix, alphabet)
        good = [n for n in numbers if validator(n)]
        bad = [n for n in numbers if not validator(n)]
        if len(good) != 1 or not bad:
            continue
        number = good[0]
        altered = rng.choice(bad)
        born = birth_reader(number).isoformat() if birth_reader else ""
        # A number whose century stdnum reads otherwise than it was made
        # (a Belgian check over the other century) is left out.
        if birth_reader and born != born_on.isoformat():
            continue
        sex = sex_reader(number).upper() if sex_reader else ""
        out.append([number, True, born, sex])
        out.append([altered, False, "", ""])
    return out


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/lex/personal_numbers.json"
    rng = random.Random(SEED)
    table = {}
    for rule, (validator, template, birth_reader, sex_reader) in RULES.items():
        table[rule] = entries(rng, validator, template, birth_reader, sex_reader)
    # The twelve-digit Swedish form: the check covers the last ten digits.
    swedish = []
    for _ in range(PER_RULE):
        prefix, suffix, alphabet, b = t_personnummer12(rng)
        numbers = candidates(prefix, suffix, alphabet)
        good = [n for n in numbers if personnummer.is_valid(n)]
        bad = [n for n in numbers if not personnummer.is_valid(n)]
        if len(good) == 1 and bad:
            swedish.append([good[0], True, b.isoformat(), personnummer.get_gender(good[0]).upper()])
            swedish.append([rng.choice(bad), False, "", ""])
    table["CHECK_SWE_PN long"] = swedish
    with open(out, "w", encoding="utf-8") as f:
        f.write("{\n")
        keys = list(table)
        for k, key in enumerate(keys):
            f.write(" %s: [\n" % json.dumps(key))
            rows = table[key]
            for r, row in enumerate(rows):
                f.write("  %s%s\n" % (json.dumps(row), "," if r + 1 < len(rows) else ""))
            f.write(" ]%s\n" % ("," if k + 1 < len(keys) else ""))
        f.write("}\n")


if __name__ == "__main__":
    main()
