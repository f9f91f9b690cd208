"""marrowick.exe as Windows users have it: shares by their UNC names, long
paths, names in any script, what it writes whole, in a console's own
characters.

    test_windows.py MARROWICK_EXE SOURCE_DIR CONSOLE_CHECK_EXE HOLD_FILE_EXE

Run under Wine by the command that MARROWICK_LAUNCHER names; WINEPREFIX
is the prefix it runs in, whose dosdevices/unc maps a share's name onto a
folder here. CONSOLE_CHECK_EXE runs the command in a console of a code
page and gives back what the console shows; HOLD_FILE_EXE holds a file open
as another program would.
"""
import json
import re
import select
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
from pathlib import Path

TOOL = SOURCE = CONSOLE_CHECK = HOLD_FILE = None
LAUNCHER = os.environ.get("MARROWICK_LAUNCHER", "").split()
ENV = {**os.environ, "TZ": "Europe/Vienna"}


def run(*args, cwd=None, tool=None):
    done = subprocess.run([*LAUNCHER, str(tool or TOOL), *map(str, args)], cwd=cwd, capture_output=True, timeout=60,
                          env=ENV)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def windows_path(path):
    """A folder here as Windows names it: Wine's Z: is the root."""
    return "Z:" + str(path).replace("/", "\\")


def wine(*args, cwd=None):
    """A Windows program of Wine's own (cmd, attrib) in the test's prefix."""
    done = subprocess.run([*LAUNCHER, *map(str, args)], cwd=cwd, capture_output=True, timeout=60, env=ENV)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def attributes(path):
    """The file's attributes as the Win32 API gives them (attrib's letters)."""
    status, out, _ = wine("cmd", "/c", "attrib", windows_path(path))
    assert status == 0, out
    return set(out[:out.index(":") - 1].replace(" ", ""))


def batch(folder, line):
    """Runs one command line exactly as typed in cmd.exe, from `folder`."""
    script = folder / "typed.bat"
    script.write_bytes(f"@{line}\r\n@exit /b %errorlevel%\r\n".encode())
    try:
        return wine("cmd", "/c", windows_path(script), cwd=folder)
    finally:
        script.unlink()


