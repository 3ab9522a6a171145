#!/usr/bin/env python3
"""Playback of a recorder's event, from the notification program to the monitoring program and
the recorder, on a real X server (xvfb-run) and a private session bus (dbus-run-session).

A demonstration folder (the monitor-app fixture, seeded by demoseed with the simulated recorder's
stored site and its sealed login) is the notification program's folder, and so the monitoring
program's, which the notification program names to it. TORVO_MONITOR_PROGRAM names a wrapper
that adds "/user:Administrator" and "/passwd-file:" to the argument vector it is given, as a user
who logs in from a file would. eventsend sends one motion event naming the recorder by its
address and live port at 2013-05-01 10:00:30; xdotool selects the row and presses Playback at the
kit's positions. torvo2 starts, takes the stored site's login by the address-and-port rule (the
event carries none) and the recorder's transcript shows the jump play at that second. Every wait
is on a condition; its time limit is a hang guard only.

    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- python3 cross_playback_check.py \
        --callback P --eventsend E --fakedesktop F --monitor T --demoseed D --recsim R --fixtures DIR \
        [--failure-shot PNG]

More than one camera recorded at that second, so the calendar panel asks which recording to play
with its section menu; the check takes the first. CTest runs it as monitor.cross_program_playback
(journey-full); --failure-shot keeps a grab of the screen when it fails.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "notifier"))
from program_check import (Case, CheckFailed, Desktop, LineReader, check, click, free_udp_port,  # noqa: E402
                           visible_windows, wait_for, window_geometry)

# The kit's notification window (tools/lnfkit/CallbackLnf.xml): the list's first row under its
# header, and the Playback button, 72 x 24 at x 87 and 38 above the bottom of the window.
ROW = (120, 58)
PLAYBACK = (87 + 36, -38 + 12)
EVENT_DATE = 2013 << 16 | 5 << 8 | 1
EVENT_TIME = 10 << 16 | 0 << 8 | 30
MOTION = 1
# The program's start, login, storage choice, calendar and time table come before the jump.
JUMP_GUARD_S = float(os.environ.get("TORVO_JUMP_GUARD_S", "120"))


# The calendar panel's section menu: smaller than this, its first row at this height.
SECTION_MENU_MOST = (300, 400)
SECTION_MENU_FIRST_ROW_Y = 8


def monitors_on_this_display(program):
    """The running copies of program on this run's X display. The notification program starts the
    monitoring program detached, so it is no child of the notification program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != program:
                continue
            with open(f"/proc/{entry}/environ", "rb") as environ:
                variables = environ.read().split(b"\0")
        except OSError:
            continue
        if f"DISPLAY={os.environ['DISPLAY']}".encode() in variables:
            found.append(entry)
    return found


def windows_of(pid):
    return subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid)],
                          capture_output=True, text=True).stdout.split()


def secret_file(path, text):
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(descriptor, (text + "\n").encode())
    os.close(descriptor)


def main():
    parser = argparse.ArgumentParser()
    names = ("callback", "eventsend", "fakedesktop", "monitor", "demoseed", "recsim", "fixtures")
    for name in names:
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--failure-shot", help="where a grab of the screen goes when the check fails")
    args = parser.parse_args()
    for name in names:
        setattr(args, name, os.path.realpath(getattr(args, name)))
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ or "DISPLAY" not in os.environ:
        print("cross_playback_check.py: run under xvfb-run -a -s -noreset dbus-run-session --", file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix="torvo-cross-playback-")
    # The site key of every program of the run, demoseed's too.
    os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
    desktop = Desktop(args.fakedesktop)
    simulator = None
    notifier = None
    monitor_pid = None
    try:
        admin_password = os.path.join(work, "admin-password")
        recorder_password = os.path.join(work, "recorder-password")
        secret_file(admin_password, "demo-administrator")
        secret_file(recorder_password, "demo-recorder")

        simulator = subprocess.Popen([args.recsim, "--recorders", "1", "--cameras", "4", "--duration", "600",
                                      "--stream", os.path.join(args.fixtures, "cam352.264"),
                                      "--password-file", recorder_password, "--trace"],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        trace = LineReader(simulator.stdout)
        trace.wait_line("the simulator's ready", lambda line: line == "ready")
        live_port = next(int(found.group(1)) for found in
                         (re.match(r"recorder 0 live=(\d+) ", line) for line in trace.collect()) if found)

        seed = os.path.join(work, "seed")
        shutil.copytree(os.path.join(args.fixtures, "monitor-app"), seed)
        subprocess.run([args.demoseed, "--app-dir", seed, "--password-file", recorder_password,
                        "--recorder", f"Recorder B=127.0.0.1:{live_port}:4"],
                       check=True, stdout=subprocess.DEVNULL, timeout=60)
        wrapper = os.path.join(work, "torvo2-wrapper")
        with open(wrapper, "w", encoding="utf-8") as script:
            script.write(f'#!/bin/sh\nexec "{args.monitor}" /user:Administrator "/passwd-file:{admin_password}" "$@"\n')
        os.chmod(wrapper, 0o755)

        # The notification program on the seeded folder, starting the wrapper.
        args.app = seed
        args.program = args.callback
        args.monitorstub = wrapper
        port = free_udp_port()
        notifier = Case("notifier", args, work, port)
        notifier.start()
        notifier.wait_listening(port)
        window = wait_for("the notification window", lambda: notifier.alive() and visible_windows())[0]
        notifier.send(port, 1, "--name", "Lobby camera", "--type", str(MOTION), "--address", "127.0.0.1",
                      "--site-port", str(live_port), "--date", str(EVENT_DATE), "--time", str(EVENT_TIME))
        notifier.wait_logged(1)

        click(window, *ROW)
        height = window_geometry(window)[3]
        click(window, PLAYBACK[0], height + PLAYBACK[1])
        jump = "2013/05/01 10:00:30"

        monitor_pid = wait_for("torvo2, started by the notification program",
                               lambda: notifier.alive() and monitors_on_this_display(args.monitor))[0]

        def jumped():
            notifier.alive()
            if any(" playback " in line and "play type" in line and jump in line for line in trace.collect()):
                return True
            # More than one camera recorded at that second: the calendar panel asks which one
            # with its section menu, a small window of its own; the first is taken.
            for window_id in windows_of(monitor_pid):
                x, y, width, height = window_geometry(window_id)
                if width < SECTION_MENU_MOST[0] and height < SECTION_MENU_MOST[1]:
                    click(window_id, width // 2, SECTION_MENU_FIRST_ROW_Y)
            return None
        wait_for("the recorder's jump play at the event's second", jumped, JUMP_GUARD_S)
        check(True, "torvo2, started for the event's Playback, logged in to the recorder with the stored site's "
              f"login and played from {jump}")
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        if args.failure_shot:
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                            "-i", os.environ["DISPLAY"], "-frames:v", "1", args.failure_shot])
        if simulator is not None:
            print("\n".join(trace.collect()[-30:]), file=sys.stderr)
        return 1
    finally:
        if monitor_pid is not None:
            subprocess.run(["kill", "-TERM", monitor_pid])
        if notifier is not None:
            notifier.terminate()
        if simulator is not None and simulator.poll() is None:
            simulator.terminate()
            simulator.wait(timeout=60)
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)
    print("cross_playback_check.py: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
