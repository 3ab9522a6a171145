#!/usr/bin/env bash
# The notification program end to end, without a desktop: torvo-callback2 starts hidden in a
# fresh application folder made from the kit; the port is changed in its settings and
# announced over the message channel by monitorstub, as the monitoring program does; a second
# start hands over and exits 0; eventsend sends five events as a recorder does; and SIGTERM
# ends the program without its question after logging them. Exits 0 when all five are in
# callback.log in order and every start exited 0.
#   scripts/demo-notifier.sh [BUILD_DIR]
# BUILD_DIR defaults to build/default; it must hold torvo-callback2, monitorstub, eventsend and
# lnfkit.
# Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
readonly events=5
program="$build/notifier/qt/torvo-callback2"
sender="$build/tools/eventsend/eventsend"
stub="$build/tools/monitorstub/monitorstub"

fail() {
    echo "demo-notifier.sh: $*" >&2
    exit 1
}

for tool in "$program" "$sender" "$stub" "$build/tools/lnfkit/lnfkit"; do
    [ -x "$tool" ] || fail "$tool is missing: build torvo-callback2, monitorstub, eventsend and lnfkit first"
done
program=$(realpath "$program")
command -v sqlite3 >/dev/null || fail "the sqlite3 shell is missing (scripts/deps.sh)"
tools/fixtures/make-fixtures.sh --lnfkit="$build/tools/lnfkit/lnfkit" kit >/dev/null

work=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cp -r build/fixtures/kit "$work/app"
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
# The log-in start is kept here, never in the user's own autostart folder.
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Waits up to 30 s for a condition (a shell command).
wait_for() {
    for _ in $(seq 300); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    fail "timed out waiting for: $1"
}

(cd "$work/app" && exec "$program" /window:hide) >"$work/program.out" 2>&1 &
pid=$!
# The settings are made with their defaults at the first start; the port is then changed as
# the monitoring program's setup would, and announced over the channel.
wait_for '[ -S "$work/run/torvo/callback2.sock" ]'
sqlite3 "$work/app/setup.db" "INSERT OR REPLACE INTO setup(key, value) VALUES('callback/Port', $port);"
"$stub" send "SETTINGS 65536" >/dev/null || fail "the settings message got no OK"
# Bound when nobody else can bind the port.
wait_for "! python3 -c 'import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).bind((\"127.0.0.1\", $port))' 2>/dev/null"
echo "torvo-callback2 (pid $pid) moved to 127.0.0.1:$port after SETTINGS 65536"

other=0
(cd "$work/app" && "$program") >"$work/other.out" 2>&1 || other=$?
[ "$other" -eq 0 ] || fail "the second instance ended with $other"
echo "a second start handed over and exited 0"

"$sender" --port "$port" --count "$events" --sequence --name "Front Door" --title "Motion" --type 1 | tail -1
wait_for '[ -s "$work/app/callback.log" ]'
kill -TERM "$pid"
status=0; wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "SIGTERM ended the program with $status"

ids=$(sqlite3 "$work/app/callback.log" "SELECT eventID FROM logs ORDER BY id;" | tr '\n' ' ')
echo "callback.log holds the event numbers: $ids"
expected=$(seq 2 $((events + 1)) | tr '\n' ' ')
[ "$ids" = "$expected" ] || fail "expected the event numbers $expected"
echo "demo-notifier.sh: all $events events logged in order; every start exited 0"
