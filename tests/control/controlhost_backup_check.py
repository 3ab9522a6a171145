#!/usr/bin/env python3
"""Tries `controlhost backup` as a new user would, against recsim on 127.0.0.1 playing unpaced
(its Hi3511 frames): an MP4 backup prints the progress from 0 and the result 0, exits 0, and
ffprobe reads the file (h264, the stream's size, every frame of the stretch); a stretch without
recordings ends with the result 7, exit 1 and no file; a recorder lost in the middle of the play
ends with the result 7, exit 1, and the earlier file of that name as it was.
usage: controlhost_backup_check.py CONTROLHOST RECSIM FIXTURES WORKDIR"""
import json
import os
import subprocess
import sys

from controlhost_peers import Recsim


def main():
    controlhost, recsim, fixtures, workdir = sys.argv[1:5]
    os.makedirs(workdir, exist_ok=True)
    env = dict(os.environ, ALSOFT_DRIVERS="null", TORVO_PASSWORD="backup-check", QT_QPA_PLATFORM="offscreen")
    simulator = Recsim(
        [recsim, "--duration", "600", "--pace", "0", "--playback-stream", os.path.join(fixtures, "cam352.264"),
         "--scenario", "0:play-codec=hisi"], env, stderr=subprocess.DEVNULL)
    try:
        target = f"127.0.0.1:{simulator.ready()[0]['playback']}"

        out_mp4 = os.path.join(workdir, "out.mp4")
        if os.path.exists(out_mp4):
            os.remove(out_mp4)
        result = subprocess.run(
            [controlhost, "backup", "--headless", "--target", target, "--camera", "0", "--from",
             "2013-05-01 10:00:20", "--to", "2013-05-01 10:00:30", "--mp4", out_mp4],
            capture_output=True, text=True, env=env, timeout=300)
        assert result.returncode == 0, result.stdout + result.stderr
        progress = [int(line.split()[2]) for line in result.stdout.splitlines()
                    if line.startswith("EVENT PlaybackBackupProgress")]
        assert progress and progress[0] == 0 and progress == sorted(progress), result.stdout
        assert "EVENT PlaybackBackupCompleted 0\n" in result.stdout, result.stdout
        probe = json.loads(subprocess.run(
            ["ffprobe", "-v", "error", "-count_frames", "-show_entries",
             "stream=codec_name,width,height,nb_frames,nb_read_frames", "-of", "json", out_mp4],
            check=True, capture_output=True, text=True).stdout)["streams"][0]
        # The 301 frames of 10:00:20 to 10:00:30, each once: the play begins with the frame the jump
        # to the stretch ended on.
        assert probe == {"codec_name": "h264", "width": 352, "height": 240, "nb_frames": "301",
                         "nb_read_frames": "301"}, probe

        none_mp4 = os.path.join(workdir, "none.mp4")
        result = subprocess.run(
            [controlhost, "backup", "--headless", "--target", target, "--from", "2013-05-01 12:00:00", "--to",
             "2013-05-01 12:01:00", "--mp4", none_mp4],
            capture_output=True, text=True, env=env, timeout=300)
        assert result.returncode == 1, result.stdout + result.stderr
        assert "EVENT PlaybackBackupCompleted 7\n" in result.stdout, result.stdout
        assert not os.path.exists(none_mp4)
    finally:
        simulator.stop()

    # A recorder lost in the middle of the play: the backup fails, the earlier backup of that name
    # stays byte for byte, and no temporary file is left.
    lost = Recsim(
        [recsim, "--duration", "600", "--pace", "0", "--playback-stream", os.path.join(fixtures, "cam352.264"),
         "--scenario", "0:play-reset-after=100"], env, stderr=subprocess.DEVNULL)
    try:
        target = f"127.0.0.1:{lost.ready()[0]['playback']}"
        with open(out_mp4, "rb") as earlier_file:
            earlier = earlier_file.read()
        before = sorted(os.listdir(workdir))
        result = subprocess.run(
            [controlhost, "backup", "--headless", "--target", target, "--camera", "0", "--from",
             "2013-05-01 10:00:20", "--to", "2013-05-01 10:00:30", "--mp4", out_mp4],
            capture_output=True, text=True, env=env, timeout=300)
        assert result.returncode == 1, result.stdout + result.stderr
        assert "EVENT PlaybackBackupCompleted 7\n" in result.stdout, result.stdout
        with open(out_mp4, "rb") as kept:
            assert kept.read() == earlier, "the earlier backup changed"
        assert sorted(os.listdir(workdir)) == before, os.listdir(workdir)
        os.remove(out_mp4)
    finally:
        lost.stop()


if __name__ == "__main__":
    main()
