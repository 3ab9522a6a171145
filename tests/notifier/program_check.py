#!/usr/bin/env python3
"""torvo-callback2 end to end, on a real X server and a private session bus.

Run under `xvfb-run -a -s -noreset dbus-run-session --`: fakedesktop owns the notification service and the
tray host on that bus, so the program's tray and notifications stay off the host's desktop. Each
case runs the program in a fresh application folder made from the notifier-app fixture, with its
own runtime folder (so that the single-instance lock of one case never meets another's), and
reads the outcome with the sqlite3 shell, xdotool and xprop. Every wait is on a condition; its
time limit is a hang guard only.

Most cases run with `fakedesktop --tray`; the last one with `fakedesktop` alone, a desktop
with notifications and no tray.

    program_check.py --program P --eventsend E --monitorstub M --fakedesktop F --app DIR
"""

import argparse
import json
import os
import queue
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from waiting import CheckFailed, wait_for  # noqa: E402

HANG_GUARD_S = 120.0
# The program retries a port in use every 10 s; the guard leaves room for a loaded machine.
BIND_RETRY_GUARD_S = 180.0
PROGRAM_NAME = "TORVO Callback"




def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_taken(port):
    """True while another socket holds the UDP port (the program binds every address)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return True
        return False


def sqlite_shell(database, statement):
    return subprocess.run(["sqlite3", database, statement], check=True, capture_output=True,
                          text=True).stdout.strip()


def log_count(folder):
    log = os.path.join(folder, "callback.log")
    if not os.path.exists(log):
        return 0
    try:
        return int(sqlite_shell(log, "SELECT count(*) FROM logs;") or 0)
    except subprocess.CalledProcessError:
        return 0  # not made yet, or locked by the program's write for a moment


class LineReader:
    """The lines a child prints, read on a thread of their own."""

    def __init__(self, stream):
        self.lines = []
        self._queue = queue.Queue()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for line in stream:
            self._queue.put(line.rstrip("\n"))

    def collect(self):
        while True:
            try:
                self.lines.append(self._queue.get_nowait())
            except queue.Empty:
                return self.lines

    def wait_line(self, what, predicate, start=0, guard=HANG_GUARD_S):
        def found():
            for line in self.collect()[start:]:
                if predicate(line):
                    return line
            return None
        return wait_for(what, found, guard)


class Desktop:
    """fakedesktop: notifications, and with tray the tray host."""

    def __init__(self, path, tray=True):
        self.process = subprocess.Popen([path, *(["--tray"] if tray else [])], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.output = LineReader(self.process.stdout)
        self.output.wait_line("fakedesktop to be ready", lambda line: line == "ready")

    def notifications(self, start=0):
        """The Notify calls recorded since the mark start, as dictionaries."""
        return [json.loads(line) for line in self.output.collect()[start:] if line.startswith("{")]

    def wait_notification(self, what, predicate, start=0):
        line = self.output.wait_line(what, lambda text: text.startswith("{") and predicate(json.loads(text)), start)
        return json.loads(line)

    def mark(self):
        return len(self.output.collect())

    def activate_tray(self):
        """Activate(0, 0) on the tray item registered last, as a click on it does."""
        mark = self.mark()
        self.process.stdin.write("activate\n")
        self.process.stdin.flush()
        line = self.output.wait_line("the tray item's activation", lambda text: text in ("activated", "no item"), mark)
        if line != "activated":
            raise CheckFailed("no tray item to activate")

    def invoke(self, notification_id):
        mark = self.mark()
        self.process.stdin.write(f"invoke {notification_id} default\n")
        self.process.stdin.flush()
        self.output.wait_line("the action to be invoked", lambda line: line.startswith("invoked "), mark)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=HANG_GUARD_S)


def visible_windows(pid=None):
    """The program's shown windows; with pid, only those of that process."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", *(["--all", "--pid", str(pid)] if pid else []),
                             "--name", PROGRAM_NAME],
                            capture_output=True, text=True)
    return [line for line in result.stdout.split() if line]


def initial_state(window):
    """The state the window asks to be shown in (WM_HINTS): "Iconic" while minimised, else "Normal"."""
    result = subprocess.run(["xprop", "-id", window, "WM_HINTS"], capture_output=True, text=True)
    for line in result.stdout.splitlines():
        if "Initial state is" in line:
            return line.split("Initial state is", 1)[1].split()[0]
    return ""


