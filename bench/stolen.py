"""What a benchmark reads of the machine it runs on."""
from pathlib import Path


class Stolen:
    """The share of this machine's CPU time that its host took away (steal,
    on a virtual machine) since it was made: a listing on many threads loses
    more to it than the floor's one thread does."""

    def __init__(self):
        self.start = self.read()

    @staticmethod
    def read():
        fields = [int(n) for n in Path("/proc/stat").read_text().split("\n")[0].split()[1:9]]
        return fields[7], sum(fields) - fields[3] - fields[4]  # steal; all but idle and iowait

    def share(self):
        steal, busy = (now - then for now, then in zip(self.read(), self.start))
        return steal / busy if busy else 0.0
