"""The install step (scripts/install.sh): the installation folder it fills,
the archive key and settings it writes and keeps, its removal, and what the
installed host program says when the MRZ detector module cannot start.

The build to install is the one of the host program named by TAVRIN_HOST
(CTest sets it); without it the tests are skipped. Every run installs into a
scratch folder with a scratch settings registry (TAVRIN_REGISTRY_DIR)."""

import hashlib
import json
import os
import pathlib
import re
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
import gen_mrz_pages as gen  # noqa: E402
import pack_archives  # noqa: E402

INSTALL = ROOT / "scripts" / "install.sh"
PRODUCT_KEY = ["Software", "Tavrin", "Orvessa (x64)"]
LIBRARIES = ["libLumtar40.so", "libImaging.so", "libDravlik.so", "libKorvane.so", "libQuorzel.so",
             "libHalvorex.so", "libTavrinIppi.so", "libTavrinIppcc.so", "libTavrinIppcv.so", "libTavrinIpps.so"]
START_FAILURE = re.compile(r'Tavrin: module "([^"]+)" could not start: (.*)')


def host_program():
    host = os.environ.get("TAVRIN_HOST", "")
    return host if host and os.access(host, os.X_OK) else None


def state(path):
    """What a run that changes nothing leaves as it was: the time of the last
    change and the contents."""
    return path.stat().st_mtime_ns, hashlib.sha256(path.read_bytes()).hexdigest()


def product_values(hive_file):
    node = json.loads(pathlib.Path(hive_file).read_text())
    for name in PRODUCT_KEY:
        node = node.get("keys", {}).get(name)
        if node is None:
            return {}
    return {v["name"]: v["data"] for v in node.get("values", [])}


def write_hive(hive_file, values):
    node = {"values": [{"name": n, "type": t, "data": d} for n, (t, d) in values.items()]}
    for name in reversed(PRODUCT_KEY):
        node = {"keys": {name: node}}
    pathlib.Path(hive_file).parent.mkdir(parents=True, exist_ok=True)
    pathlib.Path(hive_file).write_text(json.dumps(node))


