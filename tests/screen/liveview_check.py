#!/usr/bin/env python3
"""Runs the live view twice and checks its snapshots with ffmpeg's decode of the PNGs:
16 cameras on the offscreen platform, and 4 cameras with a translucent sign board under Xvfb.
Borders sit at the layout's positions, the selected tile has the marked border, the capture
equals the frame PNG outside the sign board, blends inside it, and shows the frame at the
board's rounded corners. With each camera's own stream (FIXTURES/cam-solidN.264), the centre
region of every tile has the mean of ffmpeg's decode of that stream (within 2) and a standard
deviation below 2: no tile blank, stale or showing another camera.
usage: liveview_check.py LIVEVIEW WORKDIR FIXTURES"""
import os
import subprocess
import sys

WIDTH, HEIGHT = 1280, 720
BORDER = (0x60, 0x60, 0x60)
MARKED = (0x00, 0xC0, 0x00)
BOARD_FILL = (0x30, 0x30, 0x30)


def decode(path):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    assert len(raw) == WIDTH * HEIGHT * 3, f"{path}: {len(raw)} bytes, not {WIDTH}x{HEIGHT}"
    return raw


def pixel(raw, x, y):
    at = (y * WIDTH + x) * 3
    return tuple(raw[at:at + 3])


def stream_colour(fixtures, camera):
    """The mean colour of the first picture of the camera's stream, as ffmpeg decodes it."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(fixtures, f"cam-solid{camera}.264"),
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    count = len(raw) // 3
    return tuple(sum(raw[i::3]) / count for i in range(3))


def check_tiles(raw, grid, fixtures, label):
    cell_w, cell_h = WIDTH // grid, HEIGHT // grid
    for tile in range(grid * grid):
        row, column = divmod(tile, grid)
        x0, y0 = column * cell_w + cell_w * 3 // 10, row * cell_h + cell_h * 3 // 10
        x1, y1 = column * cell_w + cell_w * 7 // 10, row * cell_h + cell_h * 7 // 10
        samples = [pixel(raw, x, y) for y in range(y0, y1) for x in range(x0, x1)]
        expected = stream_colour(fixtures, tile + 1)
        for channel in range(3):
            values = [sample[channel] for sample in samples]
            mean = sum(values) / len(values)
            deviation = (sum((v - mean) ** 2 for v in values) / len(values)) ** 0.5
            assert abs(mean - expected[channel]) <= 2, \
                f"{label}: tile {tile + 1} channel {channel}: mean {mean:.1f}, the stream's {expected[channel]:.1f}"
            assert deviation < 2, f"{label}: tile {tile + 1} channel {channel}: deviation {deviation:.2f}"


def run(liveview, arguments, env):
    result = subprocess.run([liveview] + arguments, env=env, capture_output=True, text=True, timeout=180)
    assert result.returncode == 0, f"liveview {arguments} exited {result.returncode}: {result.stderr}"


def check_borders(raw, grid, label):
    cell_w, cell_h = WIDTH // grid, HEIGHT // grid
    for row in range(grid):
        for column in range(grid):
            x, y = column * cell_w, row * cell_h
            assert pixel(raw, x, y + cell_h // 2) == BORDER, f"{label}: left border of tile {row * grid + column}"
            assert pixel(raw, x + cell_w // 2, y) == BORDER, f"{label}: top border of tile {row * grid + column}"
    assert pixel(raw, WIDTH - 1, HEIGHT // 2) == BORDER, f"{label}: the frame's last column"
    assert pixel(raw, 1, cell_h // 2) == MARKED, f"{label}: the selected tile's inner border"
    assert pixel(raw, cell_w + 1, cell_h // 2) != MARKED, f"{label}: an unselected tile's inner border"


def main():
    liveview, work, fixtures = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)

    offscreen = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    snapshot = os.path.join(work, "s.png")
    run(liveview, ["--cameras", "16", "--snapshot", snapshot], offscreen)
    shown, frame = decode(snapshot), decode(os.path.join(work, "s.frame.png"))
    assert shown == frame, "offscreen: the capture differs from the frame"
    check_borders(frame, 4, "16 cameras")
    check_tiles(frame, 4, fixtures, "16 cameras")

    xvfb = {k: v for k, v in os.environ.items() if k != "QT_QPA_PLATFORM"}
    snapshot = os.path.join(work, "x.png")
    subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset", liveview, "--cameras", "4", "--sign", "TEST",
                    "--alpha", "200", "--snapshot", snapshot], env=xvfb, check=True, capture_output=True, timeout=180)
    shown, frame = decode(snapshot), decode(os.path.join(work, "x.frame.png"))
    check_borders(frame, 2, "4 cameras")
    check_tiles(frame, 2, fixtures, "4 cameras")
    differing = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if pixel(shown, x, y) != pixel(frame, x, y)]
    assert differing, "the sign board is missing from the capture"
    left, right = min(x for x, _ in differing), max(x for x, _ in differing)
    top, bottom = min(y for _, y in differing), max(y for _, y in differing)
    assert right - left + 1 >= 80 and bottom - top + 1 >= 45, f"board {left},{top}-{right},{bottom} too small"
    centre_x, centre_y = (left + right) // 2, (top + bottom) // 2
    assert abs(centre_x - WIDTH // 2) <= 1 and abs(centre_y - HEIGHT // 2) <= 1, "the board is not centred"
    for corner in [(left, top), (right, top), (left, bottom), (right, bottom)]:
        assert pixel(shown, *corner) == pixel(frame, *corner), f"corner {corner} does not show the frame"
    # Inside the board, away from its text: the board's fill at alpha 200 over the frame.
    x, y = left + 6, centre_y
    expected = tuple((200 * c + 55 * b) // 255 for c, b in zip(BOARD_FILL, pixel(frame, x, y)))
    got = pixel(shown, x, y)
    assert all(abs(g - e) <= 2 for g, e in zip(got, expected)), f"blend at {x},{y}: {got} not {expected}"
    print("liveview_check: borders, capture, sign board: ok")


if __name__ == "__main__":
    main()
