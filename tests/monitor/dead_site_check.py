#!/usr/bin/env python3
"""The monitoring program watching a recorder that refuses every connection, under a real X
server: the real torvo2 on a copy of the kit, its stored site (seeded by demoseed) on a port of
127.0.0.1 where nothing listens, connected from the command line.

Once the program has said why the site cannot be reached (its connection row in the system log,
read with the sqlite3 shell), the UI thread's processor time over the next ten seconds is read
from the kernel's accounting of that thread (/proc/PID/task/PID/stat, the time
CLOCK_THREAD_CPUTIME_ID gives the thread itself): the reconnects back off on their own thread, so
it stays under a second. Then SIGTERM ends the program, reconnects pending, within five seconds
with status 0.

With --recsim, the same program watches a live simulated recorder (16 cameras) besides the dead
one, both in one favorite that the script drags from the favorites tree onto the screen: the
journey of both (label journey-full) runs twenty seconds, and the live recorder's trace must show
video asked for all 16 of its cameras; --shot keeps a grab of the screen.

usage: dead_site_check.py --program TORVO2 --demoseed DEMOSEED --kit KIT [--seconds N]
                          [--recsim RECSIM --streams PREFIX [--shot FILE]]
"""
import argparse
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HANG_GUARD = 120  # seconds; a hang guard, never a pacing


