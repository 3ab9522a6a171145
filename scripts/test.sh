#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, runs the whole suite, checks
# the formatting, then runs the sanitizer passes over the tests that read outside bytes
# (label parsers) or run threads (label threads). Each phase's wall time is printed at the end
# and kept in build/test-phases.tsv.
#     scripts/test.sh [--full]
# --full also runs the long end-to-end journeys (label journey-full), which .ci/run leaves out.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

full=false
case "${1:-}" in
    --full) full=true ;;
    "") ;;
    *) echo "usage: scripts/test.sh [--full]" >&2; exit 2 ;;
esac

# One process per test binary rather than per test (cmake/GTestEntries.cmake): the same tests and
# verdict, without thousands of process starts, which cost the sanitizer passes most (a sanitized
# binary takes about a second to load its libraries and map its shadow memory).
export TORVO_CTEST_BATCH=binary

mkdir -p build
phases=build/test-phases.tsv
: >"$phases"
started=$(date +%s)

# The compiler cache's counters before this run, to tell this run's hit rate at the end.
ccache_counters() {
    local dir
    command -v ccache >/dev/null || return 0
    dir=$(sed -n 's/^TORVO_CCACHE_DIR:PATH=//p' build/default/CMakeCache.txt 2>/dev/null || true)
    [ -n "$dir" ] || return 0
    CCACHE_DIR=$dir ccache --print-stats 2>/dev/null |
        awk '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit|cache_miss)$/ { n[$1] = $2 }
             END { printf "%d %d\n", n["direct_cache_hit"] + n["preprocessed_cache_hit"], n["cache_miss"] }'
}

summary() {
    local status=$?
    printf '\n==== phases (wall time, %s cores)\n' "$jobs"
    awk -F'\t' '{ printf "%-36s %6d s\n", $1, $2 }' "$phases"
    printf '%-36s %6d s\n' "total" "$(( $(date +%s) - started ))"
    local after
    after=$(ccache_counters)
    if [ -n "$after" ] && [ -n "${ccache_before:-}" ]; then
        read -r hits misses <<<"$after"
        read -r hits0 misses0 <<<"$ccache_before"
        hits=$((hits - hits0)) misses=$((misses - misses0))
        if [ $((hits + misses)) -gt 0 ]; then
            printf 'compiler cache: %d hits, %d misses (%d%% hits)\n' \
                "$hits" "$misses" $((100 * hits / (hits + misses)))
        fi
    fi
    exit $status
}
trap summary EXIT

# phase NAME COMMAND...: one timed phase of the run.
phase() {
    local name=$1 start
    shift
    printf '\n==== %s\n' "$name"
    start=$(date +%s)
    "$@"
    printf '%s\t%s\n' "$name" "$(( $(date +%s) - start ))" >>"$phases"
}

# The map panel's browser is built on QtWebEngine (the map group, which --full installs) and
# smoke-tested by --full only; the default run leaves it out even where the package is installed,
# so a developer's machine builds what CI builds.
if $full; then
    phase "install" bash scripts/deps.sh base fuzz discovery map
    webengine=ON
else
    phase "install" bash scripts/deps.sh base fuzz
    webengine=OFF
fi

# The layer check reads the build's code model, which CMake writes only for a tree configured
# with its query in place.
python3 -c 'import sys; sys.path.insert(0, "scripts"); import build_graph; build_graph.query("build/default")'
phase "configure (default)" cmake --preset default --log-level=WARNING -DTORVO_WITH_WEBENGINE=$webengine
ccache_before=$(ccache_counters)
phase "build (default)" cmake --build --preset default -j"$jobs"
# The benchmarks without a smoke run are left out of the default build; --full compiles them.
if $full; then
    phase "build (benchmarks)" cmake --build --preset default -j"$jobs" --target benchmarks
fi

if $full; then
    phase "tests (default, journey-full included)" ctest --preset default -j"$jobs" --no-tests=error
else
    phase "tests (default)" ctest --preset default -j"$jobs" --no-tests=error -LE journey-full
fi

phase "format check" cmake --build --preset default --target format-check

# Without --full every pass leaves out journey-full; with it the sanitizer passes run the full
# tier of their labels too.
tier_filter=(-LE journey-full)
$full && tier_filter=()

# A sanitizer pass whose label selects no test says so instead of failing.
sanitizer_pass() {
    local preset=$1 labels=$2
    phase "configure ($preset)" cmake --preset "$preset" --log-level=WARNING
    phase "build ($preset)" cmake --build --preset "$preset" -j"$jobs"
    if [ -z "$(ctest --preset "$preset" -N -L "$labels" | grep -E '^ +Test +#' || true)" ]; then
        echo "$preset pass skipped: no test carries the labels '$labels'"
        return
    fi
    phase "tests ($preset: $labels)" "${@:3}" ctest --preset "$preset" -j"$jobs" -L "$labels" \
        "${tier_filter[@]}" --no-tests=error
}

sanitizer_pass asan 'parsers|threads'
# TSan cannot map its shadow memory under high address randomisation.
sanitizer_pass tsan 'threads' setarch "$(uname -m)" -R
