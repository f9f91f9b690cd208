"""What the Linux file managers show, through their own libraries, headless:
Qt's type lookup and KFileMetaData's extractors (Dolphin), the Nautilus
extension's columns, the thumbnailer as GNOME's factory runs it, and the
thumbnail cache as GNOME's factory reads it.

    test_desktop.py MARROWICK SOURCE_DIR KFILEMETADATA_CHECK

Runs under Debian's own python3, whose gi has the Nautilus and GnomeDesktop
typelibs. KFILEMETADATA_CHECK is "missing" where the build found no
KFileMetaData: then that case fails, as every case whose package is
missing does.
"""
import hashlib
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

TOOL = SOURCE = CHECK = None
# Read by GLib once, when gi first starts it.
CACHE = Path(tempfile.mkdtemp(prefix="marrowick-cache-"))
os.environ["XDG_CACHE_HOME"] = str(CACHE)
TYPES = {"alpenblick-satellite.rec": "video/x-topfield-rec", "lakeside-later.rec": "video/x-topfield-rec",
         "lakeside-later.rec.inf": "application/x-topfield-rec-inf", "channel-sorter.tap": "application/x-topfield-tap",
         "timer-list.tap": "application/x-topfield-tap", "quiet-fan.tfp": "application/x-topfield-tfp"}


