#!/usr/bin/env python3
"""Writes the example pair: a 4 KiB firmware-like image and a patched copy.

The image has a vector table, code-like bytes, a version string and 0xFF padding.
The patch changes a handful of places: two adjacent changes with one equal byte
between them, changes that cross an address ending in 7, a longer stretch that
takes several lines, the version string and a few bytes in the padding.
Run it from anywhere; it writes firmware-original.bin and firmware-patched.bin
beside itself and always the same bytes.
"""
import os
import struct

SIZE = 4096


def code_bytes(count, seed):
    """Deterministic bytes that look like machine code (a small LCG)."""
    out = bytearray()
    state = seed
    while len(out) < count:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((state >> 16) & 0xFF)
    return bytes(out)


def original_image():
    image = bytearray(b"\xff" * SIZE)
    vectors = [0x20008000] + [0x08000101 + 4 * i for i in range(31)]
    image[0:128] = b"".join(struct.pack("<I", v) for v in vectors)
    image[0x100:0xC00] = code_bytes(0xB00, seed=2024)
    version = b"BOOT v1.0.3 (c) Example Devices\x00"
    image[0xC00:0xC00 + len(version)] = version
    return image


def patched_image(image):
    patched = bytearray(image)
    # Two changes with one equal byte between them: one line.
    patched[0x0102] ^= 0x40
    patched[0x0104] ^= 0x01
    # Four bytes across the address 0x0417: cut into two lines.
    patched[0x0415:0x0419] = b"\x00\xbf\x00\xbf"
    # A branch rewritten over twelve bytes: several lines.
    patched[0x0A33:0x0A3F] = bytes.fromhex("4ff0000170472de9f0414ff0")
    # The version string.
    patched[0x0C0A] = ord("4")
    # A hook placed in the padding.
    patched[0x0F80:0x0F86] = bytes.fromhex("08b5fff7bafe")
    return patched


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    image = original_image()
    with open(os.path.join(here, "firmware-original.bin"), "wb") as f:
        f.write(image)
    with open(os.path.join(here, "firmware-patched.bin"), "wb") as f:
        f.write(patched_image(image))


if __name__ == "__main__":
    main()
