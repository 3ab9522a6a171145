# Sourced by the demo scripts: runs the recorder simulator in the background for one script.
#   start_recsim PROGRAM OUT_FILE ARGS...  starts it and waits for its 'ready' line
#   stop_recsim                            ends it (also called by the EXIT trap it sets)
#   recsim_password                        prints the simulator's documented default password
# The caller defines fail MESSAGE and runs from the checkout's top folder.

recsim_pid=""
recsim_work=$(mktemp -d)

stop_recsim() {
    if [ -n "$recsim_pid" ]; then
        kill "$recsim_pid" 2>/dev/null || true
        wait "$recsim_pid" 2>/dev/null || true
        recsim_pid=""
    fi
}
trap 'stop_recsim; rm -rf "$recsim_work"' EXIT
trap 'exit 130' INT TERM

# The simulator takes its password from TORVO_PASSWORD when set: start_recsim clears it, so that
# the recorders use their documented default, which the probe is then given.
recsim_password() {
    local password
    password=$(sed -n 's/^inline constexpr std::string_view kDefaultPassword = "\(.*\)";$/\1/p' \
        tools/recsim/Simulator.h)
    [ -n "$password" ] || fail "the simulator's default password was not found in tools/recsim/Simulator.h"
    echo "$password"
}

start_recsim() {
    local program=$1 out=$2
    shift 2
    # Emptied here, not only by the child's redirection, which may come after the first look
    # below and leave an earlier run's 'ready' line to be found.
    : >"$out"
    env -u TORVO_PASSWORD "$program" "$@" >"$out" 2>"$recsim_work/recsim.err" &
    recsim_pid=$!
    for _ in $(seq 300); do
        grep -qx ready "$out" && return 0
        kill -0 "$recsim_pid" 2>/dev/null || fail "recsim ended before it was ready: $(cat "$recsim_work/recsim.err")"
        sleep 0.1
    done
    fail "recsim was not ready within 30 s"
}
