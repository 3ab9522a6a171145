#!/usr/bin/env bash
# The local playback demo: `netprobe local` opens the backup container the engine recorded
# (build/fixtures/strg-backup.strg), prints its messages, calendars, slices, sections and one
# event and one text-in page, plays the whole backup on camera 0 and dumps the video; ffprobe
# counts the dump again and cmp compares it with the stream that was backed up. Exits 0 when
# all of that holds.
#   scripts/demo-local-playback.sh [BUILD_DIR]
# BUILD_DIR defaults to build/default.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
netprobe=$build/tools/netprobe/netprobe
strgtool=$build/tools/strgtool/strgtool

fail() {
    echo "demo-local-playback.sh: $*" >&2
    exit 1
}

for program in "$netprobe" "$strgtool"; do
    [ -x "$program" ] || fail "$program is missing: build the netprobe and strgtool targets first"
done
fixtures=${TORVO_FIXTURES_DIR:-build/fixtures}
tools/fixtures/make-fixtures.sh --strgtool="$strgtool" cam352 strg-backup strg-group strg-disk >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

help=$("$netprobe" --help)
for word in "netprobe local" "--path" "--drives"; do
    grep -q -- "$word" <<<"$help" || fail "netprobe --help does not name $word"
done

# The backup's first and last frame times, from its sidecar ("YYYY-MM-DD hh:mm:ss").
first=$(sed -n 's/^first=//p' "$fixtures/strg-backup.info")
last=$(sed -n 's/^last=//p' "$fixtures/strg-backup.info")
[ -n "$first" ] && [ -n "$last" ] || fail "strg-backup.info names no first and last frame"

cp "$fixtures/strg-backup.strg" "$work/backup.strg"
before=$(sha256sum <"$work/backup.strg")
status=0
timeout 120 "$netprobe" local --path "$work/backup.strg" --camera 0 --from "$first" --to "$last" \
    --dump "$work/cam0.264" --text line | tee "$work/probe.out" || status=$?
[ "$status" -eq 0 ] || fail "netprobe exited with $status"

for line in "message WM_USER+10201 (connected) handle 0" "message WM_USER+10204 (system info) handle 0" \
    "calendar:" "event calendar:" "text-in calendar:" "time table: section" "sections:" "event page:" \
    "text-in page: 10 lines" "jump stop 4" "playStarted 1" "stop 10"; do
    grep -qF -- "$line" "$work/probe.out" || fail "netprobe did not print '$line'"
done
received=$(sed -n 's/^camera 0 frames \([0-9][0-9]*\)$/\1/p' "$work/probe.out")
[ -n "$received" ] || fail "netprobe printed no frame count"
counted=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
    -of csv=p=0 "$work/cam0.264")
[ "$counted" = "$received" ] || fail "netprobe received $received frames, ffprobe reads $counted from the dump"
cmp "$work/cam0.264" "$fixtures/cam352.264" || fail "the dump differs from the stream that was backed up"
[ "$(sha256sum <"$work/backup.strg")" = "$before" ] || fail "looking at the backup changed it"
echo "demo-local-playback.sh: $received frames played and dumped; ffprobe reads $counted; the dump is cam352"

# play_whole NAME PATH [OPTIONS...]: plays camera 0 over the variant's whole recording; ffprobe
# counts the dump again.
play_whole() {
    local name=$1 path=$2
    shift 2
    local from to
    from=$(sed -n 's/^first=//p' "$fixtures/$name.info")
    to=$(sed -n 's/^last=//p' "$fixtures/$name.info")
    status=0
    timeout 120 "$netprobe" local --path "$path" "$@" --camera 0 --from "$from" --to "$to" \
        --dump "$work/$name.264" >"$work/$name.out" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/$name.out"; fail "netprobe exited with $status on $name"; }
    grep -q "stop 10" "$work/$name.out" || fail "the play of $name did not end at its interval's end (10)"
    received=$(sed -n 's/^camera 0 frames \([0-9][0-9]*\)$/\1/p' "$work/$name.out")
    counted=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
        -of csv=p=0 "$work/$name.264")
    [ "$counted" = "$received" ] || fail "$name: netprobe received $received frames, ffprobe reads $counted"
    echo "demo-local-playback.sh: $name: $received frames played and dumped; ffprobe reads $counted"
}

# The storage-group file and its three containers, copied together.
cp "$fixtures"/strg-group.strgx "$fixtures"/strg-group-*.strg "$work/"
play_whole strg-group "$work/strg-group.strgx"

# A recorder's disk, a copy of the image named as the first drive.
cp "$fixtures/strg-disk.img" "$work/disk.img"
"$strgtool" drives --drives "$work/disk.img" | grep -q "PHYSICALDRIVE0 .*: recorder disk" ||
    fail "strgtool drives does not list the image as a recorder disk"
play_whole strg-disk '\\.\PHYSICALDRIVE0' --drives "$work/disk.img"
