#!/usr/bin/env bash
# netprobe setup as a user runs it against recsim on 127.0.0.1: a recorder that closes
# the connection two seconds after the login, in the middle of a paced 10 MB upgrade. The probe
# must fail (exit 1) and say that the upgrade did not complete; then six runs of six keys each,
# every key reported sent only once it left the client, and all 36 received.
#   netprobe_setup_check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$1
probe=$build/tools/netprobe/netprobe

fail() {
    echo "netprobe_setup_check.sh: $*" >&2
    exit 1
}

source scripts/recsim.sh
work=$recsim_work
"$build/tools/mkupgrade/mkupgrade" --size 10000000 "$work/package" || fail "mkupgrade exited with $?"
start_recsim "$build/tools/recsim/recsim" "$work/recsim.out" --recorders 1 --scenario 0:close-after=2
port=$(sed -n 's/^recorder 0 .* setup=\([0-9]*\).*/\1/p' "$work/recsim.out")
[ -n "$port" ] || fail "recsim printed no setup port: $(cat "$work/recsim.out")"
(
    umask 077
    recsim_password >"$work/password"
)
unset TORVO_PASSWORD
status=0
timeout 120 "$probe" setup --target "127.0.0.1:$port" --password-file "$work/password" \
    --upgrade "$work/package" >"$work/probe.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the upgrade exited with $status, not 1: $(cat "$work/probe.out")"
grep -q "upgrade did not complete" "$work/probe.out" || fail "no 'upgrade did not complete' in: $(cat "$work/probe.out")"
grep -q "upgrade completed" "$work/probe.out" && fail "an upgrade reported complete: $(cat "$work/probe.out")"
stop_recsim

# Keys: every one the probe reports sent has reached the recorder, six runs of six keys.
start_recsim "$build/tools/recsim/recsim" "$work/recsim.out" --recorders 1
port=$(sed -n 's/^recorder 0 .* setup=\([0-9]*\).*/\1/p' "$work/recsim.out")
for run in 1 2 3 4 5 6; do
    status=0
    timeout 60 "$probe" setup --target "127.0.0.1:$port" --password-file "$work/password" --input abcdef \
        --seconds 1 >"$work/probe.out" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "keys, run $run: exited with $status: $(cat "$work/probe.out")"
    reported=$(grep -c "^input key '.'$" "$work/probe.out" || true)
    [ "$reported" -eq 6 ] || fail "keys, run $run: $reported of 6 keys reported sent: $(cat "$work/probe.out")"
done
stop_recsim
received=$(grep -c "^recorder 0 setup: input key" "$work/recsim.out" || true)
[ "$received" -eq 36 ] || fail "the recorder received $received of 36 keys"
echo "netprobe setup: the broken upgrade failed; 36 keys sent and received"
