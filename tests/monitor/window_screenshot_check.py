#!/usr/bin/env python3
"""The monitoring program tried as a new user would, under a real X server.

First started without switches on a fresh copy of the kit, it shows its login dialog. Then,
logged in with "/user:Administrator /passwd-file:F" (the first-run password taken from the file),
it writes a grab of its window (TORVO_SHOT_PATH), which is probed: the window at its designed
size, the buttons shown at their look-and-feel layouts, and the screen control's 16 empty tiles
in its 4:3 box. Each start is ended with SIGTERM, as a desktop session ends it, and must close in
order with status 0.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pngrows import png_rows  # noqa: E402

HANG_GUARD = 120  # seconds; a hang guard, never a pacing


def wait_for(condition, what):
    deadline = time.monotonic() + HANG_GUARD
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


def read_look(kit):
    text = open(os.path.join(kit, "lnf", "default", "Lnf.xml"), encoding="utf-8").read()
    layouts = {int(m[0]): tuple(int(v) for v in m[1:]) for m in re.findall(
        r'<layout id="(\d+)" x="(-?\d+)" y="(-?\d+)" width="(\d+)" height="(\d+)"', text)}
    colours = {int(m[0]): int(m[1], 16) & 0xFFFFFF for m in re.findall(r'<color id="(\d+)" argb="(0x[0-9A-Fa-f]+)"', text)}
    return layouts, colours


def rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def windows_named(pattern):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], capture_output=True, text=True)
    return found.stdout.split()


def stop(process):
    """Ends the program as a desktop session does, with SIGTERM, and gives its exit status: 0 when
    it closed in order, a negative signal number when it crashed or had to be killed."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=HANG_GUARD)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--kit", required=True)
    parser.add_argument("--shot", required=True)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="torvo2-window-")
    try:
        app = os.path.join(work, "app")
        shutil.copytree(options.kit, app)
        env = dict(os.environ, TORVO_APP_DIR=app, XDG_RUNTIME_DIR=work, XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "config"), ALSOFT_DRIVERS="null", QT_QPA_PLATFORM="xcb")
        env.pop("TORVO_SHOT_PATH", None)

        # 1. Without switches: the login dialog, titled "<login text> : <program name>".
        first = subprocess.Popen([options.program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: windows_named(" : ") or first.poll() is not None, "the login dialog")
            assert first.poll() is None, (f"torvo2 ended with {first.returncode} before its login dialog:\n"
                                          + first.stdout.read().decode(errors="replace"))
        finally:
            status = stop(first)
        assert status == 0, f"torvo2 ended with {status} on SIGTERM at its login dialog"
        print("window_screenshot: the login dialog shows without switches")

        # 2. Logged in with the first-run password from a private file: the window's grab.
        password = os.path.join(work, "password")
        descriptor = os.open(password, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(descriptor, b"new-user-secret\n")
        os.close(descriptor)
        os.makedirs(os.path.dirname(options.shot), exist_ok=True)
        if os.path.exists(options.shot):
            os.remove(options.shot)
        env["TORVO_SHOT_PATH"] = options.shot
        second = subprocess.Popen([options.program, "/user:Administrator", f"/passwd-file:{password}"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: os.path.exists(options.shot) or second.poll() is not None, "the window's grab")
            assert second.poll() is None, f"torvo2 ended with {second.returncode} before its grab"
            assert not windows_named(" : "), "the login dialog showed despite the password file"
        finally:
            status = stop(second)
        assert status == 0, f"torvo2 ended with {status} on SIGTERM with its window open"

        # 3. The grab.
        layouts, colours = read_look(options.kit)
        rows = png_rows(options.shot)
        width, height = len(rows[0]), len(rows)
        designed = layouts[1]
        assert (width, height) == (designed[2], designed[3]), f"window {width}x{height}, designed {designed}"
        background = rgb(colours[1])

        def pixel(x, y):
            return rows[y][x]

        # The buttons shown in live mode with both panels hidden, at their layouts (the window
        # has its designed size, so no layout moves).
        shown = [100, 101, 102, 104, 105, 107, 109, 110, 111] + list(range(113, 123)) + [123] + \
            list(range(125, 137)) + [143, 144, 145]
        for layout in shown:
            x, y, w, h = layouts[layout]
            centre = pixel(x + w // 2, y + h // 2)
            assert not near(centre, background, 0), f"no button at layout {layout} ({x},{y})"
        for layout in (137, 138, 139, 149, 150, 151, 152):  # the hidden tabs of the hidden panels
            x, y, w, h = layouts[layout]
            if not (112 <= x + w // 2 < 912 and 40 <= y + h // 2 < 640):
                assert near(pixel(x + w // 2, y + h // 2), background, 0), f"a hidden button shows at {layout}"

        # The screen control: the 4:3 box in layout 2, 16 empty tiles of the screen background.
        sx, sy, sw, sh = layouts[2]
        box_w = min(sw, sh * 4 // 3)
        box_h = box_w * 3 // 4
        bx, by = sx + (sw - box_w) // 2, sy + (sh - box_h) // 2
        screen_background = rgb(colours[108])
        empty = 0
        for row in range(4):
            for column in range(4):
                tx, ty = bx + column * box_w // 4, by + row * box_h // 4
                probes = [(tx + box_w // 16, ty + box_h // 16), (tx + 3 * box_w // 16, ty + 3 * box_h // 16)]
                if all(near(pixel(*p), screen_background) for p in probes):
                    empty += 1
        assert empty == 16, f"{empty} of 16 tiles empty"
        assert not near(pixel(bx - 4, by + box_h // 2), screen_background), "the screen fills more than its 4:3 box"
        print(f"window_screenshot: {options.shot}: {width}x{height}, buttons at their layouts, 16 empty tiles")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
