#!/usr/bin/env python3
"""torvo-callback2 ends when asked, with its window open and at its fatal start-up box.

Run under `xvfb-run -a -s -noreset dbus-run-session --`, with fakedesktop owning the tray host and
the notification service on that bus. SIGTERM (then SIGINT) with the window shown ends the program
with status 0; at the fatal box of a start-up in a folder without its files, with that failure's
status 1. Either within END_LIMIT seconds of the signal, and the processor time the program used
from the signal to its exit stays under CPU_LIMIT (a signal's wake-up left unread made it spin a
core for as long as it ran). Each end time is printed.

    signal_end_check.py --program P --fakedesktop F --app DIR
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from waiting import CheckFailed, wait_for  # noqa: E402

HANG_GUARD = 120.0  # seconds; a hang guard, never a pacing
END_LIMIT = 5.0  # seconds from the signal to the exit
CPU_LIMIT = 1.0  # processor seconds from the signal to the exit
PROGRAM_NAME = "TORVO Callback"




def shown_windows(pid):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--all", "--pid", str(pid), "--name", ""],
                            capture_output=True, text=True)
    return [line for line in result.stdout.split() if line]


def cpu_seconds(pid):
    """The process's user and system time so far, from /proc."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def end(name, process, number, expected):
    if process.poll() is not None:
        raise CheckFailed(f"{name}: ended with {process.returncode} before the signal")
    before = cpu_seconds(process.pid)
    start = time.monotonic()
    process.send_signal(number)
    deadline = start + HANG_GUARD
    while True:
        # wait4 gives the processor time of the whole life; the part after the signal is what counts.
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid == process.pid:
            break
        if time.monotonic() > deadline:
            process.kill()
            process.wait()
            raise CheckFailed(f"{name}: still running long after {signal.Signals(number).name}; killed")
        time.sleep(0.02)
    seconds = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    after = usage.ru_utime + usage.ru_stime - before
    print(f"signal_end: {name}: status {process.returncode} {seconds:.2f} s and {after:.2f} processor s after "
          f"{signal.Signals(number).name}")
    if process.returncode != expected:
        raise CheckFailed(f"{name}: status {process.returncode}, expected {expected}")
    if seconds > END_LIMIT:
        raise CheckFailed(f"{name}: ended {seconds:.2f} s after the signal, more than {END_LIMIT} s")
    if after > CPU_LIMIT:
        raise CheckFailed(f"{name}: used {after:.2f} processor s after the signal")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--fakedesktop", required=True)
    parser.add_argument("--app", required=True)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="callback2-signal-")
    desktop = subprocess.Popen([options.fakedesktop, "--tray"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True)
    started = []
    try:
        if desktop.stdout.readline().strip() != "ready":
            raise CheckFailed("fakedesktop did not start")
        for number in (signal.SIGTERM, signal.SIGINT):
            label = signal.Signals(number).name
            runtime = os.path.join(work, f"runtime-{label}")
            os.makedirs(runtime, mode=0o700)
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, f"config-{label}"),
                       QT_QPA_PLATFORM="xcb", ALSOFT_DRIVERS="null")

            # The window open, in a copy of the application folder.
            folder = os.path.join(work, f"app-{label}")
            shutil.copytree(options.app, folder)
            program = subprocess.Popen([options.program], cwd=folder, env=dict(env, TORVO_APP_DIR=folder),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(program)
            wait_for("the window", lambda: shown_windows(program.pid) or program.poll() is not None)
            end("window open", program, number, 0)

            # The fatal start-up box: a folder without app.ini or the look-and-feel.
            empty = os.path.join(work, f"empty-{label}")
            os.makedirs(empty)
            fatal = subprocess.Popen([options.program], cwd=empty, env=dict(env, TORVO_APP_DIR=empty),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(fatal)
            wait_for("the fatal box", lambda: shown_windows(fatal.pid) or fatal.poll() is not None)
            end("fatal start-up box", fatal, number, 1)
    except CheckFailed as failure:
        print(f"signal_end: FAILED: {failure}")
        return 1
    finally:
        for program in started:
            if program.poll() is None:
                program.kill()
                program.wait()
        desktop.stdin.close()
        try:
            desktop.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            desktop.kill()
            desktop.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("signal_end: both states ended in time with their status")
    return 0


if __name__ == "__main__":
    sys.exit(main())
