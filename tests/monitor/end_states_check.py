#!/usr/bin/env python3
"""torvo2 ends when asked from every state it can be in, under a real X server.

Each case starts the program on a fresh copy of the kit (the administrator's first-run password
set once from a private file), brings it into one state, and sends SIGTERM (or SIGINT): a running
program closes in order with status 0, a start-up that already failed (its fatal box up) with its
failure's status 1; either within END_LIMIT seconds of the signal. The states: full screen, the
login dialog, a message box over it, the start-up before the window painted, and the fatal box.
Then the window's place and size from the command line (/window:custom): a table of hostile
values starts and ends with status 0, the window inside the desktop and no smaller than its
minimum. Each end time is printed.

    end_states_check.py --program P --kit DIR
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from waiting import CheckFailed, wait_for  # noqa: E402

HANG_GUARD = 120  # seconds; a hang guard, never a pacing
END_LIMIT = 5.0  # seconds from the signal to the exit
DESKTOP = (1280, 1024)  # the Xvfb screen the test is run on
DESIGNED = (1024, 720)  # the kit's main window, its smallest size with no panel shown




def windows(pid):
    """The program's visible top-level windows: (id, name, x, y, width, height)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ""],
                           capture_output=True, text=True).stdout.split()
    result = []
    for window in found:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                  text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True).stdout.strip()
        owner = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True).stdout.strip()
        if owner != str(pid):
            continue  # xdotool also answers windows that name no process (the root)
        try:
            result.append((window, name, int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                           int(values["HEIGHT"])))
        except (KeyError, ValueError):
            continue  # gone meanwhile
    return result


