#!/usr/bin/env bash
# Runs the libFuzzer campaign of one fuzz target, bounded by its run count (tools/fuzz):
# installs clang 14 when missing, builds the fuzz preset's binaries and runs the target's
# CTest campaign. A finding stops the campaign and is left in build/fuzz/tools/fuzz/; save it
# into tools/fuzz/findings/<target>/, where the replay drivers of the test command run it.
#     scripts/fuzz.sh <target> [extra ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || [ "$1" = "--help" ] || [ "$1" = "-h" ]; then
    echo "usage: scripts/fuzz.sh <target> [ctest arguments...]  (targets: tools/fuzz/CMakeLists.txt)"
    [ $# -ge 1 ] && exit 0
    exit 2
fi
target=$1
shift

bash scripts/deps.sh fuzz
cmake --preset fuzz >/dev/null
# A shared host: niced, and four jobs unless FUZZ_JOBS says otherwise.
nice -n 10 cmake --build --preset fuzz -j"${FUZZ_JOBS:-4}"
if [ -z "$(ctest --preset fuzz -N -L fuzz -R "^fuzz\\.${target}\$" | grep -E '^ +Test +#' || true)" ]; then
    echo "fuzz.sh: no fuzz target '$target' (see tools/fuzz/CMakeLists.txt)" >&2
    exit 2
fi
start=$(date +%s)
status=0
ctest --preset fuzz -L fuzz -R "^fuzz\\.${target}\$" --output-on-failure -V "$@" || status=$?
echo "fuzz.sh: $target campaign took $(( $(date +%s) - start )) s, exit $status"
exit $status
