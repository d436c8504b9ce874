"""Acceptance of the MRZ road: the fixed acceptance set of generated pages
goes through the host program (main library, page pipeline, MRZ detector and
MRZ reader modules), and every page must give exactly its MRZ lines and the
fields of its ground truth.

The built host program is named by the environment variable TAVRIN_HOST
(CTest sets it); without it the test is skipped. The run gets an
installation of its own, made by the install step a user runs
(scripts/install.sh) from the build folder of that host program into a
scratch folder, with a scratch settings registry (TAVRIN_REGISTRY_DIR): the
installed host program reads the pages. The user's own settings are not
touched."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GENERATOR = os.path.join(ROOT, "scripts", "gen_mrz_pages.py")
INSTALL = os.path.join(ROOT, "scripts", "install.sh")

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
    """Installs the build of the host program into the folder as a user does;
    returns the installed host program and its environment."""
    registry = os.path.join(folder, "registry")
    installation = os.path.join(folder, "installation")
    env = dict(os.environ, TAVRIN_REGISTRY_DIR=registry)
    build = os.path.dirname(os.path.dirname(os.path.abspath(host_program())))
    subprocess.run(["bash", INSTALL, "--build", build, installation], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    return os.path.join(installation, "tavrin-host"), env


def host_program():
    host = os.environ.get("TAVRIN_HOST", "")
    return host if host and os.access(host, os.X_OK) else None


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class AcceptanceSet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        host, env = install(cls.folder.name)
        pages_folder = os.path.join(cls.folder.name, "pages")
        subprocess.run([sys.executable, GENERATOR, pages_folder, "--set", "acceptance"], check=True,
                       stdout=subprocess.DEVNULL)
        names = sorted(n[:-5] for n in os.listdir(pages_folder) if n.endswith(".json"))
        cls.truths = {}
        for name in names:
            with open(os.path.join(pages_folder, name + ".json")) as f:
                cls.truths[name] = json.load(f)
        pages = [os.path.join(pages_folder, name + ".bmp") for name in names]
        run = subprocess.run([host] + pages, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=3000, env=env)
        if run.returncode != 0:
            # Say which pages failed and what the host logged, not only its exit code.
            failed = "?"
            try:
                failed = json.loads(run.stdout).get("failedPages")
            except ValueError:
                pass
            raise AssertionError(f"tavrin-host exited with {run.returncode}; failed pages: {failed}\n"
                                 + run.stderr.decode(errors="replace")[-4000:])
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
        for kind in ("a4", "a5"):
            scans = [t for t in self.truths.values() if t.get("scene", {}).get("kind") == kind]
            self.assertIn("td1", {t["layout"] for t in scans}, kind)
        self.assertEqual(set(self.results), set(self.truths))

    def test_every_page_gives_its_mrz_lines_and_fields(self):
        for name, truth in self.truths.items():
            with self.subTest(page=name, layout=truth["layout"], kind=truth.get("scene", {}).get("kind"),
                              degradation=truth["class"]):
                mrz = self.results[name].get("mrz") or {}
                self.assertEqual(mrz.get("lines"), truth["lines"])
                self.assertTrue(mrz.get("found"))
                self.assertEqual([(m["name"], m["ran"]) for m in self.results[name].get("modules", [])],
                                 [("MRZ detector", True), ("MRZ reader", True)])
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
