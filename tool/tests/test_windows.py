"""marrowick.exe as Windows users have it: shares by their UNC names, long
paths, names in any script, what it writes whole, in a console's own
characters.

    test_windows.py MARROWICK_EXE SOURCE_DIR CONSOLE_CHECK_EXE

Run under Wine by the command that MARROWICK_LAUNCHER names; WINEPREFIX
is the prefix it runs in, whose dosdevices/unc maps a share's name onto a
folder here. CONSOLE_CHECK_EXE runs the command in a console of a code
page and gives back what the console shows.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = SOURCE = CONSOLE_CHECK = None
LAUNCHER = os.environ.get("MARROWICK_LAUNCHER", "").split()
ENV = {**os.environ, "TZ": "Europe/Vienna"}


def run(*args, cwd=None, tool=None):
    done = subprocess.run([*LAUNCHER, str(tool or TOOL), *map(str, args)], cwd=cwd, capture_output=True, timeout=60,
                          env=ENV)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def windows_path(path):
    """A folder here as Windows names it: Wine's Z: is the root."""
    return "Z:" + str(path).replace("/", "\\")


def temporary_hash(name):
    """The hash in the temporary file's name for `name`."""
    value = 2166136261
    for byte in name.encode():
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return f"{value:08x}"


class Windows(unittest.TestCase):
    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="marrowick-win-"))

    def tearDown(self):
        shutil.rmtree(self.top)

    def sample(self, name, as_name=None):
        target = self.top / (as_name or name)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(SOURCE / "samples" / name, target)
        return target

    def test_a_share_by_its_unc_name(self):
        self.sample("citynet-cable.rec", "tv/news.rec")
        self.sample("quiet-fan.tfp", "tv/fan.tfp")
        share = Path(os.environ["WINEPREFIX"]) / "dosdevices" / "unc" / f"nas-{self.top.name}"
        share.mkdir(parents=True)
        try:
            (share / "recordings").symlink_to(self.top)
            unc = f"\\\\nas-{self.top.name}\\recordings"
            status, out, err = run("-r", "--sort", "name", unc)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual([line.split("\t")[-1] for line in out.splitlines()],
                             [f"{unc}\\tv\\fan.tfp", f"{unc}\\tv\\news.rec"])
            status, out, _ = run("--json", f"{unc}\\tv\\news.rec")
            self.assertEqual(json.loads(out)[0]["path"], f"{unc}\\tv\\news.rec")
            status, out, err = run("--write-nfo", unc + "\\tv")
            self.assertEqual((status, err), (0, ""))
            self.assertIn(f"wrote {unc}\\tv\\news.nfo\n", out)
            self.assertTrue((self.top / "tv" / "news.nfo").is_file())
            status, _, err = run("--html", "-r", "-o", f"{unc}\\archive.html", unc)
            self.assertEqual((status, err), (0, ""))
            page = (self.top / "archive.html").read_text(encoding="utf-8")
            self.assertIn("Evening News", page)
            # The links lead from the page to each file on the share.
            self.assertIn('"./tv/news.rec"', page)
        finally:
            shutil.rmtree(share)

    def test_paths_beyond_260_characters(self):
        deep = self.top
        for i in range(6):
            deep = deep / (f"folder {i} " + "x" * 40)
        recording = self.sample("citynet-cable.rec", str((deep / "news.rec").relative_to(self.top)))
        typed = windows_path(recording)
        self.assertGreater(len(typed), 300)
        status, out, err = run("-r", windows_path(self.top))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[0].split("\t")[-1], typed)
        status, out, err = run(typed)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(typed + "\n  System.Title "), out)
        # Written there too, and read back.
        status, out, err = run("--write-nfo", typed)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue((deep / "news.nfo").is_file())
        status, _, err = run("--thumbnail", self.sample("lakeside-later.rec.inf", str((deep / "l.rec.inf").relative_to(
            self.top))), windows_path(deep / "l.png"))
        self.assertEqual((status, err), (0, ""))
        self.assertTrue((deep / "l.png").read_bytes().startswith(b"\x89PNG"))
        # The user's own long form stays as it was typed.
        long_form = "\\\\?\\" + typed
        status, out, _ = run("-r", long_form[:-len("\\news.rec")])
        self.assertEqual(out.split("\t")[-1], long_form + "\n")

    def test_names_in_greek_and_beyond_the_bmp(self):
        names = ["Ειδήσεις της ημέρας.rec", "Film \U0001F3AC am See.rec", "猫の番組.tap"]
        self.sample("citynet-cable.rec", names[0])
        self.sample("alpenblick-satellite.rec", names[1])
        self.sample("channel-sorter.tap", names[2])
        status, out, err = run("--sort", "name", ".", cwd=self.top)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([line.split("\t")[-1] for line in out.splitlines()], [f".\\{name}" for name in sorted(names)])
        status, out, _ = run("--json", *names, cwd=self.top)
        self.assertEqual([file["path"] for file in json.loads(out)], names)
        status, out, err = run("--write-nfo", ".", cwd=self.top)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue((self.top / "Film \U0001F3AC am See.nfo").is_file())

    def test_a_loop_of_folders_is_named_and_not_followed(self):
        # Wine 8 makes no junctions; a link that it shows as a folder (the
        # way a junction looks to a walk that follows it) is the same loop.
        self.sample("quiet-fan.tfp", "tree/fan.tfp")
        (self.top / "tree" / "loop").symlink_to(self.top / "tree")
        for follow in ([], ["--follow"]):
            status, out, err = run("-r", *follow, "tree", cwd=self.top)
            self.assertEqual(status, 1)
            self.assertEqual([line.split("\t")[-1] for line in out.splitlines()], ["tree\\fan.tfp"])
            self.assertEqual(err, "marrowick: tree\\loop: a symbolic-link loop, not followed\n")

    def test_what_it_writes_replaces_only_its_own(self):
        self.sample("citynet-cable.rec", "news.rec")
        page = self.top / "page.html"
        page.write_text("<html>mine</html>")
        status, _, err = run("--html", "-o", "page.html", ".", cwd=self.top)
        self.assertEqual((status, err), (1, "marrowick: page.html: not written by marrowick: left as it is\n"))
        self.assertEqual(page.read_text(), "<html>mine</html>")
        page.unlink()
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        first = page.read_bytes()
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        self.assertNotEqual(page.read_bytes(), first)  # a page of its own, new nonces
        self.assertEqual(sorted(p.name for p in self.top.iterdir()), ["news.rec", "page.html"])
        # A file of another's at the temporary name is named and left.
        leftover = f".page.html.marrowick-{temporary_hash('page.html')}.tmp"
        (self.top / leftover).write_text("someone's")
        status, _, err = run("--html", "-o", "page.html", ".", cwd=self.top)
        self.assertEqual(status, 1)
        self.assertIn(f"stands at {leftover}: left as it is", err)
        self.assertEqual((self.top / leftover).read_text(), "someone's")

    def test_what_a_killed_run_left_goes_with_the_next_run(self):
        self.sample("citynet-cable.rec", "news.rec")
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        page = (self.top / "page.html").read_bytes()
        # A run killed outright leaves its temporary file, empty or begun as
        # ours is, and perhaps the page it had moved aside.
        for leftover in (b"", page[:5000]):
            for suffix in ("tmp", "old"):
                hidden = self.top / f".page.html.marrowick-{temporary_hash('page.html')}.{suffix}"
                hidden.write_bytes(leftover)
                self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
                self.assertEqual(sorted(p.name for p in self.top.iterdir()), ["news.rec", "page.html"])

    def test_text_in_a_consoles_own_characters(self):
        self.sample("lakeside-later.rec")
        self.sample("lakeside-later.rec.inf")
        self.sample("alpenblick-satellite.rec", "Ειδήσεις.rec")
        for code_page in (437, 1252):
            done = subprocess.run([*LAUNCHER, str(CONSOLE_CHECK), str(code_page), str(TOOL), "--sort", "name", "."],
                                  cwd=self.top, capture_output=True, timeout=60, env=ENV)
            self.assertEqual(done.returncode, 0, done.stderr)
            shown = done.stdout.decode("utf-8")
            # The console shows every character as it is, whatever its code
            # page holds.
            self.assertIn("Göl kıyısında akşam", shown, code_page)
            self.assertIn(".\\Ειδήσεις.rec", shown, code_page)
            self.assertIn("Küchenträume", shown, code_page)


if __name__ == "__main__":
    TOOL, SOURCE = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    CONSOLE_CHECK = Path(sys.argv[3]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
