#!/usr/bin/env bash
# The playback demo: one simulated recorder (recsim) on 127.0.0.1, its first minute of camera 0
# played through the remote playback client by `netprobe playback`, the played video dumped and
# counted again by ffprobe. Exits 0 when the play started (type 1), ended with the recorder's end
# of data (10) and ffprobe reads as many frames from the dump as the probe received.
#   scripts/demo-playback.sh [BUILD_DIR] [PACE]
# BUILD_DIR defaults to build/default; PACE is recsim's --pace (default 1: real time, a minute;
# 0: as fast as the socket takes).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
pace=${2:-1}

fail() {
    echo "demo-playback.sh: $*" >&2
    exit 1
}

for program in "$build/tools/recsim/recsim" "$build/tools/netprobe/netprobe"; do
    [ -x "$program" ] || fail "$program is missing: build the recsim and netprobe targets first"
done
tools/fixtures/make-fixtures.sh cam352 >/dev/null

source scripts/recsim.sh
work=$recsim_work
password=$(recsim_password)

start_recsim "$build/tools/recsim/recsim" "$work/recsim.out" --pace "$pace" --duration 180
port=$(sed -n 's/^recorder 0 .*playback=\([0-9]*\).*/\1/p' "$work/recsim.out")
[ -n "$port" ] || fail "recsim printed no playback port"

status=0
TORVO_PASSWORD="$password" timeout 150 "$build/tools/netprobe/netprobe" playback --target "127.0.0.1:$port" \
    --from "2013-05-01 10:00:00" --to "2013-05-01 10:01:00" --camera 0 --dump "$work/cam0.264" |
    tee "$work/probe.out" || status=$?
stop_recsim
[ "$status" -eq 0 ] || fail "netprobe exited with $status"

grep -q "playStarted 1" "$work/probe.out" || fail "the play did not start with type 1"
grep -q "stop 10" "$work/probe.out" || fail "the play did not end with the recorder's end of data (10)"
received=$(sed -n 's/^camera 0 frames \([0-9][0-9]*\)$/\1/p' "$work/probe.out")
[ -n "$received" ] || fail "netprobe printed no frame count"
counted=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$work/cam0.264")
[ "$counted" = "$received" ] || fail "netprobe received $received frames, ffprobe reads $counted from the dump"
echo "demo-playback.sh: $received frames played and dumped; ffprobe reads $counted"
