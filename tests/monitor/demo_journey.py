#!/usr/bin/env python3
"""The monitoring program's demonstration as a new user runs it: scripts/demo-monitor.sh on a
fresh folder, with a grab checked by demo_check.py and torvo2 ended by SIGTERM with status 0.

With --rerun the script runs a second time on the same folder: it keeps both password files, the
program logs in with the administrator's password instead of setting it, so the administrator's
hash in app.db (read with the sqlite3 shell) is the same after both runs.

usage: demo_journey.py --build DIR --demo-dir DIR --shot FILE [--rerun]"""
import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "demo-monitor.sh")
SECRETS = ("admin-password", "recorder-password")


def run_demo(options):
    command = ["bash", SCRIPT, "--no-build", options.build, "--screenshot", options.shot,
               "--demo-dir", options.demo_dir]
    # The script's waits carry their own guards; this one only stops a hang of the script itself.
    result = subprocess.run(command, env=dict(os.environ, TORVO_PYTHON3=sys.executable), timeout=900)
    assert result.returncode == 0, f"demo-monitor.sh exited {result.returncode}"
    assert os.path.getsize(options.shot) > 0, f"{options.shot} is empty"


def administrator_hash(folder):
    out = subprocess.run(["sqlite3", os.path.join(folder, "app.db"),
                          "SELECT password FROM users WHERE name = 'Administrator';"],
                         check=True, capture_output=True, text=True).stdout.strip()
    assert out, "app.db holds no administrator with a password"
    return out


def secrets_of(folder):
    found = {}
    for name in SECRETS:
        path = os.path.join(folder, name)
        mode = os.stat(path).st_mode & 0o777
        assert mode == 0o600, f"{name} has mode {mode:o}, not 600"
        with open(path, encoding="ascii") as file:
            text = file.read().strip()
        assert len(text) == 16 and text.isalnum(), f"{name} is not 16 letters and digits"
        found[name] = text
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--demo-dir", required=True)
    parser.add_argument("--shot", required=True)
    parser.add_argument("--rerun", action="store_true")
    options = parser.parse_args()
    shutil.rmtree(options.demo_dir, ignore_errors=True)

    run_demo(options)
    first_secrets = secrets_of(options.demo_dir)
    first_hash = administrator_hash(options.demo_dir)
    if options.rerun:
        run_demo(options)
        assert secrets_of(options.demo_dir) == first_secrets, "the second run made new passwords"
        assert administrator_hash(options.demo_dir) == first_hash, \
            "the administrator's hash changed: the second run set a password instead of logging in"
        print("demo_journey.py: the second run kept both passwords and logged in with the first's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