def window_title(window):
    result = subprocess.run(["xprop", "-id", window, "_NET_WM_NAME"], capture_output=True, text=True)
    # _NET_WM_NAME(UTF8_STRING) = "TORVO Callback - ..."
    text = result.stdout.strip()
    return text.split(" = ", 1)[1].strip('"') if " = " in text else ""


class Case:
    """A fresh application folder and runtime folder, and the program started in them."""

    def __init__(self, name, args, work, port, seed=True, beside_program=False):
        """The program runs from a working folder unrelated to its application folder, which it
        is told as TORVO_APP_DIR; beside_program instead copies the program into the application
        folder and names no folder, so that it takes its executable's."""
        self.name = name
        self.args = args
        self.folder = os.path.join(work, name, "app")
        self.runtime = os.path.join(work, name, "run")
        self.elsewhere = os.path.join(work, name, "elsewhere")
        shutil.copytree(args.app, self.folder)
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.elsewhere)
        self.program = args.program
        self.env = dict(os.environ,
                        XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(work, name, "config"),
                        QT_QPA_PLATFORM="xcb",
                        ALSOFT_DRIVERS="null",
                        ALSOFT_LOGLEVEL="0",
                        TORVO_MONITOR_PROGRAM=args.monitorstub,
                        TORVO_STUB_RECORD=os.path.join(work, name, "stub.jsonl"),
                        TORVO_APP_DIR=self.folder)
        if beside_program:
            self.program = os.path.join(self.folder, os.path.basename(args.program))
            shutil.copy2(args.program, self.program)
            del self.env["TORVO_APP_DIR"]
        self.setup = os.path.join(self.folder, "setup.db")
        if seed:
            self.set_port(port, create=True)
        self.process = None
        self.output = None

    def set_port(self, port, create=False):
        statements = ""
        if create:
            statements += ("CREATE TABLE IF NOT EXISTS setup(key text NOT NULL COLLATE NOCASE,"
                           "value NOT NULL DEFAULT '',UNIQUE(key));"
                           "CREATE UNIQUE INDEX IF NOT EXISTS setup_idx ON setup(key);")
        statements += f"INSERT OR REPLACE INTO setup(key, value) VALUES('callback/Port', {port});"
        sqlite_shell(self.setup, statements)

    @property
    def socket_path(self):
        return os.path.join(self.runtime, "torvo", "callback2.sock")

    def start(self, *arguments):
        self.process = subprocess.Popen([self.program, *arguments], cwd=self.elsewhere, env=self.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.output = LineReader(self.process.stdout)
        return self.process

    def run_again(self, *arguments):
        """A second start in the same folder; its exit status."""
        return subprocess.run([self.program, *arguments], cwd=self.elsewhere, env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=HANG_GUARD_S).returncode

    def wait_listening(self, port):
        wait_for(f"{self.name}: the channel socket", lambda: self.alive() and os.path.exists(self.socket_path))
        wait_for(f"{self.name}: port {port} bound", lambda: self.alive() and port_taken(port))

    def windows(self):
        """This case's own shown windows, while another case's window may be shown beside them."""
        return self.alive() and visible_windows(self.process.pid)

    def alive(self):
        if self.process.poll() is not None:
            raise CheckFailed(f"{self.name}: the program ended with {self.process.returncode}: "
                              + " | ".join(self.output.collect()[-20:]))
        return True

    def send(self, port, count, *options):
        subprocess.run([self.args.eventsend, "--port", str(port), "--count", str(count), *options],
                       check=True, stdout=subprocess.DEVNULL, timeout=HANG_GUARD_S)

    def send_settings(self, flags):
        result = subprocess.run([self.args.monitorstub, "send", f"SETTINGS {flags}"], env=self.env,
                                capture_output=True, text=True, timeout=HANG_GUARD_S)
        if result.stdout.strip() != "OK":
            raise CheckFailed(f"{self.name}: SETTINGS {flags} got {result.stdout!r} {result.stderr!r}")

    def wait_logged(self, count, guard=HANG_GUARD_S):
        wait_for(f"{self.name}: {count} events in callback.log",
                 lambda: self.alive() and log_count(self.folder) >= count, guard)
        found = log_count(self.folder)
        if found != count:
            raise CheckFailed(f"{self.name}: {found} events logged, {count} expected")

    def terminate(self):
        """SIGTERM; the exit status and the program's output."""
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else 0, []
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=HANG_GUARD_S)
        self.output._thread.join(timeout=HANG_GUARD_S)
        return status, self.output.collect()

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def check(condition, text):
    if not condition:
        raise CheckFailed(text)
    print(f"ok: {text}", flush=True)


