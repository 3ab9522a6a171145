#!/usr/bin/env bash
# netprobe playback as a user runs it against recsim on 127.0.0.1 (unpaced): the failures its
# exit status must report, a play that finds nothing and a dump that cannot be written, next to
# a play that succeeds.
#   netprobe_playback_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$1
probe=$build/tools/netprobe/netprobe

fail() {
    echo "netprobe_playback_check.sh: $*" >&2
    exit 1
}

source scripts/recsim.sh
work=$recsim_work
start_recsim "$build/tools/recsim/recsim" "$work/recsim.out" --pace 0 --duration 180
port=$(sed -n 's/^recorder 0 .*playback=\([0-9]*\).*/\1/p' "$work/recsim.out")
[ -n "$port" ] || fail "recsim printed no playback port: $(cat "$work/recsim.out")"
password=$(recsim_password)

# name, expected status, text the output must hold, from, to, dump
while IFS='|' read -r what expected text from to dump; do
    status=0
    TORVO_PASSWORD="$password" timeout 120 "$probe" playback --target "127.0.0.1:$port" \
        --from "$from" --to "$to" --camera 0 --dump "${dump/\$work/$work}" >"$work/probe.out" 2>&1 || status=$?
    [ "$status" -eq "$expected" ] || fail "$what: exited with $status, not $expected: $(cat "$work/probe.out")"
    grep -q -- "$text" "$work/probe.out" || fail "$what: no '$text' in: $(cat "$work/probe.out")"
done <<'CASES'
a play that succeeds|0|stop 10|2013-05-01 10:00:00|2013-05-01 10:00:10|$work/cam0.264
an interval without recordings|1|ended with stop reason 2|2013-05-01 03:00:00|2013-05-01 03:00:10|$work/none.264
a dump that cannot be written|1|could not be written|2013-05-01 10:00:00|2013-05-01 10:00:10|/dev/full
CASES
echo "netprobe playback: every failure was reported"
