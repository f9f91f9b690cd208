"""The marrowick command over a slow file system: a listing on many threads
is the same, byte for byte, as one on a single thread.

    test_delayed.py MARROWICK DELAY_FS SOURCE_DIR

Mounts delay_fs (a folder passed through with a wait before every
operation) where FUSE can be used; where it cannot, says so and passes that
case over.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

TOOL = DELAY_FS = SOURCE = None
SAMPLES = ["alpenblick-satellite.rec", "citynet-cable.rec", "harbour-terrestrial.rec", "channel-sorter.tap",
           "quiet-fan.tfp"]


class Delayed(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="marrowick-delayed-"))
        self.source, self.mount = self.work / "source", self.work / "mount"
        for i in range(120):
            name = SAMPLES[i % len(SAMPLES)]
            target = self.source / ("sub" if i % 5 == 0 else "") / f"f{i:03}{Path(name).suffix}"
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(SOURCE / "samples" / name, target)
        (self.source / "short.rec").write_bytes(b"TFrc")
        self.mount.mkdir()
        self.fs = None
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.skipTest("FUSE cannot be used here: /dev/fuse is not open to this user")
        self.log = open(self.work / "delay_fs.log", "w+")
        self.fs = subprocess.Popen([str(DELAY_FS), str(self.source), "300", str(self.mount), "-f", "-o",
                                    "max_threads=32"],
                                   stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 20
        while not os.path.ismount(self.mount):
            if self.fs.poll() is not None or time.monotonic() > deadline:
                self.log.seek(0)
                self.skipTest(f"FUSE cannot be used here: {self.log.read().strip() or 'no mount'}")
            time.sleep(0.05)

    def tearDown(self):
        if self.fs is not None:
            subprocess.run(["fusermount3", "-u", str(self.mount)], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
            try:
                self.fs.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.fs.kill()
                self.fs.wait(timeout=20)
            self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def listing(self, *args):
        done = subprocess.run([str(TOOL), *args, str(self.mount)], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120, env={**os.environ, "TZ": "Europe/Vienna"})
        return done.returncode, done.stdout, done.stderr

    def test_many_threads_list_as_one_does(self):
        for args in (["-r"], ["-r", "--sort", "date"], ["-r", "--json"]):
            one = self.listing(*args, "-j", "1")
            self.assertEqual(one[0], 1, args)  # the short file
            self.assertEqual(one[1].count(b"\n"), 120 if "--json" not in args else 122, args)
            self.assertEqual(self.listing(*args, "-j", "16"), one, args)


if __name__ == "__main__":
    TOOL, DELAY_FS, SOURCE = (Path(arg).resolve() for arg in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
