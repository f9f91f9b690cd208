"""The file types the package adds, as GLib's own lookup finds them after
update-mime-database (a private data folder, as a user's install makes it).

    test_mime.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = None


class Types(unittest.TestCase):
    def setUp(self):
        self.data = Path(tempfile.mkdtemp(prefix="marrowick-mime-"))
        (self.data / "mime" / "packages").mkdir(parents=True)
        shutil.copy(SOURCE / "tool" / "desktop" / "marrowick.xml", self.data / "mime" / "packages")
        subprocess.run(["update-mime-database", str(self.data / "mime")], check=True, capture_output=True, timeout=60)

    def tearDown(self):
        shutil.rmtree(self.data, ignore_errors=True)

    def type_of(self, path):
        done = subprocess.run(["gio", "info", "-a", "standard::content-type", str(path)], capture_output=True,
                              text=True, timeout=30, check=True,
                              env={**os.environ, "XDG_DATA_HOME": str(self.data), "XDG_DATA_DIRS": "/usr/share"})
        return done.stdout.split("standard::content-type:")[1].strip()

    def test_every_kind_by_its_extension_in_any_case(self):
        files = self.data / "files"
        files.mkdir()
        cases = [("alpenblick-satellite.rec", "a.rec", "video/x-topfield-rec"),
                 ("lakeside-later.rec", "stream.REC", "video/x-topfield-rec"),
                 ("lakeside-later.rec.inf", "stream.rec.inf", "application/x-topfield-rec-inf"),
                 ("lakeside-later.rec.inf", "upper.REC.INF", "application/x-topfield-rec-inf"),
                 ("channel-sorter.tap", "older.tap", "application/x-topfield-tap"),
                 # An ELF file, which is sniffed as an executable.
                 ("timer-list.tap", "elf.Tap", "application/x-topfield-tap"),
                 ("quiet-fan.tfp", "patch.tfp", "application/x-topfield-tfp")]
        for sample, name, expected in cases:
            shutil.copy(SOURCE / "samples" / sample, files / name)
            self.assertEqual(self.type_of(files / name), expected, name)
        # A recording's type is a transport stream's too, so that a player
        # still opens it; an .inf of another kind keeps its own type.
        xml = (SOURCE / "tool" / "desktop" / "marrowick.xml").read_text()
        self.assertIn('<sub-class-of type="video/mp2t"/>', xml)
        (files / "setup.inf").write_text("[Version]\n")
        self.assertNotEqual(self.type_of(files / "setup.inf"), "application/x-topfield-rec-inf")


if __name__ == "__main__":
    SOURCE = Path(sys.argv[1]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
