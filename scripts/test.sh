#!/usr/bin/env bash
# The project's test command: installs what is missing, builds, runs the whole suite, checks
# the formatting, then runs the sanitizer passes over the tests that read outside bytes
# (label parsers) or run threads (label threads).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh base fuzz

step() { printf '\n==== %s\n' "$*"; }

step "build (default)"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"

step "tests (default)"
ctest --preset default -j"$jobs" --no-tests=error

step "format check"
cmake --build --preset default --target format-check

# A sanitizer pass whose label selects no test says so instead of failing.
sanitizer_pass() {
    local preset=$1 labels=$2
    step "build ($preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
    if [ -z "$(ctest --preset "$preset" -N -L "$labels" | grep -E '^ +Test +#' || true)" ]; then
        echo "$preset pass skipped: no test carries the labels '$labels'"
        return
    fi
    step "tests ($preset: $labels)"
    "${@:3}" ctest --preset "$preset" -j"$jobs" -L "$labels" --no-tests=error
}

sanitizer_pass asan 'parsers|threads'
# TSan cannot map its shadow memory under high address randomisation.
sanitizer_pass tsan 'threads' setarch "$(uname -m)" -R
