#!/usr/bin/env python3
"""Writes the example pair: a 4 KiB firmware-like image and a patched copy;
and the files of the README's vkptool session: that image again as
firmware.bin, four patches for it in patches/, the two patches that the
README shows with `vkptool show` and one whose byte `--set` chooses; and
firmware-v2.bin, the next version of that firmware, to which `vkptool port`
ports the patches written for firmware.bin.

The image has a vector table, code-like bytes, a version string and 0xFF padding.
The patch changes a handful of places: two adjacent changes with one equal byte
between them, changes that cross an address ending in 7, a longer stretch that
takes several lines, the version string and a few bytes in the padding.
Like a full-flash dump, the image starts at address 0, and so do the
patches' addresses, as in the community's archive: no -b is needed.
Run it from anywhere; it writes its files beside itself and always the same
bytes.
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


def next_version(image):
    """The firmware's next version: 0x40 bytes of new code put in at 0x300,
    so that the code after them and the version string move by 0x40 (the
    padding at the end is 0x40 bytes shorter), the volume table's second
    entry rewritten, and the version string says 1.1.3."""
    v2 = bytearray(image[:0x300]) + bytearray(code_bytes(0x40, seed=2025)) + bytearray(image[0x300:SIZE - 0x40])
    v2[0x0455:0x0459] = bytes.fromhex("6042A97C")
    v2[0xC48] = ord("1")
    return v2


# The session's patches: three written for this image, and one for another
# firmware, whose old data this image does not hold.
PATCHES = {
    "patches/boot.vkp": """; Boot from the second entry point
0008: 05010008 09010008
""",
    "patches/clock.vkp": """; 24-hour clock, and the version that says so
0A33: 0ED64200C9AC56A93385201C 4FF0000170472DE9F0414FF0
0C0A: "3" "4"   ; BOOT v1.0.4
""",
    "patches/elfpack.vkp": """; ElfPack loader hook, for another firmware
0F80: 00B5FFF7BAFE 08B5FFF7BAFE
""",
    "patches/volume.vkp": """; Louder ring tone
0102: 20C1CD 60C1CC   ; volume table
0415: 0x6042A96C 0xBF00BF00
""",
    # The README's examples of `vkptool show`.
    "sound.vkp": """; Louder ring tone, E71v45
#pragma disable warn_no_old_on_apply
+A0000000
0102: 20C1CD 60C1CC   ; volume table
0415: 0x6CA94260 0i00191,0i00191
+0
#pragma enable warn_no_old_on_apply
""",
    "broken.vkp": """; x
+A0000000
10: 112 22
20: 11 22
""",
    # The README's example of a patch that leaves a byte to its user.
    "profile.vkp": """; Start in a chosen profile: NN is its number, 01 to 03
0900: 229D NN20
""",
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    image = original_image()
    for name in ("firmware-original.bin", "firmware.bin"):
        with open(os.path.join(here, name), "wb") as f:
            f.write(image)
    with open(os.path.join(here, "firmware-patched.bin"), "wb") as f:
        f.write(patched_image(image))
    with open(os.path.join(here, "firmware-v2.bin"), "wb") as f:
        f.write(next_version(image))
    os.makedirs(os.path.join(here, "patches"), exist_ok=True)
    for name, text in PATCHES.items():
        with open(os.path.join(here, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
