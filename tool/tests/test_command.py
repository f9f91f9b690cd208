"""The marrowick command as a user runs it.

    test_command.py MARROWICK SOURCE_DIR KINDS_JSON SLOW_IO SMALL_ALLOCATIONS

SLOW_IO and SMALL_ALLOCATIONS are libraries preloaded into the command to
delay its reads, move a folder on cue, or fail its larger allocations.

MARROWICK may be marrowick.exe, run by the command that MARROWICK_LAUNCHER
names (Wine in a prefix of the build's); SLOW_IO and SMALL_ALLOCATIONS are
then "-". The same cases run against it, with the same expected bytes;
those that need what only POSIX has say so and are left out.

Runs the command with TZ=Europe/Vienna, like the other tests, so that local
times are fixed.
"""
import csv
import io
import json
import os
import pty
import xml.etree.ElementTree as ElementTree
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

TOOL = SOURCE = SLOW_IO = SMALL_ALLOCATIONS = None
# Known before the cases are defined, for `posix_only`.
WINDOWS = len(sys.argv) > 1 and sys.argv[1].endswith(".exe")
LAUNCHER = os.environ.get("MARROWICK_LAUNCHER", "").split()


def posix_only(why):
    """A case that needs what only POSIX has: left out for marrowick.exe."""
    return unittest.skipIf(WINDOWS, f"POSIX only: {why}")
# By extension, then by name, as the client's record of them.
SAMPLES = ["alpenblick-satellite.rec", "citynet-cable.rec", "harbour-terrestrial.rec", "kuestenwelle-radio.rec",
           "polarlicht-scrambled.rec", "channel-sorter.tap", "timer-list.tap", "quiet-fan.tfp"]


def later_inf():
    """A later receiver's NAME.rec.inf: 44:30 of "Abend am See" on Lakeside,
    from 2024-02-11 17:30:15 local time."""
    inf = bytearray(0x850)
    inf[0:4] = b"TFrc"
    inf[4:6] = (0x8000).to_bytes(2, "little")
    inf[6] = 15
    inf[8:12] = (60351 << 16 | 17 << 8 | 30).to_bytes(4, "little")
    inf[0x0C:0x10] = (44).to_bytes(2, "little") + (30).to_bytes(2, "little")
    inf[0x2A:0x2A + 8] = b"Lakeside"
    name = b"Abend am See"
    inf[0x55] = len(name)
    inf[0x57:0x57 + len(name)] = name
    return bytes(inf)


def run(*args, cwd=None, user=None, tool=None, env=None, limits=()):
    """The command's exit status, output and errors. `env` is added to the
    environment; `limits` are (resource, value) pairs set, soft and hard,
    before it starts."""
    command = [*LAUNCHER, str(tool or TOOL), *map(str, args)]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups", *command]

    def limited():
        for which, value in limits:
            resource.setrlimit(which, (value, value))

    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=60, preexec_fn=limited,
                          env={**os.environ, "TZ": "Europe/Vienna", "ASAN_OPTIONS": "verify_asan_link_order=0",
                               **(env or {})})
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def sanitized():
    """Whether the command was built with AddressSanitizer or
    ThreadSanitizer, which reserve more address space than a limit leaves
    and have allocators of their own."""
    binary = TOOL.read_bytes()
    return b"AddressSanitizer" in binary or b"__tsan_init" in binary


def nest(top, name, depth):
    """Folders `name` inside each other, `depth` deep below `top`, made by
    descriptors; the innermost one's descriptor, to be closed."""
    current = os.open(top, os.O_RDONLY)
    for _ in range(depth):
        os.mkdir(name, dir_fd=current)
        inner = os.open(name, os.O_RDONLY, dir_fd=current)
        os.close(current)
        current = inner
    return current