def window_geometry(window):
    """(x, y, width, height) of a window, as xdotool reports it."""
    result = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                            check=True)
    values = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], check=True)


def stub_records(case):
    path = case.env["TORVO_STUB_RECORD"]
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as records:
        return [json.loads(line) for line in records if line.strip()]


def live_launch_names_the_folder(args, work):
    """Live on a row starts the monitoring program (monitorstub) in the application folder and tells
    it that folder as TORVO_APP_DIR, so that both programs open one settings file: the folder the
    one rule gives (TORVO_APP_DIR, else the executable's folder), never the working folder the
    notification program was started from."""
    for name, beside_program in (("launch", False), ("launch-beside", True)):
        port = free_udp_port()
        case = Case(name, args, work, port, beside_program=beside_program)
        try:
            case.start()
            case.wait_listening(port)
            window = wait_for("the window", lambda: case.alive() and visible_windows(case.process.pid))[0]
            case.send(port, 1, "--sequence", "--name", "Gate")
            case.wait_logged(1)
            _, _, _, height = window_geometry(window)
            # The kit's look: the list's first row under its header, Live at the bottom left (the
            # window designed 600 high).
            click(window, 120, 58)
            click(window, 45, 562 + 12 + height - 600)
            record = wait_for("the monitoring program's start record",
                              lambda: case.alive() and stub_records(case))[0]
            how = "beside the program, no TORVO_APP_DIR" if beside_program else "TORVO_APP_DIR"
            check("/service:live" in record["argv"] and "/sitename:Gate" in record["argv"],
                  f"{how}: Live starts the monitoring program for the row: {record['argv']}")
            check(os.path.realpath(record["cwd"]) == os.path.realpath(case.folder),
                  f"{how}: it starts in the application folder, not the notifier's working folder")
            check(record.get("appDir") is not None
                  and os.path.realpath(record["appDir"]) == os.path.realpath(case.folder),
                  f"{how}: it is told the application folder as TORVO_APP_DIR: {record.get('appDir')}")
            check(not os.path.exists(os.path.join(case.elsewhere, "callback.log")),
                  f"{how}: nothing is written in the working folder")
            status, _ = case.terminate()
            check(status == 0, "SIGTERM ends the program with 0")
        finally:
            case.kill()


def single_instance_and_port_change(args, work, desktop):
    port, other = free_udp_port(), free_udp_port()
    case = Case("single", args, work, port)
    try:
        mark = desktop.mark()
        case.start("/window:hide")
        case.wait_listening(port)
        desktop.output.wait_line("the tray item", lambda line: line.startswith("ITEM "), mark)
        check(not visible_windows(), "started with /window:hide, the window is hidden in the tray")

        case.send(port, 100, "--sequence", "--name", "Front Door")
        case.wait_logged(100)
        check(True, "100 datagrams give 100 rows in callback.log")

        note = desktop.wait_notification("a notification of the events", lambda record: "127.0.0.1" in record["body"],
                                         mark)
        check(True, f"the notification names the sender: {note['body']!r}")
        check(note["expire_timeout"] == 10000, "the notification expires after 10000 ms")

        desktop.invoke(desktop.notifications(mark)[-1]["id"])
        wait_for("the window to show after the notification's action", visible_windows)
        check(True, "the notification's action shows the window")

        check(case.run_again() == 0, "a second start in the same folder exits 0")
        case.alive()
        check(len(visible_windows()) == 1, "the first instance's window stays shown, the only one")

        case.set_port(other)
        case.send_settings(65536)
        wait_for(f"port {other} bound", lambda: case.alive() and port_taken(other))
        wait_for(f"port {port} released", lambda: case.alive() and not port_taken(port))
        # Nothing listens on the old port any more, so the kernel drops this one at once; the
        # datagram to the new port is the one that must arrive.
        case.send(port, 1, "--name", "Old Port")
        case.send(other, 1, "--name", "New Port")
        case.wait_logged(101)
        names = sqlite_shell(os.path.join(case.folder, "callback.log"),
                             "SELECT dvrName FROM logs WHERE id > 100;")
        check(names == "New Port", "after SETTINGS 65536 the new port is logged and the old one is not")
        status, _ = case.terminate()
        check(status == 0, "SIGTERM ends the program with 0")
    finally:
        case.kill()


