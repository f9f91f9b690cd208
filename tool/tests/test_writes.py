"""What the command writes, the page and the sidecars: whole or not at all,
never over a file of another's, and nothing left behind on any way out.
Races are made to happen on cue by the test preload, never by timing.

    test_writes.py MARROWICK SOURCE_DIR TEST_PRELOAD
"""
import os
import resource
import signal
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_command  # noqa: E402  (its runner and folders of samples)
from test_command import Folder, run  # noqa: E402

PRELOAD = None


def preloaded(**hooks):
    return {"LD_PRELOAD": str(PRELOAD), **{f"MARROWICK_TEST_{k.upper()}": str(v) for k, v in hooks.items()}}


def hidden(folder):
    """What the command may have left: every hidden file below `folder`."""
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob(".*"))


class Writes(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.top = self.folder.path

    def tearDown(self):
        self.folder.remove()

    def recordings(self, count, where="."):
        for i in range(count):
            self.folder.sample("citynet-cable.rec", f"{where}/r{i:02}.rec")
        return self.top / where

    def page(self, *args, env=None, output=None):
        return run("--html", "-o", output or self.top / "archive.html", *args, self.top / "rec", env=env)

    def assertOurPage(self, path):
        text = Path(path).read_text(encoding="utf-8")
        self.assertTrue(text.startswith("<!DOCTYPE html>"), path)
        self.assertTrue(text.rstrip().endswith("</html>"), path)

    def assertWholeSidecars(self, folder):
        for sidecar in Path(folder).glob("*.nfo"):
            self.assertEqual(ElementTree.parse(sidecar).getroot().find("title").text, "Evening News", sidecar)


class Page(Writes):
    def test_a_signal_leaves_no_temporary_file_and_the_old_page_as_it_was(self):
        self.recordings(12, "rec")
        self.assertEqual(self.page()[:1], (0,))
        before = (self.top / "archive.html").read_bytes()
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE, signal.SIGUSR1):
            # Raised while the page is half written, on a reader's thread.
            status, _, _ = self.page(env=preloaded(signal_when="r05.rec", signal=int(number)))
            self.assertEqual(status, -number, number)
            self.assertEqual(hidden(self.top), [], number)
            self.assertEqual((self.top / "archive.html").read_bytes(), before, number)

    def test_a_full_disk_leaves_no_temporary_file(self):
        self.recordings(40, "rec")
        # A limit on a file's size fails the page's writes: with SIGXFSZ
        # ignored the write itself fails, else the signal ends the command.
        for ignored in (True, False):
            def limited():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignored else signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
            done = subprocess.run(
                [str(test_command.TOOL), "--html", "-o", str(self.top / "archive.html"), str(self.top / "rec")],
                capture_output=True, timeout=60, env={**os.environ, "TZ": "Europe/Vienna"}, preexec_fn=limited)
            self.assertEqual(done.returncode, 1 if ignored else -signal.SIGXFSZ, done.stderr)
            self.assertEqual(hidden(self.top), [], ignored)
            self.assertFalse((self.top / "archive.html").exists(), ignored)

    def test_what_appears_at_the_name_meanwhile_is_kept_whatever_the_file_system_can_do(self):
        self.recordings(3, "rec")
        page = self.top / "archive.html"
        for name, refuses in {"exchange": {}, "no exchange": {"no_rename_flags": 1}}.items():
            # A new page: a file saved at its name meanwhile stays.
            status, _, err = self.page(env=preloaded(replace_when="archive.html", replace_with="mine", **refuses))
            self.assertEqual((status, page.read_text()), (1, "mine"), name)
            self.assertIn(f"{page}: appeared while it was written: left as it is", err, name)
            self.assertEqual(hidden(self.top), [], name)
            page.unlink()
            # A page of ours at the start, another's at the moment of the
            # replace: the check is made then, not before the run.
            self.assertEqual(self.page(env=preloaded(**refuses)), (0, "", ""), name)
            status, _, err = self.page(env=preloaded(replace_when="archive.html", replace_with="mine", **refuses))
            self.assertEqual((status, page.read_text()), (1, "mine"), name)
            self.assertIn(f"{page}: changed while it was written: left as it is", err, name)
            self.assertEqual(hidden(self.top), [], name)
            page.unlink()
            # And with nothing in the way, a page is written and replaced.
            self.assertEqual(self.page(env=preloaded(**refuses)), (0, "", ""), name)
            self.assertEqual(self.page(env=preloaded(**refuses)), (0, "", ""), name)
            self.assertOurPage(page)
            self.assertEqual(sorted(os.listdir(self.top)), ["archive.html", "rec"], name)
            page.unlink()
        # A file system that can neither refuse to replace nor link: nothing
        # is written rather than something replaced by chance.
        status, _, err = self.page(env=preloaded(no_rename_flags=1, no_links=1))
        self.assertEqual(status, 1)
        self.assertIn(f"{page}: cannot be written: the file system can neither rename without replacing nor link", err)
        self.assertEqual(sorted(os.listdir(self.top)), ["rec"])

    def test_a_killed_run_leaves_one_temporary_file_which_the_next_run_removes(self):
        self.recordings(12, "rec")
        for _ in range(3):
            status, _, _ = self.page(env=preloaded(signal_when="r05.rec", signal=int(signal.SIGKILL)))
            self.assertEqual(status, -signal.SIGKILL)
            self.assertEqual(len(hidden(self.top)), 1, hidden(self.top))
        self.assertEqual(self.page()[:2], (0, ""))
        self.assertEqual(hidden(self.top), [])
        self.assertOurPage(self.top / "archive.html")

    def test_a_file_of_another_at_the_temporary_name_is_left(self):
        self.recordings(1, "rec")
        self.assertEqual(self.page()[:1], (0,))
        mine = self.top / hidden_name(self.top, "archive.html")
        mine.write_text("<p>my notes</p>")
        status, _, err = self.page()
        self.assertEqual(status, 1)
        self.assertIn(f"a file not written by marrowick stands at {mine.name}: left as it is", err)
        self.assertEqual(mine.read_text(), "<p>my notes</p>")

    def test_only_a_page_that_begins_as_ours_is_replaced(self):
        self.recordings(1, "rec")
        mark = '<meta name="generator" content="marrowick 0.1">'
        for text in (f"<p>notes: {mark}</p>", f"<!DOCTYPE html>\n{mark}\n", ""):
            (self.top / "archive.html").write_text(text)
            status, _, err = self.page()
            self.assertEqual(status, 1, text)
            self.assertIn("not written by marrowick: left as it is", err)
            self.assertEqual((self.top / "archive.html").read_text(), text)

    def test_names_as_long_as_the_file_system_takes(self):
        self.recordings(1, "rec")
        for length in (233, 234, 255):
            output = self.top / ("p" * (length - 5) + ".html")
            self.assertEqual(self.page(output=output)[:2], (0, ""), length)
            self.assertEqual(self.page(output=output)[:2], (0, ""), length)
            self.assertOurPage(output)
            output.unlink()
        self.assertEqual(hidden(self.top), [])


