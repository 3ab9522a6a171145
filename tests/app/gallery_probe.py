#!/usr/bin/env python3
"""Probes the control gallery's picture for controls that stand out of the dark look.

usage: gallery_probe.py FFMPEG GALLERY_PNG

ffmpeg decodes the PNG to RGB bytes. Each probed area must hold no white: the sortable list's
empty rows and the tab page's pane, which would stand out white on the kit's dark look, and the
end of the "Checked, disabled" label, which a control placed over it would cover. That label's
end must hold some of its text.

Every button must say what it does: inside its edges its face holds caption pixels (markedly
brighter than the face itself, the text or the glyph the kit drew), and they keep clear of the
button's left and right edges, which a caption cut by its button would reach.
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

# name: (left, top, width, height) of each button of the gallery.
BUTTONS = {
    "button 'Normal'": (12, 12, 96, 24),
    "button 'Hover'": (116, 12, 96, 24),
    "check button 'Pressed'": (220, 12, 96, 24),
    "button 'Disabled'": (324, 12, 96, 24),
    **{f"radio button {i + 1}": (12 + i * 32, 48, 28, 24) for i in range(5)},
    "colour button 'Colour'": (12, 140, 96, 24),
    "colour radio 'Day'": (116, 140, 60, 24),
    "colour radio 'Night'": (180, 140, 60, 24),
    "button 'Menu'": (460, 566, 96, 24),
}
# The edges a button's frame may draw on: its caption is looked for inside them.
FRAME = 3
# A caption pixel is at least this much brighter (sum of R, G and B) than the face's commonest one.
CAPTION_CONTRAST = 150
# Fewer caption pixels than this is a blank face.
FEWEST_CAPTION_PIXELS = 8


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
    for name, (left, top, width, height) in BUTTONS.items():
        inside = [(x, y) for y in range(top + FRAME, top + height - FRAME)
                  for x in range(left + FRAME, left + width - FRAME)]
        brightness = [sum(pixel(x, y)) for x, y in inside]
        face = max(set(brightness), key=brightness.count)
        caption = [(x, y) for x, y in inside if sum(pixel(x, y)) >= face + CAPTION_CONTRAST]
        if len(caption) < FEWEST_CAPTION_PIXELS:
            problems.append(f"{name}: a blank face ({len(caption)} caption pixels)")
        elif min(x for x, _ in caption) <= left + FRAME or max(x for x, _ in caption) >= left + width - FRAME - 1:
            problems.append(f"{name}: its caption runs to the button's edge")
    for problem in problems:
        print(f"gallery_probe.py: {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
