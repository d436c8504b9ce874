"""The committed reference values of the security-pattern helpers are what
the seeded generator makes with scikit-image, colorsys and OpenCV."""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data", "patterns", "similarity")
SCRIPT = os.path.join(ROOT, "scripts", "gen_pattern_references.py")


class References(unittest.TestCase):
    def test_the_committed_files_are_what_the_generator_makes(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, SCRIPT, folder], check=True)
            made = sorted(os.listdir(folder))
            committed = sorted(f for f in os.listdir(DATA) if f not in ("README.md", "LICENSE"))
            self.assertEqual(made, committed)
            for name in made:
                self.assertTrue(filecmp.cmp(os.path.join(folder, name), os.path.join(DATA, name), shallow=False),
                                name)


if __name__ == "__main__":
    unittest.main()
