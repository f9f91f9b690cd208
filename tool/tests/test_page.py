"""The archive page in a real browser: Debian's headless chromium, driven
through chromedriver's WebDriver protocol (spoken here with the standard
library alone).

    test_page.py MARROWICK SOURCE_DIR SCREENSHOT

Writes a screenshot of the samples' page to SCREENSHOT.
"""
import base64
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_command import later_inf  # noqa: E402  (the later receiver's header the command's tests build)

TOOL = SOURCE = SCREENSHOT = None
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """One chromedriver and one headless chromium session."""

    def __init__(self):
        self.port = free_port()
        self.driver = subprocess.Popen([shutil.which("chromedriver"), f"--port={self.port}"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        said = b""
        while b"started successfully" not in said:
            ready, _, _ = select.select([self.driver.stdout], [], [], 30)
            line = self.driver.stdout.readline() if ready else b""
            if not line:
                self.driver.kill()
                raise RuntimeError(f"chromedriver did not start: {said.decode(errors='replace')}")
            said += line
        self.profile = tempfile.mkdtemp(prefix="marrowick-chromium-")
        arguments = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-quic",
                     f"--user-data-dir={self.profile}", "--window-size=1200,900"]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # chromium does not start as root otherwise
        session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": {"binary": shutil.which("chromium"), "args": arguments}}}})
        self.session = f"/session/{session['sessionId']}"

    def call(self, method, path, body=None):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=60) as answer:
            return json.loads(answer.read())["value"]

    def open(self, url):
        self.call("POST", self.session + "/url", {"url": url})

    def run(self, script, *args):
        return self.call("POST", self.session + "/execute/sync", {"script": script, "args": list(args)})

    def find(self, selector):
        return self.call("POST", self.session + "/element", {"using": "css selector", "value": selector})[ELEMENT]

    def click(self, selector):
        self.call("POST", f"{self.session}/element/{self.find(selector)}/click", {})

    def type(self, selector, text):
        self.call("POST", f"{self.session}/element/{self.find(selector)}/value", {"text": text})

    def refresh(self):
        self.call("POST", self.session + "/refresh", {})

    def screenshot(self, path):
        Path(path).write_bytes(base64.b64decode(self.call("GET", self.session + "/screenshot")))

    def close(self):
        try:
            self.call("DELETE", self.session)
        finally:
            self.driver.kill()
            self.driver.wait(timeout=20)
            shutil.rmtree(self.profile, ignore_errors=True)


