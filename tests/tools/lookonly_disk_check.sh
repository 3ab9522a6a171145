#!/usr/bin/env bash
# Looking at a recorder's disk never writes to it: netprobe local, strgtool info and strgtool dump
# on a clean disk image, one cut off by a crash and one whose media track's last page lost its
# header half-way through a write; each image's sha256sum is the same after as before, and each
# plays what its repair would keep (the dump of camera 0 is the one a repaired copy gives).
#   lookonly_disk_check.sh BUILD_DIR FIXTURES_DIR
# TORVO_PYTHON3 names another python3 than the one on the path (CTest gives the build's).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$1
fixtures=$2
probe=$build/tools/netprobe/netprobe
strgtool=$build/tools/strgtool/strgtool
inspect=$build/tools/strgimage/strginspect
work=$(mktemp -d "${TMPDIR:-/tmp}/lookonly.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "lookonly_disk_check.sh: $*" >&2
    exit 1
}

cp "$fixtures/strg-disk.img" "$work/clean.img"
cp "$fixtures/strg-crash.img" "$work/crashed.img"
cp "$fixtures/strg-disk.img" "$work/torn.img"
# The first half of the media track's last page, header included, never reached the disk.
"$inspect" "$work/torn.img" --json | "${TORVO_PYTHON3:-python3}" -c '
import json, sys
report = json.load(sys.stdin)
media = next(t for t in report["tracks"] if t["type"] == "MDEA")
size = report["superblock"]["pageSize"]
at = report["region"]["offset"] + report["superblock"]["dataOffset"] + (media["lastPage"] - 1) * size
with open(sys.argv[1], "r+b") as image:
    image.seek(at)
    image.write(bytes(size // 2))
' "$work/torn.img"

for name in clean crashed torn; do
    image=$work/$name.img
    before=$(sha256sum "$image" | cut -d' ' -f1)
    timeout 120 "$probe" local --path '\\.\PHYSICALDRIVE0' --drives "$image" >"$work/probe.out" 2>&1 ||
        fail "$name: netprobe local failed: $(tail -5 "$work/probe.out")"
    "$strgtool" info "$image" >"$work/info.out" 2>&1 || fail "$name: strgtool info failed: $(cat "$work/info.out")"
    "$strgtool" dump "$image" --camera 0 --out "$work/$name.264" >"$work/dump.out" 2>&1 ||
        fail "$name: strgtool dump failed: $(cat "$work/dump.out")"
    after=$(sha256sum "$image" | cut -d' ' -f1)
    [ "$before" = "$after" ] || fail "$name: looking changed the image ($before, then $after)"
    # What was looked at is what the repair keeps.
    cp "$image" "$work/repaired.img"
    "$strgtool" open --mode 2 "$work/repaired.img" >"$work/open.out" 2>&1 ||
        fail "$name: the repair does not open it: $(tail -5 "$work/open.out")"
    "$strgtool" dump "$work/repaired.img" --camera 0 --out "$work/repaired.264" >/dev/null 2>&1 ||
        fail "$name: the repaired copy does not dump"
    [ -s "$work/$name.264" ] || fail "$name: the dump holds nothing"
    cmp -s "$work/$name.264" "$work/repaired.264" || fail "$name: plays other frames than the repair keeps"
done
echo "lookonly_disk_check.sh: clean, crashed and torn disks unchanged by looking"
