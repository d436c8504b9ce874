"""The full process on photographs of real specimen documents
(tests/data/mrz-photos, MIT licence): the shipped descriptions of their types
(scripts/make_specimen_descriptions.py) get each photograph its type and its
printed names, and a photograph whose type the installation does not hold
gets no type.

The names a photograph's printed fields must give are its MRZ's, as
lines.json holds them (read by eye), compared in capitals without accents,
a printed hyphen standing for the MRZ's filler between two names.
The left-out photographs are those whose issuing state and document code
another shipped type shares (the ICAO specimen passport and the project's
own Utopia passports; the Polish passport and visa), so that only the
templates can keep the type from being chosen.

The built host program is named by TAVRIN_HOST (CTest sets it); without it
the test is skipped. The runs use installations of their own."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_mrz_acceptance import host_program, install  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_specimen_leave_one_out  # noqa: E402
from make_specimen_descriptions import SPELLED  # noqa: E402

PHOTOS = os.path.join(ROOT, "tests", "data", "mrz-photos")
SURNAME, GIVEN_NAMES = 8, 9

# photograph, its type, the printed names read from it
CASES = (
    ("pass-uto.jpg", 2016, (SURNAME, GIVEN_NAMES)),
    ("pass-bdr.jpg", 2004, (SURNAME, GIVEN_NAMES)),
    ("pass-pol.png", 2015, (SURNAME, GIVEN_NAMES)),
    # A given name in small letters under a taller capital ("Vzor").
    ("pass-cze.jpg", 2006, (SURNAME, GIVEN_NAMES)),
    ("pass-lux.jpg", 2012, (SURNAME, GIVEN_NAMES)),
    # A surname printed in capitals and small letters.
    ("pass-fin.png", 2008, (SURNAME, GIVEN_NAMES)),
    # A condensed face, its letters about ten pixels high ("MARTIN").
    ("pass-can.jpg", 2005, (SURNAME, GIVEN_NAMES)),
    # A photograph 268 px wide, the full name on one line.
    ("pass-egy.jpg", 2007, (SURNAME,)),
    # Given names on a photograph 272 px wide.
    ("pass-gbr.jpg", 2010, (GIVEN_NAMES,)),
    # A surname in Icelandic letters ("ÆVARSDÓTTIR"; the MRZ's AEVARSDOTTIR).
    ("pass-isl.png", 2011, (SURNAME,)),
    # A surname printed under a grey laminate, on a photograph 455 px wide.
    ("pass-nld.jpg", 2014, (SURNAME,)),
    # A hyphenated surname printed in a white box on a tinted ground.
    ("visa-polx.jpg", 2017, (SURNAME, GIVEN_NAMES)),
    # An open booklet photographed on its side, its MRZ running down the
    # picture: the data page cut upright, its MRZ's boxes carried onto it.
    ("pass-lva.jpg", 2013, (SURNAME, GIVEN_NAMES)),
    # The back of a card: its type (by the MRZ's start and a caption, the
    # type's own print), and no printed name on it.
    ("id-d.jpg", 2001, ()),
)
LEFT_OUT = (("pass-uto.jpg", 2016), ("pass-pol.png", 2015))


def mrz_names(lines):
    """{field type: names} of the MRZ lines (TD1 names on the third line)."""
    names = lines[2] if len(lines) == 3 else lines[0][5:]
    surname, _, given = names.partition("<<")
    words = lambda text: " ".join(w for w in text.split("<") if w)  # noqa: E731
    return {SURNAME: words(surname), GIVEN_NAMES: words(given)}


def plain(text, spelled=False):
    """Capitals without accents; a hyphen parts words as the MRZ's filler
    does ("KOWALSKA-KWIATKOWSKA" is the MRZ's KOWALSKA<KWIATKOWSKA); a
    letter without an accented form ("Æ") as the MRZ spells it, every such
    letter ("Ö" too) with `spelled`."""
    text = "".join(SPELLED.get(c, c) if spelled or not unicodedata.decomposition(c) else c for c in text.upper())
    text = unicodedata.normalize("NFKD", text).replace("-", " ")
    return " ".join("".join(c for c in text if c.isascii() and (c.isalnum() or c == " ")).split())


def mrz_spelling(text):
    """The printed text as the MRZ may spell it: accents dropped ("Ö" O) or
    spelled out ("Ö" OE), both of which the MRZ's rules allow."""
    dropped, spelled = plain(text), plain(text, spelled=True)
    return {dropped, spelled}


# The image request's time budget (processParam "timeoutLiveness", 10 s from
# the request on unless the host says otherwise) leaves the text fields a
# slow or loaded machine has not read by then out of the result; these runs
# ask for none, so that what they read does not depend on the machine's speed.
NO_TIME_BUDGET = json.dumps({"processParam": {"timeoutLiveness": 0}})


def run(host, env, photo):
    out = subprocess.run([host, "--scenario", "FullProcess", "--params", NO_TIME_BUDGET, os.path.join(PHOTOS, photo)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, env=env)
    return json.loads(out.stdout)


def chosen(report):
    return [c["OneCandidate"]["ID"] for c in report.get("documentType", []) if c.get("result_type") == 9]


def printed(report):
    """{field type: value} of the fields read from the visual zone."""
    return {field["fieldType"]: value["value"]
            for container in report.get("text", []) for field in container["Text"]["fieldList"]
            for value in field["valueList"] if value.get("source") == "VISUAL"}


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class SpecimenPhotographs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        host, env = install(cls.folder.name)
        cls.reports = {photo: run(host, env, photo) for photo, _, _ in CASES}
        with open(os.path.join(PHOTOS, "lines.json")) as f:
            cls.lines = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_photograph_gets_its_type(self):
        for photo, number, _ in CASES:
            with self.subTest(photo=photo):
                self.assertEqual(chosen(self.reports[photo]), [number])

    def test_the_printed_names_are_the_mrz_names(self):
        for photo, _, fields in CASES:
            expected = mrz_names(self.lines[photo])
            read = printed(self.reports[photo])
            for field in fields:
                with self.subTest(photo=photo, field=field):
                    self.assertIn(expected[field], mrz_spelling(read.get(field, "")))

    def test_a_photograph_without_printed_names_gets_none_made_up(self):
        for photo, _, fields in CASES:
            if fields:
                continue
            with self.subTest(photo=photo):
                read = printed(self.reports[photo])
                self.assertFalse({SURNAME, GIVEN_NAMES} & set(read), read)

    def test_a_photograph_of_a_left_out_type_gets_no_type(self):
        build = os.path.dirname(os.path.dirname(os.path.abspath(host_program())))
        for photo, number in LEFT_OUT:
            with self.subTest(photo=photo, left_out=number), tempfile.TemporaryDirectory() as work:
                host, env = check_specimen_leave_one_out.leave_out(pathlib.Path(work), pathlib.Path(build), number)
                report = run(str(host), env, photo)
                self.assertEqual(chosen(report), [])
                self.assertFalse({SURNAME, GIVEN_NAMES} & set(printed(report)))
                self.assertTrue(report.get("documentPosition"))


if __name__ == "__main__":
    unittest.main()
