#!/usr/bin/env python3
"""Tries controlhost as a new user would: --help names its commands; `info` prints the version
and the 21/70/44 counts; `init --window` under Xvfb draws 16 empty tiles with the message bar
over them (pixels of ffmpeg's decode of the PNG); `init --headless` writes the control's own
PNG screenshot, which pngcheck accepts; libvelmora.so exports its three control functions
beside the earlier nine and no other function.
usage: controlhost_check.py CONTROLHOST LIBVELMORA WORKDIR"""
import os
import subprocess
import sys

from controlhost_peers import decode

WIDTH, HEIGHT = 800, 600
BORDER = (0x80, 0x80, 0x80)
BLACK = (0, 0, 0)
EXPORTS = {"Init", "PostProcessing", "WM_detect", "zelta_h264_decoder_create", "zelta_h264_decoder_open",
           "zelta_h264_decoder_decode", "zelta_h264_decoder_flush", "zelta_h264_decoder_destroy",
           "zelta_h264_decoder_free", "VelmoraCreateControl", "VelmoraCreateObject", "VelmoraCanUnloadNow",
           "VelmoraDispatchMemberCount"}

# Without -noreset the server resets when its last client leaves, and a client connecting meanwhile
# is dropped.
X_SERVER = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"]


def run(arguments, env):
    result = subprocess.run(arguments, capture_output=True, text=True, env=env, timeout=300)
    return result.returncode, result.stdout


def pixel(raw, x, y):
    at = (y * WIDTH + x) * 3
    return tuple(raw[at:at + 3])


def main():
    controlhost, library, workdir = sys.argv[1:4]
    os.makedirs(workdir, exist_ok=True)
    env = dict(os.environ, ALSOFT_DRIVERS="null")

    code, out = run([controlhost, "--help"], env)
    assert code == 0 and "info" in out and "init" in out, out

    code, out = run([controlhost, "info"], env)
    assert code == 0, out
    assert "Version 1.0.0.52\n" in out, out
    assert "Dispatch 21/70/44\n" in out, out
    assert "VelmoraCanUnloadNow 1\n" in out, out

    shot = os.path.join(workdir, "shot.png")
    if os.path.exists(shot):
        os.remove(shot)
    windowed = dict(env)
    windowed.pop("QT_QPA_PLATFORM", None)
    code, out = run([*X_SERVER, controlhost, "init", "--window", "--size", "800x600", "--layout", "3",
                     "--message", "Hello", "--screenshot", shot], windowed)
    assert code == 0, out
    raw = decode(shot, WIDTH, HEIGHT)
    # The 4 x 4 grid: borders at each 200th column and 150th row, black inside the tiles.
    for column in (200, 400, 600):
        assert pixel(raw, column, 75) == BORDER, (column, pixel(raw, column, 75))
    for row in (150, 450):
        assert pixel(raw, 300, row) == BORDER, (row, pixel(raw, 300, row))
    for x, y in ((100, 75), (300, 75), (700, 525), (100, 525)):
        assert pixel(raw, x, y) == BLACK, (x, y, pixel(raw, x, y))
    # The 560 x 44 message bar, centred: its frame, its inside, and the light text in the middle.
    bar_left, bar_top = (WIDTH - 560) // 2, (HEIGHT - 44) // 2
    assert pixel(raw, bar_left, HEIGHT // 2) == BORDER, pixel(raw, bar_left, HEIGHT // 2)
    assert pixel(raw, bar_left + 20, bar_top + 10) == BLACK, pixel(raw, bar_left + 20, bar_top + 10)
    # The bar covers the grid's row border at 300 where the text is not.
    assert pixel(raw, 200, 300) == BLACK, pixel(raw, 200, 300)
    text = [pixel(raw, x, y) for x in range(360, 440) for y in range(bar_top + 8, bar_top + 36)]
    assert max(sum(p) for p in text) > 3 * 150, "no text in the message bar"

    headless_shot = os.path.join(workdir, "headless.png")
    code, out = run([controlhost, "init", "--headless", "--mode", "0", "--screenshot", headless_shot],
                    dict(env, QT_QPA_PLATFORM="offscreen"))
    assert code == 0, out
    assert "GetScreenshotEx true" in out, out
    subprocess.run(["pngcheck", "-q", headless_shot], check=True)

    listing = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                             text=True).stdout
    functions = {line.split()[2] for line in listing.splitlines() if len(line.split()) == 3 and line.split()[1] == "T"}
    assert functions == EXPORTS, sorted(functions ^ EXPORTS)
    print("controlhost: all checks held")


if __name__ == "__main__":
    main()
