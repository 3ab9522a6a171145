"""What the controlhost checks run against and read with: the recsim program on 127.0.0.1, whose
port lines and setup log they read, and ffmpeg's decode of a screenshot."""
import queue
import re
import subprocess
import threading

READY_SECONDS = 60


class Recsim:
    """The recsim program with the given arguments. Its output is read all along, so that a long
    setup log never fills the pipe; ports holds each recorder's ports once ready() returned."""

    def __init__(self, command, env, stderr=None):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=stderr, text=True, env=env)
        self.ports = []
        self._lines = queue.Queue()
        self._reader = threading.Thread(
            target=lambda: [self._lines.put(line.rstrip("\n")) for line in self.process.stdout], daemon=True)
        self._reader.start()

    def ready(self):
        """Waits for "ready"; the ports of each recorder by kind ("live", "playback", "setup")."""
        while True:
            line = self._lines.get(timeout=READY_SECONDS)
            found = re.fullmatch(r"recorder \d+ live=(\d+) playback=(\d+) setup=(\d+)", line)
            if found:
                self.ports.append(dict(zip(("live", "playback", "setup"), map(int, found.groups()))))
            if line == "ready":
                assert self.ports, "recsim printed no ports"
                return self.ports

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)
        self._reader.join(timeout=60)

    def _rest(self):
        """After stop(): the lines printed after the port lines."""
        if not hasattr(self, "_tail"):
            self._tail = []
            while not self._lines.empty():
                self._tail.append(self._lines.get())
        return self._tail

    def setup_log(self, recorder=0):
        """After stop(): the lines the recorder's setup service logged."""
        prefix = f"recorder {recorder} setup: "
        return [line[len(prefix):] for line in self._rest() if line.startswith(prefix)]

    def sessions(self, recorder=0):
        """After stop(): the sessions (logins) the recorder saw, by port kind."""
        for line in self._rest():
            found = re.fullmatch(rf"recorder {recorder} sessions live=(\d+) playback=(\d+) setup=(\d+)", line)
            if found:
                return dict(zip(("live", "playback", "setup"), map(int, found.groups())))
        raise AssertionError(f"recsim printed no sessions of recorder {recorder}")


def export_content(kind, size):
    """The simulator's export of a kind (tools/recsim/SetupService.cpp, exportContent)."""
    return bytes((i * 7 + kind * 13 + i // 251) & 0xFF for i in range(size))


def decode(path, width, height):
    """The picture's RGB bytes, as ffmpeg reads it; a picture of another size fails."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    assert len(raw) == width * height * 3, f"{path}: {len(raw)} bytes, not {width}x{height}"
    return raw
