#!/usr/bin/env bash
# Compiles every library with clang-14's thread-safety analysis, its findings as errors (preset
# thread-safety, target `libraries`): what foundation/thread/ThreadAnnotations.h declares about
# locks is checked at compile time. Nothing is linked into a program and nothing runs.
#     scripts/check-thread-safety.sh [build options, e.g. -j4]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++-14 >/dev/null; then
    echo "check-thread-safety: clang++-14 is missing; bash scripts/deps.sh fuzz installs it" >&2
    exit 1
fi
cmake --preset thread-safety >/dev/null
cmake --build --preset thread-safety "$@"
