"""The marrowick command as a user runs it.

    test_command.py MARROWICK SOURCE_DIR

Runs the command with TZ=Europe/Vienna, like the other tests, so that local
times are fixed.
"""
import json
import os
import shutil
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOL = SOURCE = None
SAMPLES = ["alpenblick-satellite.rec", "citynet-cable.rec", "harbour-terrestrial.rec", "channel-sorter.tap",
           "quiet-fan.tfp"]


def run(*args, cwd=None, user=None, tool=None):
    command = [str(tool or TOOL), *map(str, args)]
    if user is not None:
        command = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups", *command]
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=20, env={**os.environ, "TZ": "Europe/Vienna"})
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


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
        for root, dirs, _ in os.walk(self.path):
            for d in dirs:
                os.chmod(Path(root) / d, 0o755)
        shutil.rmtree(self.path, ignore_errors=True)


class Command(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()

    def tearDown(self):
        self.folder.remove()

    def test_shows_the_samples_as_the_dlls_property_stores_do(self):
        # The client's record of what the DLL's property stores give, under
        # the same zone: the same names, the same values, the same layout.
        status, out, err = run(*SAMPLES, cwd=SOURCE / "samples")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, (SOURCE / "client" / "tests" / "samples.txt").read_text(encoding="utf-8"))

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
        self.assertEqual(files[4]["properties"]["System.Document.RevisionNumber"], "5")
        self.assertEqual(files[4]["size"], 768)
        status, out, _ = run("--json", self.folder.path)
        self.assertEqual((status, json.loads(out)), (0, []))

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

    def test_sorts_by_date_with_undated_files_last(self):
        for name in SAMPLES:
            self.folder.sample(name)
        status, out, _ = run("--sort", "date", self.folder.path)
        self.assertEqual(status, 0)
        self.assertEqual([Path(line.split("\t")[-1]).name for line in out.splitlines()],
                         ["harbour-terrestrial.rec", "alpenblick-satellite.rec", "citynet-cable.rec",
                          "channel-sorter.tap", "quiet-fan.tfp"])
        status, out, _ = run("--json", "--sort", "date", self.folder.path)
        self.assertEqual([Path(f["path"]).name for f in json.loads(out)][0], "harbour-terrestrial.rec")

    def test_reports_what_it_cannot_read_and_goes_on(self):
        good = self.folder.sample("citynet-cable.rec")
        os.mkfifo(self.folder.path / "fifo.rec")
        (self.folder.path / "short.tap").write_bytes(b"TFAPMIPS")
        locked = self.folder.sample("quiet-fan.tfp", "locked/fan.tfp").parent
        secret = self.folder.sample("channel-sorter.tap", "secret.tap")
        os.chmod(locked, 0)
        os.chmod(secret, 0)
        # Root reads everything; the command runs as nobody to be refused,
        # from a copy that nobody may run wherever the build is.
        user = "nobody" if os.geteuid() == 0 else None
        tool = self.folder.path / "bin" / "marrowick"
        tool.parent.mkdir()
        shutil.copy(TOOL, tool)
        os.chmod(tool, 0o755)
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
            f"marrowick: {self.folder.path}/notes.txt: not a file of a known kind (.rec, .tap, .tfp)",
            f"marrowick: {self.folder.path}/gone.rec: No such file or directory",
        ])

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

    def test_command_line(self):
        status, out, _ = run("--help")
        self.assertEqual(status, 0)
        self.assertIn("SYNOPSIS", out)
        self.assertIn("EXIT STATUS", out)
        version = re.search(r"^project\(Marrowick VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text(), re.M)
        self.assertEqual(run("--version")[:2], (0, f"marrowick {version.group(1)}\n"))
        for args in ([], ["--sort", "colour", "."], ["--sort"], ["--frobnicate", "."]):
            status, out, err = run(*args)
            self.assertEqual((status, out), (2, ""), args)
            self.assertIn("usage: marrowick", err)


if __name__ == "__main__":
    TOOL, SOURCE = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
