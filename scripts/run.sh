#!/usr/bin/env bash
# The system's main job on its embedded defaults: the monitoring program (torvo2) against a
# simulated recorder (recsim, four cameras on 127.0.0.1). The program runs in a fresh copy of the
# look-and-feel and language kit (build/run/app, its TORVO_APP_DIR), logs in as the edition's
# administrator with a first-run password from a file this script writes (mode 0600), and is
# handed the recorder by its command-line switches (/service:live /sitename: /siteaddr:
# /siteport: /siteuser: /sitepasswd-file:). Passwords never travel on a command line.
# Without a display it runs under xvfb-run, writes a grab of the window to
# build/artifacts/torvo2-run.png, prints its path and ends both programs.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--inner" ]; then
    bash scripts/deps.sh base map
    cmake --preset default -DTORVO_WITH_WEBENGINE=ON >/dev/null
    cmake --build --preset default -j"$(nproc)" --target torvo2 recsim lnfkit
    # The simulated recorder's live cameras and the stream its recordings play.
    tools/fixtures/make-fixtures.sh cam704 cam352 kit
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "run.sh: no display; running torvo2 under xvfb-run for a grab of its window"
        exec env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inner --headless
    fi
    exec bash "$0" --inner
fi
headless=0
[ "${2:-}" = "--headless" ] && headless=1

work=$PWD/build/run
rm -rf "$work"
mkdir -p "$work"
cp -r build/fixtures/kit "$work/app"
# The secrets: readable by their owner only, as both programs demand.
(
    umask 077
    printf '%s\n' "run-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')" >"$work/torvo2.password"
    printf '%s\n' "rec-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')" >"$work/recorder.password"
)

recsim=build/default/tools/recsim/recsim
torvo2=build/default/monitor/torvo2
recsim_pid=""
torvo2_pid=""
cleanup() {
    local pid
    for pid in $torvo2_pid $recsim_pid; do
        if kill "$pid" 2>/dev/null; then
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT

# The recorder: its ports are printed before "ready".
mkfifo "$work/recsim.out"
"$recsim" --recorders 1 --cameras 4 --duration 3600 --password-file "$work/recorder.password" >"$work/recsim.out" &
recsim_pid=$!
live_port=""
while read -r line; do
    echo "recsim: $line"
    case "$line" in
        recorder\ 0\ live=*) live_port=${line#recorder 0 live=}; live_port=${live_port%% *} ;;
        ready) break ;;
    esac
done <"$work/recsim.out"
# Keep reading what recsim says, so it never blocks on a full pipe.
cat "$work/recsim.out" >"$work/recsim.log" &
[ -n "$live_port" ] || { echo "run.sh: recsim printed no live port" >&2; exit 1; }

arguments=(/user:Administrator "/passwd-file:$work/torvo2.password"
           /service:live /sitename:recsim /siteaddr:127.0.0.1 "/siteport:$live_port"
           /siteuser:admin "/sitepasswd-file:$work/recorder.password")
export TORVO_APP_DIR=$work/app ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
if [ "$headless" = 0 ]; then
    "$torvo2" "${arguments[@]}" &
    torvo2_pid=$!
    wait "$torvo2_pid" || true
    torvo2_pid=""
    exit 0
fi

mkdir -p build/artifacts
shot=$PWD/build/artifacts/torvo2-run.png
rm -f "$shot"
TORVO_SHOT_PATH=$shot "$torvo2" "${arguments[@]}" &
torvo2_pid=$!
for _ in $(seq 1 1200); do  # a hang guard of 120 s, not a pacing
    [ -s "$shot" ] && break
    kill -0 "$torvo2_pid" 2>/dev/null || { echo "run.sh: torvo2 ended before its grab" >&2; exit 1; }
    sleep 0.1
done
[ -s "$shot" ] || { echo "run.sh: no grab of the window within 120 s" >&2; exit 1; }
echo "run.sh: torvo2's window: $shot"
