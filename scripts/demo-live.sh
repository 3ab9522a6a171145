#!/usr/bin/env bash
# The live path without a window: four simulated recorders (recsim) of four cameras each on
# 127.0.0.1, watched for 15 s through the live client by `netprobe live`. Exits 0 when each of
# the 16 cameras delivered 25 to 31 frames a second.
#   scripts/demo-live.sh [BUILD_DIR]
# BUILD_DIR defaults to build/default; it must hold the recsim and netprobe programs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
readonly recorders=4 cameras=4 seconds=15
readonly lowest_fps=25 highest_fps=31

fail() {
    echo "demo-live.sh: $*" >&2
    exit 1
}

for program in "$build/tools/recsim/recsim" "$build/tools/netprobe/netprobe"; do
    [ -x "$program" ] || fail "$program is missing: build the recsim and netprobe targets first"
done
tools/fixtures/make-fixtures.sh cam704 >/dev/null

source scripts/recsim.sh
work=$recsim_work
password=$(recsim_password)

# The duration bounds the simulator even if this script is killed without its traps.
start_recsim "$build/tools/recsim/recsim" "$work/recsim.out" --recorders "$recorders" --cameras "$cameras" \
    --duration $((seconds + 45))
targets=()
while read -r port; do
    targets+=(--target "127.0.0.1:$port")
done < <(sed -n 's/^recorder [0-9]* live=\([0-9]*\) .*/\1/p' "$work/recsim.out")
[ ${#targets[@]} -eq $((2 * recorders)) ] || fail "recsim printed $((${#targets[@]} / 2)) live ports, not $recorders"

echo "netprobe live: $recorders recorders x $cameras cameras for $seconds s"
status=0
TORVO_PASSWORD="$password" timeout $((seconds + 30)) \
    "$build/tools/netprobe/netprobe" live "${targets[@]}" --seconds "$seconds" | tee "$work/probe.out" ||
    status=$?
stop_recsim

# The summary's lines: `  127.0.0.1:PORT camN "TITLE": F frames, R fps, ...`.
in_range=$(sed -n '/^summary over/,$p' "$work/probe.out" |
    awk -v low="$lowest_fps" -v high="$highest_fps" '
        / cam[0-9]+ / && / fps, / {
            for (i = 1; i <= NF; ++i) if ($(i + 1) == "fps,") { fps = $i + 0 }
            cameras += 1
            if (fps >= low && fps <= high) good += 1
        }
        END { printf "%d %d\n", cameras, good }')
read -r found good <<<"$in_range"
expected=$((recorders * cameras))
if [ "$status" -ne 0 ] || [ "$found" -ne "$expected" ] || [ "$good" -ne "$expected" ]; then
    fail "netprobe exited with $status; $good of $expected cameras between $lowest_fps and $highest_fps frames/s ($found reported)"
fi
echo "demo-live.sh: all $expected cameras between $lowest_fps and $highest_fps frames/s"
