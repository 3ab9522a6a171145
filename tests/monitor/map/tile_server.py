#!/usr/bin/env python3
"""A tile server on 127.0.0.1 for the map journey: GET /Z/X/Y.png answers a 256x256 PNG of one
colour that encodes the tile, red X mod 256, green Y mod 256, blue 10 x Z, so a grab of the map
tells which tile lies where. Every request line is appended to the log; any other path is
answered 404. Prints "listening PORT" once it accepts connections; runs until ended by a signal.

    tile_server.py --log FILE
"""

import argparse
import http.server
import re
import struct
import sys
import zlib

TILE = re.compile(r"^/(\d+)/(\d+)/(\d+)\.png$")


def png(red, green, blue, size=256):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes((red, green, blue)) * size
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    arguments = parser.parse_args()
    log = open(arguments.log, "a", buffering=1, encoding="utf-8")

    class Tiles(http.server.BaseHTTPRequestHandler):
        def do_GET(self):  # noqa: N802 (the library's name)
            log.write(f"{self.command} {self.path}\n")
            match = TILE.match(self.path)
            if not match:
                self.send_error(404)
                return
            z, x, y = (int(v) for v in match.groups())
            body = png(x % 256, y % 256, (10 * z) % 256)
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Tiles)
    print(f"listening {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