def hidden_name(folder, name):
    """The temporary name the command gives `name`, found by a run killed
    while it writes."""
    status, _, _ = run("--html", "-o", Path(folder) / name, Path(folder) / "rec",
                       env=preloaded(signal_when=f".{name}.marrowick-*.tmp", signal=int(signal.SIGKILL)))
    assert status == -signal.SIGKILL, status
    [left] = hidden(folder)
    os.unlink(Path(folder) / left)
    return left


class Sidecars(Writes):
    def test_a_sidecar_saved_by_another_program_meanwhile_is_kept(self):
        self.recordings(2)
        self.assertEqual(run("--write-nfo", self.top)[0], 0)
        ours = (self.top / "r00.nfo").read_text()
        (self.top / "r00.nfo").write_text(ours.replace("Evening News", "Old"))
        for name, refuses in {"exchange": {}, "no exchange": {"no_rename_flags": 1}}.items():
            status, out, err = run("--write-nfo", "-j", "1", self.top / "r00.rec",
                                   env=preloaded(replace_when="r00.nfo", replace_with="<movie>mine</movie>", **refuses))
            self.assertEqual(status, 0, name)
            self.assertEqual(out.splitlines()[0], f"left {self.top}/r00.nfo: changed while it was written: "
                                                  "left as it is", name)
            self.assertEqual((self.top / "r00.nfo").read_text(), "<movie>mine</movie>", name)
            self.assertEqual(hidden(self.top), [], name)
            (self.top / "r00.nfo").write_text(ours.replace("Evening News", "Old"))

    def test_a_reader_that_goes_away_stops_the_run_between_two_sidecars(self):
        self.recordings(60)
        reader, writer = os.pipe()
        os.close(reader)
        try:
            done = subprocess.run([str(test_command.TOOL), "--write-nfo", str(self.top)], stdout=writer,
                                  stderr=subprocess.PIPE, timeout=60, env={**os.environ, "TZ": "Europe/Vienna"})
        finally:
            os.close(writer)
        self.assertEqual(done.returncode, 128 + signal.SIGPIPE, done.stderr)
        self.assertEqual(hidden(self.top), [])
        self.assertWholeSidecars(self.top)

    def test_a_signal_while_a_sidecar_is_written_finishes_it_and_begins_no_other(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
            folder = self.recordings(30, f"s{int(number)}")
            # One thread: with more, the files in flight would all be begun.
            status, _, _ = run("--write-nfo", "-j", "1", folder,
                               env=preloaded(signal_when=".r1*.marrowick-*.tmp", signal=int(number)))
            self.assertEqual(status, 128 + number, number)
            self.assertEqual(hidden(folder), [], number)
            self.assertLess(len(list(folder.glob("*.nfo"))), 30, number)
            self.assertWholeSidecars(folder)
        # Any other signal ends the run, and takes the file at hand with it.
        status, _, _ = run("--write-nfo", "-j", "1", self.top / "s2",
                           env=preloaded(signal_when=".r1*.marrowick-*.tmp", signal=int(signal.SIGUSR1)))
        self.assertEqual((status, hidden(self.top / "s2")), (-signal.SIGUSR1, []))

    def test_a_killed_run_leaves_temporary_files_which_the_next_run_removes(self):
        self.recordings(20)
        status, _, _ = run("--write-nfo", "-j", "1", self.top,
                           env=preloaded(signal_when=".r07.nfo.marrowick-*.tmp", signal=int(signal.SIGKILL)))
        self.assertEqual(status, -signal.SIGKILL)
        self.assertEqual(len(hidden(self.top)), 1)
        status, out, err = run("--write-nfo", self.top)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(hidden(self.top), [])
        self.assertEqual(len(list(self.top.glob("*.nfo"))), 20)
        self.assertWholeSidecars(self.top)

    def test_two_recordings_that_would_share_a_sidecar_get_none(self):
        for name in ("x.rec", "x.REC", "y.rec", "z.Rec", "z.rEc", "z.reC"):
            self.folder.sample("citynet-cable.rec", name)
        shared_x = f"left {self.top}/x.nfo: the sidecar of x.REC and x.rec alike: written for neither"
        shared_z = f"left {self.top}/z.nfo: the sidecar of z.Rec, z.rEc and z.reC alike: written for neither"
        # Each recording is named: x's two, z's three.
        for args, said, count, written in (([self.top / "x.rec", self.top / "x.REC"], {shared_x}, 2, []),
                                           (["-j", "1", self.top], {shared_x, shared_z}, 5, ["y.nfo"]),
                                           ([self.top], {shared_x, shared_z}, 5, ["y.nfo"])):
            status, out, err = run("--write-nfo", *args)
            self.assertEqual((status, err), (0, ""), args)
            alike = [line for line in out.splitlines() if "alike" in line]
            self.assertEqual((set(alike), len(alike)), (said, count), args)
            self.assertEqual(sorted(p.name for p in self.top.glob("*.nfo")), written, args)

    def test_names_as_long_as_the_file_system_takes(self):
        for length in (233, 234, 255):
            self.folder.sample("citynet-cable.rec", "\u03b1" * ((length - 4) // 2) + "r" * ((length - 4) % 2) + ".rec")
        status, out, err = run("--write-nfo", self.top)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], "3 written, 0 replaced, 0 unchanged, 0 left, 0 failed")
        self.assertEqual(hidden(self.top), [])
        self.assertWholeSidecars(self.top)


if __name__ == "__main__":
    test_command.TOOL, test_command.SOURCE = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    PRELOAD = Path(sys.argv[3]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
