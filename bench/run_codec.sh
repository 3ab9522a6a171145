#!/usr/bin/env bash
# Holds the video decoders against libavcodec in process and the ffmpeg program on the same
# streams: run_codec.sh [BUILD-DIR] [ROUNDS]
#
# Makes the benchmark's streams (tools/fixtures/make-fixtures.sh, the marked ones through the
# build's tools/h264mark), then, ROUNDS times (default 3), for each stream: times `ffmpeg
# -hide_banner -nostats -benchmark -threads 1 -i X.264 -f null -`, then runs bench/codec_h264 on
# it with 3 repetitions in random interleaving, so that each decoder and its in-process peer
# (libavcodec/<stream>: the same access units, thread_count 1, send/receive) alternate. All is
# processor time (ffmpeg's utime + stime, the benchmark's CPU time). Prints the median frames/s
# over every repetition of every round and the ratios to both peers; the Kv780 field pairs are
# held against ffmpeg decoding both field streams.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-3}
bench=$build/bench/codec_h264
marker=$build/tools/h264mark/h264mark
fixtures=${TORVO_FIXTURES_DIR:-$root/build/fixtures}
[ -x "$bench" ] || { echo "run_codec.sh: $bench is missing; build the codec_h264 target" >&2; exit 1; }
[ -x "$marker" ] || { echo "run_codec.sh: $marker is missing; build the h264mark target" >&2; exit 1; }
streams=(bench_cif bench_d1 bench_hd bench_cif_marked bench_d1_marked)
bash "$root/tools/fixtures/make-fixtures.sh" --h264mark="$marker" "${streams[@]}" bench_top bench_bottom >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ffmpeg's processor seconds for one stream.
ffmpeg_seconds() {
    ffmpeg -hide_banner -nostats -benchmark -threads 1 -i "$fixtures/$1.264" -f null - 2>&1 |
        sed -n 's/^bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ print $1 + $2 }'
}

for round in $(seq "$rounds"); do
    for stream in "${streams[@]}"; do
        echo "ffmpeg $stream $(ffmpeg_seconds $stream)" >>"$work/ffmpeg"
        "$bench" --benchmark_filter="/$stream\$" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
            --benchmark_enable_random_interleaving=true --benchmark_format=json \
            >"$work/ours-$stream-$round.json" 2>/dev/null
    done
    top=$(ffmpeg_seconds bench_top)
    bottom=$(ffmpeg_seconds bench_bottom)
    echo "ffmpeg fields $(awk -v a="$top" -v b="$bottom" 'BEGIN { print a + b }')" >>"$work/ffmpeg"
    "$bench" --benchmark_filter='fields_d1|weave|voice' --benchmark_min_time=1 --benchmark_format=json \
        >"$work/ours-fields-$round.json" 2>/dev/null
done

python3 - "$work" "$fixtures" <<'PYTHON'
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
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        name = b.get("run_name", b["name"])
        if "items_per_second" in b or "bytes_per_second" in b:
            ours.setdefault(name, []).append(b.get("items_per_second", b.get("bytes_per_second")))
        if "news/frame" in b:
            memory[name] = (b["news/frame"], b.get("picture bytes"), b.get("first-pass new bytes"))
med = {name: statistics.median(values) for name, values in ours.items()}
print(f"{'decoder/stream':26} {'ours fps':>9} {'libavcodec':>10} {'ratio':>6} {'ffmpeg':>8} {'ratio':>6} "
      f"{'runs':>4} {'news/frame':>10} {'picture bytes':>13} {'first-pass new bytes':>20}")
for name, value in sorted(med.items()):
    family, _, stream = name.partition("/")
    if family == "libavcodec":
        continue
    if stream in peer:
        theirs = frames(stream) / statistics.median(peer[stream])
    elif stream == "fields_d1":
        theirs = frames("bench_top") / statistics.median(peer["fields"])
    else:
        continue
    inproc = med.get(f"libavcodec/{stream}")
    inproc_text = "-" if inproc is None else f"{inproc:10.1f}"
    ratio_text = "-" if inproc is None else f"{value / inproc:6.2f}"
    news, held, first = memory.get(name, (0, None, None))
    held = "-" if held is None else f"{held:.0f}"
    first = "-" if first is None else f"{first:.0f}"
    print(f"{name:26} {value:9.1f} {inproc_text:>10} {ratio_text:>6} {theirs:8.1f} {value / theirs:6.2f} "
          f"{len(ours[name]):4d} {news:10.4f} {held:>13} {first:>20}")
print()
for a, b in (("weave/d1_fields", "weave/memcpy"), ("voice/Kv780_encode", "voice/ssi_encode"),
             ("voice/Hi3511_encode", "voice/ssi_encode"), ("voice/Kv780_decode", "voice/ssi_decode"),
             ("voice/Hi3511_decode", "voice/ssi_decode")):
    if a in med and b in med:
        print(f"{a:26} {med[a]:12.4g} {b:18} {med[b]:12.4g} {med[a] / med[b]:6.2f}")
PYTHON