class Installation(unittest.TestCase):
    """One scratch installation per test."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self.scratch.name)
        self.registry = self.folder / "registry"
        self.prefix = self.folder / "installation"
        self.env = dict(os.environ, TAVRIN_REGISTRY_DIR=str(self.registry))
        self.build = pathlib.Path(host_program()).resolve().parent.parent

    def tearDown(self):
        self.scratch.cleanup()

    def install(self, *options, check=True):
        return subprocess.run(["bash", str(INSTALL), "--build", str(self.build), *options, str(self.prefix)],
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              check=check)

    def key_of(self, hive="user.json"):
        values = product_values(self.registry / hive)
        return values.get("ArchiveKey"), values.get("ArchiveIv")


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class InstallStep(Installation):
    def test_the_folder_holds_the_libraries_data_and_the_archive_packed_with_the_registered_key(self):
        self.install()
        for name in LIBRARIES + ["tavrin-host", "quorzel.ini", "TestOcrB.bin", "Halvorex.ini", "IntelIPPDlls.ini",
                                 "OCRBEXT.dat", "MRZDetector.dat", "TextFieldName.json", "CountriesUtils.json",
                                 "auth/DNNIPI.dat", "auth/lsSpecimen.json", "auth/1001.ls", "include/Lumtar40.h"]:
            self.assertTrue((self.prefix / name).is_file(), name)
        # The archive's entries are there only enciphered.
        self.assertFalse((self.prefix / "mrz_formats.json").exists())
        values = product_values(self.registry / "user.json")
        self.assertEqual(values["Path"], str(self.prefix))
        key, iv = values["ArchiveKey"], values["ArchiveIv"]
        for text in (key, iv):
            self.assertRegex(text, r"^[0-9A-F]{32}$")
        self.assertNotEqual(key, iv)
        entries = pack_archives.unpack((self.prefix / "mrz_formats.ra").read_bytes(), bytes.fromhex(key),
                                       bytes.fromhex(iv))
        self.assertEqual(entries, [("mrz_formats.json", (ROOT / "data" / "mrz_formats.json").read_bytes())])
        # The hive is the owner's alone, and the key never shows.
        self.assertEqual(stat.S_IMODE((self.registry / "user.json").stat().st_mode), 0o600)
        self.assertFalse((self.registry / "machine.json").exists())

    def test_a_second_run_keeps_the_key_and_changes_nothing(self):
        first = self.install()
        key = self.key_of()
        files = sorted(p for p in self.prefix.rglob("*") if p.is_file()) + [self.registry / "user.json"]
        before = {str(p): state(p) for p in files}
        second = self.install()
        self.assertEqual(self.key_of(), key)
        self.assertEqual({str(p): state(p) for p in files}, before)
        for run in (first, second):
            self.assertNotIn(key[0], run.stdout + run.stderr)
            self.assertNotIn(key[1], run.stdout + run.stderr)

    def test_other_settings_stay_and_a_foreign_archive_is_packed_again(self):
        write_hive(self.registry / "user.json", {"LogToDebugView": ("REG_DWORD", 0)})
        self.prefix.mkdir()
        (self.prefix / "mrz_formats.ra").write_bytes(b"\0" * 64)
        self.install()
        values = product_values(self.registry / "user.json")
        self.assertEqual(values["LogToDebugView"], 0)
        key, iv = self.key_of()
        self.assertIsNotNone(pack_archives.unpack((self.prefix / "mrz_formats.ra").read_bytes(), bytes.fromhex(key),
                                                  bytes.fromhex(iv)))

    def test_an_unreadable_hive_is_left_as_it_is_and_the_step_fails(self):
        (self.registry).mkdir()
        (self.registry / "user.json").write_text("{not json")
        run = self.install(check=False)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("nothing was changed", run.stderr)
        self.assertEqual((self.registry / "user.json").read_text(), "{not json")

    def test_system_writes_the_machine_hive(self):
        self.install("--system")
        self.assertFalse((self.registry / "user.json").exists())
        self.assertEqual(product_values(self.registry / "machine.json")["Path"], str(self.prefix))
        self.assertEqual(stat.S_IMODE((self.registry / "machine.json").stat().st_mode), 0o600)

    def test_remove_takes_away_the_files_and_the_three_settings(self):
        write_hive(self.registry / "user.json", {"LogToDebugView": ("REG_DWORD", 0)})
        self.install()
        self.install("--remove")
        self.assertFalse(self.prefix.exists())
        self.assertEqual(product_values(self.registry / "user.json"), {"LogToDebugView": 0})

    def test_remove_keeps_what_the_user_put_in_the_folder(self):
        self.install()
        installed = sorted({p.parent for p in self.prefix.rglob("*") if p.is_file() and p.parent != self.prefix})
        self.assertTrue(installed, "the installation has no sub-folder")
        (self.prefix / "notes").mkdir()
        (self.prefix / "notes" / "mine.txt").write_text("kept")
        self.install("--remove")
        self.assertEqual((self.prefix / "notes" / "mine.txt").read_text(), "kept")
        for folder in installed:
            self.assertFalse(folder.exists(), folder)


class ArchivePacking(unittest.TestCase):
    """The packing of the manifest's archives: an archive is written only when
    it does not hold exactly its entries under the key."""

    def test_an_archive_is_repacked_when_its_entries_or_the_key_changed(self):
        key, iv, other = bytes(range(16)), bytes(range(16, 32)), bytes(range(32, 48))
        with tempfile.TemporaryDirectory() as scratch:
            scratch = pathlib.Path(scratch)
            data, out = scratch / "data", scratch / "out"
            data.mkdir()
            out.mkdir()
            (data / "a.json").write_text('{"a": 1}')
            (data / "b.json").write_text('{"b": 2}')
            manifest = data / "archives.txt"
            manifest.write_text("# comment\nfirst.ra a.json b.json\nsecond.ra b.json\n")
            self.assertEqual(pack_archives.archives(manifest), {"first.ra": ["a.json", "b.json"],
                                                                "second.ra": ["b.json"]})
            cases = [
                ("first packing", lambda: None, key, {"first.ra": "packed", "second.ra": "packed"}),
                ("nothing changed", lambda: None, key, {"first.ra": "unchanged", "second.ra": "unchanged"}),
                ("an entry changed", lambda: (data / "a.json").write_text('{"a": 3}'), key,
                 {"first.ra": "packed", "second.ra": "unchanged"}),
                ("another key", lambda: None, other, {"first.ra": "packed", "second.ra": "packed"}),
            ]
            for name, change, k, expected in cases:
                with self.subTest(name):
                    change()
                    self.assertEqual(pack_archives.pack_folder(out, k, iv, data, manifest), expected)
                    self.assertEqual(pack_archives.unpack((out / "first.ra").read_bytes(), k, iv),
                                     [("a.json", (data / "a.json").read_bytes()),
                                      ("b.json", (data / "b.json").read_bytes())])
            self.assertIsNone(pack_archives.unpack((out / "first.ra").read_bytes(), key, iv))
            # An entry named apart from its file.
            (data / "sub").mkdir()
            (data / "sub" / "c.txt").write_text("c")
            self.assertEqual(pack_archives.entries_of(["7.json=sub/c.txt", "a.json"], data),
                             [("7.json", b"c"), ("a.json", (data / "a.json").read_bytes())])

    def test_an_archive_named_on_several_lines_holds_all_their_entries(self):
        with tempfile.TemporaryDirectory() as scratch:
            manifest = pathlib.Path(scratch) / "archives.txt"
            manifest.write_text("first.ra a.json\nsecond.ra b.json\nfirst.ra 7.json=sub/c.txt b.json\n")
            self.assertEqual(pack_archives.archives(manifest), {"first.ra": ["a.json", "7.json=sub/c.txt", "b.json"],
                                                                "second.ra": ["b.json"]})


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class HostWithoutTheDetector(Installation):
    """The installed host program on an A4 scan and on a cropped page, with the
    installation whole and with the MRZ detector module unable to start."""

    def setUp(self):
        super().setUp()
        self.install()
        pages = self.folder / "pages"
        pages.mkdir()
        self.truths = {}
        for name, layout, scene in (("a4", "td3", {"kind": "a4", "turn": 0, "skew": 2.0}),
                                    ("crop", "td3", {"kind": "cropped", "dpi": 300})):
            lines = gen.random_mrz(layout, gen.np.random.default_rng(63))
            image, truth = gen.make_page(layout, lines, scene, [], 63)
            gen.write_page(str(pages), name, image, truth)
            self.truths[name] = truth
        self.pages = [str(pages / "a4.bmp"), str(pages / "crop.bmp")]

    def host(self):
        run = subprocess.run([str(self.prefix / "tavrin-host")] + self.pages, env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=600)
        report = json.loads(run.stdout)
        pages = {pathlib.Path(p["file"]).stem: p for p in report["pages"]}
        return run, pages

    def test_the_whole_installation_reads_both_pages(self):
        run, pages = self.host()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual([m.groups() for m in START_FAILURE.finditer(run.stderr)], [])
        for name, truth in self.truths.items():
            self.assertEqual(pages[name]["mrz"]["lines"], truth["lines"], name)
            self.assertTrue(pages[name]["mrz"]["found"], name)
            self.assertEqual(pages[name]["modules"], [{"name": "MRZ detector", "ran": True},
                                                      {"name": "MRZ reader", "ran": True}])

    def test_one_line_names_what_is_missing_and_the_reader_alone_still_reads_the_crop(self):
        def remove_archive():
            (self.prefix / "mrz_formats.ra").unlink()

        def wrong_key():
            values = product_values(self.registry / "user.json")
            write_hive(self.registry / "user.json", {"ArchiveKey": ("REG_SZ", "00" * 16),
                                                     "ArchiveIv": ("REG_SZ", values["ArchiveIv"]),
                                                     "Path": ("REG_SZ", values["Path"])})

        def key_missing():
            values = product_values(self.registry / "user.json")
            write_hive(self.registry / "user.json", {"ArchiveIv": ("REG_SZ", values["ArchiveIv"]),
                                                     "Path": ("REG_SZ", values["Path"])})

        def not_registered():
            (self.registry / "user.json").unlink()

        def classifier_missing():
            (self.prefix / "MRZDetector.dat").unlink()

        cases = [
            ("archive removed", remove_archive, ['"mrz_formats.ra" is not in the installation folder',
                                                 str(self.prefix)]),
            ("wrong key", wrong_key, ['"mrz_formats.ra"', "does not open with the installation's key"]),
            ("key missing", key_missing, ['the setting "ArchiveKey"', "Software\\Tavrin\\Orvessa (x64)",
                                          str(self.registry / "user.json")]),
            # The archive lies beside the library, so what is missing then is
            # the key.
            ("no settings at all", not_registered, ['the setting "ArchiveKey"', '"mrz_formats.ra"']),
            ("classifier missing", classifier_missing, ['the data file "MRZDetector.dat"']),
        ]
        for name, breakage, words in cases:
            with self.subTest(name):
                self.install()
                breakage()
                run, pages = self.host()
                lines = [m.groups() for m in START_FAILURE.finditer(run.stderr)]
                self.assertEqual(len(lines), 1, run.stderr)
                module, reason = lines[0]
                self.assertEqual(module, "MRZ detector")
                for word in words + ["scripts/install.sh"]:
                    self.assertIn(word, reason)
                self.assertEqual(pages["a4"]["modules"], [{"name": "MRZ detector", "ran": False, "reason": reason},
                                                          {"name": "MRZ reader", "ran": True}])
                # Without the detector nothing is found on the scan; the
                # reader module alone reads the cropped page.
                self.assertFalse(pages["a4"]["mrz"]["found"])
                self.assertEqual(pages["a4"]["mrz"]["lines"], [])
                self.assertEqual(pages["crop"]["mrz"]["lines"], self.truths["crop"]["lines"])
                self.assertEqual(run.returncode, 3, run.stderr[-3000:])

    def test_without_its_options_the_reader_module_says_so_and_the_detector_still_reads(self):
        (self.prefix / "quorzel.ini").unlink()
        run, pages = self.host()
        lines = [m.groups() for m in START_FAILURE.finditer(run.stderr)]
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertEqual(lines[0][0], "MRZ reader")
        self.assertIn('"quorzel.ini"', lines[0][1])
        for name, truth in self.truths.items():
            self.assertEqual(pages[name]["modules"], [{"name": "MRZ detector", "ran": True},
                                                      {"name": "MRZ reader", "ran": False, "reason": lines[0][1]}])
            self.assertEqual(pages[name]["mrz"]["lines"], truth["lines"], name)


if __name__ == "__main__":
    unittest.main()