def has_x_connection(pid):
    """The application object exists: Qt's selection owner window is made with it."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    return f"Qt Selection Owner for {os.path.basename(PROGRAM)}" in listing and os.path.exists(f"/proc/{pid}")


class Program:
    def __init__(self, arguments, env):
        self.process = subprocess.Popen([PROGRAM] + arguments, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)

    def running(self):
        return self.process.poll() is None

    def output(self):
        try:
            return self.process.communicate(timeout=10)[0].decode(errors="replace")
        except subprocess.TimeoutExpired:
            return "(no output)"

    def end(self, number):
        """Sends the signal; answers the status and the seconds to the exit."""
        if not self.running():
            raise CheckFailed(f"ended with {self.process.returncode} before the signal:\n{self.output()}")
        start = time.monotonic()
        self.process.send_signal(number)
        try:
            self.process.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise CheckFailed("still running long after the signal; killed")
        return self.process.returncode, time.monotonic() - start

    def kill(self):
        if self.running():
            self.process.kill()
            self.process.wait()


def check_end(name, program, number, expected_status):
    status, seconds = program.end(number)
    print(f"end_states: {name}: status {status} {seconds:.2f} s after {signal.Signals(number).name}")
    if status != expected_status:
        raise CheckFailed(f"{name}: status {status}, expected {expected_status}:\n{program.output()}")
    if seconds > END_LIMIT:
        raise CheckFailed(f"{name}: ended {seconds:.2f} s after the signal, more than {END_LIMIT} s")


def main():
    global PROGRAM
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--kit", required=True)
    options = parser.parse_args()
    PROGRAM = options.program
    number = signal.SIGTERM

    work = tempfile.mkdtemp(prefix="torvo2-end-")
    started = []
    try:
        app = os.path.join(work, "app")
        shutil.copytree(options.kit, app)
        shot = os.path.join(work, "shot.png")
        env = dict(os.environ, TORVO_APP_DIR=app, XDG_RUNTIME_DIR=work, XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), ALSOFT_DRIVERS="null", QT_QPA_PLATFORM="xcb",
                   TORVO_SHOT_PATH=shot)

        def private_file(name, text):
            path = os.path.join(work, name)
            descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            os.write(descriptor, text.encode() + b"\n")
            os.close(descriptor)
            return path

        password = private_file("password", "end-states-secret")
        wrong = private_file("wrong", "not-the-password")
        login = ["/user:Administrator", f"/passwd-file:{password}"]

        def start(arguments, environment=None):
            if os.path.exists(shot):
                os.remove(shot)
            program = Program(arguments, environment or env)
            started.append(program)
            return program

        def logged_in(program):
            wait_for("the window's grab after the login", lambda: os.path.exists(shot) or not program.running())

        # The first run sets the administrator's password from the file.
        first = start(login)
        logged_in(first)
        check_end("logged in", first, number, 0)

        # Full screen: a window over the whole desktop, the main window under it.
        full = start(login + ["/window:full"])
        logged_in(full)
        wait_for("the full-screen window",
                 lambda: any(w[4:] == DESKTOP for w in windows(full.process.pid)) or not full.running())
        check_end("full screen", full, number, 0)
        full = start(login + ["/window:full"])
        logged_in(full)
        wait_for("the full-screen window",
                 lambda: any(w[4:] == DESKTOP for w in windows(full.process.pid)) or not full.running())
        check_end("full screen", full, signal.SIGINT, 0)

        # The login dialog, titled "<login text> : <program name>".
        dialog = start([])
        wait_for("the login dialog", lambda: any(" : " in w[1] for w in windows(dialog.process.pid))
                 or not dialog.running())
        check_end("login dialog", dialog, number, 0)

        # A box: the login from a file with the wrong password says so.
        for box_signal in (number, signal.SIGINT):
            box = start(["/user:Administrator", f"/passwd-file:{wrong}"])
            wait_for("the wrong password's box", lambda: any(w[4] < 600 and " : " not in w[1]
                                                            for w in windows(box.process.pid)) or not box.running())
            check_end("message box", box, box_signal, 0)

        # Full screen with the login dialog over it: two loops' worth of windows.
        both = start(["/window:full"])
        wait_for("the login dialog over full screen",
                 lambda: any(" : " in w[1] for w in windows(both.process.pid)) or not both.running())
        check_end("login dialog over full screen", both, number, 0)

        # The start-up, before the window painted: the application object exists, no grab yet.
        early = start(login + ["/window:full"])
        wait_for("the application object", lambda: has_x_connection(early.process.pid) or not early.running())
        check_end("start-up", early, number, 0)

        # The fatal start-up box: app.ini without its look-and-feel folder.
        broken = os.path.join(work, "broken")
        shutil.copytree(options.kit, broken)
        with open(os.path.join(broken, "app.ini"), "w", encoding="utf-8") as ini:
            ini.write("[TORVO2]\r\nLanguage=Language\r\n")
        for fatal_signal in (number, signal.SIGINT):
            fatal = start([], dict(env, TORVO_APP_DIR=broken))
            wait_for("the fatal box", lambda: windows(fatal.process.pid) or not fatal.running())
            check_end("fatal start-up box", fatal, fatal_signal, 1)

        # A storage named on the command line that is not a regular file: its open comes with the
        # login, before the window's grab, and a FIFO opened the usual way held the UI thread there
        # until a writer came. Refused at once, the grab comes and the signal ends the program.
        specials = os.path.join(work, "specials")
        os.makedirs(specials)
        os.mkfifo(os.path.join(specials, "fifo.strg"))
        os.makedirs(os.path.join(specials, "folder.strg"))
        bound = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        bound.bind(os.path.join(specials, "socket.strg"))
        bound.close()
        os.symlink("/dev/zero", os.path.join(specials, "zero.strg"))
        os.symlink("/dev/null", os.path.join(specials, "null.strg"))
        for name in ("fifo.strg", "folder.strg", "socket.strg", "zero.strg", "null.strg"):
            storage = start(login + [os.path.join(specials, name)])
            logged_in(storage)
            check_end(f"storage {name}", storage, number, 0)

        # /window:custom: the window inside the desktop, at least its designed size.
        huge, most = "100000", str(2**31 - 1)
        for x, y, cx, cy in [("-500", "-400", "0", "0"), ("0", "0", huge, huge), ("1000", "900", "1200", "800"),
                             (most, most, most, most), ("-" + most, "-" + most, "-5", most), ("10", "20", "1100", "760")]:
            custom = start(login + ["/window:custom", f"/x:{x}", f"/y:{y}", f"/cx:{cx}", f"/cy:{cy}"])
            logged_in(custom)
            main_windows = [w for w in windows(custom.process.pid) if w[4] >= DESIGNED[0]]
            if len(main_windows) != 1:
                raise CheckFailed(f"custom {x},{y},{cx},{cy}: windows {windows(custom.process.pid)}")
            _, _, wx, wy, ww, wh = main_windows[0]
            inside = wx >= 0 and wy >= 0 and wx + ww <= DESKTOP[0] and wy + wh <= DESKTOP[1]
            if not inside or ww < DESIGNED[0] or wh < DESIGNED[1]:
                raise CheckFailed(f"custom {x},{y},{cx},{cy}: window at {wx},{wy} {ww}x{wh}")
            check_end(f"custom {x},{y},{cx},{cy} -> {wx},{wy} {ww}x{wh}", custom, number, 0)
        if (10, 20, 1100, 760) != main_windows[0][2:]:
            raise CheckFailed(f"a custom rectangle inside the desktop moved: {main_windows[0][2:]}")
    except CheckFailed as failure:
        print(f"end_states: FAILED: {failure}")
        return 1
    finally:
        for program in started:
            program.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("end_states: every state ended in time with its status")
    return 0


if __name__ == "__main__":
    sys.exit(main())
