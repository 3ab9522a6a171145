#!/usr/bin/env bash
# Checks that two clones of one commit share the compiler cache's entries for the units that use
# a precompiled header, even after the cache's entry for the header itself was replaced (by
# another tree, or a clean-up): the case where a developer's tree and CI's clean clone stopped
# meeting in the cache, since every compile of a header gives other bytes.
#     scripts/check-pch-cache.sh [commit] [preset]
# Clone A builds a few test units; clone B compiles the precompiled header again into the cache
# (CCACHE_RECACHE), then builds the same units, which must all hit. Uses a cache of its own in a
# temporary folder; builds under taskset -c 2-7 with two jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse "${1:-HEAD}")
preset=${2:-default}
command -v ccache >/dev/null || { echo "check-pch-cache: ccache is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/cache"
run() { taskset -c 2-7 "$@"; }

# The units of the test binaries of tests/foundation, which use the GoogleTest kind's header.
units() {
    awk '/^build [^ ]*\.o: CXX_COMPILER__/ { unit = $2 }
         /^$/ { unit = "" }
         /^  FLAGS = .*torvo_pch_gtest_exe\.dir\/cmake_pch\.hxx( |$)/ && unit ~ /^tests\/foundation\// {
             sub(/:$/, "", unit); print unit; unit = "" }' "$1/build/$preset/build.ninja"
}
header=CMakeFiles/torvo_pch_gtest_exe.dir/cmake_pch.hxx.gch

# hits_and_misses: the cache's counters since the last --zero-stats.
hits_and_misses() {
    ccache --print-stats | awk '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit)$/ { h += $2 }
                                $1 == "cache_miss" { m += $2 } END { printf "%d %d\n", h, m }'
}

for clone in a b; do
    git clone -q --shared --no-checkout . "$work/$clone"
    git -C "$work/$clone" checkout -q "$commit"
    (cd "$work/$clone" && run cmake --preset "$preset" --log-level=WARNING >/dev/null)
done
mapfile -t targets < <(units "$work/a")
[ "${#targets[@]}" -gt 0 ] || { echo "check-pch-cache: no units found" >&2; exit 2; }
echo "check-pch-cache: ${#targets[@]} units of tests/foundation, preset $preset, commit ${commit:0:7}"

run ninja -C "$work/a/build/$preset" -j2 "${targets[@]}" >/dev/null
CCACHE_RECACHE=1 run ninja -C "$work/b/build/$preset" -j2 "$header" >/dev/null
if cmp -s "$work/a/build/$preset/$header" "$work/b/build/$preset/$header"; then
    echo "check-pch-cache: the two compiles of the header gave the same bytes"
else
    echo "check-pch-cache: the two compiles of the header gave different bytes"
fi
ccache --zero-stats >/dev/null
run ninja -C "$work/b/build/$preset" -j2 "${targets[@]}" >/dev/null
read -r hits misses <<<"$(hits_and_misses)"
echo "check-pch-cache: clone B after the header's entry was replaced: $hits hits, $misses misses"
if [ "$misses" -ne 0 ] || [ "$hits" -lt "${#targets[@]}" ]; then
    ccache --print-stats | awk '$2 != 0' >&2
    exit 1
fi