def second_start_from_tray(args, work, desktop):
    port = free_udp_port()
    case = Case("again", args, work, port)
    try:
        mark = desktop.mark()
        case.start("/window:hide")
        case.wait_listening(port)
        desktop.output.wait_line("the tray item", lambda line: line.startswith("ITEM "), mark)
        check(not visible_windows(), "started with /window:hide, the window is hidden in the tray")
        check(case.run_again() == 0, "a second start exits 0")
        wait_for("the window to show after the second start", lambda: case.alive() and visible_windows())
        check(True, "a second start shows the window kept in the tray")
        status, _ = case.terminate()
        check(status == 0, "SIGTERM ends the program with 0")
    finally:
        case.kill()


def without_tray(args, work, desktop):
    """fakedesktop without --tray: notifications only, nothing to bring a hidden window back."""
    port = free_udp_port()
    case = Case("notray", args, work, port)
    try:
        mark = desktop.mark()
        case.start("/window:hide")
        case.wait_listening(port)
        window = wait_for("the window", lambda: case.alive() and visible_windows())[0]
        wait_for("the window to be minimised", lambda: initial_state(window) == "Iconic")
        check(True, "without a tray /window:hide minimises the window, which stays in the task list")

        case.send(port, 3, "--sequence", "--name", "Back Door")
        case.wait_logged(3)
        note = desktop.wait_notification("a notification while minimised",
                                         lambda record: "127.0.0.1" in record["body"], mark)
        check(True, f"events are announced while the window is minimised: {note['body']!r}")

        check(case.run_again() == 0, "a second start exits 0")
        wait_for("the window shown normally", lambda: case.alive() and initial_state(window) == "Normal")
        check(visible_windows() == [window], "a second start shows the minimised window normally")
        status, _ = case.terminate()
        check(status == 0, "SIGTERM ends the program with 0")
    finally:
        case.kill()


def list_grows_quietly(args, work):
    """Events one at a time into a shown window until its list needs a scroll bar, with every Qt
    warning fatal: no widget may change state while the list paints."""
    port = free_udp_port()
    case = Case("grow", args, work, port)
    case.env["QT_FATAL_WARNINGS"] = "1"
    try:
        case.start()
        case.wait_listening(port)
        wait_for("the window", case.windows)
        # Paced by the sender wider apart than the list's repaint spacing, so that each event is
        # painted on its own, as a recorder's occasional events are.
        case.send(port, 40, "--rate", "4", "--sequence")
        case.wait_logged(40)
        status, output = case.terminate()
        check(status == 0, f"40 events listed one at a time, past the first page, without a Qt warning: "
                           f"{[line for line in output if not line.startswith('torvo-callback2: ')][:5]}")
    finally:
        case.kill()


def port_in_use(args, work, desktop):
    port = free_udp_port()
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    holder.bind(("127.0.0.1", port))
    case = Case("held", args, work, port)
    try:
        mark = desktop.mark()
        case.start()
        wait_for("the channel socket", lambda: case.alive() and os.path.exists(case.socket_path))
        window = wait_for("the window", case.windows)[0]
        title = wait_for("the error state in the title",
                         lambda: (lambda text: text if text.startswith(PROGRAM_NAME + " - ") else None)(
                             window_title(window)))
        check(str(port) in title, f"a port in use shows in the title: {title!r}")
        note = desktop.wait_notification("the error notification", lambda record: True, mark)
        check(str(port) in note["body"], f"one notification tells it: {note['body']!r}")

        holder.close()
        wait_for(f"port {port} bound after the retry", lambda: case.alive() and port_taken(port),
                 BIND_RETRY_GUARD_S)
        wait_for("the title without the error", lambda: window_title(window) == PROGRAM_NAME)
        case.send(port, 1, "--sequence")
        case.wait_logged(1)
        check(True, "once the port is free the retry binds it and the next datagram is logged")
        check(len(desktop.notifications(mark)) == 1, "one notification for the whole streak")
        status, _ = case.terminate()
        check(status == 0, "SIGTERM ends the program with 0")
    finally:
        holder.close()
        case.kill()


