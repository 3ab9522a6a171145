#!/usr/bin/env bash
# The system's main job on its embedded defaults: the live view. Four simulated recorders (recsim)
# of four cameras each on 127.0.0.1, each camera a still stream of its own colour, decoded and
# shown in 16 tiles of a window by tools/liveview.
# Without a display the view runs under xvfb-run, writes a snapshot of the 16 live tiles and the
# frame beside it into build/artifacts/, and prints their paths.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh base
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target liveview recsim
# The simulated recorders' live cameras, and the stream their recordings play (recsim asks for it
# even though the live view plays nothing back).
tools/fixtures/make-fixtures.sh cam704 cam352 cam-solid{1..16}

liveview=build/default/tools/liveview/liveview
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$liveview" --cameras 16
fi

mkdir -p build/artifacts
snapshot=$PWD/build/artifacts/liveview-16.png
echo "run.sh: no display; running the live view under xvfb-run for a snapshot"
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$liveview" --cameras 16 --snapshot "$snapshot" --timeout 120
