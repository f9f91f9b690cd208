"""List-view columns of GNOME Files for recordings: the station, the
broadcast time, the duration and the title, as the marrowick command reads
them. It asks the command once for each file of a recording's type, and for
no other file."""
import json
import shutil
import subprocess

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Nautilus  # noqa: E402

TYPES = {"video/x-topfield-rec", "application/x-topfield-rec-inf"}
# (attribute, label, description, how it is made from the JSON values)
COLUMNS = [
    ("station", "Station", "The station a recording is from",
     lambda values: values.get("System.RecordedTV.StationName", "")),
    ("broadcast", "Broadcast", "When the recording began, in local time",
     lambda values: str(values.get("System.RecordedTV.RecordingTime", ""))[:16].replace("T", " ")),
    ("duration", "Duration", "How long the recording is",
     lambda values: duration(values.get("System.Media.Duration"))),
    ("title", "Programme", "The programme's title", lambda values: values.get("System.Title", "")),
]


def duration(seconds):
    if not isinstance(seconds, (int, float)):
        return ""
    seconds = int(seconds)
    return f"{seconds // 3600}:{seconds // 60 % 60:02}:{seconds % 60:02}"


def values_of(path):
    """The recording's values, or None where the command has none."""
    program = shutil.which("marrowick")
    if program is None:
        return None
    try:
        done = subprocess.run([program, "--json", "--", path], capture_output=True, timeout=10)
        files = json.loads(done.stdout.decode("utf-8"))
    except (OSError, subprocess.SubprocessError, ValueError):
        return None
    if not files or not isinstance(files[0], dict):
        return None
    return files[0].get("properties", {})


class MarrowickColumns(GObject.GObject, Nautilus.ColumnProvider, Nautilus.InfoProvider):
    def get_columns(self):
        return [Nautilus.Column(name=f"marrowick::{key}", attribute=f"marrowick_{key}", label=label,
                                description=text) for key, label, text, _ in COLUMNS]

    def update_file_info(self, file):
        if file.get_uri_scheme() != "file" or file.get_mime_type() not in TYPES:
            return
        path = file.get_location().get_path()
        values = values_of(path) if path else None
        for key, _, _, make in COLUMNS:
            file.add_string_attribute(f"marrowick_{key}", make(values) if values is not None else "")
