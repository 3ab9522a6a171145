#!/usr/bin/env python3
"""Tries controlhost's playback commands as a new user would: `playback --headless --target`
against a recsim started here (unpaced, the fastest play speed) prints the playback events and
ends with PlaybackPaused reason 10; `playback --path` does the same on a copy of the backup
fixture; `storages 'DIR/*.strg'` lists two copies of it in sorted order and leaves the stray
file out. Everything runs in WORKDIR, removed at the end.
usage: controlhost_playback_check.py CONTROLHOST RECSIM FIXTURES WORKDIR"""
import os
import re
import shutil
import subprocess
import sys

from controlhost_peers import Recsim


def run(arguments, env):
    result = subprocess.run(arguments, capture_output=True, text=True, env=env, timeout=300)
    return result.returncode, result.stdout


def events(out):
    return [line for line in out.splitlines() if line.startswith("EVENT ")]


def main():
    controlhost, recsim, fixtures, workdir = sys.argv[1:5]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    env = dict(os.environ, ALSOFT_DRIVERS="null", QT_QPA_PLATFORM="offscreen", TORVO_PASSWORD="check-secret")
    try:
        simulator = Recsim([recsim, "--pace", "0", "--duration", "240", "--playback-stream",
                            os.path.join(fixtures, "cam352.264")], env)
        try:
            port = simulator.ready()[0]["playback"]
            code, out = run([controlhost, "playback", "--headless", "--target", f"127.0.0.1:{port}",
                             "--cameras", "4", "--from", "2013-05-01 10:00:00", "--to", "2013-05-01 10:01:00",
                             "--speed", "64"], env)
            assert code == 0, out
            seen = events(out)
            assert any(e.startswith("EVENT PlaybackConnected ") and e.endswith(" 0xF") for e in seen), out
            assert sum(e.startswith("EVENT PlaybackPlayStarted ") for e in seen) == 1, out
            assert any(e.startswith("EVENT PlaybackRecordingCalendarReceived ") and e.endswith(" 2")
                       for e in seen), out
            paused = [e for e in seen if e.startswith("EVENT PlaybackPaused ")]
            assert paused and paused[-1].endswith(" 10"), out
        finally:
            simulator.stop()

        backup = os.path.join(workdir, "b.strg")
        shutil.copyfile(os.path.join(fixtures, "strg-backup.strg"), backup)
        shutil.copyfile(os.path.join(fixtures, "strg-backup.strg"), os.path.join(workdir, "a.strg"))
        with open(os.path.join(workdir, "stray.strg"), "w") as stray:
            stray.write("not a storage\n")
        code, out = run([controlhost, "playback", "--headless", "--path", backup, "--cameras", "1",
                         "--from", "2026-12-14 12:00:00", "--to", "2026-12-14 12:00:03"], env)
        assert code == 0, out
        paused = [e for e in events(out) if e.startswith("EVENT PlaybackPaused ")]
        assert paused and paused[-1].endswith(" 10"), out

        code, out = run([controlhost, "storages", os.path.join(workdir, "*.strg")], env)
        assert code == 0, out
        names = re.findall(r'Name="([^"]*)"', out)
        assert names == ["a.strg", "b.strg"], out
        assert out.count("Type=1") == 2, out
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("controlhost playback checks passed")


if __name__ == "__main__":
    main()
