#!/usr/bin/env python3
"""Checks two grabs of the monitoring program's demonstration window, taken one after the other.

Camera N of the demonstration's recorder shows a solid box of its own colour in the top-left
quarter of its picture (tools/fixtures/make-fixtures.sh cam-numN). The check finds all 16 boxes in
the later grab, each a filled rectangle of the same size as the others, and derives each camera's
tile from its box: the box sits at (16, 16) of a 352x288 picture and is 144x112. It passes when
all 16 are found in tiles that do not overlap (16 distinct cameras on the screen) and every tile
changed between the two grabs (moving pictures).

The expected colours are the ones FFmpeg decodes from the fixture streams themselves, since the
picture went through YUV 4:2:0 on its way. The grabs are read as raw RGB through ffmpeg, so no
Python package beyond the standard library is needed.

usage: demo_check.py [--fixtures DIR] BEFORE.png AFTER.png
exit 0 when it passes, 1 with the reasons otherwise."""
import argparse
import os
import statistics
import struct
import subprocess
import sys

CAMERAS = 16
PICTURE_W, PICTURE_H = 352, 288
BOX_X, BOX_Y, BOX_W, BOX_H = 16, 16, 144, 112
# A box's pixel matches its colour within this much in each channel (scaling blurs only the
# edges; the codec moves a flat colour by a few units).
TOLERANCE = 24
# The grid the search walks, in pixels: a box on the smallest tile of a 4x4 screen is still
# dozens of steps across.
STEP = 2
# A tile moved when this share of its sampled pixels changed by more than TOLERANCE.
MOVED_SHARE = 0.005


def size_of(path):
    """A PNG's width and height, from its header chunk."""
    with open(path, "rb") as file:
        head = file.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


def read_rgb(path):
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True).stdout