def resolved_in_chromium(base, links):
    """Each link as Chromium resolves it against the page's URL (the WHATWG
    URL rules), read back from a page that it ran."""
    folder = Path(tempfile.mkdtemp(prefix="marrowick-links-"))
    try:
        probe = folder / "probe.html"
        probe.write_text("<!DOCTYPE html><body><script>document.body.textContent = JSON.stringify("
                         + json.dumps(links) + ".map(l => new URL(l, " + json.dumps(base) + ").href));</script>")
        arguments = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--user-data-dir={folder / 'profile'}", "--dump-dom", probe.as_uri()]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")  # chromium does not start as root otherwise
        done = subprocess.run(arguments, capture_output=True, timeout=120)
        text = done.stdout.decode()
        return json.loads(text[text.index("<body>") + 6:text.index("</body>")].replace("&amp;", "&"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def windows_path_of_url(url):
    """A file URL back as a Windows path, as the WHATWG file-URL rules give
    it: a host is a share's server, /C:/... a drive."""
    parsed = urllib.parse.urlsplit(url)
    path = urllib.parse.unquote(parsed.path)
    if parsed.netloc:
        return "\\\\" + parsed.netloc + path.replace("/", "\\")
    return path[1:].replace("/", "\\")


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


    def test_what_it_writes_has_a_new_files_attributes(self):
        self.sample("citynet-cable.rec", "news.rec")
        self.sample("lakeside-later.rec.inf", "lake.rec.inf")
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        self.assertEqual(run("--write-nfo", ".", cwd=self.top)[0], 0)
        self.assertEqual(run("--thumbnail", "lake.rec.inf", "lake.png", cwd=self.top)[:2], (0, ""))
        # Written again in place of its own: still a plain file.
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        for name in ("page.html", "news.nfo", "lake.png"):
            self.assertEqual(attributes(self.top / name), {"A"}, name)

    def test_a_read_only_file_of_its_own_is_left_and_a_read_only_leftover_goes(self):
        self.sample("citynet-cable.rec", "news.rec")
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        self.assertEqual(run("--write-nfo", ".", cwd=self.top)[0], 0)
        # A sidecar of its own that is out of date.
        (self.top / "news.nfo").write_bytes((self.top / "news.nfo").read_bytes() + b"\n")
        page, nfo = (self.top / "page.html").read_bytes(), (self.top / "news.nfo").read_bytes()
        for name in ("page.html", "news.nfo"):
            self.assertEqual(wine("cmd", "/c", "attrib", "+r", windows_path(self.top / name))[0], 0)
        status, _, err = run("--html", "-o", "page.html", ".", cwd=self.top)
        self.assertEqual((status, err), (1, "marrowick: page.html: marked read-only: left as it is\n"))
        # A sidecar is left and counted as another's is.
        status, out, err = run("--write-nfo", ".", cwd=self.top)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("left .\\news.nfo: marked read-only\n", out)
        self.assertEqual(((self.top / "page.html").read_bytes(), (self.top / "news.nfo").read_bytes()), (page, nfo))
        self.assertEqual(sorted(p.name for p in self.top.iterdir()), ["news.nfo", "news.rec", "page.html"])
        # What a killed run left aside, read-only as the user had made the
        # page, is known for ours and goes.
        self.assertEqual(wine("cmd", "/c", "attrib", "-r", windows_path(self.top / "page.html"))[0], 0)
        aside = self.top / f".page.html.marrowick-{temporary_hash('page.html')}.old"
        aside.write_bytes(page)
        self.assertEqual(wine("cmd", "/c", "attrib", "+r", "+h", windows_path(aside))[0], 0)
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        self.assertFalse(aside.exists())

    def test_a_file_of_its_own_held_open_by_another_program_is_left(self):
        self.sample("citynet-cable.rec", "news.rec")
        self.assertEqual(run("--html", "-o", "page.html", ".", cwd=self.top)[:2], (0, ""))
        page = (self.top / "page.html").read_bytes()
        holder = subprocess.Popen([*LAUNCHER, str(HOLD_FILE), windows_path(self.top / "page.html")],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=ENV)
        try:
            # Never waited on for ever: a holder that cannot start says nothing.
            self.assertTrue(select.select([holder.stdout], [], [], 60)[0], "hold_file said nothing")
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            status, _, err = run("--html", "-o", "page.html", ".", cwd=self.top)
            self.assertEqual((status, err), (1, "marrowick: page.html: in use by another program: left as it is\n"))
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        self.assertEqual((self.top / "page.html").read_bytes(), page)
        self.assertEqual(sorted(p.name for p in self.top.iterdir()), ["news.rec", "page.html"])

    def test_devices_and_names_that_windows_would_change_are_refused(self):
        self.sample("citynet-cable.rec", "news.rec")
        # (the name given to -o, the reason)
        cases = [
            ("NUL", "a device, not a file: left as it is"),
            ("con", "a device, not a file: left as it is"),
            ("CON.html", "a device, not a file: left as it is"),
            ("COM1.html", "a device, not a file: left as it is"),
            ("LPT\u00b9", "a device, not a file: left as it is"),
            ("page.", "a name that Windows would change (it ends in a dot or a space): not written"),
            ("page ", "a name that Windows would change (it ends in a dot or a space): not written"),
        ]
        for name, reason in cases:
            with self.subTest(name=name):
                status, _, err = run("--html", "-o", name, ".", cwd=self.top)
                self.assertEqual((status, err), (1, f"marrowick: {name}: {reason}\n"))
                self.assertEqual(sorted(p.name for p in self.top.iterdir()), ["news.rec"])
        status, _, err = run("--thumbnail", "news.rec", "NUL", cwd=self.top)
        self.assertEqual(status, 1)

    def test_a_set_moves_with_its_hidden_files(self):
        from test_rename import later_recording
        later_recording(self.top, "a.rec", b"Abend")
        (self.top / "a.nfo").write_text("<movie/>")
        (self.top / "a.cut").write_bytes(b"cut")
        for name in ("a.rec.inf", "a.nfo", "a.cut"):
            flag = "+s" if name == "a.cut" else "+h"
            self.assertEqual(wine("cmd", "/c", "attrib", flag, windows_path(self.top / name))[0], 0)
        status, out, err = run("--rename", "--format", "{title}", "--journal", "j.tsv", ".", cwd=self.top)
        self.assertEqual(status, 0, err)
        self.assertEqual(sorted(p.name for p in self.top.iterdir()),
                         ["Abend.cut", "Abend.nfo", "Abend.rec", "Abend.rec.inf", "j.tsv"])
        self.assertEqual(run("--undo", "j.tsv", cwd=self.top)[0], 0)
        self.assertEqual(sorted(p.name for p in self.top.iterdir()), ["a.cut", "a.nfo", "a.rec", "a.rec.inf", "j.tsv"])

    def test_a_folder_whose_name_ends_in_a_dot(self):
        from test_rename import later_recording
        folder = self.top / "Filme."
        folder.mkdir()
        later_recording(folder, "a.rec", b"Abend")
        status, out, err = run("-r", ".", cwd=self.top)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("\t.\\Filme.\\a.rec\n"), out)
        status, out, err = run("--rename", "--format", "{title}", "--journal", "j.tsv", "-r", ".", cwd=self.top)
        self.assertEqual((status, out), (0, ".\\Filme.\\a.rec\t.\\Filme.\\Abend.rec\n"
                                            ".\\Filme.\\a.rec.inf\t.\\Filme.\\Abend.rec.inf\n"), err)
        self.assertEqual(sorted(os.listdir(folder)), ["Abend.rec", "Abend.rec.inf"])
        self.assertEqual(run("--undo", "j.tsv", cwd=self.top)[0], 0)
        self.assertEqual(sorted(os.listdir(folder)), ["a.rec", "a.rec.inf"])

    def test_links_to_files_on_a_share_and_on_another_drive(self):
        self.sample("citynet-cable.rec", "drive/news.rec")
        self.sample("quiet-fan.tfp", "nas/tv/fan #1 100%.tfp")
        self.sample("harbour-terrestrial.rec", "nas/other/harbour.rec")
        unc_root = Path(os.environ["WINEPREFIX"]) / "dosdevices" / "unc" / f"nas-{self.top.name}"
        unc_root.mkdir(parents=True)
        drive = Path(os.environ["WINEPREFIX"]) / "dosdevices" / "m:"
        try:
            (unc_root / "recordings").symlink_to(self.top / "nas")
            drive.symlink_to(self.top / "drive")
            share = f"\\\\nas-{self.top.name}\\recordings"
            # (where the page is, as Windows names it; the paths listed)
            cases = [
                ("M:\\page.html", [f"{share}\\tv", f"\\\\?\\UNC\\nas-{self.top.name}\\recordings\\other"]),
                (f"{share}\\tv\\page.html", ["M:\\news.rec", f"{share}\\other", f"{share}\\tv"]),
                (f"{share}\\page.html", ["M:\\", f"{share}\\tv"]),
            ]
            files = {"news.rec": "M:\\news.rec", "fan #1 100%.tfp": f"{share}\\tv\\fan #1 100%.tfp",
                     "harbour.rec": f"{share}\\other\\harbour.rec"}
            for page, listed in cases:
                with self.subTest(page=page):
                    status, _, err = run("--html", "-r", "-o", page, *listed)
                    self.assertEqual((status, err), (0, ""))
                    on_disk = (self.top / "drive" / "page.html" if page.startswith("M:")
                               else self.top / "nas" / Path(*page[len(share) + 1:].split("\\")))
                    text = on_disk.read_text(encoding="utf-8")
                    rows = [json.loads(row) for row in re.findall(r'(\{"s": .*?\}\})', text)]
                    self.assertTrue(rows)
                    base = "file:" + ("///" if page.startswith("M:") else "") + page.replace("\\", "/")
                    for row, url in zip(rows, resolved_in_chromium(base, [row["h"] for row in rows])):
                        name = row["s"].rsplit("\\", 1)[-1]
                        self.assertEqual(windows_path_of_url(url), files[name], (row, url))
                    on_disk.unlink()
        finally:
            shutil.rmtree(unc_root)
            drive.unlink()

    def test_wildcards_typed_in_cmd_are_expanded_and_quoted_ones_are_not(self):
        for name in ("b.rec", "a.rec", "C.rec"):
            self.sample("citynet-cable.rec", name)
        self.sample("quiet-fan.tfp", "fan.tfp")
        self.sample("quiet-fan.tfp", "sub/fan2.tfp")
        exe = windows_path(TOOL)
        # (the line typed, the exit status, the paths shown, what is said)
        cases = [
            (f'"{exe}" *.rec', 0, ["a.rec", "b.rec", "C.rec"], ""),
            (f'"{exe}" ?.rec sub\\*', 0, ["a.rec", "b.rec", "C.rec", "sub\\fan2.tfp"], ""),
            (f'"{exe}" "*.rec"', 1, [], "marrowick: *.rec: No such file or directory\n"),
            (f'"{exe}" *.tap', 1, [], "marrowick: *.tap: no file matches it\n"),
            (f'"{exe}" *.tap f*', 1, ["fan.tfp"], "marrowick: *.tap: no file matches it\n"),
        ]
        for line, expected_status, shown, said in cases:
            with self.subTest(line=line):
                status, out, err = batch(self.top, line.replace(" ", " --json ", 1))
                self.assertEqual((status, err), (expected_status, said))
                self.assertEqual([f["path"] for f in json.loads(out)] if out else [], shown)

    def test_a_closed_pipe_and_a_full_disk_are_named(self):
        for i in range(3000):
            self.sample("quiet-fan.tfp", f"f{i:04}.tfp")
        reader = subprocess.Popen([*LAUNCHER, str(TOOL), windows_path(self.top)], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=ENV)
        reader.stdout.close()
        _, err = reader.communicate(timeout=60)
        self.assertEqual((reader.returncode, err.decode()), (1, "marrowick: cannot write the output: the output was closed\n"))
        if os.geteuid() != 0:
            self.skipTest("a small file system is mounted by root alone")
        full = self.top / "full"
        full.mkdir()
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(full)], check=True, timeout=30)
        try:
            status, _, err = run("--html", "-o", windows_path(full / "page.html"), windows_path(self.top))
            self.assertEqual((status, err), (1, "marrowick: cannot write the output: No space left on device\n"))
            self.assertEqual(os.listdir(full), [])
            with open(full / "list.txt", "wb") as out:
                done = subprocess.run([*LAUNCHER, str(TOOL), windows_path(self.top)], stdout=out, stderr=subprocess.PIPE,
                                      timeout=60, env=ENV)
            self.assertEqual((done.returncode, done.stderr.decode()),
                             (1, "marrowick: cannot write the output: No space left on device\n"))
        finally:
            subprocess.run(["umount", str(full)], timeout=30)

    def test_characters_that_steer_the_display_are_escaped_on_a_console(self):
        from test_rename import later_recording
        later_recording(self.top, "x\u202ecer.rec", "Abend\u2066\u200b am See\u2028".encode())
        done = subprocess.run([*LAUNCHER, str(CONSOLE_CHECK), "437", str(TOOL), "."], cwd=self.top,
                              capture_output=True, timeout=60, env=ENV)
        shown = done.stdout.decode("utf-8")
        self.assertIn("Abend\\u2066\\u200B am See\\u2028", shown)
        self.assertIn("x\\u202Ecer.rec", shown)
        status, out, _ = run("--json", ".", cwd=self.top)
        self.assertEqual(json.loads(out)[0]["properties"]["System.Title"], "Abend\u2066\u200b am See\u2028")
        # No picture's bytes onto a console.
        self.sample("lakeside-later.rec.inf", "lake.rec.inf")
        done = subprocess.run([*LAUNCHER, str(CONSOLE_CHECK), "437", str(TOOL), "--thumbnail", "lake.rec.inf", "-"],
                              cwd=self.top, capture_output=True, timeout=60, env=ENV)
        self.assertIn("a picture is not written to a terminal", done.stdout.decode("utf-8"))
        self.assertNotIn("PNG", done.stdout.decode("utf-8"))


if __name__ == "__main__":
    TOOL, SOURCE = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    CONSOLE_CHECK, HOLD_FILE = Path(sys.argv[3]).resolve(), Path(sys.argv[4]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
