#!/usr/bin/env python3
"""One setup and one login across the notification program, the monitoring program and its
secondary copy, on a real X server of two screens (xvfb-run) and a private session bus.

The operator's folder is set up first: torvo2 runs once on it (TORVO_APP_DIR) and takes its
first administrator password from a 0600 file, so the folder's user table knows a password a
fresh folder would not. "system/SecondaryMonitor" is then 1 (a live copy). torvo-callback2 is
started from an unrelated working folder with TORVO_APP_DIR naming the operator's folder, and
TORVO_MONITOR_PROGRAM naming the real torvo2. An event arrives, xdotool selects its row and
presses Live: torvo2 starts in the operator's folder (its working folder and TORVO_APP_DIR), its
login dialog is filled through the window with the operator's password and accepted, and the
copy it starts on the second screen opens logged in from the login handed over (its debug line
in the folder's debug log) with no password on its command line. SIGTERM to the monitoring
program ends it and its copy. Every wait is on a condition; its time limit is a hang guard only.

    xvfb-run -a -s "-screen 0 1920x1080x24 -screen 1 1920x1080x24 -noreset" \\
        dbus-run-session -- python3 one_setup_check.py --callback P --eventsend E --fakedesktop F \\
        --monitor T --app DIR [--failure-shot PNG]

CTest runs it as monitor.one_setup (journey-full).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "notifier"))
from program_check import (Case, CheckFailed, Desktop, check, click, free_udp_port,  # noqa: E402
                           visible_windows, wait_for, window_geometry)
from cross_playback_check import monitors_on_this_display, secret_file, windows_of  # noqa: E402

# The kit's notification window: the list's first row under its header, Live at the bottom left
# (the window designed 600 high).
ROW = (120, 58)
PASSWORD = "operator-secret"


def sqlite(database, statement):
    return subprocess.run(["sqlite3", database, statement], capture_output=True, text=True,
                          check=True).stdout.strip()


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as line:
            return [part.decode(errors="replace") for part in line.read().split(b"\0") if part]
    except OSError:
        return []


def alive(pid):
    return os.path.exists(f"/proc/{pid}")


def debug_lines(folder):
    path = os.path.join(folder, "debug.log")
    if not os.path.exists(path):
        return ""
    try:
        return subprocess.run(["sqlite3", path, ".dump"], capture_output=True, text=True, check=True).stdout
    except subprocess.CalledProcessError:
        return ""  # locked by a write for a moment


def dialogs_of(pid, title_part):
    """pid's shown windows whose title holds title_part (the login dialogs' "Login : NAME")."""
    if not alive(pid):
        raise CheckFailed(f"process {pid} ended")
    return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", title_part],
                          capture_output=True, text=True).stdout.split()


def log_in(pid):
    """Fills the program's login dialog through the window: the administrator (preselected) and the
    operator's password."""
    dialog = wait_for("torvo2's login dialog", lambda: dialogs_of(pid, " : "))[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True)
    subprocess.run(["xdotool", "type", PASSWORD], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    wait_for("the login dialog to close", lambda: dialog not in dialogs_of(pid, " : "))


def first_run(args, case, work):
    """torvo2 alone on the operator's folder: the administrator's password from a file."""
    password = os.path.join(work, "admin-password")
    secret_file(password, PASSWORD)
    shot = os.path.join(work, "first-run.png")
    env = dict(case.env, TORVO_SHOT_PATH=shot)
    monitor = subprocess.Popen([args.monitor, "/user:Administrator", f"/passwd-file:{password}"], env=env,
                               cwd=case.elsewhere, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the first run's login", lambda: monitor.poll() is None and os.path.exists(shot))
        monitor.terminate()
        check(monitor.wait(timeout=120) == 0, "the operator's folder has its administrator password")
    finally:
        if monitor.poll() is None:
            monitor.kill()
            monitor.wait()


def main():
    parser = argparse.ArgumentParser()
    names = ("callback", "eventsend", "fakedesktop", "monitor", "app")
    for name in names:
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--failure-shot", help="where a grab of the screen goes when the check fails")
    args = parser.parse_args()
    for name in names:
        setattr(args, name, os.path.realpath(getattr(args, name)))
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ or "DISPLAY" not in os.environ:
        print("one_setup_check.py: run under xvfb-run -a -s -noreset dbus-run-session --", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="torvo-one-setup-")
    os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
    desktop = Desktop(args.fakedesktop)
    args.program = args.callback
    args.monitorstub = args.monitor
    port = free_udp_port()
    notifier = Case("notifier", args, work, port)
    monitor_pid = None
    try:
        first_run(args, notifier, work)
        sqlite(notifier.setup, "INSERT OR REPLACE INTO setup(key, value) VALUES('system/SecondaryMonitor', 1);")
        notifier.env["TORVO_SHOT_PATH"] = os.path.join(work, "logged-in.png")

        notifier.start()
        notifier.wait_listening(port)
        window = wait_for("the notification window", lambda: notifier.alive() and visible_windows(notifier.process.pid))[0]
        notifier.send(port, 1, "--name", "Gate", "--address", "127.0.0.1", "--site-port", "9")
        notifier.wait_logged(1)
        click(window, *ROW)
        height = window_geometry(window)[3]
        click(window, 45, 562 + 12 + height - 600)

        monitor_pid = wait_for("torvo2, started by the notification program",
                               lambda: notifier.alive() and monitors_on_this_display(args.monitor))[0]
        check(os.path.realpath(f"/proc/{monitor_pid}/cwd") == os.path.realpath(notifier.folder),
              "torvo2 runs in the operator's folder, not the notification program's working folder")
        with open(f"/proc/{monitor_pid}/environ", "rb") as environ:
            variables = environ.read().split(b"\0")
        check(f"TORVO_APP_DIR={notifier.folder}".encode() in variables, "torvo2 is told the operator's folder")

        log_in(monitor_pid)
        # Logged in, the program connects the event's recorder, a site it has no login for: its
        # login dialog is asked only after the program's login. Cancelled, the window goes on.
        site_dialog = wait_for("the recorder's login dialog", lambda: dialogs_of(monitor_pid, "Gate"))[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", site_dialog], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for("torvo2's window after the login",
                 lambda: alive(monitor_pid) and os.path.exists(notifier.env["TORVO_SHOT_PATH"]))
        check(True, "the login dialog knows the operator's users: the operator's password is accepted")
        subprocess.run(["kill", "-TERM", monitor_pid], check=True)
        wait_for("torvo2's end", lambda: not alive(monitor_pid))

        # The operator starts torvo2 on the same folder from elsewhere; once logged in, it starts
        # its copy on the second screen.
        env = dict(notifier.env)
        env.pop("TORVO_SHOT_PATH")
        monitor = subprocess.Popen([args.monitor], env=env, cwd=notifier.elsewhere,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        monitor_pid = str(monitor.pid)
        log_in(monitor_pid)

        def the_copy():
            return [pid for pid in monitors_on_this_display(args.monitor)
                    if pid != monitor_pid and any(a.startswith("/login-fd:") for a in cmdline(pid))]
        copy_pid = wait_for("the copy on the secondary monitor", lambda: alive(monitor_pid) and the_copy())[0]
        arguments = cmdline(copy_pid)
        check(not any(PASSWORD in a or "passwd" in a for a in arguments),
              f"no password on the copy's command line: {arguments}")
        wait_for("the copy's login from its parent",
                 lambda: alive(copy_pid) and "handed over by the program that started this copy"
                 in debug_lines(notifier.folder))
        check(not dialogs_of(copy_pid, " : "), "the copy shows no login dialog")
        check(True, "the copy opens logged in from the login its parent handed over")

        monitor.terminate()
        check(monitor.wait(timeout=120) == 0, "SIGTERM ends the monitoring program with 0")
        wait_for("the copy's end with its parent", lambda: not alive(copy_pid))
        monitor_pid = None
        check(True, "the copy ends with the program that started it")
        check(not os.path.exists(os.path.join(notifier.elsewhere, "setup.db")),
              "nothing was set up in the working folder")
        status, _ = notifier.terminate()
        check(status == 0, "SIGTERM ends the notification program with 0")
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        if args.failure_shot:
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                            "-i", os.environ["DISPLAY"], "-frames:v", "1", args.failure_shot])
        return 1
    finally:
        if monitor_pid is not None and alive(monitor_pid):
            subprocess.run(["kill", "-TERM", monitor_pid])
        notifier.kill()
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    print("one_setup_check.py: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
