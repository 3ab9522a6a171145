#!/usr/bin/env python3
"""Decodes drag blocks of kinds 0, 3 and 4 written by app_block_writer with struct, from the
block layout alone, and checks every field against the values the writer put in."""
import os
import struct
import subprocess
import sys
import tempfile
import uuid


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        length = self.take("H")
        raw = self.data[self.at:self.at + length]
        self.at += length
        assert length >= 1 and raw[-1] == 0, "string without its zero"
        return raw[:-1].decode("utf-8")


def decode_site(r):
    site = {"id": str(uuid.UUID(bytes_le=r.data[r.at:r.at + 16]))}
    r.at += 16
    for key in ("name", "address", "description", "mac"):
        site[key] = r.text()
    site["ports"] = r.take("iii")
    site["user"] = r.text()
    site["password"] = r.text()
    site["auto_login"] = r.take("B")
    site["layout"], site["cameras"], site["audios"], site["sensors"], site["alarms"] = r.take("iiiii")
    site["mask"] = r.take("I")
    site["groups"] = []
    for _ in range(16):
        name = r.text()
        status, covert, ptz, voice = r.take("iiBB")
        site["groups"].append((name, status, covert, ptz, voice))
    return site


def check_site(site):
    expected_groups = [("CAM%d" % (i + 1), 0, 0, 0, 0) for i in range(16)]
    expected_groups[2] = ("Gate", 0, 0, 0, 0)
    expected_groups[1] = ("CAM2", 7, 0, 0, 0)
    expected_groups[0] = ("CAM1", 0, 0, 1, 0)
    expected_groups[15] = ("CAM16", 0, -3, 0, 1)
    expected = {
        "id": "00112233-4455-6677-8899-aabbccddeeff", "name": "Depot 'east'", "address": "192.0.2.7",
        "description": "Ünïcode", "mac": "00:11:22:33:44:55", "ports": (9000, 9001, 9002),
        "user": "operator", "password": "", "auto_login": 1, "layout": 4, "cameras": 8, "audios": 4,
        "sensors": 2, "alarms": 1, "mask": 0x80000005, "groups": expected_groups,
    }
    for key, value in expected.items():
        assert site[key] == value, "%s: %r != %r" % (key, site[key], value)


def date_time(r):
    year, month, day, offset, hour, minute, second = r.take("HBBbBBB")
    return (year, month, day, hour, minute, second, offset)


def main(writer):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, folder], check=True)
        expectations = {0: (2026, 12, 14, 21, 5, 9, 0), 3: (2025, 2, 28, 23, 59, 58, 0), 4: None}
        for kind, when in expectations.items():
            with open(os.path.join(folder, "kind%d.bin" % kind), "rb") as f:
                data = f.read()
            assert b"never-in-a-block" not in data
            r = Reader(data)
            magic, read_kind = r.take("Ii")
            assert magic == 0xFF4B0082 and data[:4] == bytes([0x82, 0x00, 0x4B, 0xFF]), hex(magic)
            assert read_kind == kind
            check_site(decode_site(r))
            if when is not None:
                assert date_time(r) == when, "kind %d date and time" % kind
            else:
                assert r.take("ii") == (11, 42), "kind 4 cameras"
            assert r.at == len(data), "kind %d: %d bytes left" % (kind, len(data) - r.at)
            print("kind %d: %d bytes decoded" % (kind, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
