#!/usr/bin/env python3
"""Probes the control gallery's picture for controls that stand out of the dark look.

usage: gallery_probe.py FFMPEG GALLERY_PNG

ffmpeg decodes the PNG to RGB bytes. Each probed area must hold no white: the sortable list's
empty rows and the tab page's pane, which would stand out white on the kit's dark look, and the
end of the "Checked, disabled" label, which a control placed over it would cover. That label's
end must hold some of its text.
"""
import subprocess
import sys

WIDTH, HEIGHT = 600, 720

# name: (left, top, right, bottom), all inclusive, in the gallery's 600 x 720 window.
AREAS = {
    "the sortable list's empty rows": (452, 490, 580, 540),
    "the tab page's pane": (30, 650, 570, 675),
    "the end of the label 'Checked, disabled'": (250, 106, 320, 122),
}
TEXT_AREA = "the end of the label 'Checked, disabled'"


def main():
    ffmpeg, picture = sys.argv[1], sys.argv[2]
    pixels = subprocess.run([ffmpeg, "-v", "error", "-i", picture, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                            check=True, capture_output=True).stdout
    if len(pixels) != WIDTH * HEIGHT * 3:
        print(f"gallery_probe.py: {len(pixels)} bytes, not a {WIDTH} x {HEIGHT} picture")
        return 1

    def pixel(x, y):
        at = (y * WIDTH + x) * 3
        return tuple(pixels[at:at + 3])

    background = pixel(2, HEIGHT - 2)
    problems = []
    for name, (left, top, right, bottom) in AREAS.items():
        area = [pixel(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)]
        white = sum(1 for rgb in area if min(rgb) >= 200)
        if white:
            problems.append(f"{name}: {white} white pixels on the dark look")
        if name == TEXT_AREA and all(rgb == background for rgb in area):
            problems.append(f"{name}: no text")
    for problem in problems:
        print(f"gallery_probe.py: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
