#!/usr/bin/env bash
# The system's main job: the monitoring program (torvo2) watching simulated recorders on
# 127.0.0.1, through scripts/demo-monitor.sh on its demonstration folder build/demo (the kit, two
# stored sites with a sealed login, a favorite and a sequence; the administrator's and the
# recorders' passwords in build/demo/admin-password and build/demo/recorder-password, random,
# mode 0600). It installs what the build needs (the map group brings QtWebEngine), configures,
# and builds torvo2, recsim, lnfkit and demoseed first.
# With a display the program opens in a window and the script ends with it. Without one it runs
# under xvfb-run, writes a grab of the window with 16 moving, numbered cameras to
# build/artifacts/torvo2-demo.png, prints its path and ends both the program and the recorders.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh base map
cmake --preset default -DTORVO_WITH_WEBENGINE=ON >/dev/null
cmake --build --preset default -j"$(nproc)" --target torvo2 recsim lnfkit demoseed
if [ -n "${DISPLAY:-}" ]; then
    exec bash scripts/demo-monitor.sh --no-build build/default
fi
echo "run.sh: no display; torvo2 runs under xvfb-run for a grab of its window"
exec bash scripts/demo-monitor.sh --no-build build/default --screenshot build/artifacts/torvo2-demo.png