def page(folder, *args):
    done = subprocess.run([str(TOOL), "--html", "-o", str(folder / "archive.html"), *args, str(folder)],
                          capture_output=True, timeout=120, env={**os.environ, "TZ": "Europe/Vienna"})
    return done.returncode, done.stderr.decode()


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="marrowick-page-"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def show(self, fragment=""):
        self.browser.open((self.folder / "archive.html").as_uri() + fragment)

    def descriptions_read(self):
        """Waits, 20 s at most, until the page has read its descriptions,
        which it does after its first rows are drawn."""
        self.assertTrue(self.browser.call("POST", self.browser.session + "/execute/async", {"args": [], "script":
            "const done = arguments[arguments.length - 1]; const end = performance.now() + 20000;"
            "(function look() { if (document.body.dataset.descriptions === 'read') done(true);"
            "  else if (performance.now() > end) done(false); else setTimeout(look, 10); })();"}))

    def titles(self):
        return self.browser.run("return [...document.querySelectorAll('#rows > tr:not(.details) > td:nth-child(4)')]"
                                ".map(td => td.firstChild.textContent)")

    def choose(self, menu, value):
        self.browser.run("const s = document.getElementById(arguments[0]); s.value = arguments[1];"
                         "s.dispatchEvent(new Event('change'));", menu, value)

    def nothing_loaded(self):
        self.assertEqual(self.browser.run("return performance.getEntriesByType('resource').length"), 0)

    def test_the_samples_searched_sorted_filtered_and_charted(self):
        for sample in (SOURCE / "samples").iterdir():
            if sample.name not in ("make-samples", "CMakeLists.txt"):
                shutil.copy(sample, self.folder / sample.name)
        self.assertEqual(page(self.folder), (0, ""))
        self.show()
        self.assertEqual(len(self.titles()), 9)
        self.assertIn("9 files, 5.3 hours", self.browser.run("return document.getElementById('totals').textContent"))
        self.browser.screenshot(SCREENSHOT)

        self.browser.type("#q", "kuche")
        self.assertEqual(self.titles(), ["Küchenträume"], "search ignores case and accents")
        self.browser.run("const q = document.getElementById('q'); q.value = ''; q.dispatchEvent(new Event('input'));")
        self.browser.click("th button[data-key='duration']")
        durations = self.browser.run("return [...document.querySelectorAll('#rows > tr > td:nth-child(6)')]"
                                     ".map(td => td.textContent)")
        self.assertEqual(durations[:3], ["0:30:00", "0:44:30", "0:45:00"])
        self.assertEqual(durations[-2:], ["-", "-"], "what has no length comes last")
        self.browser.click("th button[data-key='duration']")
        durations = self.browser.run("return [...document.querySelectorAll('#rows > tr > td:nth-child(6)')]"
                                     ".map(td => td.textContent)")
        self.assertEqual(durations[:2], ["1:30:00", "1:00:00"], "again reverses")

        self.choose("station", "CityNet Info")
        self.assertEqual(self.titles(), ["Evening News"])
        self.choose("station", "")
        self.choose("kind", "application")
        self.assertEqual(self.titles(), ["Channel Sorter", "Timer List 1.4"])
        self.choose("kind", "")
        self.choose("year", "2024")
        self.assertEqual(len(self.titles()), 6)
        self.choose("year", "")
        bars = self.browser.run("return [...document.querySelectorAll('#bars rect')].map(r => r.dataset.month)")
        self.assertEqual(bars, ["2024-02"])
        self.browser.click("#bars rect")
        self.assertEqual(self.browser.run("return document.getElementById('month-name').textContent"), "2024-02")
        self.assertEqual(len(self.titles()), 6)

        # The view lives in the fragment: a reload shows it again.
        self.browser.type("#q", "news")
        fragment = self.browser.run("return location.hash")
        self.assertIn("q=news", fragment)
        self.assertIn("sort=duration", fragment)
        self.browser.refresh()
        self.assertEqual(self.browser.run("return document.getElementById('q').value"), "news")
        self.assertEqual(self.titles(), ["Evening News"])
        self.descriptions_read()

        self.browser.click("#rows button[aria-expanded]")
        self.assertIn("Headlines, weather and the traffic report.",
                      self.browser.run("return document.querySelector('#rows tr.details').textContent"))
        self.nothing_loaded()

    def test_repeats_fold_into_one_row(self):
        for i in range(3):
            shutil.copy(SOURCE / "samples" / "citynet-cable.rec", self.folder / f"news{i}.rec")
        shutil.copy(SOURCE / "samples" / "quiet-fan.tfp", self.folder / "fan.tfp")
        self.assertEqual(page(self.folder), (0, ""))
        self.show()
        self.assertEqual(len(self.titles()), 4)
        self.browser.click("#fold")
        self.assertEqual(sorted(self.titles()), ["Evening News", "Quiet Fan Patch"])
        self.assertIn("\u00d73", self.browser.run("return document.getElementById('rows').textContent"))
        self.assertIn("4 files in 2 rows", self.browser.run("return document.getElementById('totals').textContent"))

    def test_hostile_text_is_text(self):
        patch = bytearray((SOURCE / "samples" / "quiet-fan.tfp").read_bytes())
        titles = ["</script><script>window.pwned=1</script>", "<img src=x onerror=window.pwned=1>",
                  "\"' `${window.pwned=1}` &amp; &lt;b&gt;"]
        names = [b"<img src=x onerror=window.pwned=1>.tfp", b"javascript:window.pwned=1.tfp", b"data:text,x.tfp",
                 b"quote\"'`.tfp", b"ctrl\x1b[31m.tfp", b"caf\xe9.tfp"]
        for i, name in enumerate(names):
            title = titles[i % len(titles)].encode("utf-8")
            patch[88:88 + 160] = title.ljust(160, b"\0")
            with open(os.fsencode(self.folder) + b"/" + name, "wb") as f:
                f.write(bytes(patch))
        # A recording's title in UTF-8, with the separators that end a line
        # in a script.
        inf = bytearray(later_inf())
        title = "\x15</script>\u2028\u2029<b>".encode("utf-8")
        inf[0x55] = len(title)
        inf[0x57:0x57 + 257] = title.ljust(257, b"\0")
        (self.folder / "lines.rec.inf").write_bytes(bytes(inf))
        titles.append("</script>\u2028\u2029<b>")
        self.assertEqual(page(self.folder), (0, ""))
        self.show()
        self.assertIsNone(self.browser.run("return window.pwned === undefined ? null : window.pwned"))
        self.assertEqual(self.browser.run("return document.querySelectorAll('img, script:not([nonce]):not(.rows):not(.texts)')"
                                          ".length"), 0)
        self.assertEqual(sorted(set(self.titles())), sorted(titles))
        links = self.browser.run("return [...document.querySelectorAll('#rows a')].map(a => [a.protocol, a.textContent])")
        self.assertEqual({protocol for protocol, _ in links}, {"file:"})
        self.assertEqual(sorted(text for _, text in links), sorted(
            f"{self.folder}/{n}" for n in ["<img src=x onerror=window.pwned=1>.tfp", "javascript:window.pwned=1.tfp",
                                          "data:text,x.tfp", "quote\"'`.tfp", "ctrl\\033[31m.tfp", "caf\\351.tfp",
                                          "lines.rec.inf"]))
        # Each link opens its own file.
        hrefs = self.browser.run("return [...document.querySelectorAll('#rows a')].map(a => a.href)")
        for href in hrefs:
            self.assertTrue(os.path.exists(urllib.parse.unquote_to_bytes(urllib.parse.urlparse(href).path)), href)
        self.nothing_loaded()

    def test_a_view_it_did_not_write_is_the_default_one(self):
        for name in ("citynet-cable.rec", "alpenblick-satellite.rec", "quiet-fan.tfp"):
            shutil.copy(SOURCE / "samples" / name, self.folder / name)
        self.assertEqual(page(self.folder), (0, ""))
        self.show("#sort=title&dir=down")
        self.assertEqual(self.titles(), ["Quiet Fan Patch", "Küchenträume", "Evening News"])
        for fragment in ("#sort=bogus", "#sort=__proto__", "#sort=constructor", "#sort=title&dir=sideways",
                         "#station=Nowhere", "#year=1999", "#month=2024-13", "#fold=2", "#kind=toString", "#top",
                         "#q=news&x=1"):
            self.show(fragment)
            self.assertEqual(sorted(self.titles()), ["Evening News", "Küchenträume", "Quiet Fan Patch"], fragment)
            self.assertEqual(self.browser.run("return location.hash"), "", fragment)

    def test_a_long_word_breaks_and_keeps_the_columns_on_the_screen(self):
        inf = bytearray(later_inf())
        title = ("wwwexampleorg" + "programme0123456789" * 10).encode()
        inf[0x55] = len(title)
        inf[0x57:0x57 + len(title)] = title
        (self.folder / "long.rec.inf").write_bytes(bytes(inf))
        self.assertEqual(page(self.folder), (0, ""))
        self.show()
        self.assertEqual(self.titles(), [title.decode()])
        self.assertLessEqual(self.browser.run("return document.documentElement.scrollWidth"),
                             self.browser.run("return window.innerWidth"))

    def test_links_open_their_files_from_where_the_page_is_reached(self):
        (self.folder / "real" / "deeper" / "pages").mkdir(parents=True)
        (self.folder / "pagelink").symlink_to(Path("real") / "deeper" / "pages")
        (self.folder / "rec").mkdir()
        shutil.copy(SOURCE / "samples" / "citynet-cable.rec", self.folder / "rec" / "x.rec")

        def opens(page_path):
            self.browser.open(page_path.as_uri())
            [href] = self.browser.run("return [...document.querySelectorAll('#rows a')].map(a => a.href)")
            self.assertNotEqual(href, page_path.as_uri())
            target = urllib.parse.unquote(urllib.parse.urlparse(href).path)
            self.assertTrue(os.path.samefile(target, self.folder / "rec" / "x.rec"), href)

        # A page reached through a symbolic link, and a file named without
        # a folder.
        for args, cwd, shown in ((["-o", "pagelink/a.html", "rec"], self.folder, self.folder / "pagelink" / "a.html"),
                                 (["-o", "a.html", "x.rec"], self.folder / "rec", self.folder / "rec" / "a.html"),
                                 (["-o", "../pagelink/b.html", "./x.rec"], self.folder / "rec",
                                  self.folder / "pagelink" / "b.html")):
            done = subprocess.run([str(TOOL), "--html", *args], cwd=cwd, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            opens(shown)
        done = subprocess.run([str(TOOL), "--html", "x.rec"], cwd=self.folder / "rec", capture_output=True, timeout=60)
        (self.folder / "rec" / "out.html").write_bytes(done.stdout)
        opens(self.folder / "rec" / "out.html")

    def test_descriptions_are_read_after_the_first_rows_each_with_its_file(self):
        # Three chunks of rows, and a description of its own for each file.
        for i in range(2500):
            inf = bytearray(later_inf())
            text = f"Beschreibung {i:04} über Flüsse".encode("utf-8")
            inf[0x16A:0x16C] = len(text).to_bytes(2, "little")
            inf[0x170:0x170 + len(text)] = text
            (self.folder / f"r{i:04}.rec.inf").write_bytes(bytes(inf))
        self.assertEqual(page(self.folder, "--sort", "name"), (0, ""))
        self.show()
        self.descriptions_read()
        for i in (0, 999, 1000, 2345, 2499):
            self.browser.run("const q = document.getElementById('q'); q.value = arguments[0];"
                             "q.dispatchEvent(new Event('input'));", f"beschreibung {i:04} uber")
            self.assertIn("1 file,", self.browser.run("return document.getElementById('totals').textContent"), i)
            self.browser.click("#rows button[aria-expanded]")
            details = self.browser.run("return [...document.querySelectorAll('#rows tr.details dt')]"
                                       ".map(dt => [dt.textContent, dt.nextElementSibling.textContent])")
            self.assertIn(["Description", f"Beschreibung {i:04} über Flüsse"], details, i)
            self.assertIn(["System.RecordedTV.ProgramDescription", f"Beschreibung {i:04} über Flüsse"], details, i)
            self.assertIn(f"r{i:04}.rec.inf", dict(details)["File"], i)
        # A search made before they are read is made again once they are.
        self.show("#q=beschreibung+2345")
        self.descriptions_read()
        self.assertEqual(len(self.titles()), 1)

    def test_thousands_of_recordings_are_drawn_as_they_are_needed(self):
        for i in range(2000):
            os.link(SOURCE / "samples" / "citynet-cable.rec", self.folder / f"r{i:04}.rec")
        self.assertEqual(page(self.folder), (0, ""))
        self.show()
        self.assertIn("2000 files", self.browser.run("return document.getElementById('totals').textContent"))
        drawn = self.browser.run("return document.querySelectorAll('#rows > tr').length")
        self.assertLess(drawn, 2000)
        self.browser.run("document.getElementById('more').click()")
        self.assertGreater(self.browser.run("return document.querySelectorAll('#rows > tr').length"), drawn)

    def test_a_page_it_did_not_write_is_left(self):
        shutil.copy(SOURCE / "samples" / "quiet-fan.tfp", self.folder / "fan.tfp")
        (self.folder / "archive.html").write_text("<p>mine</p>")
        status, err = page(self.folder)
        self.assertEqual(status, 1)
        self.assertIn("not written by marrowick: left as it is", err)
        self.assertEqual((self.folder / "archive.html").read_text(), "<p>mine</p>")
        (self.folder / "archive.html").unlink()
        self.assertEqual(page(self.folder), (0, ""))
        self.assertEqual(page(self.folder), (0, ""), "its own page is replaced")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), ["archive.html", "fan.tfp"])


if __name__ == "__main__":
    TOOL, SOURCE, SCREENSHOT = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), Path(sys.argv[3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
