#!/usr/bin/env python3
"""Tries `controlhost live` as a new user would: recsim serves 4 recorders of 4 cameras, each camera
a solid colour of its own (cam-solid1..16); controlhost shows them in a window under Xvfb through
the control's C entry, prints four LiveConnected and four camera lists, finds pictures in all 16
tiles and exits 0; its window grab, decoded by ffmpeg, shows each camera's colour at the centre of
its tile, and its summary gives each tile's pictures decoded, no more than the cameras sent. Without a password it refuses to start (exit 2). Two recorders that reset their
sessions end a watch of an hour with exit 1 and each site's reason; every recorder saw one session.
usage: controlhost_live_check.py CONTROLHOST RECSIM FIXTURES WORKDIR"""
import os
import re
import subprocess
import sys
import time

from controlhost_peers import Recsim, decode

WIDTH, HEIGHT = 640, 480
COLOURS = [0xC02020, 0x20C020, 0x2020C0, 0xC0C020, 0xC020C0, 0x20C0C0, 0xE08040, 0x4080E0,
           0x80E040, 0xE04080, 0x40E080, 0x8040E0, 0x606060, 0xA0A0A0, 0xE0E0E0, 0x303030]

# Without -noreset the server resets when its last client leaves, and a client connecting meanwhile
# is dropped.
X_SERVER = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"]


def main():
    controlhost, recsim, fixtures, workdir = sys.argv[1:5]
    os.makedirs(workdir, exist_ok=True)
    env = dict(os.environ, ALSOFT_DRIVERS="null")
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("TORVO_PASSWORD", None)

    result = subprocess.run([controlhost, "live", "--target", "127.0.0.1:1"], capture_output=True, text=True,
                            env=env, timeout=60)
    assert result.returncode == 2 and "password" in result.stderr, result.stderr

    started = time.monotonic()
    simulator = Recsim([recsim, "--recorders", "4", "--cameras", "4", "--camera-streams",
                        os.path.join(fixtures, "cam-solid"), "--duration", "300"], env)
    try:
        ports = [recorder["live"] for recorder in simulator.ready()]
        assert len(ports) == 4, ports

        shot = os.path.join(workdir, "live.png")
        if os.path.exists(shot):
            os.remove(shot)
        arguments = [*X_SERVER, controlhost, "live", "--window", "--cameras", "4", "--seconds", "3",
                     "--screenshot", shot]
        for port in ports:
            arguments += ["--target", f"127.0.0.1:{port}"]
        result = subprocess.run(arguments, capture_output=True, text=True, timeout=300,
                                env=dict(env, TORVO_PASSWORD="1234"))
        out = result.stdout
        assert result.returncode == 0, out + result.stderr
        for site in range(1, 5):
            assert f"EVENT LiveConnected site{site} 127.0.0.1 data {site} cameras 0xF\n" in out, out
            assert f"EVENT LiveCameraInfoReceived site{site} 127.0.0.1 cameras 4\n" in out, out
            assert f"EVENT LiveDisconnected site{site} 127.0.0.1 reason 14 error 0\n" in out, out
        assert "Tiles with pictures 16 of 16\n" in out, out
        # Each tile's live statistics through the control's face: pictures decoded, no more than
        # the 25 a second each camera has sent since the recorders started (a picture counted
        # twice would exceed it).
        sent_at_most = 25 * (time.monotonic() - started) + 1
        rates = re.findall(r"^TILE (\d+) pictures in \d+ of \d+ samples; decoded (\d+) \(([\d.]+)/s\), "
                           r"dropped (\d+), delay p50 (\d+) ms p99 (\d+) ms$", out, re.M)
        assert sorted(int(r[0]) for r in rates) == list(range(16)), out
        assert all(0 < int(r[1]) <= sent_at_most for r in rates), (rates, sent_at_most)
        least = re.search(r"^Pictures a second, least of any tile: ([\d.]+) over ([\d.]+) s$", out, re.M)
        assert least and float(least.group(1)) == min(float(r[2]) for r in rates), out
        assert "VelmoraCanUnloadNow 1\n" in out, out

        raw = decode(shot, WIDTH, HEIGHT)
        for tile, colour in enumerate(COLOURS):
            row, column = divmod(tile, 4)
            x, y = column * WIDTH // 4 + WIDTH // 8, row * HEIGHT // 4 + HEIGHT // 8
            at = (y * WIDTH + x) * 3
            got = tuple(raw[at:at + 3])
            expected = ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)
            assert all(abs(g - e) <= 8 for g, e in zip(got, expected)), f"tile {tile}: {got}, not {expected}"
    finally:
        simulator.stop()
    assert all(simulator.sessions(r)["live"] == 1 for r in range(4)), [simulator.sessions(r) for r in range(4)]

    # Both recorders reset their sessions a second after the login: controlhost stops watching
    # once both sites are lost, long before the hour asked for, and says why with exit 1.
    simulator = Recsim([recsim, "--recorders", "2", "--cameras", "1", "--duration", "300",
                        "--scenario", "0:reset-after=1", "--scenario", "1:reset-after=1"], env)
    try:
        ports = [recorder["live"] for recorder in simulator.ready()]
        arguments = [*X_SERVER, controlhost, "live", "--window", "--cameras", "1", "--seconds", "3600"]
        for port in ports:
            arguments += ["--target", f"127.0.0.1:{port}"]
        # The time-out only guards against a hang: without the end on loss it waits the hour.
        result = subprocess.run(arguments, capture_output=True, text=True, timeout=240,
                                env=dict(env, TORVO_PASSWORD="1234"))
        out = result.stdout
        assert result.returncode == 1, out + result.stderr
        for site in (1, 2):
            assert f"EVENT LiveDisconnected site{site} 127.0.0.1 reason 9 error 0\n" in out, out
            assert f"Site site{site} lost: reason 9\n" in out, out
        assert "Every site lost\n" in out, out
        assert "VelmoraCanUnloadNow 1\n" in out, out
    finally:
        simulator.stop()
    assert all(simulator.sessions(r)["live"] == 1 for r in range(2)), [simulator.sessions(r) for r in range(2)]
    print("controlhost live: 16 cameras of 4 recorders shown; two lost recorders end the watch")


if __name__ == "__main__":
    main()
