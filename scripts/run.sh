#!/usr/bin/env bash
# The system's main job on its embedded defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target torvo2
exec build/default/monitor/torvo2 --version
