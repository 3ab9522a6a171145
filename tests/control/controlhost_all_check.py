#!/usr/bin/env python3
"""Tries `controlhost all` as a new user would, against the recsim program on 127.0.0.1 under
Xvfb: one control goes through live view (four solid-colour cameras), playback with its
searches, an MP4 backup and a setup session (a key, the titles, an upgrade made by mkupgrade, an
export), prints each road's events under its header and a result per road, and exits 0; the
MP4 is what ffprobe reads, the export equals the simulator's content and the simulator logged
the whole upgrade. A stretch without recordings fails the backup road and the run exits 1.
usage: controlhost_all_check.py CONTROLHOST RECSIM MKUPGRADE FIXTURES WORKDIR"""
import json
import os
import shutil
import subprocess
import sys

from controlhost_peers import Recsim, export_content

PASSWORD = "all-check"
ROADS = ("live", "playback", "backup", "setup")

# Without -noreset the server resets when its last client leaves, and a client connecting meanwhile
# is dropped.
X_SERVER = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"]


def sections(out):
    """The output's lines under each ROAD header."""
    found, road = {}, None
    for line in out.splitlines():
        if line.startswith("ROAD "):
            road = line.split()[1]
            found[road] = []
        elif line.startswith("RESULT "):
            road = None
        elif road is not None:
            found[road].append(line)
    return found


def run_all(controlhost, port, env, stretch, extra):
    arguments = [*X_SERVER, controlhost, "all", "--window", "--target", f"127.0.0.1:{port}", "--from",
                 stretch[0], "--to", stretch[1], "--speed", "64"] + extra
    return subprocess.run(arguments, capture_output=True, text=True, env=env, timeout=400)


def main():
    controlhost, recsim, mkupgrade, fixtures, workdir = sys.argv[1:6]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    env = dict(os.environ, ALSOFT_DRIVERS="null", TORVO_PASSWORD=PASSWORD)
    env.pop("QT_QPA_PLATFORM", None)
    paths = {name: os.path.join(workdir, name) for name in ("pkg.bin", "out.mp4", "none.mp4", "out.cfg")}
    subprocess.run([mkupgrade, "--size", "100000", paths["pkg.bin"]], check=True, capture_output=True)

    simulator = Recsim(
        [recsim, "--duration", "600", "--pace", "0", "--camera-streams", os.path.join(fixtures, "cam-solid"),
         "--playback-stream", os.path.join(fixtures, "cam352.264")], env)
    try:
        port = simulator.ready()[0]["live"]

        result = run_all(controlhost, port, env, ("2013-05-01 10:00:20", "2013-05-01 10:00:30"),
                         ["--mp4", paths["out.mp4"], "--keys", "1", "--titles", "--upgrade", paths["pkg.bin"],
                          "--export", paths["out.cfg"]])
        out = result.stdout
        assert result.returncode == 0, out + result.stderr
        found = sections(out)
        assert tuple(found) == ROADS, out
        expected = {
            "live": ["EVENT LiveConnected site1 127.0.0.1 data 1 cameras 0xF", "Tiles with pictures 4 of 4",
                     "EVENT LiveDisconnected site1 127.0.0.1 reason 14 error 0"],
            "playback": ["EVENT PlaybackStorageChanged", "EVENT PlaybackPaused", "DisconnectPlaybackAll true"],
            "backup": ["EVENT PlaybackBackupProgress 0", "EVENT PlaybackBackupCompleted 0"],
            "setup": ["EVENT SetupConnected setup 127.0.0.1 ", "Menu shown", "Title 16 CAM 16",
                      "EVENT UpgradeCompleted", "EVENT ExportReceived ", "EVENT SetupDisconnected setup 14 0"],
        }
        for road, wanted in expected.items():
            for text in wanted:
                assert any(line.startswith(text) for line in found[road]), f"{road}: {text!r} not in:\n{out}"
        playback = found["playback"]
        for search in ("EVENT PlaybackRecordingCalendarReceived ", "EVENT PlaybackRecordingSectionListReceived "):
            assert any(line.startswith(search) for line in playback), f"{search!r} not in:\n{out}"
        paused = [line for line in playback if line.startswith("EVENT PlaybackPaused ")]
        assert paused[-1].endswith(" 10"), out
        for road in ROADS:
            assert f"RESULT {road} ok\n" in out, out
        for text in ("Cleanup done\n", "VelmoraCanUnloadNow 1\n", "ALL every road succeeded\n"):
            assert text in out, out

        probe = json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_name,width,height,nb_read_frames", "-of", "json", paths["out.mp4"]],
            check=True, capture_output=True, text=True).stdout)["streams"][0]
        assert probe == {"codec_name": "h264", "width": 352, "height": 240, "nb_read_frames": "301"}, probe
        with open(paths["out.cfg"], "rb") as exported:
            assert exported.read() == export_content(0, 150000), "the export differs from the simulator's"

        # One road failing fails the run: no recordings in this stretch, so no backup.
        result = run_all(controlhost, port, env, ("2013-05-01 12:00:00", "2013-05-01 12:01:00"),
                         ["--mp4", paths["none.mp4"]])
        out = result.stdout
        assert result.returncode == 1, out + result.stderr
        for text in ("RESULT live ok\n", "RESULT backup FAILED\n", "RESULT setup ok\n", "ALL FAILED\n"):
            assert text in out, out
        assert not os.path.exists(paths["none.mp4"]), "a failed backup left its file"
    finally:
        simulator.stop()
    log = simulator.setup_log()
    for text in ("input key action=0 code=0 char=49", "778 info=16 size=100000", "780 last=1 total=100000",
                 "1027 feedback=0"):
        assert text in log, f"{text!r} not in the simulator's log:\n" + "\n".join(log)
    shutil.rmtree(workdir, ignore_errors=True)
    print("controlhost all: every road held")


if __name__ == "__main__":
    main()