def end_of_session(args, work):
    port = free_udp_port()
    case = Case("term", args, work, port)
    try:
        case.start("/window:hide")
        case.wait_listening(port)
        # Paced so that no receive buffer capped at rmem_max overflows.
        case.send(port, 5000, "--rate", "5000", "--sequence")
        status, output = case.terminate()
        check(status == 0, "SIGTERM right after the burst ends the program with 0")
        report = [line for line in output if line.startswith("torvo-callback2: ")]
        check(len(report) == 1, f"the program prints its receiver's counters: {report}")
        words = report[0].split()
        delivered, lost, dropped = int(words[1]), int(words[4]), int(words[9])
        log = os.path.join(case.folder, "callback.log")
        ids = [int(value) for value in sqlite_shell(log, "SELECT eventID FROM logs ORDER BY id;").split()]
        check(lost == 0, "the inbox lost nothing")
        check(len(ids) == delivered, f"the log holds every delivered event ({len(ids)} of {delivered})")
        check(delivered > 0 and all(b > a for a, b in zip(ids, ids[1:])), "the log holds them in sequence order")
        # A gap is the system's drop before the receiver (a receive buffer that a loaded machine
        # let overflow), never the program's: it shows in the count the program prints.
        gaps = sum(b - a - 1 for a, b in zip(ids, ids[1:]))
        check(gaps == 0 or gaps <= dropped, f"no gap but what the system dropped ({gaps} missing, {dropped} dropped)")
    finally:
        case.kill()


def busy_settings(args, work, desktop):
    port = free_udp_port()
    case = Case("busy", args, work, port)
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
         "db.execute('BEGIN IMMEDIATE')\n"
         "print('held', flush=True)\n"
         "sys.stdin.readline()\n"
         "db.execute('COMMIT')\n",
         case.setup],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        check(holder.stdout.readline().strip() == "held", "a second process holds the settings' write lock")
        mark = desktop.mark()
        case.start("/window:hide")

        setup = os.path.realpath(case.setup)

        def opened():
            case.alive()
            try:
                return any(os.path.realpath(os.path.join(f"/proc/{case.process.pid}/fd", fd)) == setup
                           for fd in os.listdir(f"/proc/{case.process.pid}/fd"))
            except OSError:
                return False
        wait_for("the program to open setup.db", opened)
        holder.stdin.write("\n")
        holder.stdin.flush()
        check(holder.wait(timeout=HANG_GUARD_S) == 0, "the holder commits and ends")
        case.wait_listening(port)
        check(True, "the start-up waited for the lock and went on")
        desktop.output.wait_line("the tray item", lambda line: line.startswith("ITEM "), mark)
        check(not visible_windows(), "started with /window:hide, the window is in the tray")
        desktop.activate_tray()
        wait_for("the window to show after the tray's activation", visible_windows)
        check(True, "activating the tray item shows the window")
        status, _ = case.terminate()
        check(status == 0, "SIGTERM ends the program with 0")
    finally:
        holder.kill()
        case.kill()


class Alongside:
    """A case run on a thread of its own beside the main thread's cases; join() re-raises its failure."""

    def __init__(self, case, *arguments):
        self._failure = None
        self._thread = threading.Thread(target=self._run, args=(case, arguments), daemon=True)
        self._thread.start()

    def _run(self, case, arguments):
        try:
            case(*arguments)
        except BaseException as failure:  # handed to join()
            self._failure = failure

    def join(self):
        self._thread.join()
        if self._failure is not None:
            raise self._failure


def main():
    parser = argparse.ArgumentParser()
    for name in ("program", "eventsend", "monitorstub", "fakedesktop", "app"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    for name in ("program", "eventsend", "monitorstub", "fakedesktop", "app"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ or "DISPLAY" not in os.environ:
        print("program_check.py: run under xvfb-run -a -s -noreset dbus-run-session --", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="notifier-program-")
    desktop = Desktop(args.fakedesktop)
    try:
        busy_settings(args, work, desktop)
        single_instance_and_port_change(args, work, desktop)
        second_start_from_tray(args, work, desktop)
        live_launch_names_the_folder(args, work)
        # Both cases mostly wait (the sender's pace; the program's bind retry), on windows and
        # ports of their own, and the grow case's shown window makes no notification: they wait
        # side by side.
        growing = Alongside(list_grows_quietly, args, work)
        try:
            port_in_use(args, work, desktop)
        finally:
            growing.join()
        end_of_session(args, work)
        # The same bus, now without a tray host.
        desktop.close()
        desktop = Desktop(args.fakedesktop, tray=False)
        without_tray(args, work, desktop)
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    print("program_check.py: all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
