"""Checks the WAV that audio_check's tone left on OpenAL's wave back end: 16-bit mono at
8000 Hz, holding 2 s of the tone and peaking at its amplitude of 8000 (about -12 dB).

The file runs on as long as the device is open, and a busy machine may starve the source
for a moment, so the tone is measured by its loud samples rather than by the file's length:
a 1 kHz tone at 8000 Hz has 6 loud samples in every 8 (the other two are near 0), so 2 s of
it hold 12,000.

The back end writes WAVE_FORMAT_EXTENSIBLE, which older wave modules refuse, so the chunks
are read here.

usage: check_tone_wav.py <file.wav>
"""
import array
import struct
import sys


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    fmt = samples = None
    offset = 12
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        body = data[offset + 8:offset + 8 + size]
        if chunk == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            fmt = (rate, channels, bits)
        elif chunk == b"data":
            samples = body
        offset += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("no fmt or data chunk")
    return fmt, samples


def main(path):
    (rate, channels, bits), body = read_wav(path)
    faults = []
    if (rate, channels, bits) != (8000, 1, 16):
        faults.append("not 16-bit mono at 8000 Hz")
        peak, seconds, loud = 0, 0.0, 0
    else:
        samples = array.array("h", body[:len(body) & ~1])
        if sys.byteorder == "big":
            samples.byteswap()
        seconds = len(samples) / rate
        peak = max((abs(s) for s in samples), default=0)
        loud = sum(1 for s in samples if abs(s) > 1000)
    print(f"{path}: {rate} Hz, {channels} channel(s), {bits} bits, {seconds:.3f} s, "
          f"peak {peak}, {loud} loud samples")
    if not 11880 <= loud <= 12120:
        faults.append("does not hold 2 s of the tone")
    if not 7800 <= peak <= 8200:
        faults.append("peak is not the tone's amplitude of 8000")
    for fault in faults:
        print(f"{path}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