def wait_for(condition, what, process=None):
    deadline = time.monotonic() + HANG_GUARD
    while not condition():
        if process is not None and process.poll() is not None:
            raise AssertionError(f"torvo2 ended ({process.returncode}) while waiting for {what}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.2)


def closed_port():
    """A port of 127.0.0.1 where nothing listens: bound, then let go."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def private_file(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w", encoding="ascii") as file:
        file.write(text + "\n")


def sqlite(path, sql):
    if not os.path.exists(path):
        return ""
    return subprocess.run(["sqlite3", "-batch", "-init", "/dev/null", path, sql], capture_output=True,
                          text=True).stdout.strip()


def thread_seconds(pid):
    """The processor time (user and system) the kernel has accounted to the process's main
    thread, the UI thread, in seconds."""
    with open(f"/proc/{pid}/task/{pid}/stat", encoding="ascii") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of stat (utime, stime) are the 12th and 13th after the command's ")".
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def xdotool(*arguments):
    subprocess.run(["xdotool", *[str(a) for a in arguments]], check=True)


def connect_favorite(program, recsim_log):
    """Connects the favorite of both sites as a user does: opens the site panel (its button on
    the window's left edge, half-way down), picks the favorites tab and drags the favorite onto
    the screen. Tried again until the live recorder sees the login, since the window may still be
    logging in when the first try comes: its video request is the sign."""
    # The window is placed at 0,0 and 1280x1000 by the command line, without a frame.
    def logged_in():
        return "video of cameras" in open(recsim_log, encoding="utf-8").read()

    deadline = time.monotonic() + HANG_GUARD
    while not logged_in():
        if program.poll() is not None:
            raise AssertionError(f"torvo2 ended ({program.returncode}) before the favorite connected")
        if time.monotonic() > deadline:
            raise AssertionError("the favorite never connected")
        xdotool("mousemove", 5, 500, "click", 1)
        time.sleep(0.5)
        # The favorites tab (look-and-feel layout 138) and the first row of its tree (layout 3).
        xdotool("mousemove", 100, 52, "click", 1)
        time.sleep(0.5)
        xdotool("mousemove", 60, 77, "mousedown", 1)
        for x, y in ((70, 80), (120, 120), (300, 250), (500, 400), (600, 450)):
            time.sleep(0.1)
            xdotool("mousemove", x, y)
        time.sleep(0.2)
        xdotool("mouseup", 1)
        for _ in range(25):
            if logged_in():
                return
            time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--demoseed", required=True)
    parser.add_argument("--kit", required=True)
    parser.add_argument("--recsim")
    parser.add_argument("--streams", help="--camera-streams prefix of the live recorder")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--shot", help="with --recsim: a grab of the screen before the end")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="torvo2-dead-site-")
    simulator = None
    program = None
    try:
        app = os.path.join(work, "app")
        shutil.copytree(options.kit, app)
        env = dict(os.environ, TORVO_APP_DIR=app, XDG_RUNTIME_DIR=work, XDG_DATA_HOME=os.path.join(work, "data"),
                   QT_QPA_PLATFORM="xcb", ALSOFT_DRIVERS="null")
        os.chmod(work, 0o700)
        admin = os.path.join(work, "admin-password")
        recorder = os.path.join(work, "recorder-password")
        private_file(admin, secrets.token_hex(8))
        private_file(recorder, secrets.token_hex(8))

        recorders = [f"Dead=127.0.0.1:{closed_port()}:16"]
        if options.recsim:
            log = open(os.path.join(work, "recsim.log"), "w", encoding="utf-8")
            simulator = subprocess.Popen([options.recsim, "--recorders", "1", "--cameras", "16", "--duration",
                                          "600", "--password-file", recorder, "--trace",
                                          "--camera-streams", options.streams], stdout=log, stderr=subprocess.STDOUT)
            recsim_log = os.path.join(work, "recsim.log")
            wait_for(lambda: "ready" in open(recsim_log, encoding="utf-8").read(), "the simulator", simulator)
            port = next(line.split("live=")[1].split()[0] for line in open(recsim_log, encoding="utf-8")
                        if line.startswith("recorder 0 live="))
            recorders.insert(0, f"Live=127.0.0.1:{port}:16")
        seeded = subprocess.run([options.demoseed, "--app-dir", app, "--password-file", recorder] +
                                [a for r in recorders for a in ("--recorder", r)] +
                                (["--favorite-of-all"] if options.recsim else []),
                                env=env, check=True, capture_output=True, text=True).stdout.splitlines()
        dead_site = seeded[-1].split()[-1] if options.recsim else seeded[0].split()[-1]

        arguments = [options.program, "/user:Administrator", f"/passwd-file:{admin}", "/window:custom", "/x:0",
                     "/y:0", "/cx:1280", "/cy:1000"]
        if not options.recsim:
            arguments += ["/service:live", f"/siteid:{dead_site}"]
        output = open(os.path.join(work, "torvo2.out"), "w", encoding="utf-8")
        program = subprocess.Popen(arguments, env=env, stdout=output, stderr=subprocess.STDOUT)
        if options.recsim:
            connect_favorite(program, os.path.join(work, "recsim.log"))
        system_log = os.path.join(app, "system.log")
        reason_row = "SELECT level || '|' || message FROM log WHERE type = 75 AND message LIKE 'Dead: %'"
        wait_for(lambda: sqlite(system_log, reason_row) != "", "the dead site's connection row", program)
        print(f"dead_site_check.py: the system log says {sqlite(system_log, reason_row)!r}")

        before = thread_seconds(program.pid)
        started = time.monotonic()
        # The measured stretch itself, not a wait for an event.
        time.sleep(options.seconds)
        used = thread_seconds(program.pid) - before
        stretch = time.monotonic() - started
        print(f"dead_site_check.py: the UI thread used {used:.2f} s of processor time in {stretch:.1f} s")
        # With a live recorder the UI thread paints its pictures; the bound is the dead site's alone.
        if not options.recsim:
            assert used < 1.0, f"the UI thread used {used:.2f} s of processor time in {stretch:.1f} s"
        assert program.poll() is None, f"torvo2 ended ({program.returncode}) while the site was retried"
        rows = sqlite(system_log, "SELECT count(*) FROM log WHERE type = 75 AND message LIKE 'Dead: %'")
        assert rows == "1", f"{rows} connection rows for the dead site: one per run of failures"

        if options.recsim:
            trace = open(os.path.join(work, "recsim.log"), encoding="utf-8").read()
            every_camera = "video of cameras " + " ".join(str(c) for c in range(16))
            assert every_camera in trace, "the live recorder was not asked for its 16 cameras' video"
            if options.shot:
                # The screen as the operator saw it: the live tiles' pictures, the dead ones' reason.
                os.makedirs(os.path.dirname(os.path.abspath(options.shot)), exist_ok=True)
                subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab",
                                "-video_size", "1280x1000", "-i", os.environ["DISPLAY"] + "+0,0", "-frames:v", "1",
                                options.shot], check=True)

        program.send_signal(signal.SIGTERM)
        asked = time.monotonic()
        try:
            status = program.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            program.kill()
            raise AssertionError("torvo2 did not end after SIGTERM")
        ended = time.monotonic() - asked
        print(f"dead_site_check.py: SIGTERM ended torvo2 in {ended:.2f} s with status {status}")
        assert status == 0, f"torvo2 ended with status {status} ({os.path.join(work, 'torvo2.out')})"
        assert ended < 5.0, f"torvo2 took {ended:.2f} s to end after SIGTERM"
        return 0
    finally:
        for process in (program, simulator):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
