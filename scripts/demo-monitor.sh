#!/usr/bin/env bash
# The monitoring program against simulated recorders: torvo2 on a demonstration folder (its
# TORVO_APP_DIR), logged in as the administrator, watching recorder A's 16 numbered, moving
# cameras; recorder B (4 cameras) is the second stored site.
#   scripts/demo-monitor.sh [--no-build] [BUILD_DIR] [--screenshot FILE] [--demo-dir DIR]
# BUILD_DIR defaults to build/default; the script builds torvo2, recsim, lnfkit and demoseed there
# first unless --no-build says they are built (as CTest does), then makes the fixtures.
#
# The demonstration folder (default build/demo) is made on the first run from the monitor-app
# fixture, with admin-password and recorder-password (random, 16 characters, mode 0600), which
# later runs keep: on the first run the program takes admin-password as the administrator's new
# password, afterwards as the login. The runtime, configuration and data folders (the site key)
# stay inside it, so the demonstration touches nothing of the user's own.
#
# In a window it runs until the program ends. With --screenshot (always without a display, under
# xvfb-run) it fills a 1920x1080 screen, waits for the window and for the 16 cameras' live request,
# grabs the window until tests/monitor/demo_check.py finds 16 moving, numbered cameras in two
# successive grabs, writes the last grab to FILE and the one before beside it
# (FILE's name with ".before"), ends torvo2 with SIGTERM, requires its status 0 and prints FILE.
# TORVO_PYTHON3 names another python3 than the one on the path (CTest gives the build's).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "demo-monitor.sh: $*" >&2
    exit 1
}

original=("$@")
build_first=1
build=""
shot=""
demo=build/demo
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build_first=0 ;;
        --screenshot) [ $# -ge 2 ] || fail "--screenshot needs a file"; shot=$2; shift ;;
        --demo-dir) [ $# -ge 2 ] || fail "--demo-dir needs a folder"; demo=$2; shift ;;
        -*) fail "unknown option $1 (usage: [--no-build] [BUILD_DIR] [--screenshot FILE] [--demo-dir DIR])" ;;
        *) [ -z "$build" ] || fail "one build folder only"; build=$1 ;;
    esac
    shift
done
build=${build:-build/default}

if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || fail "no display and no xvfb-run (scripts/deps.sh)"
    [ -n "$shot" ] || original+=(--screenshot build/artifacts/torvo2-demo.png)
    # A screen of the size the window is given, so that the grab holds all of it.
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash "$0" "${original[@]}"
fi

if [ "$build_first" -eq 1 ]; then
    cmake --build "$build" --target torvo2 recsim lnfkit demoseed >/dev/null || fail "the build failed"
fi
program="$build/monitor/torvo2"
simulator="$build/tools/recsim/recsim"
seeder="$build/tools/demoseed/demoseed"
lnfkit="$build/tools/lnfkit/lnfkit"
for tool in "$program" "$simulator" "$seeder" "$lnfkit"; do
    [ -x "$tool" ] || fail "$tool is missing: build torvo2, recsim, lnfkit and demoseed first"
done
python3=${TORVO_PYTHON3:-python3}
for command in "$python3" ffmpeg ffprobe xwininfo; do
    command -v "$command" >/dev/null || fail "$command is missing (scripts/deps.sh)"
done
cameras=()
for n in $(seq 1 16); do cameras+=("cam-num$n"); done
tools/fixtures/make-fixtures.sh --lnfkit="$lnfkit" cam352 monitor-app "${cameras[@]}" >/dev/null ||
    fail "the fixtures could not be made"
fixtures=$PWD/build/fixtures

# ---- The demonstration folder
mkdir -p "$demo"
demo=$(realpath "$demo")
if [ ! -f "$demo/app.ini" ]; then
    cp -R build/fixtures/monitor-app/. "$demo/"
