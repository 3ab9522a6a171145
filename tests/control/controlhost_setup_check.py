#!/usr/bin/env python3
"""Tries `controlhost setup` as a new user would, against the recsim program on 127.0.0.1 under
Xvfb: the menu shows, a key and the titles reach the recorder, a package made by mkupgrade
upgrades it, the export written equals the simulator's content, an import arrives whole, and the
screenshot shows the menu over the tiles.
usage: controlhost_setup_check.py CONTROLHOST RECSIM MKUPGRADE WORKDIR"""
import os
import subprocess
import sys

from controlhost_peers import Recsim, decode, export_content

WIDTH, HEIGHT = 800, 600
PASSWORD = "setup-check"

# Without -noreset the server resets when its last client leaves, and a client connecting meanwhile
# is dropped.
X_SERVER = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"]


def main():
    controlhost, recsim, mkupgrade, workdir = sys.argv[1:5]
    os.makedirs(workdir, exist_ok=True)
    env = dict(os.environ, ALSOFT_DRIVERS="null", TORVO_PASSWORD=PASSWORD)
    env.pop("QT_QPA_PLATFORM", None)
    paths = {name: os.path.join(workdir, name) for name in ("pkg.bin", "out.cfg", "in.cfg", "setup.png")}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    subprocess.run([mkupgrade, "--size", "200000", paths["pkg.bin"]], check=True, capture_output=True)
    imported = bytes((i * 31 + 7) & 0xFF for i in range(300000))
    with open(paths["in.cfg"], "wb") as out:
        out.write(imported)

    simulator = Recsim([recsim], env)
    try:
        port = simulator.ready()[0]["setup"]
        result = subprocess.run(
            [*X_SERVER, controlhost, "setup", "--window", "--target", f"127.0.0.1:{port}", "--keys", "1",
             "--titles", "--upgrade", paths["pkg.bin"], "--export", paths["out.cfg"], "--import",
             paths["in.cfg"], "--screenshot", paths["setup.png"]],
            capture_output=True, text=True, env=env, timeout=240)
        out = result.stdout
        assert result.returncode == 0, out + result.stderr
        for expected in ("EVENT SetupConnected setup 127.0.0.1 ", "Menu shown\n", "Title 16 CAM 16\n",
                         "EVENT UpgradeReadyReceived RECSIM-FW 16 1\n", "EVENT UpgradeCompleted\n",
                         "EVENT ExportReceived 1000 0\n", "EVENT ImportReceived 1000\n",
                         "EVENT SetupDisconnected setup 14 0\n", "Cleanup done\n"):
            assert expected in out, f"{expected!r} not in:\n{out}"
    finally:
        simulator.stop()
    log = simulator.setup_log()
    for expected in ("input key action=0 code=0 char=49", "782 count=16 first=CAM 1", "778 info=16 size=200000",
                     "779 index=3 size=3392", "780 last=3 total=200000", "781 code=0 extra=0",
                     "1027 feedback=0", "1025 size=300000", "1026 size=37856 last=1",
                     "import complete feedback=0"):
        assert expected in log, f"{expected!r} not in the simulator's log:\n" + "\n".join(log)

    with open(paths["out.cfg"], "rb") as exported:
        assert exported.read() == export_content(0, 150000), "the export differs from the simulator's"

    # The menu (640 x 480, centred) covers the black screen: nearly every pixel there has colour.
    raw = decode(paths["setup.png"], WIDTH, HEIGHT)
    coloured = 0
    for y in range(60, 540, 4):
        for x in range(80, 720, 4):
            at = (y * WIDTH + x) * 3
            coloured += raw[at:at + 3] != b"\x00\x00\x00"
    assert coloured > 0.9 * (120 * 160), f"only {coloured} of {120 * 160} probes show the menu"
    for path in paths.values():
        os.remove(path)
    print("controlhost setup: every check held")


if __name__ == "__main__":
    main()
