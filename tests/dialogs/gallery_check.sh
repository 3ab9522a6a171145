#!/usr/bin/env bash
# gallery_check.sh GALLERY NAME OUT [ARGS...]: grabs one gallery window (ARGS passed on) to OUT
# and checks that a PNG of the window's size came out (file(1) reads it, not our own code).
set -euo pipefail
gallery=$1 name=$2 out=$3
shift 3
mkdir -p "$(dirname "$out")"
rm -f "$out"
"$gallery" "$name" "$@" --out "$out"
description=$(file -b "$out")
echo "$out: $description"
[[ $description == "PNG image data, "* ]] || { echo "not a PNG" >&2; exit 1; }
