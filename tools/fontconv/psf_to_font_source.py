#!/usr/bin/python3
"""One-off conversion of an 8x16 PSF1 console font into the text source of
the font atlas (assets/src/images/font.txt), kept to document how the glyph
shapes were taken.

Usage: psf_to_font_source.py FONT.psf.gz > assets/src/images/font.txt

The font used was Lat15-Fixed16.psf.gz of Debian's console-setup-linux 1.221
(see assets/src/images/FONT.md). Only the glyphs of printable ASCII 33..126
are taken; every other cell of the atlas stays empty. The PSF's Unicode table
finds each character's glyph, so the glyph order inside the PSF does not
matter.
"""
import gzip
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE_512 = 0x01
PSF1_MODE_HAS_TABLE = 0x02
CELL_WIDTH = 8
CELL_HEIGHT = 16


def read_psf1(path):
    data = gzip.open(path, "rb").read()
    if data[:2] != PSF1_MAGIC:
        sys.exit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    if height != CELL_HEIGHT:
        sys.exit(f"{path}: glyphs are {height} rows high, want {CELL_HEIGHT}")
    if not mode & PSF1_MODE_HAS_TABLE:
        sys.exit(f"{path}: no Unicode table")
    count = 512 if mode & PSF1_MODE_512 else 256
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    # Unicode table: per glyph, 16-bit code points, 0xFFFE starts a sequence
    # (ignored here), 0xFFFF ends the glyph's entry.
    by_code = {}
    pos = 4 + count * height
    for index in range(count):
        in_sequence = False
        while True:
            value = data[pos] | (data[pos + 1] << 8)
            pos += 2
            if value == 0xFFFF:
                break
            if value == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                by_code.setdefault(value, index)
    return glyphs, by_code


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: psf_to_font_source.py FONT.psf.gz")
    glyphs, by_code = read_psf1(sys.argv[1])
    out = sys.stdout
    out.write("# Font atlas: 32 x 8 cells of 8 x 16 pixels, cell of code c at\n")
    out.write("# column c % 32, row c / 32 from the top left. Glyphs of printable\n")
    out.write("# ASCII 33..126 in opaque white; all else transparent.\n")
    out.write("# Glyph shapes: see FONT.md (origin and licence).\n")
    out.write("format argb1555\n")
    out.write("header v5\n")
    out.write("size 256 128\n")
    out.write("resolution 2835\n")
    out.write("colour . 0000\n")
    out.write("colour # FFFF\n")
    out.write("fill .\n")
    out.write(f"grid {CELL_WIDTH} {CELL_HEIGHT}\n")
    for code in range(33, 127):
        if code not in by_code:
            sys.exit(f"no glyph for code {code}")
        out.write(f"\n# {chr(code)!r} ({code})\n")
        out.write(f"cell {code}\n")
        for byte in glyphs[by_code[code]]:
            out.write("".join("#" if byte & (0x80 >> x) else "." for x in range(CELL_WIDTH)) + "\n")


main()
