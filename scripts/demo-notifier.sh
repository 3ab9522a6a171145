#!/usr/bin/env bash
# The notification program with simulated recorders: torvo-callback2 runs in a fresh
# application folder made from the notifier-app fixture, two recorders of the simulator send
# four events each to its port, and once callback.log holds all eight the window is grabbed to
# build/artifacts/notifier-window.png. Prints the screenshot's path and the log's count, stops
# both programs by their process ids and exits 0 when the count is at least 8.
#   scripts/demo-notifier.sh [--no-build] [BUILD_DIR]
# BUILD_DIR defaults to build/default; the script builds torvo-callback2, recsim and lnfkit
# there first unless --no-build says they are built (as CTest does). Without a display it runs
# itself under xvfb-run -a. TORVO_SHOT_PATH names another file for the screenshot; TORVO_PYTHON3
# another python3 than the one on the path (CTest gives the build's).
set -euo pipefail
cd "$(dirname "$0")/.."

build_first=1
if [ "${1:-}" = "--no-build" ]; then
    build_first=0
    shift
fi
build=${1:-build/default}
readonly recorders=2 per_recorder=4
readonly expected=$((recorders * per_recorder))

fail() {
    echo "demo-notifier.sh: $*" >&2
    exit 1
}

if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || fail "no display and no xvfb-run (scripts/deps.sh)"
    arguments=("$build")
    [ "$build_first" -eq 1 ] || arguments=(--no-build "$build")
    # A screen large enough for the window at its design size.
    exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" "${arguments[@]}"
fi

if [ "$build_first" -eq 1 ]; then
    cmake --build "$build" --target torvo-callback2 recsim lnfkit >/dev/null || fail "the build failed"
fi
program="$build/notifier/qt/torvo-callback2"
simulator="$build/tools/recsim/recsim"
for tool in "$program" "$simulator" "$build/tools/lnfkit/lnfkit"; do
    [ -x "$tool" ] || fail "$tool is missing: build torvo-callback2, recsim and lnfkit first"
done
program=$(realpath "$program")
python3=${TORVO_PYTHON3:-python3}
for command in sqlite3 "$python3" ffmpeg xwininfo; do
    command -v "$command" >/dev/null || fail "$command is missing (scripts/deps.sh)"
done
tools/fixtures/make-fixtures.sh --lnfkit="$build/tools/lnfkit/lnfkit" notifier-app >/dev/null

mkdir -p build/demo-notifier build/artifacts
work=$(mktemp -d build/demo-notifier/run.XXXXXX)
work=$(realpath "$work")
program_pid=""
simulator_pid=""
cleanup() {
    for pid in "$simulator_pid" "$program_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

cp -R build/fixtures/notifier-app "$work/app"
mkdir -m 700 "$work/run"
# The lock, the channel and the log-in start stay in the demo's folder.
export XDG_RUNTIME_DIR="$work/run"
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=xcb
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
port=$("$python3" -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sqlite3 "$work/app/setup.db" \
    "CREATE TABLE setup(key text NOT NULL COLLATE NOCASE,value NOT NULL DEFAULT '',UNIQUE(key));
     CREATE UNIQUE INDEX setup_idx ON setup(key);
     INSERT INTO setup(key, value) VALUES('callback/Port', $port);"

# Waits up to 60 s for a condition (a shell command): a guard against a hang only.
wait_for() {
    for _ in $(seq 600); do
        if eval "$1"; then return 0; fi
        sleep 0.1
    done
    fail "timed out waiting for: $1"
}
port_bound() {
    ! "$python3" -c "import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).bind(('127.0.0.1', $port))" \
        2>/dev/null
}
logged() {
    sqlite3 "$work/app/callback.log" "SELECT count(*) FROM logs;" 2>/dev/null || echo 0
}

TORVO_APP_DIR="$work/app" "$program" >"$work/program.out" 2>&1 &
program_pid=$!
wait_for port_bound
echo "torvo-callback2 (pid $program_pid) receives on port $port"

"$simulator" --recorders "$recorders" --events-to "$port" --event-count "$per_recorder" \
    --event-interval 200 >"$work/recsim.out" 2>&1 &
simulator_pid=$!
wait_for '[ "$(logged)" -ge '"$expected"' ]'

# The top-level window of the program's class (Qt keeps a 1x1 helper window of the same name).
window=$(xwininfo -root -tree | awk '/"TORVO Callback[^"]*": \("torvo-callback2"/ {print $1; exit}')
[ -n "$window" ] || fail "the window was not found on the display"
geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$geometry")
width=$(awk '/Width:/ {print $NF}' <<<"$geometry")
height=$(awk '/Height:/ {print $NF}' <<<"$geometry")
shot=${TORVO_SHOT_PATH:-build/artifacts/notifier-window.png}
mkdir -p "$(dirname "$shot")"
ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -video_size "${width}x${height}" \
    -i "${DISPLAY}+${x},${y}" -frames:v 1 "$shot" || fail "the screenshot failed"
echo "screenshot: $shot"

kill -TERM "$simulator_pid" "$program_pid"
wait "$simulator_pid" 2>/dev/null || true
status=0
wait "$program_pid" || status=$?
simulator_pid=""
program_pid=""
[ "$status" -eq 0 ] || fail "torvo-callback2 ended with $status"

count=$(sqlite3 "$work/app/callback.log" "SELECT count(*) FROM logs")
echo "sqlite3 callback.log \"SELECT count(*) FROM logs\": $count"
[ "$count" -ge "$expected" ] || fail "expected at least $expected events in the log"
echo "demo-notifier.sh: $count events from $recorders simulated recorders logged"
