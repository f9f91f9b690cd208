"""marrowick --rename and --undo: recordings renamed and filed with every
file of their set, never over anything, and given back.

    test_rename.py MARROWICK SOURCE_DIR SLOW_IO CASEFOLD_FS

SLOW_IO is the library preloaded to raise a signal at a rename or refuse
one, CASEFOLD_FS a FUSE file system that tells no case apart; "-" for
marrowick.exe, which MARROWICK_LAUNCHER runs under Wine (the
cases that need the preload, or a second file system, are POSIX's alone).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

TOOL = SOURCE = SLOW_IO = CASEFOLD_FS = None
WINDOWS = len(sys.argv) > 1 and sys.argv[1].endswith(".exe")
LAUNCHER = os.environ.get("MARROWICK_LAUNCHER", "").split()
SEP = "\\" if WINDOWS else "/"


def posix_only(why):
    return unittest.skipIf(WINDOWS, f"POSIX only: {why}")


def run(*args, cwd, env=None):
    done = subprocess.run([*LAUNCHER, str(TOOL), *map(str, args)], cwd=cwd, capture_output=True, timeout=60,
                          env={**os.environ, "TZ": "Europe/Vienna", **(env or {})})
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def preloaded(**settings):
    env = {"LD_PRELOAD": str(SLOW_IO)}
    for name, value in settings.items():
        env["MARROWICK_TEST_" + name.upper()] = str(value)
    return env


def later_recording(folder, name, title, station=b"Lakeside", day=0, minute=30):
    """A later receiver's NAME.rec and its NAME.rec.inf: `title` on
    `station`, 2024-02-11 (plus `day`) at 17:`minute` local time."""
    inf = bytearray(0x850)
    inf[0:4] = b"TFrc"
    inf[4:6] = (0x8000).to_bytes(2, "little")
    inf[6] = 15
    inf[8:12] = ((60351 + day) << 16 | 17 << 8 | minute).to_bytes(4, "little")
    inf[0x0C:0x10] = (44).to_bytes(2, "little") + (30).to_bytes(2, "little")
    inf[0x2A:0x2A + len(station)] = station
    inf[0x55] = len(title)
    inf[0x57:0x57 + len(title)] = title
    (folder / name).write_bytes(b"\x47" * 376 + name.encode())
    (folder / (name + ".inf")).write_bytes(bytes(inf))


def tree(top):
    """Every file and folder under `top`: its path, and its bytes or None
    for a folder."""
    found = {}
    for root, folders, files in os.walk(top):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), top)] = None
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, top)] = Path(path).read_bytes()
    return found


def stamps(top):
    return {path: os.stat(os.path.join(top, path), follow_symlinks=False).st_mtime_ns for path in tree(top)}


class Rename(unittest.TestCase):
    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="marrowick-rename-"))
        self.archive = self.top / "archive"
        self.archive.mkdir()

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def rename(self, *args, env=None):
        return run("--rename", "--journal", self.top / "journal.tsv", *args, cwd=self.top, env=env)

    def names(self, folder=None):
        return sorted(os.listdir(folder or self.archive))

    def test_titles_become_names_that_every_file_system_takes(self):
        # (title, format, the recording's new name: None where it keeps it)
        cases = [
            (b"Tatort: Mord/Totschlag? *Teil 2* \"Live\" <a|b>\\c", None,
             "Tatort- Mord-Totschlag- xTeil 2x 'Live' -a-b--c - 2024-02-11 17-30 - Lakeside.rec"),
            (b"News\x1b[2J\x07\x01 tonight", None, "News[2J tonight - 2024-02-11 17-30 - Lakeside.rec"),
            (b"..", None, None),
            (b". . . .", None, None),
            (b"../../etc/passwd", None, "-..-etc-passwd - 2024-02-11 17-30 - Lakeside.rec"),
            (b"...Hidden. ", None, "Hidden - 2024-02-11 17-30 - Lakeside.rec"),
            (b"CON", "{title}", "CON_.rec"),
            (b"nul.txt", "{title}", "nul_.txt.rec"),
            (b"Com7", "{title}", "Com7_.rec"),
            (b"Film \xf0\x9f\x8e\xac am See", None, "Film \U0001F3AC am See - 2024-02-11 17-30 - Lakeside.rec"),
            (b"Trailing dots...", "{title}", "Trailing dots.rec"),
            (b"Abend", "{station}/{year}/{title} ({month}-{day})", "Lakeside/2024/Abend (02-11).rec"),
            (b"Abend", "{title} - {episode} - {date}", "Abend - 2024-02-11.rec"),
            # What steers the display is no part of a name.
            ("Abend\u202e am\u200b See\u2066\u2028".encode(), "{title}", "Abend am See.rec"),
            ("COM\u00b9".encode(), "{title}", "COM\u00b9_.rec"),
            ("lpt\u00b3.txt".encode(), "{title}", "lpt\u00b3_.txt.rec"),
            # Composed, as NFC has it.
            ("Cafe\u0301 \u212b".encode(), "{title}", "Caf\u00e9 \u00c5.rec"),
        ]
        for i, (title, form, expected) in enumerate(cases):
            with self.subTest(title=title):
                folder = self.archive / f"case{i}"
                folder.mkdir()
                later_recording(folder, "Rec_0412.rec", title)
                status, out, err = run("--rename", *(["--format", form] if form else []),
                                       "--journal", self.top / f"j{i}.tsv", folder, cwd=self.top)
                self.assertEqual(status, 0, err)
                if expected is None:
                    self.assertEqual(out, "")
                    self.assertEqual(self.names(folder), ["Rec_0412.rec", "Rec_0412.rec.inf"])
                    self.assertIn("has no title", err)
                    continue
                made = [p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()]
                self.assertEqual(sorted(made), sorted([expected, expected + ".inf"]))
                # (Names are joined as the path given joins them.)
                self.assertIn(f"{folder}/Rec_0412.rec\t{folder}/{expected}\n", out)

    def test_a_long_title_is_cut_on_a_character_so_that_every_file_fits(self):
        title = ("Ελληνικά " * 28).encode()[:250]
        later_recording(self.archive, "greek.rec", title)
        for companion in ("greek.rec.nav", "greek.cut.bak", "greek_ger.srt"):
            (self.archive / companion).write_bytes(companion.encode())
        status, _, err = self.rename(self.archive)
        self.assertEqual((status, "moved 1" in err), (0, True), err)
        names = self.names()
        self.assertEqual(len(names), 5, names)
        for name in names:
            self.assertLessEqual(len(name.encode()), 255, name)
            self.assertLessEqual(len(name.encode("utf-16-le")) // 2, 255, name)
            self.assertTrue(name.startswith("Ελληνικά Ελληνικά"), name)
        stems = {name[:name.index(" - 2024")] for name in names}
        self.assertEqual(len(stems), 1, stems)
        # Cut between graphemes: never a skin tone apart from its hand, nor a
        # mark from its letter.
        for i, grapheme in enumerate(["\U0001F44D\U0001F3FD", "\u00e1\u0301", "\U0001F1E6\U0001F1F9"]):
            title = grapheme * (250 // len(grapheme.encode()))
            folder = self.archive / f"g{i}"
            folder.mkdir()
            later_recording(folder, "g.rec", title.encode())
            status, _, err = run("--rename", "--journal", self.top / f"g{i}.tsv", folder, cwd=self.top)
            self.assertEqual(status, 0, err)
            [name] = [n for n in os.listdir(folder) if n.endswith(".rec")]
            stem = name[:name.index(" - 2024")]
            self.assertLess(len(stem), len(title))
            self.assertEqual(stem.replace(grapheme, ""), "", stem)

    def test_every_file_of_a_set_goes_with_it_and_no_other(self):
        later_recording(self.archive, "Rec_0412.rec", b"Abend")
        set_files = ["Rec_0412.rec.nav", "Rec_0412.cut", "Rec_0412.cut.bak", "Rec_0412.srt", "Rec_0412_deu.srt",
                     "Rec_0412_subt.srt", "Rec_0412.nfo"]
        others = ["Rec_0412.jpg", "Rec_04123.srt", "Rec_0412-x.srt", "Rec_0412.txt", "notes.nfo"]
        for name in set_files + others:
            (self.archive / name).write_bytes(name.encode())
        # One with no file beside it, and one whose name starts as the
        # first's, with subtitles of its own.
        later_recording(self.archive, "alone.rec", b"Morgen", day=1)
        later_recording(self.archive, "Rec_0412_2.rec", b"Zweite", day=2)
        (self.archive / "Rec_0412_2.srt").write_text("second")
        status, out, err = self.rename(self.archive)
        self.assertEqual(status, 0, err)
        new = "Abend - 2024-02-11 17-30 - Lakeside"
        self.assertEqual(self.names(), sorted(
            [new + s for s in (".rec", ".rec.inf", ".rec.nav", ".cut", ".cut.bak", ".srt", "_deu.srt", "_subt.srt",
                               ".nfo")] + others + ["Morgen - 2024-02-12 17-30 - Lakeside.rec",
                                                    "Morgen - 2024-02-12 17-30 - Lakeside.rec.inf"] +
            [f"Zweite - 2024-02-13 17-30 - Lakeside{s}" for s in (".rec", ".rec.inf", ".srt")]))
        self.assertEqual((self.archive / "Zweite - 2024-02-13 17-30 - Lakeside.srt").read_text(), "second")
        self.assertEqual((self.archive / (new + "_deu.srt")).read_bytes(), b"Rec_0412_deu.srt")
        self.assertEqual(len(out.splitlines()), 9 + 2 + 3)
        self.assertIn("moved 3, left 0, refused 0", err)

    def test_names_taken_by_another_file_or_recording_get_a_number_for_the_whole_set(self):
        for i, name in enumerate(("a.rec", "b.rec", "c.rec")):
            later_recording(self.archive, name, b"Abend")
            (self.archive / (name[:-4] + ".nfo")).write_text(name)
        # Only a sidecar's name is taken by a file of another's.
        (self.archive / "Abend - 2024-02-11 17-30 - Lakeside-3.nfo").write_text("someone's")
        # Taken in the order of their names.
        status, _, err = self.rename(*(self.archive / name for name in ("a.rec", "b.rec", "c.rec")))
        self.assertEqual(status, 0, err)
        stem = "Abend - 2024-02-11 17-30 - Lakeside"
        self.assertEqual(self.names(), sorted(
            [f"{stem}{n}{s}" for n in ("", "-2", "-4") for s in (".rec", ".rec.inf", ".nfo")] + [f"{stem}-3.nfo"]))
        self.assertEqual((self.archive / f"{stem}-3.nfo").read_text(), "someone's")
        self.assertEqual((self.archive / f"{stem}-4.nfo").read_text(), "c.rec")
        # A second run finds every recording named as it would name it.
        before = tree(self.archive)
        status, out, err = run("--rename", "--journal", self.top / "second.tsv", self.archive, cwd=self.top)
        self.assertEqual((status, out), (0, ""), err)
        self.assertIn("moved 0, left 3, refused 0", err)
        self.assertEqual(tree(self.archive), before)
        self.assertFalse((self.top / "second.tsv").exists())

    def test_names_that_differ_in_case_alone_are_one_name_on_every_system(self):
        # (the titles, in the order their files are made: each gets the
        # name of the first title in its files' name order, then -2)
        cases = [
            (["K\u00fcche", "K\u00dcCHE"], ["K\u00fcche.rec", "K\u00dcCHE-2.rec"]),
            (["\u03a3\u03bf\u03c6\u03af\u03b1", "\u03a3\u039f\u03a6\u038a\u0391"],
             ["\u03a3\u03bf\u03c6\u03af\u03b1.rec", "\u03a3\u039f\u03a6\u038a\u0391-2.rec"]),
            (["\u00c9t\u00e9", "\u00e9t\u00e9"], ["\u00c9t\u00e9.rec", "\u00e9t\u00e9-2.rec"]),
            # Full folding: sharp s is ss.
            (["Stra\u00dfe", "STRASSE"], ["Stra\u00dfe.rec", "STRASSE-2.rec"]),
            # One title, composed and not: one name.
            (["Caf\u00e9", "Cafe\u0301"], ["Caf\u00e9.rec", "Caf\u00e9-2.rec"]),
        ]
        for i, (titles, expected) in enumerate(cases):
            with self.subTest(titles=titles):
                folder = self.archive / f"case{i}"
                folder.mkdir()
                # Made last first: the folder's own order is not the names'.
                for n in reversed(range(len(titles))):
                    later_recording(folder, f"r{n}.rec", titles[n].encode())
                status, out, err = run("--rename", "--format", "{title}", "--journal", self.top / f"j{i}.tsv", folder,
                                       cwd=self.top)
                self.assertEqual(status, 0, err)
                self.assertEqual([n for n in self.names(folder) if n.endswith(".rec")], sorted(expected))
                for n, name in enumerate(expected):
                    self.assertEqual((folder / (name + ".inf")).read_bytes()[0x57:0x57 + len(titles[n].encode())],
                                     titles[n].encode())

    def test_a_change_of_case_alone_renames_and_is_undone(self):
        later_recording(self.archive, "abend.rec", b"Abend")
        (self.archive / "abend.srt").write_text("subtitles")
        before = tree(self.archive)
        status, out, err = self.rename("--format", "{title}", "archive")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.names(), ["Abend.rec", "Abend.rec.inf", "Abend.srt"])
        self.assertEqual(sorted(out.splitlines()), sorted(
            f"archive{SEP}abend{suffix}\tarchive{SEP}Abend{suffix}" for suffix in (".rec", ".rec.inf", ".srt")))
        self.assertEqual(run("--undo", "journal.tsv", cwd=self.top)[0], 0)
        self.assertEqual(tree(self.archive), before)

    def test_a_journal_saved_by_an_editor_is_read(self):
        for i, (form, lines) in enumerate([("bom", None), ("crlf", None), ("both", None)]):
            with self.subTest(form=form):
                folder = self.archive / form
                folder.mkdir()
                later_recording(folder, "a.rec", b"Abend")
                journal = self.top / f"{form}.tsv"
                status, _, err = run("--rename", "--journal", journal, folder, cwd=self.top)
                self.assertEqual(status, 0, err)
                text = journal.read_bytes()
                if form in ("crlf", "both"):
                    text = text.replace(b"\n", b"\r\n")
                if form in ("bom", "both"):
                    text = b"\xef\xbb\xbf" + text
                journal.write_bytes(text)
                status, out, err = run("--undo", journal, cwd=self.top)
                self.assertEqual(status, 0, err)
                self.assertEqual(self.names(folder), ["a.rec", "a.rec.inf"])

    def test_a_dry_run_changes_nothing(self):
        later_recording(self.archive, "a.rec", b"Abend")
        (self.archive / "a.cut").write_text("[MCCut3]")
        before, times = tree(self.top), stamps(self.top)
        status, out, err = run("--rename", "--dry-run", "--format", "{station}/{title}", "--into", "archive", "archive",
                               cwd=self.top)
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], f"archive{SEP}a.rec\tarchive{SEP}Lakeside{SEP}Abend.rec")
        self.assertEqual(sorted(lines[1:]), [f"archive{SEP}a.cut\tarchive{SEP}Lakeside{SEP}Abend.cut",
                                             f"archive{SEP}a.rec.inf\tarchive{SEP}Lakeside{SEP}Abend.rec.inf"])
        self.assertIn("dry run, nothing moved: 1 to move", err)
        self.assertEqual((tree(self.top), stamps(self.top)), (before, times))

    def test_no_journal_no_move(self):
        later_recording(self.archive, "a.rec", b"Abend")
        before = tree(self.top)
        status, out, err = run("--rename", "--journal", self.top / "missing" / "j.tsv", self.archive, cwd=self.top)
        self.assertEqual((status, out), (1, ""))
        self.assertIn("the journal cannot be written", err)
        (self.top / "taken.tsv").write_text("mine")
        status, _, err = run("--rename", "--journal", "taken.tsv", self.archive, cwd=self.top)
        self.assertEqual(status, 1)
        self.assertIn("nothing was moved", err)
        before["taken.tsv"] = b"mine"
        self.assertEqual(tree(self.top), before)

    def test_the_default_journal_is_named_by_the_time_in_the_working_folder(self):
        later_recording(self.archive, "a.rec", b"Abend")
        status, _, err = run("--rename", "archive", cwd=self.top)
        self.assertEqual(status, 0, err)
        [journal] = [name for name in os.listdir(self.top) if name.startswith("marrowick-rename-")]
        self.assertRegex(journal, r"^marrowick-rename-\d{8}T\d{6}Z\.tsv$")
        self.assertIn(f"journal: {journal}\n", err)
        self.assertEqual(run("--undo", journal, cwd=self.top)[0], 0)
        self.assertEqual(self.names(), ["a.rec", "a.rec.inf"])

    def test_undo_gives_the_tree_back_byte_for_byte_and_name_for_name(self):
        for i, (name, title) in enumerate((("r1.rec", b"Abend"), ("r2.rec", b"Morgen"), ("r3.rec", b"Abend"))):
            later_recording(self.archive, name, title, day=i * 40)
            (self.archive / (name[:-4] + ".srt")).write_text(f"subtitles {i}")
        (self.archive / "keep.txt").write_text("not a recording")
        (self.top / "filed").mkdir()
        before = tree(self.top)
        status, out, err = self.rename("--format", "{station}/{year}-{month}/{title}", "--into", "filed", "archive")
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(p.relative_to(self.top / "filed").as_posix() for p in (self.top / "filed").rglob("*.rec")),
                         ["Lakeside/2024-02/Abend.rec", "Lakeside/2024-03/Morgen.rec", "Lakeside/2024-05/Abend.rec"])
        self.assertEqual(self.names(), ["keep.txt"])
        status, out, err = run("--undo", "journal.tsv", cwd=self.top)
        self.assertEqual(status, 0, err)
        self.assertEqual(len(out.splitlines()), 9)
        after = tree(self.top)
        del after["journal.tsv"]
        self.assertEqual(after, before)
        # A second undo does nothing.
        self.assertEqual(run("--undo", "journal.tsv", cwd=self.top)[:2], (0, ""))
        self.assertEqual(tree(self.top), {**before, "journal.tsv": (self.top / "journal.tsv").read_bytes()})

    def test_what_cannot_be_undone_is_named_and_the_rest_goes_back(self):
        later_recording(self.archive, "a.rec", b"Abend")
        later_recording(self.archive, "b.rec", b"Morgen", day=1)
        self.assertEqual(self.rename(self.archive)[0], 0)
        # One moved away meanwhile, another's file at one old name.
        (self.archive / "Abend - 2024-02-11 17-30 - Lakeside.rec.inf").unlink()
        (self.archive / "b.rec").write_text("someone's")
        status, out, err = run("--undo", "journal.tsv", cwd=self.top)
        self.assertEqual(status, 1)
        self.assertIn("Abend - 2024-02-11 17-30 - Lakeside.rec.inf: cannot be undone: it is gone", err)
        self.assertIn("Morgen - 2024-02-12 17-30 - Lakeside.rec: cannot be undone: something stands at", err)
        self.assertEqual(self.names(), ["Morgen - 2024-02-12 17-30 - Lakeside.rec", "a.rec", "b.rec", "b.rec.inf"])
        self.assertEqual((self.archive / "b.rec").read_text(), "someone's")
        self.assertEqual(run("--undo", self.archive / "a.rec", cwd=self.top)[:2], (1, ""))

    def test_a_lone_inf_and_files_of_other_kinds_are_left(self):
        later_recording(self.archive, "gone.rec", b"Abend")
        (self.archive / "gone.rec").unlink()
        shutil.copyfile(SOURCE / "samples" / "quiet-fan.tfp", self.archive / "fan.tfp")
        status, out, err = self.rename(self.archive)
        self.assertEqual((status, out), (0, ""))
        self.assertIn("gone.rec.inf: left: its recording gone.rec is missing", err)
        self.assertEqual(run("--rename", self.archive / "fan.tfp", cwd=self.top)[0], 1)
        self.assertEqual(self.names(), ["fan.tfp", "gone.rec.inf"])

    @posix_only("the test preload that refuses a rename")
    def test_a_companion_that_cannot_move_sends_its_set_back(self):
        later_recording(self.archive, "a.rec", b"Abend")
        (self.archive / "a.cut").write_text("cut")
        (self.archive / "a.nfo").write_text("nfo")
        later_recording(self.archive, "b.rec", b"Morgen", day=1)
        status, out, err = self.rename(self.archive, env=preloaded(refuse_rename_to="Abend*.cut"))
        self.assertEqual(status, 1)
        self.assertIn("not moved: Permission denied; the files of its set moved before it went back", err)
        self.assertIn("moved 1, left 0, refused 1", err)
        self.assertEqual(self.names(), ["Morgen - 2024-02-12 17-30 - Lakeside.rec",
                                        "Morgen - 2024-02-12 17-30 - Lakeside.rec.inf",
                                        "a.cut", "a.nfo", "a.rec", "a.rec.inf"])
        self.assertNotIn("Abend", out)
        self.assertIn("\nback\t", (self.top / "journal.tsv").read_text())
        self.assertEqual(run("--undo", "journal.tsv", cwd=self.top)[0], 0)
        self.assertEqual(self.names(), ["a.cut", "a.nfo", "a.rec", "a.rec.inf", "b.rec", "b.rec.inf"])

    @posix_only("the test preload that takes a file system's renames and links away")
    def test_where_no_rename_can_refuse_a_link_moves_and_where_neither_can_nothing_does(self):
        later_recording(self.archive, "a.rec", b"Abend")
        status, _, err = self.rename(self.archive, env=preloaded(no_rename_flags=1))
        self.assertEqual(status, 0, err)
        self.assertEqual(self.names(), ["Abend - 2024-02-11 17-30 - Lakeside.rec",
                                        "Abend - 2024-02-11 17-30 - Lakeside.rec.inf"])
        self.assertEqual(run("--undo", "journal.tsv", cwd=self.top)[0], 0)
        (self.top / "journal.tsv").unlink()
        status, out, err = self.rename(self.archive, env=preloaded(no_rename_flags=1, no_links=1))
        self.assertEqual((status, out), (1, ""))
        self.assertIn("the file system can neither rename without replacing nor link", err)
        self.assertEqual(self.names(), ["a.rec", "a.rec.inf"])

    @posix_only("a second file system, a tmpfs")
    def test_a_new_folder_on_another_file_system_is_refused_and_nothing_copied(self):
        other = Path(tempfile.mkdtemp(prefix="marrowick-rename-", dir="/dev/shm"))
        try:
            self.assertNotEqual(os.stat(other).st_dev, os.stat(self.archive).st_dev)
            later_recording(self.archive, "a.rec", b"Abend")
            before = tree(self.archive)
            status, out, err = self.rename("--into", other, self.archive)
            self.assertEqual((status, out), (1, ""))
            self.assertIn("is on another file system, and a recording is not copied; none of its files moved", err)
            self.assertEqual((tree(self.archive), os.listdir(other)), (before, []))
        finally:
            shutil.rmtree(other)

    @posix_only("signals raised by the test preload")
    def test_a_signal_finishes_the_set_at_hand_and_begins_no_other(self):
        # At the first file of a set, and inside one.
        for number, at in ((signal.SIGINT, "B -*.rec"), (signal.SIGTERM, "B -*.rec.inf"), (signal.SIGHUP, "B -*.cut")):
            with self.subTest(signal=number, at=at):
                shutil.rmtree(self.archive)
                self.archive.mkdir()
                (self.top / "journal.tsv").unlink(missing_ok=True)
                for i, name in enumerate(("a", "b", "c")):
                    later_recording(self.archive, name + ".rec", name.upper().encode(), day=i)
                    (self.archive / (name + ".cut")).write_text(name)
                status, out, err = self.rename(*(self.archive / (name + ".rec") for name in "abc"),
                                               env=preloaded(signal_when=at, signal=int(number)))
                self.assertEqual(status, 130, err)
                self.assertIn("interrupted: every set moved is whole", err)
                names = self.names()
                self.assertEqual([n for n in names if n.startswith("B - ")],
                                 ["B - 2024-02-12 17-30 - Lakeside.cut", "B - 2024-02-12 17-30 - Lakeside.rec",
                                  "B - 2024-02-12 17-30 - Lakeside.rec.inf"])
                self.assertEqual({"a.rec", "b.rec", "c.rec", "c.rec.inf", "c.cut"} & set(names),
                                 {"c.rec", "c.rec.inf", "c.cut"}, names)
                self.assertEqual(run("--undo", "journal.tsv", cwd=self.top)[0], 0)
                self.assertEqual(self.names(), ["a.cut", "a.rec", "a.rec.inf", "b.cut", "b.rec", "b.rec.inf",
                                                "c.cut", "c.rec", "c.rec.inf"])

    @posix_only("SIGKILL raised by the test preload")
    def test_a_killed_run_leaves_a_journal_true_to_what_moved(self):
        for i, name in enumerate(("a", "b")):
            later_recording(self.archive, name + ".rec", name.upper().encode(), day=i)
            (self.archive / (name + ".nfo")).write_text(name)
        before = tree(self.archive)
        status, _, _ = self.rename(self.archive, env=preloaded(signal_when="B -*.rec.inf", signal=int(signal.SIGKILL)))
        self.assertEqual(status, -signal.SIGKILL)
        self.assertNotEqual(tree(self.archive), before)
        status, out, err = run("--undo", "journal.tsv", cwd=self.top)
        self.assertEqual(status, 0, err)
        self.assertEqual(tree(self.archive), before)

    @posix_only("a full disk made by the test preload")
    def test_a_journal_cut_short_by_a_full_disk_moves_nothing_more_and_is_undone(self):
        for i, name in enumerate(("a", "b", "c")):
            later_recording(self.archive, name + ".rec", name.upper().encode(), day=i)
        # The journal's start and the first set's lines fit; the second's
        # are cut short, and from then on nothing fits.
        first = self.rename("--dry-run", self.archive)
        fits = len(f"# marrowick rename journal 2\nroot\t{self.archive}\n".encode())
        for name in ("a.rec", "a.rec.inf"):
            status = os.stat(self.archive / name)
            to = "A - 2024-02-11 17-30 - Lakeside" + name[1:]
            fits += len(f"move\t{self.archive}/{name}\t{self.archive}/{to}\t{status.st_dev}\t{status.st_ino}\t"
                        f"{status.st_size}\t{int(status.st_mtime)}\n".encode())
        status, out, err = self.rename(self.archive, env=preloaded(full_file="journal.tsv", full_after=fits + 40))
        self.assertEqual(status, 1, err)
        self.assertIn("not moved: the journal cannot be written: No space left on device", err)
        journal = (self.top / "journal.tsv").read_bytes()
        self.assertTrue(journal.endswith(b"\n"), journal)
        moved = [n for n in self.names() if not n[1] == "."]
        status, out, err = run("--undo", "journal.tsv", cwd=self.top)
        self.assertEqual((status, err.count("cannot be undone")), (0, 0), err)
        self.assertEqual(self.names(), ["a.rec", "a.rec.inf", "b.rec", "b.rec.inf", "c.rec", "c.rec.inf"])
        self.assertTrue(moved and first[0] == 0)
        # A journal whose last line was cut as it was written: the rest is
        # undone, and the cut is said.
        (self.top / "journal.tsv").unlink()
        self.assertEqual(self.rename(self.archive)[0], 0)
        text = (self.top / "journal.tsv").read_bytes()
        (self.top / "journal.tsv").write_bytes(text + b"folder\t/somewhere/hal")
        status, out, err = run("--undo", "journal.tsv", cwd=self.top)
        self.assertEqual(status, 0, err)
        self.assertIn("its last line is cut short", err)
        self.assertEqual(self.names(), ["a.rec", "a.rec.inf", "b.rec", "b.rec.inf", "c.rec", "c.rec.inf"])

    @posix_only("symbolic links, and one made on cue by the test preload")
    def test_nothing_is_filed_through_a_link(self):
        outside = self.top / "outside"
        outside.mkdir()
        filed = self.top / "filed"
        filed.mkdir()
        (filed / "Lakeside").symlink_to(outside)
        (self.archive / "Lakeside").symlink_to(self.archive / "inner")
        (self.archive / "inner").mkdir()
        later_recording(self.archive, "a.rec", b"Abend")
        for into in ("filed", "archive"):
            with self.subTest(into=into):
                status, out, err = self.rename("--format", "{station}/{title}", "--into", into, "archive")
                self.assertEqual((status, out), (1, ""))
                self.assertIn(f"{into}/Lakeside is a link, and nothing is filed through one", err)
                self.assertEqual((os.listdir(outside), os.listdir(self.archive / "inner")), ([], []))
        # A link put where the folder is to be made, after the plan.
        (filed / "Lakeside").unlink()
        (self.top / "trap").symlink_to(outside)
        status, out, err = self.rename("--format", "{station}/{title}", "--into", "filed", "archive",
                                       env=preloaded(move_when="journal.tsv", move_from=self.top / "trap",
                                                     move_to=filed / "Lakeside"))
        self.assertEqual(status, 1, err)
        self.assertIn("filed/Lakeside is a link now, and nothing is filed through one", err)
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(self.names(), ["Lakeside", "a.rec", "a.rec.inf", "inner"])

    @posix_only("a file system that folds case, mounted with FUSE")
    def test_a_set_moves_whole_on_a_file_system_that_tells_no_case_apart(self):
        below, mount = self.top / "below", self.top / "mount"
        below.mkdir()
        mount.mkdir()
        later_recording(below, "a.rec", b"Abend")
        (below / "a.rec.inf").rename(below / "a.REC.inf")
        (below / "A.cut").write_text("cut")
        (below / "A.SRT").write_text("subtitles")
        (below / "other.nfo").write_text("not of the set")
        server = subprocess.Popen([str(CASEFOLD_FS), str(below), str(mount), "-f"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(400):
                if os.path.ismount(mount):
                    break
                if server.poll() is not None:
                    self.skipTest("FUSE cannot mount here")
                time.sleep(0.05)
            self.assertTrue(os.path.ismount(mount))
            before = tree(below)
            status, out, err = run("--rename", "--format", "{title}", "--journal", self.top / "j.tsv", mount, cwd=self.top)
            self.assertEqual(status, 0, err)
            self.assertEqual(sorted(os.listdir(below)), ["Abend.REC.inf", "Abend.SRT", "Abend.cut", "Abend.rec", "other.nfo"])
            status, out, err = run("--undo", self.top / "j.tsv", cwd=self.top)
            self.assertEqual(status, 0, err)
            self.assertEqual(tree(below), before)
            # A change of case alone, there.
            later_recording(below, "abend.rec", b"Abend", day=3)
            status, out, err = run("--rename", "--format", "{title}", "--journal", self.top / "k.tsv",
                                   mount / "abend.rec", cwd=self.top)
            self.assertEqual(status, 0, err)
            self.assertIn("Abend.rec", os.listdir(below))
            self.assertNotIn("abend.rec", os.listdir(below))
        finally:
            subprocess.run(["fusermount3", "-u", str(mount)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=20)
            server.wait(timeout=20)

    @posix_only("a working folder deeper than Linux's PATH_MAX")
    def test_undo_from_a_working_folder_deeper_than_any_path(self):
        # Made, and read back, a name at a time: no path names it whole.
        names = [f"{i:02}" + "d" * 250 for i in range(20)]
        top = os.open(self.top, os.O_RDONLY | os.O_DIRECTORY)
        fds = [top]
        for name in names:
            os.mkdir(name, dir_fd=fds[-1])
            fds.append(os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fds[-1]))
        deep = fds[-1]
        scratch = self.top / "scratch"
        scratch.mkdir()
        later_recording(scratch, "a.rec", b"Abend")
        for name in ("a.rec", "a.rec.inf"):
            fd = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=deep)
            os.write(fd, (scratch / name).read_bytes())
            os.close(fd)
            os.utime(name, (1700000000, 1700000000), dir_fd=deep)
        shutil.rmtree(scratch)

        def snapshot():
            return {name: None if name == "j.tsv" else os.stat(name, dir_fd=deep).st_ino for name in os.listdir(deep)}

        def enter():
            os.fchdir(deep)

        def here(*args):
            done = subprocess.run([str(TOOL), *map(str, args)], preexec_fn=enter, capture_output=True, timeout=60,
                                  env={**os.environ, "TZ": "Europe/Vienna"}, pass_fds=(deep,))
            return done.returncode, done.stdout.decode(), done.stderr.decode()

        try:
            before = snapshot()
            status, out, err = here("--rename", "--format", "{title}", "--journal", "j.tsv", ".")
            self.assertEqual(status, 0, err)
            self.assertEqual(sorted(n for n in os.listdir(deep) if n != "j.tsv"), ["Abend.rec", "Abend.rec.inf"])
            status, out, err = here("--undo", "j.tsv")
            self.assertEqual((status, err.count("cannot be undone")), (0, 0), err)
            after = snapshot()
            del after["j.tsv"]
            self.assertEqual(after, before)
        finally:
            for fd in fds:
                os.close(fd)
            # A tree deeper than a path is removed a name at a time.
            subprocess.run(["rm", "-rf", "--", str(self.top / names[0])], timeout=60)

    @posix_only("SIGKILL between a link and an unlink, raised by the test preload")
    def test_a_move_killed_between_its_link_and_unlink_is_mended(self):
        for mend in ("--undo", "--rename"):
            with self.subTest(mend=mend):
                shutil.rmtree(self.archive)
                self.archive.mkdir()
                (self.top / "journal.tsv").unlink(missing_ok=True)
                later_recording(self.archive, "a.rec", b"Abend")
                before = tree(self.archive)
                status, _, _ = self.rename("--format", "{title}", self.archive,
                                           env=preloaded(no_rename_flags=1, signal_when="Abend.rec",
                                                         signal=int(signal.SIGKILL)))
                self.assertEqual(status, -signal.SIGKILL)
                self.assertEqual(os.stat(self.archive / "a.rec").st_ino, os.stat(self.archive / "Abend.rec").st_ino)
                if mend == "--undo":
                    status, out, err = run("--undo", "journal.tsv", cwd=self.top)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(tree(self.archive), before)
                else:
                    (self.top / "journal.tsv").unlink()
                    status, out, err = self.rename("--format", "{title}", self.archive)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(self.names(), ["Abend.rec", "Abend.rec.inf"])
                    self.assertEqual(os.stat(self.archive / "Abend.rec").st_nlink, 1)

    @posix_only("a file saved meanwhile by the test preload")
    def test_a_move_that_failed_is_no_move_an_undo_makes(self):
        later_recording(self.archive, "a.rec", b"Abend")
        (self.archive / "a.cut").write_text("our cut")
        stem = "Abend - 2024-02-11 17-30 - Lakeside"
        # Another program saves its own file at the cut's new name mid-run.
        status, _, err = self.rename(self.archive, env=preloaded(replace_when=f"{stem}.cut", replace_with="theirs"))
        self.assertEqual(status, 1, err)
        (self.top / "first.tsv").write_bytes((self.top / "journal.tsv").read_bytes())
        (self.top / "journal.tsv").unlink()
        status, _, err = self.rename(self.archive)
        self.assertEqual(status, 0, err)
        self.assertEqual(self.names(), [f"{stem}-2.cut", f"{stem}-2.rec", f"{stem}-2.rec.inf", f"{stem}.cut"])
        for journal in ("first.tsv", "journal.tsv"):
            status, out, err = run("--undo", journal, cwd=self.top)
            self.assertEqual(status, 0, err)
        self.assertEqual(self.names(), ["Abend - 2024-02-11 17-30 - Lakeside.cut", "a.cut", "a.rec", "a.rec.inf"])
        self.assertEqual((self.archive / f"{stem}.cut").read_text(), "theirs")
        self.assertEqual((self.archive / "a.cut").read_text(), "our cut")

    def test_undo_moves_only_the_file_the_run_moved_and_only_within_its_roots(self):
        later_recording(self.archive, "a.rec", b"Abend")
        later_recording(self.archive, "b.rec", b"Morgen", day=1)
        status, _, err = self.rename("--format", "{title}", "archive")
        self.assertEqual(status, 0, err)
        journal = (self.top / "journal.tsv").read_text()
        lines = journal.splitlines()
        move = next(line for line in lines if line.startswith("move\t") and line.endswith(line.split("\t")[6]))
        # Lines added by hand: one that leads outside the run's folders, one
        # whose file was replaced since.
        secret = self.top / "secret.txt"
        secret.write_text("not the run's")
        outside = os.stat(secret)
        sep = "\\134" if WINDOWS else "/"
        far = str(self.top / "elsewhere.txt").replace("\\", "\\134")
        lines.append("\t".join(["move", far, str(secret).replace("\\", "\\134"), str(outside.st_dev),
                                str(outside.st_ino), str(outside.st_size), str(int(outside.st_mtime))]))
        (self.archive / "Morgen.rec").unlink()
        (self.archive / "Morgen.rec").write_bytes(b"another program's")
        (self.top / "journal.tsv").write_text("\n".join(lines) + "\n")
        status, out, err = run("--undo", "journal.tsv", cwd=self.top)
        self.assertEqual(status, 1)
        self.assertIn("secret.txt: not followed: the journal's line leads outside the folders the run was given", err)
        self.assertIn("Morgen.rec: cannot be undone: another file stands there now, not the one the run moved", err)
        self.assertEqual(secret.read_text(), "not the run's")
        self.assertFalse((self.top / "elsewhere.txt").exists())
        self.assertEqual(self.names(), ["Morgen.rec", "a.rec", "a.rec.inf", "b.rec.inf"])
        self.assertTrue(move and sep)

    def test_command_line(self):
        for args in (["--rename"], ["--format", "{title}", "."], ["--into", "x", "--json", "."],
                     ["--journal", "j", "."], ["--rename", "--sort", "name", "."], ["--undo"], ["--undo", "a", "b"],
                     ["--rename", "--format", "{nope}", "."], ["--rename", "--format", "{station}", "."],
                     ["--rename", "--format", "{title", "."], ["--rename", "--undo", "."], ["--undo", "-r", "j"]):
            status, out, err = run(*args, cwd=self.top)
            self.assertEqual((status, out), (2, ""), args)
            self.assertIn("usage: marrowick", err)
        self.assertEqual(run("--rename", "--into", "missing", ".", cwd=self.top)[0], 1)


if __name__ == "__main__":
    TOOL, SOURCE = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if not WINDOWS:
        SLOW_IO, CASEFOLD_FS = Path(sys.argv[3]).resolve(), Path(sys.argv[4]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
