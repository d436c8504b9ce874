"""Acceptance of the MRZ road: the fixed acceptance set of generated pages
goes through the host program (main library, page pipeline, MRZ detector and
MRZ reader modules), and every page must give exactly its MRZ lines and the
fields of its ground truth.

The host program is named by the environment variable TAVRIN_HOST (CTest sets
it); without a built host the test is skipped. The run gets an installation
of its own, as a deployment has it: a scratch settings registry
(TAVRIN_REGISTRY_DIR) holding a fresh archive key and initialisation vector
and the installation folder, where the MRZ format descriptions are packed
into "mrz_formats.ra" with that key. The user's own settings are not touched."""

import json
import os
import secrets
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GENERATOR = os.path.join(ROOT, "scripts", "gen_mrz_pages.py")
PACKER = os.path.join(ROOT, "scripts", "pack_mrz_formats.py")
PRODUCT_KEY = ["Software", "Tavrin", "Orvessa (x64)"]

# The field types the library may give each ground-truth field. The passport's
# "personal number or other optional data" comes as the personal number (7,
# check digit 83) or as optional data (36, check digit 195), as the format
# description that parsed it names it.
FIELD_TYPES = {
    "document_code": (0,), "issuing_state": (1,), "document_number": (2,), "date_of_expiry": (3,),
    "date_of_birth": (5,), "personal_number": (7, 36), "surname": (8,), "given_names": (9,), "sex": (12,),
    "nationality": (26,), "optional_data": (36,), "optional_1": (36,), "optional_2": (36,),
    "document_number_check": (80,), "date_of_birth_check": (81,), "date_of_expiry_check": (82,),
    "personal_number_check": (83, 195), "composite_check": (84,),
}
MRZ_STRINGS = 51


def alnum(text):
    return re.sub(r"[^0-9A-Z]", "", text.upper())


def field_matches(truth, read, is_date):
    t, r = alnum(truth), alnum(read)
    if t == r:
        return True
    if not is_date or len(t) != 6:
        return False
    yy, mm, dd = t[0:2], t[2:4], t[4:6]
    return r == dd + mm + yy or (len(r) == 8 and r[0:4] == dd + mm and r[6:8] == yy)


def install(folder):
    """Makes the installation the host runs with; returns its environment."""
    registry = os.path.join(folder, "registry")
    installation = os.path.join(folder, "installation")
    os.makedirs(registry)
    os.makedirs(installation)
    key, iv = secrets.token_hex(16).upper(), secrets.token_hex(16).upper()
    env = dict(os.environ, TAVRIN_ARCHIVE_KEY=key, TAVRIN_ARCHIVE_IV=iv)
    subprocess.run([sys.executable, PACKER, "--out", os.path.join(installation, "mrz_formats.ra")], check=True,
                   env=env)
    node = {"values": [{"name": "ArchiveKey", "type": "REG_SZ", "data": key},
                       {"name": "ArchiveIv", "type": "REG_SZ", "data": iv},
                       {"name": "Path", "type": "REG_SZ", "data": installation}]}
    for name in reversed(PRODUCT_KEY):
        node = {"keys": {name: node}}
    with open(os.path.join(registry, "user.json"), "w") as f:
        json.dump(node, f)
    env = dict(os.environ, TAVRIN_REGISTRY_DIR=registry)
    env.pop("TAVRIN_ARCHIVE_KEY", None)
    env.pop("TAVRIN_ARCHIVE_IV", None)
    return env


def host_program():
    host = os.environ.get("TAVRIN_HOST", "")
    return host if host and os.access(host, os.X_OK) else None


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class AcceptanceSet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        env = install(cls.folder.name)
        pages_folder = os.path.join(cls.folder.name, "pages")
        subprocess.run([sys.executable, GENERATOR, pages_folder, "--set", "acceptance"], check=True,
                       stdout=subprocess.DEVNULL)
        names = sorted(n[:-5] for n in os.listdir(pages_folder) if n.endswith(".json"))
        cls.truths = {}
        for name in names:
            with open(os.path.join(pages_folder, name + ".json")) as f:
                cls.truths[name] = json.load(f)
        pages = [os.path.join(pages_folder, name + ".bmp") for name in names]
        run = subprocess.run([host_program()] + pages, check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=3000, env=env)
        # In a sanitizer build the checkers report on the error stream.
        cls.diagnostics = [line for line in run.stderr.decode(errors="replace").splitlines()
                           if "runtime error:" in line or "Sanitizer" in line]
        report = json.loads(run.stdout)
        cls.results = {os.path.basename(p["file"])[:-4]: p for p in report["pages"]}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_road_runs_clean_under_the_checkers(self):
        self.assertEqual(self.diagnostics, [])

    def test_the_set_holds_every_layout_and_the_a4_scans(self):
        layouts = {t["layout"] for t in self.truths.values()}
        self.assertEqual(layouts, {"td1", "td2", "td3", "mrva", "mrvb"})
        a4 = [t for t in self.truths.values() if t.get("scene", {}).get("kind") == "a4"]
        self.assertIn("td1", {t["layout"] for t in a4})
        self.assertEqual(set(self.results), set(self.truths))

    def test_every_page_gives_its_mrz_lines_and_fields(self):
        for name, truth in self.truths.items():
            with self.subTest(page=name, layout=truth["layout"], kind=truth.get("scene", {}).get("kind"),
                              degradation=truth["class"]):
                mrz = self.results[name].get("mrz") or {}
                self.assertEqual(mrz.get("lines"), truth["lines"])
                fields = {}
                for field in mrz.get("fields", []):
                    fields.setdefault(field["type"], []).append(field["text"])
                    # Every field carries its name from the installation's field-name table.
                    self.assertNotEqual(field.get("name", "<unknown>"), "<unknown>", field)
                self.assertEqual(fields.get(MRZ_STRINGS), ["^".join(truth["lines"])])
                for key, value in truth["fields"].items():
                    if key not in FIELD_TYPES or not value:
                        continue
                    read = [r for t in FIELD_TYPES[key] for r in fields.get(t, [])]
                    self.assertTrue(any(field_matches(value, r, key.startswith("date_of_") and not
                                                      key.endswith("_check")) for r in read),
                                    f"{key}: {value!r} not among {read!r}")


if __name__ == "__main__":
    unittest.main()