fi
new_password() {
    # 16 characters of [A-Za-z0-9] from the kernel's random source (512 bytes leave about 124),
    # written 0600 from the start.
    local password
    password=$(head -c 512 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9' | cut -c 1-16)
    [ ${#password} -eq 16 ] || fail "no password could be drawn for $1"
    (umask 077 && printf '%s\n' "$password" >"$1")
}
for secret in admin-password recorder-password; do
    [ -s "$demo/$secret" ] || new_password "$demo/$secret"
done
mkdir -p "$demo/log" "$demo/xdg-config" "$demo/xdg-data"
mkdir -p -m 700 "$demo/xdg-runtime"
export XDG_RUNTIME_DIR="$demo/xdg-runtime" XDG_CONFIG_HOME="$demo/xdg-config" XDG_DATA_HOME="$demo/xdg-data"
export QT_QPA_PLATFORM=xcb ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}

program_pid=""
simulator_pids=()
stop() {
    local pid=$1
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
}
cleanup() {
    stop "$program_pid"
    for pid in "${simulator_pids[@]}"; do stop "$pid"; done
}
trap cleanup EXIT

# Waits up to LIMIT seconds (default 120) for a condition (a shell command): a guard against a
# hang only, generous for a loaded machine. On a timeout it shows the file WHY when given.
wait_for() {
    local condition=$1 limit=${2:-120} why=${3:-}
    local deadline=$((SECONDS + limit))
    until eval "$condition"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            [ -z "$why" ] || cat "$why" >&2
            fail "timed out after $limit s waiting for: $condition"
        fi
        if [ -n "$program_pid" ] && ! kill -0 "$program_pid" 2>/dev/null; then
            fail "torvo2 ended while waiting for: $condition (its output: $demo/log/torvo2.out)"
        fi
        sleep 0.2
    done
}

# ---- The simulated recorders, on ephemeral ports of 127.0.0.1
start_simulator() {
    local log=$1
    shift
    "$simulator" --recorders 1 --duration 3600 --password-file "$demo/recorder-password" "$@" >"$log" 2>&1 &
    simulator_pids+=($!)
}
live_port_of() {
    sed -n 's/^recorder 0 live=\([0-9]*\) .*/\1/p' "$1" | head -n 1
}
start_simulator "$demo/log/recsim-a.log" --cameras 16 --camera-streams "$fixtures/cam-num" --trace
start_simulator "$demo/log/recsim-b.log" --cameras 4 --stream "$fixtures/cam352.264"
wait_for 'grep -qx ready "$demo/log/recsim-a.log" && grep -qx ready "$demo/log/recsim-b.log"' 60
port_a=$(live_port_of "$demo/log/recsim-a.log")
port_b=$(live_port_of "$demo/log/recsim-b.log")
[ -n "$port_a" ] && [ -n "$port_b" ] || fail "a simulator printed no live port ($demo/log/)"
echo "recorder A (16 cameras) on 127.0.0.1:$port_a, recorder B (4 cameras) on 127.0.0.1:$port_b"

seeded=$("$seeder" --app-dir "$demo" --password-file "$demo/recorder-password" \
    --recorder "Recorder A=127.0.0.1:$port_a:16" --recorder "Recorder B=127.0.0.1:$port_b:4") ||
    fail "demoseed failed"
first_site=$(awk 'NR == 1 {print $NF}' <<<"$seeded")

# ---- The program
arguments=(/user:Administrator "/passwd-file:$demo/admin-password" /service:live "/siteid:$first_site")
if [ -z "$shot" ]; then
    TORVO_APP_DIR=$demo "$program" "${arguments[@]}" /window:max >"$demo/log/torvo2.out" 2>&1 &
    program_pid=$!
    echo "torvo2 runs (pid $program_pid) on $demo; close its window to end the demonstration"
    status=0
    wait "$program_pid" || status=$?
    program_pid=""
    exit "$status"
fi

# Custom placement fills the screen whether or not a window manager would maximise.
TORVO_APP_DIR=$demo "$program" "${arguments[@]}" /window:custom /x:0 /y:0 /cx:1920 /cy:1080 \
    >"$demo/log/torvo2.out" 2>&1 &
program_pid=$!

# The largest top-level window of the program's class (Qt keeps 1x1 helpers of the same class).
main_window() {
    xwininfo -root -tree | awk '/\("torvo2" / {
        rest = substr($0, index($0, "(\"torvo2\" "));
        if (!match(rest, /[0-9]+x[0-9]+/)) next;
        split(substr(rest, RSTART, RLENGTH), size, "x");
        if (size[1] * size[2] > best) { best = size[1] * size[2]; id = $1 } }
        END { if (best > 100 * 100) print id }'
}
window=""
wait_for 'window=$(main_window); [ -n "$window" ]'
every_camera="video of cameras $(seq -s ' ' 0 15)"
wait_for 'grep -qF "$every_camera" "$demo/log/recsim-a.log"'

geometry=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$geometry")
y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$geometry")
width=$(awk '/Width:/ {print $NF}' <<<"$geometry")
height=$(awk '/Height:/ {print $NF}' <<<"$geometry")
grabs=$demo/log/grabs
rm -rf "$grabs"
mkdir -p "$grabs"
grab() {
    ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -video_size "${width}x${height}" \
        -i "${DISPLAY}+${x},${y}" -frames:v 1 "$1" || fail "the grab failed"
}
count=1
grab "$grabs/1.png"
passed() {
    count=$((count + 1))
    grab "$grabs/$count.png"
    rm -f "$grabs/$((count - 2)).png"
    "$python3" tests/monitor/demo_check.py --fixtures "$fixtures" "$grabs/$((count - 1)).png" "$grabs/$count.png" \
        >"$grabs/check.out" 2>&1
}
wait_for passed 180 "$grabs/check.out"
cat "$grabs/check.out"

mkdir -p "$(dirname "$shot")"
cp "$grabs/$count.png" "$shot"
cp "$grabs/$((count - 1)).png" "${shot%.png}.before.png"

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || fail "torvo2 ended with status $status after SIGTERM ($demo/log/torvo2.out)"
for pid in "${simulator_pids[@]}"; do stop "$pid"; done
simulator_pids=()
echo "demo-monitor.sh: torvo2's window with 16 moving, numbered cameras: $(realpath "$shot")"