def png_image(data):
    """(width, height, RGB rows, tEXt entries) of an 8-bit RGB PNG."""
    assert data.startswith(b"\x89PNG\r\n\x1a\n")
    at, chunks, texts = 8, b"", {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            chunks += body
        elif kind == b"tEXt":
            key, text = body.split(b"\0", 1)
            texts[key.decode()] = text.decode("latin-1")
        at += 12 + length
    raw = zlib.decompress(chunks)
    rows = [raw[y * (1 + 3 * width) + 1:(y + 1) * (1 + 3 * width)] for y in range(height)]
    return width, height, rows, texts


class Desktop(unittest.TestCase):
    def setUp(self):
        self.top = Path(tempfile.mkdtemp(prefix="marrowick-desktop-"))
        self.env = {**os.environ, "TZ": "Europe/Vienna", "PATH": f"{TOOL.parent}:{os.environ['PATH']}"}

    def tearDown(self):
        shutil.rmtree(self.top, ignore_errors=True)

    def sample(self, name, as_name=None):
        target = self.top / (as_name or name)
        shutil.copyfile(SOURCE / "samples" / name, target)
        return target

    def dolphin(self, *files):
        """The check program run as Dolphin's panel runs the extractors,
        with the package's types and extractor installed where Debian's
        library looks: a private mount of the library folder, with the
        extractor in an upper layer, in a namespace of the test's own."""
        self.assertNotEqual(str(CHECK), "missing", "KFileMetaData (libkf5filemetadata-dev) was not found by the build")
        data = self.top / "data"
        (data / "mime" / "packages").mkdir(parents=True)
        shutil.copy(SOURCE / "tool" / "desktop" / "marrowick.xml", data / "mime" / "packages")
        subprocess.run(["update-mime-database", str(data / "mime")], check=True, capture_output=True, timeout=60)
        libraries = Path("/usr/lib/x86_64-linux-gnu")
        extractor = self.top / "upper" / "libexec" / "kf5" / "kfilemetadata" / "externalextractors" / "marrowick"
        extractor.mkdir(parents=True)
        (self.top / "work").mkdir()
        shutil.copy(SOURCE / "tool" / "desktop" / "kfilemetadata" / "manifest.json", extractor)
        # As a user's install from a build has it: the build's command.
        (extractor / "marrowick-extractor").write_text(f"#!/bin/sh\nexec '{TOOL}' --kfilemetadata\n")
        (extractor / "marrowick-extractor").chmod(0o755)
        script = (f"mount -t overlay overlay -o lowerdir={libraries},upperdir={self.top / 'upper'},"
                  f"workdir={self.top / 'work'} {libraries} && exec \"$0\" \"$@\"")
        done = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, str(CHECK),
                               *map(str, files)], capture_output=True, timeout=120,
                              env={**self.env, "XDG_DATA_HOME": str(data), "XDG_DATA_DIRS": "/usr/share"})
        self.assertEqual(done.returncode, 0, done.stderr)
        found, current = {}, None
        for line in done.stdout.decode("utf-8").splitlines():
            if line.startswith("file "):
                path, kind = line[5:].rsplit(" ", 1)
                current = found.setdefault(Path(path).name, {"mimetype": kind})
            else:
                key, value = line.split("=", 1)
                current[key] = value
        return found

    def test_dolphin_gets_every_kind_by_qts_strict_type_and_its_values(self):
        files = [self.sample(name) for name in TYPES]
        (self.top / "broken.rec").write_bytes(b"\x00" * 10)
        # A FIFO would block a reader that opened it: it is refused at once.
        os.mkfifo(self.top / "unreadable.tfp")
        found = self.dolphin(*files, self.top / "broken.rec", self.top / "unreadable.tfp", SOURCE / "README.md")
        for name, kind in TYPES.items():
            self.assertEqual(found[name]["mimetype"], kind, name)
        self.assertEqual({k: v for k, v in found["lakeside-later.rec"].items() if k != "mimetype"}, {
            "title": "Göl kıyısında akşam", "subject": "Belgesel",
            "description": "Der See im Abendlicht – ruhig, klar und kühl.\\nDanach: Übertragung aus dem Hafen",
            "publisher": "Lakeside TV", "creationDate": "2024-02-12T21:05:40+01:00", "releaseYear": "2024",
            "duration": "2670", "type": "Video"})
        self.assertEqual(found["lakeside-later.rec.inf"]["title"], "Göl kıyısında akşam")
        self.assertEqual(found["alpenblick-satellite.rec"]["publisher"], "Alpenblick")
        self.assertEqual(found["quiet-fan.tfp"], {"mimetype": "application/x-topfield-tfp", "title": "Quiet Fan Patch",
                                                  "author": "Marie Lefèvre", "comment": "Version 5",
                                                  "description": "Slows the fan while the receiver is in standby"})
        self.assertEqual(found["timer-list.tap"]["title"], "Timer List 1.4")
        self.assertEqual(found["channel-sorter.tap"]["title"], "Channel Sorter")
        # What cannot be read gives the library an error and no values.
        self.assertEqual(found["broken.rec"], {"mimetype": "video/x-topfield-rec"})
        self.assertEqual(list(found["unreadable.tfp"]), ["mimetype"])
        self.assertNotIn("title", found["README.md"])

    def test_the_extractors_answer_to_a_request_it_cannot_serve_is_an_error(self):
        for request in (b"", b"{", b'{"mimetype": "text/plain"}', b'{"path": "%s"}' % str(SOURCE / "README.md").encode(),
                        b'{"path": "/nowhere.rec"}', b"[" * 100000):
            done = subprocess.run([str(TOOL), "--kfilemetadata"], input=request, capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 1, request[:40])
            self.assertTrue(done.stdout.startswith(b'{"status": "Failed", "error": '), done.stdout)
        request = b'{"mimetype": "video/x-topfield-rec", "path": "%s"}' % str(SOURCE / "samples" / "citynet-cable.rec").encode()
        done = subprocess.run([str(TOOL), "--kfilemetadata"], input=request, capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b'"title": "Evening News"', done.stdout)

    def test_gnome_files_columns_ask_the_command_once_for_each_recording_and_never_for_another(self):
        import gi
        gi.require_version("Nautilus", "4.0")
        from gi.repository import Gio, Nautilus
        found = importlib.util.spec_from_file_location(
            "marrowick_columns", SOURCE / "tool" / "desktop" / "nautilus" / "marrowick-columns.py")
        extension = importlib.util.module_from_spec(found)
        found.loader.exec_module(extension)
        provider = extension.MarrowickColumns()
        columns = provider.get_columns()
        self.assertTrue(all(isinstance(column, Nautilus.Column) for column in columns))
        self.assertEqual([column.props.attribute for column in columns],
                         ["marrowick_station", "marrowick_broadcast", "marrowick_duration", "marrowick_title"])

        class File:
            """A stand-in for Nautilus.FileInfo."""
            def __init__(self, path, mime, scheme="file"):
                self.path, self.mime, self.scheme, self.attributes = path, mime, scheme, {}

            def get_uri_scheme(self):
                return self.scheme

            def get_mime_type(self):
                return self.mime

            def get_location(self):
                return Gio.File.new_for_path(str(self.path))

            def add_string_attribute(self, name, value):
                self.attributes[name] = value

        calls = []
        run = extension.subprocess.run
        extension.subprocess.run = lambda *args, **kwargs: calls.append(args) or run(*args, **kwargs)
        os.environ["PATH"] = self.env["PATH"]
        try:
            later = File(self.sample("lakeside-later.rec", "Abend am See.rec"), "video/x-topfield-rec")
            self.sample("lakeside-later.rec.inf", "Abend am See.rec.inf")
            provider.update_file_info(later)
            self.assertEqual(later.attributes, {"marrowick_station": "Lakeside TV",
                                                "marrowick_broadcast": "2024-02-12 21:05",
                                                "marrowick_duration": "0:44:30",
                                                "marrowick_title": "Göl kıyısında akşam"})
            self.assertEqual(len(calls), 1)
            for other in (File(self.sample("quiet-fan.tfp"), "application/x-topfield-tfp"),
                          File(SOURCE / "README.md", "text/markdown"),
                          File(self.top / "remote.rec", "video/x-topfield-rec", scheme="sftp")):
                provider.update_file_info(other)
                self.assertEqual(other.attributes, {})
            self.assertEqual(len(calls), 1)
            broken = File(self.top / "broken.rec", "video/x-topfield-rec")
            broken.path.write_bytes(b"\0" * 10)
            provider.update_file_info(broken)
            self.assertEqual(set(broken.attributes.values()), {""})
        finally:
            extension.subprocess.run = run

    def test_the_thumbnailer_runs_as_the_factory_runs_it(self):
        entry = dict(line.split("=", 1) for line in
                     (SOURCE / "tool" / "desktop" / "marrowick.thumbnailer").read_text().splitlines()[1:] if "=" in line)
        self.assertEqual(entry["MimeType"], "application/x-topfield-rec-inf;")
        self.assertEqual(entry["TryExec"], "marrowick")
        # The factory's sandbox holds a lone copy under its own name.
        sandbox = self.top / "sandbox"
        sandbox.mkdir()
        copy = self.sample("lakeside-later.rec.inf", "sandbox/gnome-desktop-file-to-thumbnail.inf")
        out = self.top / "out" / "thumbnail.png"
        out.parent.mkdir()
        for size in (128, 256):
            out.unlink(missing_ok=True)
            command = [part.replace("%s", str(size)).replace("%i", str(copy)).replace("%o", str(out))
                       for part in entry["Exec"].split()]
            done = subprocess.run(command, capture_output=True, timeout=30, env=self.env)
            self.assertEqual(done.returncode, 0, done.stderr)
            width, height, rows, _ = png_image(out.read_bytes())
            self.assertEqual((width, height), (128, 102) if size == 128 else (196, 156))
            reference = self.top / f"reference-{size}.png"
            subprocess.run([str(TOOL), "--thumbnail", "-s", str(size), str(SOURCE / "samples" / "lakeside-later.rec"),
                            str(reference)], check=True, timeout=30)
            self.assertEqual(rows, png_image(reference.read_bytes())[2])
        self.assertEqual(os.listdir(sandbox), ["gnome-desktop-file-to-thumbnail.inf"])

    def test_the_cache_is_what_gnomes_factory_finds_for_each_recording(self):
        import gi
        gi.require_version("GnomeDesktop", "4.0")
        from gi.repository import Gio, GnomeDesktop
        shelf = self.top / "Aufnahmen #1 100% ü"
        shelf.mkdir()
        recording = self.sample("lakeside-later.rec", "Aufnahmen #1 100% ü/Abend am See [HD].rec")
        self.sample("lakeside-later.rec.inf", "Aufnahmen #1 100% ü/Abend am See [HD].rec.inf")
        self.sample("alpenblick-satellite.rec", "Aufnahmen #1 100% ü/older.rec")
        done = subprocess.run([str(TOOL), "--cache-thumbnails", "-r", str(self.top)], capture_output=True, timeout=60,
                              env=self.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"1 cached, 0 unchanged, 0 left, 1 without a picture", done.stdout)
        uri = Gio.File.new_for_path(str(recording)).get_uri()
        mtime = int(os.stat(recording).st_mtime)
        for size, name, pixels in ((GnomeDesktop.DesktopThumbnailSize.NORMAL, "normal", (128, 102)),
                                   (GnomeDesktop.DesktopThumbnailSize.LARGE, "large", (196, 156))):
            factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
            found = factory.lookup(uri, mtime)
            self.assertEqual(found, str(CACHE / "thumbnails" / name / (hashlib.md5(uri.encode()).hexdigest() + ".png")))
            width, height, _, texts = png_image(Path(found).read_bytes())
            self.assertEqual((width, height), pixels)
            self.assertEqual((texts["Thumb::URI"], texts["Thumb::MTime"]), (uri, str(mtime)))
            self.assertEqual((os.stat(found).st_mode & 0o777, os.stat(Path(found).parent).st_mode & 0o777),
                             (0o600, 0o700))
            # One for a file that has changed since is not.
            self.assertIsNone(factory.lookup(uri, mtime + 1))
        # Once more: nothing changes; a file changed gets a new one.
        done = subprocess.run([str(TOOL), "--cache-thumbnails", str(recording)], capture_output=True, timeout=60,
                              env=self.env)
        self.assertIn(b"0 cached, 1 unchanged", done.stdout)
        os.utime(recording, (mtime + 60, mtime + 60))
        subprocess.run([str(TOOL), "--cache-thumbnails", str(recording)], check=True, capture_output=True, timeout=60)
        self.assertIsNotNone(GnomeDesktop.DesktopThumbnailFactory.new(
            GnomeDesktop.DesktopThumbnailSize.NORMAL).lookup(uri, mtime + 60))
        # Another program's thumbnail is left as it is.
        other = self.sample("lakeside-later.rec", "other.rec")
        self.sample("lakeside-later.rec.inf", "other.rec.inf")
        other_uri = Gio.File.new_for_path(str(other)).get_uri()
        theirs = CACHE / "thumbnails" / "normal" / (hashlib.md5(other_uri.encode()).hexdigest() + ".png")
        theirs.write_bytes(b"\x89PNG\r\n\x1a\ntheirs")
        done = subprocess.run([str(TOOL), "--cache-thumbnails", str(other)], capture_output=True, timeout=60)
        self.assertIn(b"left ", done.stdout)
        self.assertEqual(theirs.read_bytes(), b"\x89PNG\r\n\x1a\ntheirs")
        self.assertEqual([p.name for p in CACHE.rglob(".*")], [])


if __name__ == "__main__":
    TOOL, SOURCE = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    CHECK = Path(sys.argv[3]) if sys.argv[3] == "missing" else Path(sys.argv[3]).resolve()
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    finally:
        shutil.rmtree(CACHE, ignore_errors=True)
