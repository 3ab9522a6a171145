#!/usr/bin/env bash
# netprobe live as a user runs it against recsim on 127.0.0.1: its help, a watch of two recorders
# of two cameras each with the password in a 0600 file, and the failures it must report through
# its exit status. Frame rates are not checked here (scripts/demo-live.sh does that); only that every
# camera delivered.
#   netprobe_live_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$1
probe=$build/tools/netprobe/netprobe

fail() {
    echo "netprobe_live_check.sh: $*" >&2
    exit 1
}

# The exit status of the probe with these arguments; its output goes to $work/probe.out.
run_probe() {
    local status=0
    timeout 60 "$probe" "$@" >"$work/probe.out" 2>&1 || status=$?
    echo "$status"
}

help=$("$probe" --help) || fail "netprobe --help exited with $?"
for word in "netprobe live" "--target" "--password-file"; do
    grep -q -- "$word" <<<"$help" || fail "netprobe --help does not name $word"
done

source scripts/recsim.sh
work=$recsim_work
start_recsim "$build/tools/recsim/recsim" "$work/recsim.out" --recorders 2 --cameras 2 --duration 120
targets=()
while read -r port; do
    targets+=(--target "127.0.0.1:$port")
done < <(sed -n 's/^recorder [0-9]* live=\([0-9]*\) .*/\1/p' "$work/recsim.out")
[ ${#targets[@]} -eq 4 ] || fail "recsim printed $((${#targets[@]} / 2)) live ports, not 2"
(
    umask 077
    recsim_password >"$work/password"
    echo "not-the-password" >"$work/wrong"
)
cp "$work/password" "$work/readable"
chmod 0644 "$work/readable"

unset TORVO_PASSWORD
status=$(run_probe live "${targets[@]}" --password-file "$work/password" --seconds 2)
[ "$status" -eq 0 ] || fail "the watch exited with $status: $(cat "$work/probe.out")"
delivered=$(sed -n '/^summary over/,$p' "$work/probe.out" | grep -c ' cam[12] "CAM[12]": [1-9][0-9]* frames,' || true)
[ "$delivered" -eq 4 ] || fail "$delivered of 4 cameras delivered frames: $(cat "$work/probe.out")"

# name, expected status, text the output must hold, arguments after the targets
while IFS='|' read -r what expected text arguments; do
    read -r -a extra <<<"$arguments"
    status=$(run_probe live "${targets[@]:0:2}" "${extra[@]/\$work/$work}")
    [ "$status" -eq "$expected" ] || fail "$what: exited with $status, not $expected: $(cat "$work/probe.out")"
    grep -q -- "$text" "$work/probe.out" || fail "$what: no '$text' in: $(cat "$work/probe.out")"
done <<'CASES'
a password the recorder refuses|1|not logged in, reason|--password-file $work/wrong --seconds 2
a password file others may read|2|may be read by others|--password-file $work/readable --seconds 2
a password on the command line|2|not taken from the command line|--password secret --seconds 2
CASES
stop_recsim

# Every camera the recorder's CameraInfo names is asked for, reported and checked: one that
# delivers nothing fails the run, and so does a CameraInfo of no camera at all.
start_recsim "$build/tools/recsim/recsim" "$work/recsim.out" --recorders 2 --cameras 2 --duration 120 \
    --scenario 0:camera-info-count=0 --scenario 1:camera-info-count=20
ports=()
while read -r port; do
    ports+=("$port")
done < <(sed -n 's/^recorder [0-9]* live=\([0-9]*\) .*/\1/p' "$work/recsim.out")
[ ${#ports[@]} -eq 2 ] || fail "recsim printed ${#ports[@]} live ports, not 2"
status=$(run_probe live --target "127.0.0.1:${ports[0]}" --password-file "$work/password" --seconds 2)
[ "$status" -eq 1 ] || fail "no cameras: exited with $status, not 1: $(cat "$work/probe.out")"
grep -q "no camera to ask for" "$work/probe.out" || fail "no cameras: not reported: $(cat "$work/probe.out")"
status=$(run_probe live --target "127.0.0.1:${ports[1]}" --password-file "$work/password" --seconds 2)
[ "$status" -eq 1 ] || fail "16 cameras, 2 streaming: exited with $status, not 1: $(cat "$work/probe.out")"
grep -q 'cam16 .*: 0 frames.*NO FRAMES' "$work/probe.out" ||
    fail "16 cameras, 2 streaming: camera 16 not reported: $(cat "$work/probe.out")"
stop_recsim
echo "netprobe_live_check.sh: help, a watch of 4 cameras, 3 refusals and 2 camera lists as expected"
