#!/usr/bin/env python3
"""A row of the notification program dragged onto the monitoring program's screen, across two
processes, on a real X server (xvfb-run) and a private session bus (dbus-run-session).

torvo-callback2 receives one event (eventsend) naming a recorder at 127.0.0.1 and a port where
this script listens; torvo2 starts logged in from a password file. xdotool presses on the
event's row, moves onto torvo2's screen control and lets go. The drop's message (WM_USER+266)
makes torvo2 connect live to the row's recorder, so the connection reaching the listener is
the proof that the window took the message. The row carries no login, so the window first asks
for the recorder's login, which the script types. Every wait is on a condition; its time limit is a
hang guard only.

    cross_drag_check.py --callback P --eventsend E --monitorstub M --fakedesktop F --app DIR
                        --monitor T --kit DIR
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "notifier"))
from program_check import (Case, CheckFailed, Desktop, check, free_udp_port,  # noqa: E402
                           visible_windows, wait_for, window_geometry)

# Where the windows are put on the 1920 x 1080 screen, so that neither covers the other.
NOTIFIER_AT = (0, 0)
MONITOR_AT = (820, 0)
# The kit's notification window: the list's first row under its header.
ROW = (120, 58)
# Drag gestures tried, and the hang guard of each one's drop.
GESTURES = 3
DIALOG_GUARD_S = 30


def screen_layout(kit):
    text = open(os.path.join(kit, "lnf", "default", "Lnf.xml"), encoding="utf-8").read()
    found = re.search(r'<layout id="2" x="(-?\d+)" y="(-?\d+)" width="(\d+)" height="(\d+)"', text)
    return tuple(int(value) for value in found.groups())


def windows_of(pid, name=None):
    """The visible windows of the process; with name, those whose title holds it."""
    result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                             *(["--name", name] if name else [])], capture_output=True, text=True)
    return result.stdout.split()


def xdotool(*arguments):
    subprocess.run(["xdotool", *[str(argument) for argument in arguments]], check=True)


def placed(window, at):
    xdotool("windowmove", window, *at)
    wait_for(f"window {window} at {at}", lambda: window_geometry(window)[:2] == at)


def drag(start, end, steps=12):
    """Press at start, move to end in steps (the drag loop needs moves to follow), let go.
    The pauses pace the input for the two programs' event loops; nothing waits on them."""
    xdotool("mousemove", *start)
    xdotool("mousedown", 1)
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        xdotool("mousemove", x, y)
        time.sleep(0.05)
    for wiggle in (1, 0) * 10:
        xdotool("mousemove", end[0] + wiggle, end[1])
        time.sleep(0.05)
    xdotool("mouseup", 1)


def main():
    parser = argparse.ArgumentParser()
    for name in ("callback", "eventsend", "monitorstub", "fakedesktop", "app", "monitor", "kit"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    for name in ("callback", "eventsend", "monitorstub", "fakedesktop", "app", "monitor", "kit"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ or "DISPLAY" not in os.environ:
        print("cross_drag_check.py: run under xvfb-run -a -s -noreset dbus-run-session --", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="torvo-cross-drag-")
    desktop = Desktop(args.fakedesktop)
    recorder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    recorder.bind(("127.0.0.1", 0))
    recorder.listen(4)
    recorder.settimeout(0.2)
    recorder_port = recorder.getsockname()[1]
    args.program = args.callback
    notifier = Case("notifier", args, work, free_udp_port())
    monitor = None
    try:
        # The notification program with one event of a recorder at our listener.
        port = int(subprocess.run(["sqlite3", notifier.setup, "SELECT value FROM setup WHERE key='callback/Port'"],
                                  capture_output=True, text=True, check=True).stdout)
        notifier.start()
        notifier.wait_listening(port)
        notifier_window = wait_for("the notification window", lambda: notifier.alive() and visible_windows())[0]
        notifier.send(port, 1, "--name", "Dock", "--address", "127.0.0.1", "--site-port", str(recorder_port))
        notifier.wait_logged(1)
        placed(notifier_window, NOTIFIER_AT)

        # The monitoring program, logged in from a private password file.
        app = os.path.join(work, "monitor-app")
        shutil.copytree(args.kit, app)
        password = os.path.join(work, "password")
        descriptor = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(descriptor, b"new-user-secret\n")
        os.close(descriptor)
        env = dict(os.environ, TORVO_APP_DIR=app, XDG_RUNTIME_DIR=os.path.join(work, "monitor-run"),
                   XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"),
                   ALSOFT_DRIVERS="null", QT_QPA_PLATFORM="xcb")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        monitor = subprocess.Popen([args.monitor, "/user:Administrator", f"/passwd-file:{password}"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def monitor_windows(name=None):
            if monitor.poll() is not None:
                raise CheckFailed(f"torvo2 ended with {monitor.returncode}")
            return windows_of(monitor.pid, name)
        # The replica window shows over the main one while it is arranged; then the main one
        # stays alone.
        main_window = wait_for("the monitoring window", lambda: len(monitor_windows()) == 1 and monitor_windows())[0]
        placed(main_window, MONITOR_AT)

        # The row onto the middle of the screen control.
        sx, sy, sw, sh = screen_layout(args.kit)
        target = (MONITOR_AT[0] + sx + sw // 2, MONITOR_AT[1] + sy + sh // 2)
        start = (NOTIFIER_AT[0] + ROW[0], NOTIFIER_AT[1] + ROW[1])

        def connected():
            notifier.alive()
            if monitor.poll() is not None:
                raise CheckFailed(f"torvo2 ended with {monitor.returncode}")
            try:
                peer, _ = recorder.accept()
            except socket.timeout:
                return None
            peer.close()
            return True
        # The row carries no login (none travels in a drag block) and no stored site matches it,
        # so the window asks for the recorder's login first: its dialog is the first sign of the
        # message, the connection to the listener the second. On a loaded machine a gesture may
        # end before the target's answer reached the source, which then drops nothing; the
        # gesture is made again, at most GESTURES times.
        dialog = None
        for gesture in range(1, GESTURES + 1):
            drag(start, target)
            try:
                dialog = wait_for("torvo2's login dialog for the dropped recorder", lambda: monitor_windows(" : "),
                                  DIALOG_GUARD_S)[0]
                break
            except CheckFailed:
                print(f"gesture {gesture}: no drop", flush=True)
        check(dialog is not None, f"the dropped row reached torvo2's window (gesture {gesture} of {GESTURES}), "
              "which asks for the recorder's login")
        xdotool("windowfocus", "--sync", dialog)
        # The user's box has the focus: the password's next.
        xdotool("key", "Tab")
        xdotool("type", "recorder-secret")
        xdotool("key", "Return")
        wait_for("torvo2's connection to the dropped row's recorder", connected)
        check(True, "torvo2 connects live to the dropped row's recorder")
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        if monitor is not None and monitor.poll() is None:
            monitor.send_signal(signal.SIGTERM)
            try:
                monitor.wait(timeout=60)
            except subprocess.TimeoutExpired:
                monitor.kill()
                monitor.wait()
        notifier.kill()
        desktop.close()
        recorder.close()
        shutil.rmtree(work, ignore_errors=True)
    print("cross_drag_check.py: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
