#!/usr/bin/env python3
"""Checks the unwinder's search table (.eh_frame_hdr) of ELF files: every entry must name a
frame description that covers at least one byte. The unwinder finds a function's description by
the last entry that starts at or before the address; an entry of no length that starts where a
real function starts can hide that function's description, and an exception thrown through it
then ends the program in std::terminate, however many handlers wait above it. g++ makes such
descriptions for a function's empty cold part; some linkers list them.
usage: check-unwind-table.py ELF...   exits 1 when any file has such an entry."""
import struct
import subprocess
import sys


def sections(path):
    """name -> (address, file offset, size) of each section, as readelf reads them."""
    out = subprocess.run(["readelf", "-W", "-S", path], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 6 and fields[0].startswith("[") and fields[1].startswith("."):
            found[fields[1]] = (int(fields[3], 16), int(fields[4], 16), int(fields[5], 16))
    return found


def read_encoded(data, at, encoding, address):
    """One pointer of the given DWARF encoding at data[at] (the section byte at `address`):
    (value, size). Only the encodings the x86-64 toolchains write are read."""
    form, relative = encoding & 0x0F, encoding & 0x70
    if form == 0x0B:  # sdata4
        value, size = struct.unpack_from("<i", data, at)[0], 4
    elif form == 0x03:  # udata4
        value, size = struct.unpack_from("<I", data, at)[0], 4
    elif form in (0x04, 0x0C):  # udata8, sdata8
        value, size = struct.unpack_from("<q" if form == 0x0C else "<Q", data, at)[0], 8
    else:
        raise ValueError(f"pointer encoding 0x{encoding:02x}")
    if relative == 0x10:  # pc-relative
        value += address
    return value, size


def empty_entries(path):
    """The search table's entries whose description covers no byte: (start, fde address)."""
    found = sections(path)
    if ".eh_frame_hdr" not in found or ".eh_frame" not in found:
        return []
    with open(path, "rb") as f:
        def load(name):
            address, offset, size = found[name]
            f.seek(offset)
            return address, f.read(size)
        hdr_address, hdr = load(".eh_frame_hdr")
        frame_address, frame = load(".eh_frame")
    version, frame_encoding, count_encoding, table_encoding = hdr[0:4]
    if version != 1 or table_encoding != 0x3B:
        raise ValueError(f"{path}: search table version {version}, encoding 0x{table_encoding:02x}")
    at = 4
    _, size = read_encoded(hdr, at, frame_encoding, hdr_address + at)
    at += size
    count, size = read_encoded(hdr, at, count_encoding, hdr_address + at)
    at += size
    empty = []
    for _ in range(count):
        start, fde = struct.unpack_from("<ii", hdr, at)
        at += 8
        start += hdr_address
        fde += hdr_address
        # The description: length, the pointer back to its CIE, then its start and its length in
        # the CIE's pointer encoding, which both toolchains write as pc-relative sdata4 here.
        fde_at = fde - frame_address
        cie_at = fde_at + 4 - struct.unpack_from("<I", frame, fde_at + 4)[0]
        encoding = cie_pointer_encoding(frame, cie_at)
        pc_at = fde_at + 8
        _, size = read_encoded(frame, pc_at, encoding, frame_address + pc_at)
        length, _ = read_encoded(frame, pc_at + size, encoding & 0x0F, 0)
        if length == 0:
            empty.append((start, fde))
    return empty


def uleb(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def cie_pointer_encoding(frame, cie_at):
    """The FDE pointer encoding ('R') of the CIE at frame[cie_at]; absptr when it has none."""
    at = cie_at + 8 + 1  # length, id, version
    end = frame.index(0, at)
    augmentation = frame[at:end].decode()
    at = end + 1
    _, at = uleb(frame, at)  # code alignment
    _, at = uleb(frame, at)  # data alignment (sleb; only skipped)
    at += 1  # return address register (version 1)
    if not augmentation.startswith("z"):
        return 0x00
    _, at = uleb(frame, at)  # augmentation data length
    for letter in augmentation[1:]:
        if letter == "R":
            return frame[at]
        if letter == "P":
            encoding = frame[at]
            at += 1
            at += {0x03: 4, 0x0B: 4, 0x04: 8, 0x0C: 8}.get(encoding & 0x0F, 8)
        elif letter == "L":
            at += 1
    return 0x00


def main():
    failed = 0
    for path in sys.argv[1:]:
        empty = empty_entries(path)
        for start, fde in empty:
            print(f"{path}: the search table lists a description of no length at 0x{start:x} (FDE at 0x{fde:x})")
        failed += 1 if empty else 0
    if failed:
        return 1
    print(f"{len(sys.argv) - 1} files: every search table entry covers its function")
    return 0


if __name__ == "__main__":
    sys.exit(main())
