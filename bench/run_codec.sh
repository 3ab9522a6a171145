#!/usr/bin/env bash
# Holds the video decoders against ffmpeg on the same streams: run_codec.sh [BUILD-DIR] [ROUNDS]
#
# Makes the benchmark's streams (tools/fixtures/make-fixtures.sh), then, ROUNDS times (default
# 3), times `ffmpeg -hide_banner -nostats -benchmark -threads 1 -i X.264 -f null -` on each
# stream and runs bench/codec_h264 on it right after. Both are measured in processor time
# (ffmpeg's utime + stime, the benchmark's CPU time), so a busy machine moves both alike. Prints
# the median frames/s of each and their ratio; the Kv780 field pairs are held against ffmpeg
# decoding both field streams.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-3}
bench=$build/bench/codec_h264
fixtures=${TORVO_FIXTURES_DIR:-$root/build/fixtures}
[ -x "$bench" ] || { echo "run_codec.sh: $bench is missing; build the codec_h264 target" >&2; exit 1; }
bash "$root/tools/fixtures/make-fixtures.sh" bench_cif bench_d1 bench_hd bench_top bench_bottom >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ffmpeg's processor seconds for one stream.
ffmpeg_seconds() {
    ffmpeg -hide_banner -nostats -benchmark -threads 1 -i "$fixtures/$1.264" -f null - 2>&1 |
        sed -n 's/^bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ print $1 + $2 }'
}

for round in $(seq "$rounds"); do
    for stream in bench_cif bench_d1 bench_hd; do
        echo "ffmpeg $stream $(ffmpeg_seconds $stream)" >>"$work/ffmpeg"
        "$bench" --benchmark_filter="/$stream\$" --benchmark_min_time=1 --benchmark_format=json \
            >"$work/ours-$stream-$round.json" 2>/dev/null
    done
    top=$(ffmpeg_seconds bench_top)
    bottom=$(ffmpeg_seconds bench_bottom)
    echo "ffmpeg fields $(awk -v a="$top" -v b="$bottom" 'BEGIN { print a + b }')" >>"$work/ffmpeg"
    "$bench" --benchmark_filter='fields_d1|weave|voice' --benchmark_min_time=1 --benchmark_format=json \
        >"$work/ours-fields-$round.json" 2>/dev/null
done

python3 - "$work" "$fixtures" <<'EOF'
import glob, json, statistics, sys
work, fixtures = sys.argv[1], sys.argv[2]
def frames(stream):
    with open(f"{fixtures}/{stream}.cuts") as cuts:
        return sum(1 for line in cuts if line.strip())
peer = {}
for line in open(f"{work}/ffmpeg"):
    _, stream, seconds = line.split()
    peer.setdefault(stream, []).append(float(seconds))
ours = {}
memory = {}
for path in sorted(glob.glob(f"{work}/ours-*.json")):
    for b in json.load(open(path))["benchmarks"]:
        if "items_per_second" in b or "bytes_per_second" in b:
            ours.setdefault(b["name"], []).append(b.get("items_per_second", b.get("bytes_per_second")))
        if "news/frame" in b:
            memory[b["name"]] = (b["news/frame"], b.get("picture bytes"), b.get("first-pass new bytes"))
med = {name: statistics.median(values) for name, values in ours.items()}
print(f"{'decoder/stream':24} {'ours fps':>10} {'ffmpeg fps':>11} {'ratio':>6} {'news/frame':>10} "
      f"{'picture bytes':>13} {'first-pass new bytes':>20}")
for name, value in sorted(med.items()):
    family, _, stream = name.partition("/")
    if stream in ("bench_cif", "bench_d1", "bench_hd"):
        theirs = frames(stream) / statistics.median(peer[stream])
    elif stream == "fields_d1":
        theirs = frames("bench_top") / statistics.median(peer["fields"])
    else:
        continue
    news, held, first = memory.get(name, (0, None, None))
    held = "-" if held is None else f"{held:.0f}"
    first = "-" if first is None else f"{first:.0f}"
    print(f"{name:24} {value:10.1f} {theirs:11.1f} {value / theirs:6.2f} {news:10.4f} {held:>13} {first:>20}")
print()
for a, b in (("weave/d1_fields", "weave/memcpy"), ("voice/Kv780_encode", "voice/ssi_encode"),
             ("voice/Hi3511_encode", "voice/ssi_encode"), ("voice/Kv780_decode", "voice/ssi_decode"),
             ("voice/Hi3511_decode", "voice/ssi_decode")):
    if a in med and b in med:
        print(f"{a:24} {med[a]:12.4g} {b:18} {med[b]:12.4g} {med[a] / med[b]:6.2f}")
EOF
