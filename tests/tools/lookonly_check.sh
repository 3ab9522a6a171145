#!/usr/bin/env bash
# Looking at a recorder's disk or a container never writes to it: netprobe local, strgtool info,
# strgtool dump and strgtool open --read-only on clean images, images cut off by a crash, one whose
# media track's last page lost its first half (header included) in a write, and (containers)
# copies cut short halfway through a media page, the recorded last one or the one before it; each
# image's sha256sum is the same after as before, and each plays what its repair would keep (the
# dump of camera 0 is the one a repaired copy gives).
#   lookonly_check.sh BUILD_DIR FIXTURES_DIR disks|containers
# TORVO_PYTHON3 names another python3 than the one on the path (CTest gives the build's).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$1
fixtures=$2
kind=$3
probe=$build/tools/netprobe/netprobe
strgtool=$build/tools/strgtool/strgtool
inspect=$build/tools/strgimage/strginspect
work=$(mktemp -d "${TMPDIR:-/tmp}/lookonly.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "lookonly_check.sh: $*" >&2
    exit 1
}

# tear IMAGE: the first half of the media track's last page, header included, never reached it.
tear() {
    "$inspect" "$1" --json | "${TORVO_PYTHON3:-python3}" -c '
import json, sys
report = json.load(sys.stdin)
media = next(t for t in report["tracks"] if t["type"] == "MDEA")
size = report["superblock"]["pageSize"]
at = report["region"]["offset"] + report["superblock"]["dataOffset"] + (media["lastPage"] - 1) * size
with open(sys.argv[1], "r+b") as image:
    image.seek(at)
    image.write(bytes(size // 2))
' "$1"
}

# cut_short IMAGE FROM_END: the copy ends halfway through the media track's page FROM_END pages
# from its end (1: the recorded last page), which keeps its header; the pages behind it are gone.
cut_short() {
    "$inspect" "$1" --json | "${TORVO_PYTHON3:-python3}" -c '
import json, os, sys
report = json.load(sys.stdin)
media = next(t for t in report["tracks"] if t["type"] == "MDEA")
size = report["superblock"]["pageSize"]
page = media["pages"][-int(sys.argv[2])]["number"]
at = report["region"]["offset"] + report["superblock"]["dataOffset"] + (page - 1) * size
os.truncate(sys.argv[1], at + size // 2)
' "$1" "$2"
}

case $kind in
disks)
    cp "$fixtures/strg-disk.img" "$work/clean.img"
    cp "$fixtures/strg-crash.img" "$work/crashed.img"
    cp "$fixtures/strg-disk.img" "$work/torn.img"
    tear "$work/torn.img"
    names="clean crashed torn"
    ;;
containers)
    cp "$fixtures/strg-backup.strg" "$work/clean.strg"
    cp "$fixtures/strg-crash-container.strg" "$work/crashed-40.strg"
    # Where the container workload's crash left a track's new page unwritten (586), a recording
    # table naming no timeline entry (700), and late in the recording (1500).
    for k in 586 700 1500; do
        "$strgtool" crash --workload container --at "$k" "$work/crashed-$k.strg" >/dev/null
    done
    cp "$fixtures/strg-backup.strg" "$work/torn.strg"
    tear "$work/torn.strg"
    cp "$fixtures/strg-backup.strg" "$work/cut.strg"
    cut_short "$work/cut.strg" 2
    cp "$fixtures/strg-backup.strg" "$work/cut-last.strg"
    cut_short "$work/cut-last.strg" 1
    names="clean crashed-40 crashed-586 crashed-700 crashed-1500 torn cut cut-last"
    ;;
*) fail "unknown kind $kind (disks or containers)" ;;
esac

for name in $names; do
    image=$(echo "$work/$name".*)
    if [ "$kind" = disks ]; then
        where=(--path '\\.\PHYSICALDRIVE0' --drives "$image")
    else
        where=(--path "$image")
    fi
    before=$(sha256sum "$image" | cut -d' ' -f1)
    timeout 120 "$probe" local "${where[@]}" >"$work/probe.out" 2>&1 ||
        fail "$name: netprobe local failed: $(tail -5 "$work/probe.out")"
    "$strgtool" info "$image" >"$work/info.out" 2>&1 || fail "$name: strgtool info failed: $(cat "$work/info.out")"
    "$strgtool" open --read-only --mode 0 "$image" >"$work/look.out" 2>&1 ||
        fail "$name: strgtool open --read-only failed: $(tail -5 "$work/look.out")"
    "$strgtool" dump "$image" --camera 0 --out "$work/$name.264" >"$work/dump.out" 2>&1 ||
        fail "$name: strgtool dump failed: $(cat "$work/dump.out")"
    after=$(sha256sum "$image" | cut -d' ' -f1)
    [ "$before" = "$after" ] || fail "$name: looking changed the image ($before, then $after)"
    # What was looked at is what the repair keeps.
    repaired=$work/repaired.${image##*.}
    cp "$image" "$repaired"
    "$strgtool" open --mode 2 "$repaired" >"$work/open.out" 2>&1 ||
        fail "$name: the repair does not open it: $(tail -5 "$work/open.out")"
    grep -qx 'validator: valid' "$work/open.out" || fail "$name: the repair leaves it invalid"
    "$strgtool" dump "$repaired" --camera 0 --out "$work/repaired.264" >/dev/null 2>&1 ||
        fail "$name: the repaired copy does not dump"
    [ -s "$work/$name.264" ] || fail "$name: the dump holds nothing"
    cmp -s "$work/$name.264" "$work/repaired.264" || fail "$name: plays other frames than the repair keeps"
done
echo "lookonly_check.sh: $names $kind unchanged by looking"