def expected_colours(fixtures):
    """Each camera's box colour: the mean of the box's middle in the first picture FFmpeg decodes
    from its stream (all 16 side by side in one run, which spares 15 starts of ffmpeg)."""
    command = ["ffmpeg", "-v", "error"]
    for camera in range(1, CAMERAS + 1):
        command += ["-i", os.path.join(fixtures, f"cam-num{camera}.264")]
    command += ["-filter_complex", "".join(f"[{n}:v]" for n in range(CAMERAS)) + f"hstack=inputs={CAMERAS}",
                "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    raw = subprocess.run(command, check=True, capture_output=True).stdout
    width = PICTURE_W * CAMERAS
    colours = []
    for camera in range(CAMERAS):
        samples = [raw[(y * width + camera * PICTURE_W + x) * 3:(y * width + camera * PICTURE_W + x) * 3 + 3]
                   for y in range(BOX_Y + 20, BOX_Y + 60) for x in range(BOX_X + 20, BOX_X + 80)]
        colours.append(tuple(round(sum(s[c] for s in samples) / len(samples)) for c in range(3)))
    return colours


def colour_table(colours):
    """Maps each 5-bit-per-channel cell to the camera whose colour can match a pixel in it."""
    table = {}
    for index, colour in enumerate(colours):
        ranges = [range(max(0, c - TOLERANCE) >> 3, (min(255, c + TOLERANCE) >> 3) + 1) for c in colour]
        for r in ranges[0]:
            for g in ranges[1]:
                for b in ranges[2]:
                    table.setdefault((r << 10) | (g << 5) | b, []).append(index)
    return table


def matching_points(raw, width, height, colours):
    table = colour_table(colours)
    points = [set() for _ in colours]
    for y in range(0, height, STEP):
        row = y * width * 3
        for x in range(0, width, STEP):
            at = row + x * 3
            r, g, b = raw[at], raw[at + 1], raw[at + 2]
            candidates = table.get(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
            if not candidates:
                continue
            for index in candidates:
                cr, cg, cb = colours[index]
                if abs(r - cr) <= TOLERANCE and abs(g - cg) <= TOLERANCE and abs(b - cb) <= TOLERANCE:
                    points[index].add((x, y))
    return points


def components(points):
    """The 4-connected components of points on the search grid, as bounding boxes with fill."""
    found = []
    left = set(points)
    while left:
        start = left.pop()
        stack, members = [start], 0
        x0 = x1 = start[0]
        y0 = y1 = start[1]
        while stack:
            x, y = stack.pop()
            members += 1
            x0, x1, y0, y1 = min(x0, x), max(x1, x), min(y0, y), max(y1, y)
            for neighbour in ((x + STEP, y), (x - STEP, y), (x, y + STEP), (x, y - STEP)):
                if neighbour in left:
                    left.remove(neighbour)
                    stack.append(neighbour)
        w, h = x1 - x0 + STEP, y1 - y0 + STEP
        found.append({"x": x0, "y": y0, "w": w, "h": h, "fill": members * STEP * STEP / (w * h)})
    return found


def find_boxes(raw, width, height, colours):
    """Each camera's box, or None: a well-filled rectangle whose size agrees with the others'."""
    candidates = []
    for points in matching_points(raw, width, height, colours):
        boxes = [c for c in components(points) if c["fill"] >= 0.7 and c["w"] >= 16 and c["h"] >= 12]
        candidates.append(sorted(boxes, key=lambda c: c["w"] * c["h"], reverse=True))
    largest = [c[0] for c in candidates if c]
    if not largest:
        return [None] * len(colours)
    # Every tile of the screen has the same size, so the boxes agree; a stray match of a grey
    # does not move the median.
    reference_w = statistics.median(c["w"] for c in largest)
    reference_h = statistics.median(c["h"] for c in largest)
    chosen = []
    for boxes in candidates:
        fitting = [c for c in boxes
                   if abs(c["w"] - reference_w) <= 0.2 * reference_w and abs(c["h"] - reference_h) <= 0.2 * reference_h]
        chosen.append(fitting[0] if fitting else None)
    return chosen


def tile_of(box):
    sx, sy = box["w"] / BOX_W, box["h"] / BOX_H
    x0, y0 = box["x"] - BOX_X * sx, box["y"] - BOX_Y * sy
    return (round(x0), round(y0), round(x0 + PICTURE_W * sx), round(y0 + PICTURE_H * sy))


def overlap(a, b):
    return max(0, min(a[2], b[2]) - max(a[0], b[0])) * max(0, min(a[3], b[3]) - max(a[1], b[1]))


def moved_share(before, after, width, tile):
    x0, y0, x1, y1 = tile
    changed = total = 0
    for y in range(y0, y1, STEP):
        row = y * width * 3
        for x in range(x0, x1, STEP):
            at = row + x * 3
            total += 1
            if max(abs(before[at + c] - after[at + c]) for c in range(3)) > TOLERANCE:
                changed += 1
    return changed / max(total, 1)


def check(before_path, after_path, fixtures):
    width, height = size_of(after_path)
    if size_of(before_path) != (width, height):
        return [f"the grabs differ in size: {size_of(before_path)} and {width}x{height}"]
    before, after = read_rgb(before_path), read_rgb(after_path)
    colours = expected_colours(fixtures)
    boxes = find_boxes(after, width, height, colours)
    problems = [f"camera {n + 1}: no box of colour #{bytes(colours[n]).hex()} found"
                for n, box in enumerate(boxes) if box is None]
    if problems:
        return problems
    tiles = [tile_of(box) for box in boxes]
    for n, tile in enumerate(tiles):
        if tile[0] < -STEP or tile[1] < -STEP or tile[2] > width + STEP or tile[3] > height + STEP:
            problems.append(f"camera {n + 1}: its tile {tile} leaves the {width}x{height} grab")
        for m in range(n):
            area = (tile[2] - tile[0]) * (tile[3] - tile[1])
            if overlap(tile, tiles[m]) > 0.1 * area:
                problems.append(f"cameras {m + 1} and {n + 1} share a tile: {tiles[m]} and {tile}")
    if problems:
        return problems
    for n, tile in enumerate(tiles):
        clipped = (max(tile[0], 0), max(tile[1], 0), min(tile[2], width), min(tile[3], height))
        share = moved_share(before, after, width, clipped)
        if share < MOVED_SHARE:
            problems.append(f"camera {n + 1}: its tile {tile} did not move between the grabs "
                            f"({share:.2%} of it changed)")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fixtures", default=os.path.join(here, "..", "..", "build", "fixtures"))
    parser.add_argument("before")
    parser.add_argument("after")
    options = parser.parse_args()
    problems = check(options.before, options.after, options.fixtures)
    for problem in problems:
        print(f"demo_check.py: {problem}", file=sys.stderr)
    if not problems:
        print(f"demo_check.py: 16 numbered cameras found, all moving")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