class Folder:
    """A temporary folder of files made from the samples."""

    def __init__(self):
        self.path = Path(tempfile.mkdtemp(prefix="marrowick-"))
        os.chmod(self.path, 0o755)

    def sample(self, name, as_name=None):
        target = self.path / (as_name or name)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(SOURCE / "samples" / name, target)
        os.chmod(target, 0o644)
        return target

    def remove(self):
        # rm walks trees of any depth, and paths longer than the system takes whole.
        subprocess.run(["chmod", "-R", "u+rwx", str(self.path)], stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run(["rm", "-rf", str(self.path)], timeout=120)


class Command(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()

    def unprivileged(self):
        """Whom to run the command as so that file modes refuse it, and the
        copy of it to run: root reads everything, so it runs as nobody, from
        a copy that nobody may run wherever the build is."""
        tool = self.folder.path / "bin" / "marrowick"
        tool.parent.mkdir()
        shutil.copy(TOOL, tool)
        os.chmod(tool, 0o755)
        return ("nobody" if os.geteuid() == 0 else None), tool

    def tearDown(self):
        self.folder.remove()

    def test_shows_the_samples_as_the_dlls_property_stores_do(self):
        # The client's record of what the DLL's property stores give, under
        # the same zone: the same names, the same values, the same layout.
        # The command says a recording's scrambling in words besides.
        status, out, err = run(*SAMPLES, cwd=SOURCE / "samples")
        self.assertEqual((status, err), (0, ""))
        lines = out.splitlines(keepends=True)
        self.assertEqual("".join(line for line in lines if not line.startswith("  Scrambling ")),
                         (SOURCE / "client" / "tests" / "samples.txt").read_text(encoding="utf-8"))
        self.assertEqual([line.split(None, 1)[1] for line in lines if line.startswith("  Scrambling ")],
                         ["free: not scrambled\n"] * 4 + ["scrambled: a PC cannot play it\n"])

    def test_json_is_one_document_in_natural_units(self):
        status, out, _ = run("--json", *SAMPLES, cwd=SOURCE / "samples")
        self.assertEqual(status, 0)
        files = json.loads(out)
        self.assertEqual([f["path"] for f in files], SAMPLES)
        alpenblick = files[0]["properties"]
        self.assertEqual(files[0]["kind"], "recording")
        self.assertEqual(alpenblick["System.Title"], "Küchenträume")
        self.assertEqual(alpenblick["System.Author"], ["Alpenblick"])
        self.assertEqual(alpenblick["System.Comment"].split("\n")[1], "richtig trocknet. Süß, sauer, würzig.")
        self.assertEqual(alpenblick["System.RecordedTV.RecordingTime"], "2024-02-11T17:30:00+01:00")
        self.assertEqual(alpenblick["System.Media.Duration"], 2700)
        self.assertEqual(alpenblick["System.Audio.EncodingBitrate"], 28)
        self.assertEqual(files[7]["properties"]["System.Document.RevisionNumber"], "5")
        self.assertEqual(files[7]["size"], 768)
        status, out, _ = run("--json", self.folder.path)
        self.assertEqual((status, json.loads(out)), (0, []))

    def test_json_says_whether_a_recording_is_scrambled_and_radio_or_tv(self):
        status, out, _ = run("--json", *SAMPLES, cwd=SOURCE / "samples")
        self.assertEqual(status, 0)
        files = {f["path"]: f for f in json.loads(out)}
        for name, scrambling, service in (("alpenblick-satellite.rec", "free", "tv"),
                                          ("polarlicht-scrambled.rec", "scrambled", "tv"),
                                          ("kuestenwelle-radio.rec", "free", "radio")):
            self.assertEqual((files[name]["scrambling"], files[name]["service"]), (scrambling, service), name)
        self.assertIs(files["polarlicht-scrambled.rec"]["properties"]["System.DRM.IsProtected"], True)
        self.assertNotIn("System.Video.TotalBitrate", files["kuestenwelle-radio.rec"]["properties"])
        self.assertNotIn("scrambling", files["quiet-fan.tfp"])
        # A later receiver's .inf: partly scrambled (its flags' low bits),
        # a service type that is neither: no "service".
        inf = bytearray(later_inf())
        inf[0x10] = 0xF3
        inf[0x1D] = 7
        (self.folder.path / "partly.rec.inf").write_bytes(bytes(inf))
        status, out, _ = run("--json", self.folder.path / "partly.rec.inf")
        partly = json.loads(out)[0]
        self.assertEqual(partly["scrambling"], "partly scrambled")
        self.assertNotIn("service", partly)
        self.assertIs(partly["properties"]["System.DRM.IsProtected"], True)
        status, out, _ = run(self.folder.path / "partly.rec.inf")
        self.assertRegex(out, r"\n  Scrambling +partly scrambled: a PC cannot play all of it\n")

    def test_csv_gives_the_json_values_in_rows_a_spreadsheet_reads(self):
        def as_json_gives(value):
            if isinstance(value, bool):
                return "true" if value else "false"
            return "; ".join(value) if isinstance(value, list) else str(value)

        for args in (SAMPLES, ["-r", "."]):
            status, out, err = run("--csv", *args, cwd=SOURCE / "samples")
            self.assertEqual((status, err), (0, ""), args)
            rows = list(csv.reader(io.StringIO(out, newline="")))
            self.assertTrue(out.startswith(",".join(rows[0]) + "\r\n") and out.endswith("\r\n"), args)
            files = json.loads(run("--json", *args, cwd=SOURCE / "samples")[1])
            header, rows = rows[0], rows[1:]
            self.assertEqual(header[:3], ["path", "kind", "size"])
            self.assertEqual(len(rows), len(files))
            for row, file in zip(rows, files):
                self.assertEqual(len(row), len(header), row)
                self.assertEqual(row[:3], [file["path"], file["kind"], str(file["size"])])
                self.assertEqual({name: value for name, value in zip(header[3:], row[3:]) if value},
                                 {name: as_json_gives(v) for name, v in file["properties"].items()}, file["path"])
        # Every key of every kind has its column, in the order the page
        # and the JSON output know them.
        self.assertIn("System.Software.ProductVersion", header)
        self.assertEqual(len(set(header)), len(header))

        # Hostile texts: commas, quotes, line breaks, control codes and
        # what a spreadsheet would run as a formula.
        patch = bytearray((SOURCE / "samples" / "quiet-fan.tfp").read_bytes())
        title = '=HYPERLINK("x","a, b")\x1b[2J\r\nnext'.encode()
        patch[88:88 + 160] = title.ljust(160, b"\0")
        # (Windows forbids a double quote in a name.)
        odd = "-odd, 'name'.tfp" if WINDOWS else "-odd, \"name\".tfp"
        (self.folder.path / odd).write_bytes(bytes(patch))
        status, out, err = run("--csv", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        [row] = list(csv.reader(io.StringIO(out, newline="")))[1:]
        self.assertEqual(row[0], f"{self.folder.path}/{odd}")
        # (The older applications' texts keep no line breaks.)
        self.assertEqual(row[3], "\'=HYPERLINK(\"x\",\"a, b\")[2Jnext")
        self.assertEqual(run("--csv", self.folder.path / "none")[0], 1)
        self.assertEqual(run("--csv", self.folder.path / "none")[1].splitlines()[0].split(",")[:3],
                         ["path", "kind", "size"])

    def test_a_later_receivers_picture_as_a_png(self):
        stride = 8 + 196 * 156 * 4
        pixels = bytes(v for i in range(196 * 156) for v in (i % 196, i // 196 % 256, 7 * (i % 3), 255))

        def with_pictures(block=0x2850, pictures=1, count=1):
            inf = bytearray(later_inf()).ljust(block, b"\0")
            inf += count.to_bytes(2, "little") + b"\x5a" * 10
            for p in range(pictures):
                inf += pixels if p == 0 else b"\0" * 8 + bytes(196 * 156 * 4)
            return bytes(inf)

        def decoded(png):
            """The PNG's pixels as R G B rows, read by the standard library."""
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            at, chunks = 8, {}
            while at < len(png):
                length = int.from_bytes(png[at:at + 4], "big")
                kind, data = png[at + 4:at + 8], png[at + 8:at + 8 + length]
                self.assertEqual(int.from_bytes(png[at + 8 + length:at + 12 + length], "big"),
                                 zlib.crc32(kind + data), kind)
                chunks[kind] = chunks.get(kind, b"") + data
                at += 12 + length
            width, height = int.from_bytes(chunks[b"IHDR"][:4], "big"), int.from_bytes(chunks[b"IHDR"][4:8], "big")
            self.assertEqual(chunks[b"IHDR"][8:], b"\x08\x02\x00\x00\x00")
            raw = zlib.decompress(chunks[b"IDAT"])
            rows = [raw[y * (1 + width * 3):(y + 1) * (1 + width * 3)] for y in range(height)]
            self.assertTrue(all(row[0] == 0 for row in rows))
            return width, height, [row[1:] for row in rows]

        def averaged(width, height):
            """The picture made width x height by the average of the area each pixel covers."""
            out = []
            for oy in range(height):
                row = bytearray()
                for ox in range(width):
                    sums = [0, 0, 0]
                    for sy in range(oy * 156 // height, -(-(oy + 1) * 156 // height)):
                        wy = min((oy + 1) * 156, (sy + 1) * height) - max(oy * 156, sy * height)
                        for sx in range(ox * 196 // width, -(-(ox + 1) * 196 // width)):
                            wx = min((ox + 1) * 196, (sx + 1) * width) - max(ox * 196, sx * width)
                            p = (sy * 196 + sx) * 4
                            for c, source in enumerate((2, 1, 0)):
                                sums[c] += pixels[p + source] * wx * wy
                    row += bytes((s + 196 * 156 // 2) // (196 * 156) for s in sums)
                out.append(bytes(row))
            return out

        for layout, block in (("satellite", 0x2850), ("cable", 0x284C)):
            (self.folder.path / f"{layout}.rec").write_bytes(b"\x47" * 376)
            (self.folder.path / f"{layout}.rec.inf").write_bytes(with_pictures(block, 2, 2))
        status, out, err = run("--json", self.folder.path / "satellite.rec", self.folder.path / "cable.rec.inf")
        self.assertEqual([f.get("pictures") for f in json.loads(out)], [2, 2])
        for source in ("satellite.rec", "satellite.rec.inf", "cable.rec"):
            status, out, err = run("--thumbnail", self.folder.path / source, self.folder.path / "full.png")
            self.assertEqual((status, out, err), (0, "", ""), source)
            width, height, rows = decoded((self.folder.path / "full.png").read_bytes())
            self.assertEqual((width, height), (196, 156))
            self.assertEqual(rows, averaged(196, 156), source)
        for size, shape in (("96", (96, 76)), ("500", (196, 156)), ("1", (1, 1))):
            done = subprocess.run([*LAUNCHER, str(TOOL), "--thumbnail", "-s", size, str(self.folder.path / "cable.rec"), "-"],
                                  capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            width, height, rows = decoded(done.stdout)
            self.assertEqual((width, height), shape, size)
            self.assertEqual(rows, averaged(width, height), size)

        # Nothing written where there is no picture, or no file of its kind.
        (self.folder.path / "none.rec").write_bytes(b"\x47" * 376)
        (self.folder.path / "none.rec.inf").write_bytes(later_inf())
        (self.folder.path / "wrong.rec.inf").write_bytes(with_pictures(count=3))
        os.mkfifo(self.folder.path / "fifo.rec.inf")
        (self.folder.path / "folder.rec.inf").mkdir()
        self.folder.sample("alpenblick-satellite.rec", "older.rec")
        (self.folder.path / "stream.rec").write_bytes(b"\x47" * 376)
        self.folder.sample("quiet-fan.tfp")
        for source, reason in (("none.rec", "carries no preview picture"),
                               ("wrong.rec.inf", "carries no preview picture"),
                               ("older.rec", "carries no preview picture"),
                               ("fifo.rec.inf", "is a FIFO, not a file"), ("folder.rec.inf", "is a folder"),
                               ("missing.rec", "cannot be opened: No such file or directory"),
                               ("stream.rec", "its header stream.rec.inf is missing"),
                               ("quiet-fan.tfp", "carries no preview picture")):
            status, out, err = run("--thumbnail", self.folder.path / source, self.folder.path / "none.png")
            self.assertEqual(status, 1, source)
            self.assertIn(reason, err, source)
            self.assertFalse((self.folder.path / "none.png").exists(), source)
        # A header under another name, as a thumbnailer is given a copy.
        shutil.copyfile(self.folder.path / "cable.rec.inf", self.folder.path / "copied.inf")
        self.assertEqual(run("--thumbnail", self.folder.path / "copied.inf", self.folder.path / "copy.png")[:2], (0, ""))
        self.assertEqual(decoded((self.folder.path / "copy.png").read_bytes())[:2], (196, 156))
        # Never over a file it did not write; its own is replaced.
        (self.folder.path / "mine.png").write_bytes(b"\x89PNG\r\n\x1a\nmine")
        status, _, err = run("--thumbnail", self.folder.path / "cable.rec", self.folder.path / "mine.png")
        self.assertEqual(status, 1)
        self.assertIn("not written by marrowick: left as it is", err)
        self.assertEqual((self.folder.path / "mine.png").read_bytes(), b"\x89PNG\r\n\x1a\nmine")
        self.assertEqual(run("--thumbnail", "-s", "50", self.folder.path / "cable.rec", self.folder.path / "full.png")[0], 0)
        self.assertEqual(decoded((self.folder.path / "full.png").read_bytes())[:2], (50, 40))
        self.assertFalse([p for p in self.folder.path.glob(".*")], "no temporary file is left")

    def test_lists_a_folder_one_line_per_file_of_a_known_kind(self):
        self.folder.sample("alpenblick-satellite.rec", "my film ü.rec")
        self.folder.sample("channel-sorter.tap", "猫.tap")
        self.folder.sample("quiet-fan.tfp", "deep/er/fan.tfp")
        (self.folder.path / "notes.txt").write_text("not a kind")
        (self.folder.path / "film.REC.bak").write_text("not a kind either")
        status, out, err = run("--sort", "name", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            f"2024-02-11 17:30\tAlpenblick\tKüchenträume\t0:45:00\t9476\t{self.folder.path}/my film ü.rec",
            f"-\t-\tChannel Sorter\t-\t1408\t{self.folder.path}/猫.tap",
        ])
        status, out, _ = run("-r", "--sort=size", self.folder.path)
        self.assertEqual(status, 0)
        self.assertEqual([line.split("\t")[-1] for line in out.splitlines()],
                         [f"{self.folder.path}/{name}" for name in ("deep/er/fan.tfp", "猫.tap", "my film ü.rec")])

    def test_lists_a_later_receivers_recording_once_and_a_lone_inf_without_size(self):
        inf = later_inf()
        (self.folder.path / "film.rec").write_bytes(b"\x47" + bytes(187) + b"\x47" + bytes(187))
        (self.folder.path / "film.rec.inf").write_bytes(inf)
        (self.folder.path / "film.rec.nav").write_bytes(bytes(64))
        (self.folder.path / "gone.rec.inf").write_bytes(inf)
        status, out, err = run("--sort", "name", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            f"2024-02-11 17:30\tLakeside\tAbend am See\t0:44:30\t376\t{self.folder.path}/film.rec",
            f"2024-02-11 17:30\tLakeside\tAbend am See\t0:44:30\t-\t{self.folder.path}/gone.rec.inf",
        ])
        status, out, _ = run("--json", self.folder.path / "film.rec", self.folder.path / "film.rec.inf",
                             self.folder.path / "gone.rec.inf")
        self.assertEqual(status, 0)
        files = json.loads(out)
        self.assertEqual([(f["format"], f["size"]) for f in files], [("inf", 376), ("inf", 376), ("inf", None)])
        self.assertEqual(files[0]["properties"], files[1]["properties"])
        self.assertEqual(files[0]["properties"], files[2]["properties"] | {
            "System.Audio.EncodingBitrate": 1, "System.Video.TotalBitrate": 1})
        self.assertEqual(files[0]["properties"]["System.RecordedTV.RecordingTime"], "2024-02-11T17:30:15+01:00")
        status, out, _ = run("--json", SOURCE / "samples" / "quiet-fan.tfp")
        self.assertEqual(json.loads(out)[0]["format"], "header")

    def test_a_later_receivers_applications_on_every_view(self):
        # A folder as an owner keeps one: applications of both generations,
        # one with a version section, and a Linux library renamed .tap.
        elf = (SOURCE / "samples" / "timer-list.tap").read_bytes()
        self.folder.sample("timer-list.tap")
        self.folder.sample("channel-sorter.tap")
        versioned = elf.replace(b"._tap_etcinfo\0", b"._tap_program_version\0").replace(
            b"Mar 02 2025".ljust(64, b"\0"), b"V1.4".ljust(64, b"\0"))
        versioned = versioned[:0x20] + (int.from_bytes(versioned[0x20:0x24], "little") + 8).to_bytes(4, "little") + \
            versioned[0x24:]
        (self.folder.path / "versioned.tap").write_bytes(versioned)
        (self.folder.path / "libc.tap").write_bytes(elf.replace(b"._tap_id\0", b"._tap_xx\0"))
        status, out, err = run("--sort", "name", self.folder.path)
        self.assertEqual(status, 1)
        self.assertEqual(err, f"marrowick: {self.folder.path}/libc.tap: not an application (its header is refused)\n")
        self.assertEqual(out.splitlines(), [
            f"-\t-\tChannel Sorter\t-\t1408\t{self.folder.path}/channel-sorter.tap",
            f"-\t-\tTimer List 1.4\t-\t1436\t{self.folder.path}/timer-list.tap",
            f"-\t-\tTimer List 1.4\t-\t{len(versioned)}\t{self.folder.path}/versioned.tap",
        ])
        status, out, _ = run("--json", "--sort", "name", self.folder.path)
        files = {Path(f["path"]).name: f for f in json.loads(out)}
        self.assertEqual((files["timer-list.tap"]["format"], files["channel-sorter.tap"]["format"]), ("elf", "header"))
        self.assertEqual(files["timer-list.tap"]["properties"], {
            "System.Title": "Timer List 1.4", "System.Author": ["Søren Ødegård"],
            "System.Subject": "Shows every timer in one list", "System.Comment": "Mar 02 2025"})
        self.assertEqual(files["versioned.tap"]["properties"]["System.Software.ProductVersion"], "V1.4")
        self.assertNotIn("System.Comment", files["versioned.tap"]["properties"])
        status, out, _ = run(self.folder.path / "versioned.tap")
        self.assertEqual((status, out), (0, f"{self.folder.path}/versioned.tap\n"
                                            "  System.Title                   Timer List 1.4\n"
                                            "  System.Author                  Søren Ødegård\n"
                                            "  System.Subject                 Shows every timer in one list\n"
                                            "  System.Software.ProductVersion V1.4\n"))

    def test_sorts_by_date_with_undated_files_last(self):
        for name in SAMPLES:
            self.folder.sample(name)
        status, out, _ = run("--sort", "date", self.folder.path)
        self.assertEqual(status, 0)
        self.assertEqual([Path(line.split("\t")[-1]).name for line in out.splitlines()],
                         ["harbour-terrestrial.rec", "alpenblick-satellite.rec", "citynet-cable.rec",
                          "polarlicht-scrambled.rec", "kuestenwelle-radio.rec", "channel-sorter.tap",
                          "quiet-fan.tfp", "timer-list.tap"])
        status, out, _ = run("--json", "--sort", "date", self.folder.path)
        self.assertEqual([Path(f["path"]).name for f in json.loads(out)][0], "harbour-terrestrial.rec")

    @posix_only("FIFOs and file modes that refuse another user")
    def test_reports_what_it_cannot_read_and_goes_on(self):
        good = self.folder.sample("citynet-cable.rec")
        os.mkfifo(self.folder.path / "fifo.rec")
        (self.folder.path / "short.tap").write_bytes(b"TFAPMIPS")
        locked = self.folder.sample("quiet-fan.tfp", "locked/fan.tfp").parent
        secret = self.folder.sample("channel-sorter.tap", "secret.tap")
        os.chmod(locked, 0)
        os.chmod(secret, 0)
        user, tool = self.unprivileged()
        status, out, err = run("-r", self.folder.path, user=user, tool=tool)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), [f"2024-02-18 19:00\tCityNet Info\tEvening News\t0:30:00\t5716\t{good}"])
        self.assertEqual(sorted(err.splitlines()), sorted([
            f"marrowick: {self.folder.path}/fifo.rec: a FIFO, not a file",
            f"marrowick: {self.folder.path}/short.tap: shorter than its header",
            f"marrowick: {locked}: Permission denied",
            f"marrowick: {secret}: Permission denied",
        ]))

    def test_named_files_it_cannot_show(self):
        (self.folder.path / "zero.rec").symlink_to("/dev/zero")
        (self.folder.path / "notes.txt").write_text("x")
        good = self.folder.sample("quiet-fan.tfp")
        status, out, err = run(self.folder.path / "zero.rec", self.folder.path / "notes.txt",
                               self.folder.path / "gone.rec", good)
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith(f"{good}\n  System.Title "), out)
        self.assertEqual(err.splitlines(), [
            f"marrowick: {self.folder.path}/zero.rec: a device, not a file",
            f"marrowick: {self.folder.path}/notes.txt: not a file of a known kind ({KNOWN})",
            f"marrowick: {self.folder.path}/gone.rec: No such file or directory",
        ])

    @posix_only("Unix symbolic links, which Wine shows as what they lead to (the junctions' own case is Windows')")
    def test_follows_no_link_out_of_the_tree_unless_asked_and_no_loop_ever(self):
        outside = Folder()
        try:
            outside.sample("citynet-cable.rec")
            tree = self.folder.path / "tree"
            tree.mkdir()
            self.folder.sample("quiet-fan.tfp", "tree/fan.tfp")
            (tree / "out").symlink_to(outside.path)
            (tree / "inside").symlink_to(tree / "fan.tfp")
            (tree / "loop").symlink_to(tree)
            status, out, err = run("-r", "--sort", "name", tree)
            self.assertEqual(status, 1)
            self.assertEqual([line.split("\t")[-1] for line in out.splitlines()], [f"{tree}/fan.tfp"])
            self.assertEqual(err, f"marrowick: {tree}/loop: a symbolic-link loop, not followed\n")
            status, out, err = run("-r", "--follow", "--sort", "name", tree)
            self.assertEqual(status, 1)
            self.assertEqual([line.split("\t")[-1] for line in out.splitlines()],
                             [f"{tree}/fan.tfp", f"{tree}/out/citynet-cable.rec"])
        finally:
            outside.remove()

    @posix_only("symbolic links and FIFOs")
    def test_a_relative_folder_lists_every_entry(self):
        for sub in ("sub", "sub2"):
            for i in range(6):
                self.folder.sample("quiet-fan.tfp", f"t1/{sub}/fan{i}.tfp")
        self.folder.sample("quiet-fan.tfp", "t1/fan.tfp")
        (self.folder.path / "t1" / "link.tfp").symlink_to("fan.tfp")
        os.mkfifo(self.folder.path / "t1" / "fifo.tfp")
        status, out, err = run("-r", "--sort", "name", "t1", cwd=self.folder.path)
        self.assertEqual(status, 1)
        self.assertEqual(err, "marrowick: t1/fifo.tfp: a FIFO, not a file\n")
        self.assertEqual([line.split("\t")[-1] for line in out.splitlines()],
                         ["t1/fan.tfp", "t1/link.tfp"] + [f"t1/{sub}/fan{i}.tfp" for sub in ("sub", "sub2") for i in range(6)])
        status, out, _ = run("t1", cwd=self.folder.path)
        self.assertEqual(sorted(line.split("\t")[-1] for line in out.splitlines()), ["t1/fan.tfp", "t1/link.tfp"])

    @posix_only("a working folder that file modes refuse")
    def test_a_working_folder_it_cannot_open_changes_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run as another user")
        patch = self.folder.sample("quiet-fan.tfp", "b.tfp")
        other = bytearray(patch.read_bytes())
        other[88:88 + 11] = b"Other Patch"
        (self.folder.path / "sub").mkdir()
        (self.folder.path / "sub" / "b.tfp").write_bytes(bytes(other))
        os.chmod(self.folder.path / "sub", 0o755)
        os.chmod(self.folder.path / "sub" / "b.tfp", 0o644)
        os.chmod(self.folder.path, 0o311)
        tool = Path(tempfile.mkdtemp()) / "marrowick"
        try:
            shutil.copy(TOOL, tool)
            os.chmod(tool.parent, 0o755)
            os.chmod(tool, 0o755)
            status, out, err = run("sub", "b.tfp", cwd=self.folder.path, user="nobody", tool=tool)
        finally:
            shutil.rmtree(tool.parent)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.split("\n\n")[1].splitlines()[:2], ["b.tfp", "  System.Title                   Quiet Fan Patch"])

    @posix_only("/dev/full and SIGPIPE")
    def test_a_failed_write_fails_the_command_at_once(self):
        for i in range(2000):
            self.folder.sample("quiet-fan.tfp", f"fan{i:04}.tfp")
        with open("/dev/full", "wb") as full:
            done = subprocess.run([*LAUNCHER, str(TOOL), self.folder.path], stdout=full, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "marrowick: cannot write the output: No space left on device\n")
        closed = subprocess.run(f'"{TOOL}" "{self.folder.path}" >&-', shell=True, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(closed.returncode, 1)
        self.assertIn("cannot write the output", closed.stderr.decode())
        # A reader that goes away at once, with SIGPIPE ignored as some shells
        # and supervisors leave it.
        reader = subprocess.Popen([*LAUNCHER, str(TOOL), self.folder.path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
        reader.stdout.close()
        _, err = reader.communicate(timeout=20)
        self.assertEqual(reader.returncode, 1)
        self.assertEqual(err.decode().count("\n"), 1)
        self.assertIn("cannot write the output: the output was closed", err.decode())

    def test_control_characters_never_reach_the_terminal(self):
        application = bytearray((SOURCE / "samples" / "channel-sorter.tap").read_bytes())
        application[64:128] = b"\x1b]0;owned\x07Sorter\x1b[2J".ljust(64, b"\0")
        (self.folder.path / "esc.tap").write_bytes(bytes(application))
        if WINDOWS:
            # Its names can hold no control codes.
            status, out, _ = run(self.folder.path)
            self.assertEqual(status, 0)
            self.assertNotIn("\x1b", out)
            self.assertEqual(out.split("\t")[2], "]0;ownedSorter[2J")
            return
        self.folder.sample("quiet-fan.tfp", "red\x1b[31m.tfp")
        self.folder.sample("quiet-fan.tfp", "tab\tand\nline.tfp")
        status, out, _ = run("--sort", "name", self.folder.path)
        self.assertEqual(status, 0)
        self.assertNotIn("\x1b", out)
        lines = out.splitlines()
        self.assertEqual(len(lines), 3, out)
        self.assertEqual(lines[0].split("\t")[2], "]0;ownedSorter[2J")
        self.assertTrue(lines[1].endswith("/red\\033[31m.tfp"), lines[1])
        self.assertTrue(lines[2].endswith("/tab\\tand\\nline.tfp"), lines[2])
        status, out, _ = run(self.folder.path / "red\x1b[31m.tfp")
        self.assertTrue(out.startswith(f"{self.folder.path}/red\\033[31m.tfp\n"), out)
        # JSON escapes them itself, and keeps a name that is no UTF-8.
        odd = os.fsencode(self.folder.path) + b"/caf\xe9.tfp"
        shutil.copyfile(SOURCE / "samples" / "quiet-fan.tfp", odd)
        status, out, _ = run("--json", self.folder.path / "tab\tand\nline.tfp", os.fsdecode(odd))
        files = json.loads(out)
        self.assertEqual(files[0]["path"], f"{self.folder.path}/tab\tand\nline.tfp")
        self.assertNotIn("path_bytes", files[0])
        self.assertEqual(bytes.fromhex(files[1]["path_bytes"]), odd)

    def test_characters_that_steer_the_display_are_escaped_where_a_person_reads(self):
        steering = [0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x061C,
                    0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF, 0x2028, 0x2029]
        title = "".join(f"{code:04X}{chr(code)}" for code in steering)
        inf = bytearray(later_inf())
        inf[0x55] = len(title.encode())
        inf[0x57:0x57 + len(title.encode())] = title.encode()
        name = "x\u202ecer.rec"
        (self.folder.path / name).write_bytes(b"\x47" * 376)
        (self.folder.path / (name + ".inf")).write_bytes(bytes(inf))
        escaped = "".join(f"{code:04X}\\u{code:04X}" for code in steering)
        status, out, err = run(self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.split("\t")[2], escaped)
        self.assertTrue(out.endswith("x\\u202Ecer.rec\n"), out)
        status, out, _ = run(self.folder.path / name)
        self.assertIn("x\\u202Ecer.rec\n", out)
        self.assertIn("System.Title                    " + escaped + "\n", out)
        # JSON and CSV are read by programs: the text as it is.
        status, out, _ = run("--json", self.folder.path)
        self.assertEqual(json.loads(out)[0]["properties"]["System.Title"], title)
        status, out, _ = run("--csv", self.folder.path)
        self.assertIn(title, out)
        self.assertIn(name, out)
        # No picture's bytes onto a terminal.
        if not WINDOWS:
            self.folder.sample("lakeside-later.rec.inf", "lake.rec.inf")
            leader, follower = pty.openpty()
            try:
                done = subprocess.run([*LAUNCHER, str(TOOL), "--thumbnail", self.folder.path / "lake.rec.inf", "-"],
                                      stdout=follower, stderr=subprocess.PIPE, timeout=20)
            finally:
                os.close(follower)
                os.close(leader)
            self.assertEqual((done.returncode, done.stderr.decode()),
                             (1, "marrowick: -: a picture is not written to a terminal: name a file, or send it to a pipe\n"))

    def test_a_path_that_leads_nowhere_is_said_to(self):
        for missing in ("nowhere", "nowhere.rec", "gone/folder/"):
            with self.subTest(missing=missing):
                status, out, err = run(self.folder.path / missing)
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(err.endswith(": No such file or directory\n"), err)

    def test_help_shows_every_form_as_it_is_typed(self):
        status, out, _ = run("--help")
        self.assertEqual(status, 0)
        self.assertIn("    --undo JOURNAL\n", out)
        self.assertNotRegex(out, r"(?m)^\s*\.[A-Z]{1,2} ")

    @posix_only("devices, sockets and file modes")
    def test_folders_links_and_devices_of_every_kind(self):
        if os.geteuid() == 0:
            os.mknod(self.folder.path / "null.rec", 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        (self.folder.path / "broken.txt").symlink_to("nowhere")
        (self.folder.path / "broken.rec").symlink_to("nowhere")
        shut = self.folder.sample("quiet-fan.tfp", "shut/fan.tfp").parent
        os.chmod(shut, 0o444)
        user, tool = self.unprivileged()
        status, out, err = run("-r", "--follow", self.folder.path, user=user, tool=tool)
        self.assertEqual((status, out), (1, ""))
        expected = [f"marrowick: {self.folder.path}/broken.rec: No such file or directory",
                    f"marrowick: {shut}: can be listed but not entered"]
        if os.geteuid() == 0:
            expected.append(f"marrowick: {self.folder.path}/null.rec: a device, not a file")
        self.assertEqual(sorted(err.splitlines()), sorted(expected))

    @posix_only("paths beyond Linux's PATH_MAX, which Wine cannot name (Windows' long paths have a case of their own)")
    def test_deep_trees_and_long_paths(self):
        deep = self.folder.path
        for _ in range(300):
            deep = deep / "d"
        deep.mkdir(parents=True)
        self.folder.sample("quiet-fan.tfp", deep.relative_to(self.folder.path) / "deep.tfp")
        # Each step below is short; the whole path is far longer than PATH_MAX.
        long = Path(".")
        for i in range(20):
            long = long / (f"{i:02}" + "x" * 250)
        os.makedirs(self.folder.path / "long", exist_ok=True)
        current = os.open(self.folder.path / "long", os.O_RDONLY)
        try:
            for part in long.parts:
                os.mkdir(part, dir_fd=current)
                inner = os.open(part, os.O_RDONLY, dir_fd=current)
                os.close(current)
                current = inner
            with open(os.open("far.tfp", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=current), "wb") as far:
                far.write((SOURCE / "samples" / "quiet-fan.tfp").read_bytes())
        finally:
            os.close(current)
        status, out, err = run("-r", "--sort", "name", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        paths = [line.split("\t")[-1] for line in out.splitlines()]
        self.assertEqual(paths, sorted([f"{deep}/deep.tfp", f"{self.folder.path}/long/{long}/far.tfp"]))
        self.assertGreater(len(paths[1]), 4096)

    def test_many_threads_list_as_one_does(self):
        for i in range(300):
            name = SAMPLES[i % len(SAMPLES)]
            self.folder.sample(name, f"{'sub/' if i % 7 == 0 else ''}f{i:03}{Path(name).suffix}")
        (self.folder.path / "bad.rec").write_bytes(b"short")
        for args in (["-r"], ["-r", "--sort", "date"], ["-r", "--json"]):
            one = run(*args, "-j", "1", self.folder.path)
            self.assertEqual(one[0], 1, args)
            for threads in ("2", "64"):
                self.assertEqual(run(*args, "--threads", threads, self.folder.path), one, (args, threads))
        self.assertEqual(run("-j", "0", self.folder.path)[0], 2)

    @posix_only("symbolic links and FIFOs")
    def test_the_walks_messages_come_in_its_order_whatever_the_threads(self):
        # Standard error read with standard output, as a terminal shows them.
        for f in range(6):
            for i in range(40):
                self.folder.sample(SAMPLES[i % len(SAMPLES)], f"d{f}/f{i:02}{Path(SAMPLES[i % len(SAMPLES)]).suffix}")
            (self.folder.path / f"d{f}" / "zz-dangling.rec").symlink_to("nowhere")
            (self.folder.path / f"d{f}" / "loop").symlink_to(".")
        os.mkfifo(self.folder.path / "d3" / "m-fifo.tfp")

        def merged(*args):
            done = subprocess.run([*LAUNCHER, str(TOOL), *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=60, env={**os.environ, "TZ": "Europe/Vienna"})
            return done.returncode, done.stdout

        for args in (["-r"], ["-r", "--json"]):
            one = merged(*args, "-j", "1", self.folder.path)
            self.assertEqual(one[0], 1)
            for threads in ("4", "16"):
                self.assertEqual(merged(*args, "-j", threads, self.folder.path), one, (args, threads))

    @posix_only("Linux's descriptor tables, refused by the test preload")
    def test_a_copy_of_a_folder_refused_after_the_start_goes_back_to_the_shared_table(self):
        # The probe at the start passes; every later copy is refused.
        for i in range(200):
            self.folder.sample(SAMPLES[i % len(SAMPLES)], f"{'sub/' if i % 3 == 0 else ''}f{i:03}{Path(SAMPLES[i % len(SAMPLES)]).suffix}")
        one = run("-r", "-j", "1", self.folder.path)
        self.assertEqual(one[0], 0)
        refused = {"LD_PRELOAD": str(SLOW_IO), "MARROWICK_TEST_REFUSE_GETFD_AFTER": "1"}
        for threads in ("2", "12"):
            self.assertEqual(run("-r", "-j", threads, self.folder.path, env=refused), one, threads)
        self.assertEqual(run("--write-nfo", "-r", "-j", "8", self.folder.path, env=refused)[0], 0)
        self.assertEqual(len(list(self.folder.path.rglob("*.nfo"))), 125)

    @posix_only("names with control codes, which Windows forbids")
    def test_every_part_of_a_message_from_a_name_is_escaped(self):
        stream = self.folder.path / "esc\x1b]0;owned\x07.rec"
        stream.write_bytes(b"\x47" * 376)
        for args in ([self.folder.path], [stream]):
            status, out, err = run(*args)
            self.assertEqual(status, 1, args)
            self.assertNotIn("\x1b", err)
            self.assertNotIn("\x07", err)
            self.assertIn("header file ", err)
            self.assertIn("esc\\033]0;owned\\007.rec.inf is missing", err)

    def test_a_later_receivers_pair_in_any_case_is_listed_once(self):
        inf = later_inf()
        for stream, header in (("UP.REC", "UP.REC.INF"), ("low.rec", "low.rec.INF"), ("Mix.Rec", "Mix.Rec.Inf")):
            (self.folder.path / stream).write_bytes(b"\x47" * 376)
            (self.folder.path / header).write_bytes(inf)
        status, out, err = run("--sort", "name", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([line.split("\t")[-1] for line in out.splitlines()],
                         [f"{self.folder.path}/{name}" for name in ("Mix.Rec", "UP.REC", "low.rec")])
        self.assertTrue(all("\tAbend am See\t" in line for line in out.splitlines()), out)

    @posix_only("descriptor limits (RLIMIT_NOFILE)")
    def test_no_folder_is_lost_to_the_descriptors_its_own_reads_hold(self):
        # One recording a folder, each read slow: every file in flight would
        # hold a descriptor of its folder.
        for i in range(300):
            self.folder.sample("citynet-cable.rec", f"d{i:03}/f.rec")
        status, out, err = run("-r", "-j", "16", self.folder.path, env={"LD_PRELOAD": str(SLOW_IO),
                               "MARROWICK_TEST_READ_DELAY_US": "2000"}, limits=[(resource.RLIMIT_NOFILE, 256)])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(out.splitlines()), 300)

    @posix_only("the test preload that moves a folder on cue")
    def test_a_subfolder_moved_while_it_is_listed_is_named_alone(self):
        root = self.folder.path / "root"
        for name in ("a/sub/trigger.tfp", "a/sub/other.tfp", "a/after.tfp", "b/later.tfp", "top.tfp"):
            self.folder.sample("quiet-fan.tfp", Path("root") / name)
        (self.folder.path / "outside").mkdir()
        status, out, err = run("-r", "-j", "1", root, env={
            "LD_PRELOAD": str(SLOW_IO), "MARROWICK_TEST_MOVE_WHEN": "trigger.tfp",
            "MARROWICK_TEST_MOVE_FROM": str(root / "a" / "sub"),
            "MARROWICK_TEST_MOVE_TO": str(self.folder.path / "outside" / "sub")})
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines(), [f"marrowick: {root}/a/sub: moved while it was listed"])
        self.assertEqual(sorted(Path(line.split("\t")[-1]).name for line in out.splitlines()),
                         ["after.tfp", "later.tfp", "other.tfp", "top.tfp", "trigger.tfp"])

    @posix_only("address-space limits (RLIMIT_AS)")
    def test_memory_grows_with_the_depth_not_its_square(self):
        if sanitized():
            self.skipTest("a sanitized build reserves more address space than the limit leaves")
        # 20 000 levels of 8 letters: each keeping its own path took 1.8 GB.
        os.close(nest_with_file(self.folder.path, 20000, "dddddddd"))
        status, out, err = run("-r", self.folder.path, limits=[(resource.RLIMIT_AS, 1 << 30)])
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.rstrip("\n").endswith("/dddddddd/deep.tfp"), out[-200:])

    @posix_only("the test preload that fails allocations")
    def test_running_out_of_memory_is_said_never_an_abort(self):
        if sanitized():
            self.skipTest("a sanitized build has an allocator of its own")
        # The path of a file 8 000 levels down is longer than any allocation
        # may be.
        os.close(nest_with_file(self.folder.path, 8000, "dddddddddd"))
        status, out, err = run("-r", self.folder.path, env={"LD_PRELOAD": str(SMALL_ALLOCATIONS),
                                                            "MARROWICK_TEST_ALLOCATION_LIMIT": "65536"})
        self.assertEqual((status, err), (1, "marrowick: out of memory\n"))

    def nfo(self, path):
        """A sidecar read by a real XML parser: its root and its elements."""
        root = ElementTree.parse(path).getroot()
        self.assertEqual(root.tag, "movie", path)
        return {child.tag: child.text for child in root}

    def test_write_nfo_writes_each_recordings_sidecar_once(self):
        for name in SAMPLES + ["lakeside-later.rec", "lakeside-later.rec.inf"]:
            self.folder.sample(name, f"sub/{name}" if name.startswith("lakeside") else name)
        (self.folder.path / "alone.rec.inf").write_bytes(later_inf())
        before = sorted(os.listdir(self.folder.path))
        status, out, err = run("--write-nfo", "--dry-run", "-r", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(sorted(os.listdir(self.folder.path)), before, "a dry run writes nothing")
        self.assertIn(f"would write {self.folder.path}/polarlicht-scrambled.nfo\n", out)
        self.assertTrue(out.endswith("dry run, nothing written: 6 to write, 0 to replace, 0 unchanged, 0 to leave, "
                                     "0 failed\n"), out)

        status, out, err = run("--write-nfo", "-r", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        written = sorted(str(p.relative_to(self.folder.path)) for p in self.folder.path.rglob("*.nfo"))
        self.assertEqual(written, ["alpenblick-satellite.nfo", "citynet-cable.nfo", "harbour-terrestrial.nfo",
                                   "kuestenwelle-radio.nfo", "polarlicht-scrambled.nfo", "sub/lakeside-later.nfo"])
        self.assertTrue(out.endswith("6 written, 0 replaced, 0 unchanged, 0 left, 0 failed\n"), out)
        self.assertEqual(self.nfo(self.folder.path / "alpenblick-satellite.nfo"), {
            "title": "Küchenträume", "outline": "Kräuter aus dem Garten",
            "plot": "Die Köchin zeigt, wie man Bärlauch, Schnittlauch und Petersilie \nrichtig trocknet. Süß, sauer, würzig.",
            "runtime": "45", "premiered": "2024-02-11", "aired": "2024-02-11", "year": "2024", "studio": "Alpenblick",
            "tag": "Recorded TV"})
        later = self.nfo(self.folder.path / "sub" / "lakeside-later.nfo")
        self.assertEqual((later["title"], later["runtime"], later["premiered"]),
                         ("Göl kıyısında akşam", "45", "2024-02-12"))
        self.assertIn("marrowick", (self.folder.path / "citynet-cable.nfo").read_text(encoding="utf-8"))
        self.assertFalse([p for p in self.folder.path.rglob(".*")], "no temporary file is left")

        times = {p: p.stat().st_mtime_ns for p in self.folder.path.rglob("*.nfo")}
        status, out, err = run("--write-nfo", "-r", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("0 written, 0 replaced, 6 unchanged, 0 left, 0 failed\n"), out)
        self.assertEqual({p: p.stat().st_mtime_ns for p in self.folder.path.rglob("*.nfo")}, times)

    @posix_only("symbolic links and FIFOs at a sidecar's name")
    def test_write_nfo_leaves_what_it_did_not_write(self):
        for name in ("a.rec", "b.rec", "c.rec", "d.rec", "e.rec", "f.rec"):
            self.folder.sample("citynet-cable.rec", name)
        foreign = b"<?xml version='1.0'?><movie><title>Mine</title></movie>"
        (self.folder.path / "a.nfo").write_bytes(foreign)
        target = self.folder.path / "target.txt"
        target.write_bytes(b"kept")
        (self.folder.path / "b.nfo").symlink_to(target)
        (self.folder.path / "c.nfo").mkdir()
        os.mkfifo(self.folder.path / "d.nfo")
        run("--write-nfo", self.folder.path / "e.rec")
        ours = (self.folder.path / "e.nfo").read_text(encoding="utf-8")
        (self.folder.path / "e.nfo").write_text(ours.replace("Evening News", "Edited"), encoding="utf-8")
        status, out, err = run("--write-nfo", "-j", "1", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines()[-1], "1 written, 1 replaced, 0 unchanged, 4 left, 0 failed")
        self.assertEqual(sorted(out.splitlines()[:-1]), sorted([
            f"left {self.folder.path}/a.nfo: not written by marrowick",
            f"left {self.folder.path}/b.nfo: a symbolic link, not followed",
            f"left {self.folder.path}/c.nfo: a folder",
            f"left {self.folder.path}/d.nfo: a FIFO, not a file",
            f"replaced {self.folder.path}/e.nfo",
            f"wrote {self.folder.path}/f.nfo"]))
        self.assertEqual((self.folder.path / "a.nfo").read_bytes(), foreign)
        self.assertEqual(target.read_bytes(), b"kept")
        self.assertTrue((self.folder.path / "b.nfo").is_symlink())
        self.assertEqual((self.folder.path / "e.nfo").read_text(encoding="utf-8"), ours)

    @posix_only("names with quotes, control codes and bytes that are no UTF-8, which Windows forbids")
    def test_write_nfo_names_and_texts_of_any_kind(self):
        recording = bytearray(later_inf())
        name = b"A <&> \"q\" 'b' \x01\x1b[2J]]>"
        recording[0x55] = len(name)
        recording[0x57:0x57 + len(name)] = name
        names = [b"with space 'q' \"dq\" \xc3\x9cn\xc3\xaf.rec", b"caf\xe9.REC", b"odd\x1b[31m.Rec"]
        for raw in names:
            path = os.fsencode(self.folder.path) + b"/" + raw
            with open(path, "wb") as stream:
                stream.write(b"\x47" * 376)
            with open(path + b".inf", "wb") as inf:
                inf.write(bytes(recording))
        status, out, err = run("--write-nfo", self.folder.path)
        self.assertEqual((status, err), (0, ""))
        self.assertNotIn("\x1b", out)
        self.assertIn("odd\\033[31m.nfo", out)
        for raw in names:
            sidecar = os.fsencode(self.folder.path) + b"/" + raw[:-4] + b".nfo"
            self.assertTrue(os.path.isfile(sidecar), sidecar)
            self.assertEqual(self.nfo(os.fsdecode(sidecar))["title"], "A <&> \"q\" 'b' [2J]]>")

    @posix_only("a signal raised by the test preload")
    def test_write_nfo_interrupted_leaves_whole_sidecars_only(self):
        for i in range(12):
            self.folder.sample("citynet-cable.rec", f"r{i:02}.rec")
        status, out, err = run("--write-nfo", "-j", "1", self.folder.path, env={
            "LD_PRELOAD": str(SLOW_IO), "MARROWICK_TEST_SIGNAL_WHEN": "r05.rec"})
        self.assertEqual(status, 130, err)
        self.assertIn("interrupted", err)
        written = sorted(self.folder.path.glob("*.nfo"))
        self.assertIn(self.folder.path / "r05.nfo", written, "the file at hand is finished")
        self.assertLess(len(written), 12, "no other is begun")
        for sidecar in written:
            self.assertEqual(self.nfo(sidecar)["title"], "Evening News")
        self.assertFalse([p for p in self.folder.path.glob(".*")], "no temporary file is left")

    @posix_only("file modes that refuse another user, and /dev/full")
    def test_write_nfo_where_it_cannot_write_leaves_nothing_behind(self):
        shut = self.folder.sample("citynet-cable.rec", "shut/a.rec").parent
        os.chmod(shut, 0o555)
        user, tool = self.unprivileged()
        status, out, err = run("--write-nfo", shut, user=user, tool=tool)
        self.assertEqual(status, 1)
        self.assertEqual(err, f"marrowick: {shut}/a.nfo: cannot be written: Permission denied\n")
        self.assertEqual(out, "0 written, 0 replaced, 0 unchanged, 0 left, 1 failed\n")
        self.assertEqual(os.listdir(shut), ["a.rec"])

        # A full file system: a small one of its own, in a mount namespace of
        # this test's, filled up.
        script = (f'mount -t tmpfs -o size=64k tmpfs "$1" && cp "$2" "$1/a.rec" && cp "$2" "$1/b.rec" && '
                  f'(dd if=/dev/zero of="$1/fill" bs=1k 2>/dev/null; true) && "$3" --write-nfo "$1"; '
                  f'echo "status $?"; ls -a "$1"')
        full = self.folder.path / "full"
        full.mkdir()
        try:
            done = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh",
                                   str(full), str(SOURCE / "samples" / "citynet-cable.rec"), str(TOOL)],
                                  capture_output=True, timeout=60, env={**os.environ, "TZ": "Europe/Vienna",
                                                                        "ASAN_OPTIONS": "verify_asan_link_order=0"})
        except FileNotFoundError:
            self.skipTest("no unshare here")
        if b"status" not in done.stdout:
            self.skipTest(f"no file system of its own here: {done.stderr.decode(errors='replace').strip()}")
        out, err = done.stdout.decode(), done.stderr.decode()
        self.assertIn("status 1\n", out)
        self.assertIn(f"{full}/a.nfo: cannot be written: No space left on device", err)
        self.assertEqual(sorted(out.split("status 1\n")[1].split()), [".", "..", "a.rec", "b.rec", "fill"])

    @posix_only("the test preload that delays reads")
    def test_the_threads_it_adds_while_reads_wait_list_as_one_does(self):
        # Slow reads make the workers wait, and so grow in number.
        for i in range(400):
            name = SAMPLES[i % len(SAMPLES)]
            self.folder.sample(name, f"{'sub/' if i % 9 == 0 else ''}f{i:03}{Path(name).suffix}")
        slow = {"LD_PRELOAD": str(SLOW_IO), "MARROWICK_TEST_READ_DELAY_US": "1000"}
        for args in (["-r"], ["-r", "--json"]):
            one = run(*args, "-j", "1", self.folder.path)
            self.assertEqual(one[0], 0, args)
            self.assertEqual(run(*args, self.folder.path, env=slow), one, args)

    @posix_only("the test preload that delays folders")
    def test_folders_read_ahead_list_as_the_walk_alone_does(self):
        # With threads, the subfolders that come next are opened and read
        # ahead of the walk; one with more entries than are read ahead goes
        # on from its stream, and a folder read ahead has folders of its own.
        for f in range(14):
            folder = Path(f"folder{f:02}")
            for i in range(1100 if f % 5 == 1 else 3):
                name = SAMPLES[i % len(SAMPLES)]
                self.folder.sample(name, folder / f"f{i:04}{Path(name).suffix}")
            if f % 3 == 0:
                self.folder.sample("quiet-fan.tfp", folder / "inner" / "deeper" / "deep.tfp")
        (self.folder.path / "folder03" / "bad.rec").write_bytes(b"short")
        # Folders that take a network's time to open are read ahead.
        slow = {"LD_PRELOAD": str(SLOW_IO), "MARROWICK_TEST_FOLDER_DELAY_US": "2000"}
        for args in (["-r"], ["-r", "--json"], ["-r", "--sort", "name"]):
            one = run(*args, "-j", "1", self.folder.path)
            self.assertEqual(one[0], 1, args)
            self.assertEqual(run(*args, "-j", "8", self.folder.path, env=slow), one, args)

    def test_command_line(self):
        status, out, _ = run("--help")
        self.assertEqual(status, 0)
        self.assertIn("SYNOPSIS", out)
        self.assertIn("EXIT STATUS", out)
        version = re.search(r"^project\(Marrowick VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text(), re.M)
        self.assertEqual(run("--version")[:2], (0, f"marrowick {version.group(1)}\n"))
        for args in ([], ["--sort", "colour", "."], ["--sort"], ["--frobnicate", "."],
                     ["-j", "-18446744073709551615", "."], ["-j", "18446744073709551617", "."], ["-j", " 4", "."],
                     ["-j", "+4", "."], ["-j", "4x", "."], ["--threads=", "."], ["-j", "257", "."], ["-j", "0", "."],
                     ["--dry-run", "."], ["--write-nfo", "--json", "."], ["--csv", "--json", "."],
                     ["--html", "--csv", "."], ["--csv", "-o", "x.csv", "."], ["--thumbnail", "a.rec"],
                     ["--thumbnail", "a.rec", "b.png", "c.png"], ["-s", "5", "a.rec"], ["--thumbnail", "-s", "0", "a", "b"],
                     ["--thumbnail", "-r", "a.rec", "b.png"], ["--write-nfo", "--sort", "name", "."]):
            status, out, err = run(*args)
            self.assertEqual((status, out), (2, ""), args)
            self.assertIn("usage: marrowick", err)


def nest_with_file(top, depth, name="d"):
    """`nest`, with a firmware patch deep.tfp in the innermost folder."""
    current = nest(top, name, depth)
    with open(os.open("deep.tfp", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=current), "wb") as deep:
        deep.write((SOURCE / "samples" / "quiet-fan.tfp").read_bytes())
    return current


if __name__ == "__main__":
    TOOL, SOURCE = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if not WINDOWS:
        SLOW_IO, SMALL_ALLOCATIONS = Path(sys.argv[4]).resolve(), Path(sys.argv[5]).resolve()
    # The extensions of the kinds the build declared, in their order.
    KNOWN = ", ".join(k["extension"] for k in json.loads(Path(sys.argv[3]).read_text(encoding="utf-8")))
    unittest.main(argv=sys.argv[:1], verbosity=2)
