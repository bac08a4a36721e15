#!/usr/bin/env python3
"""Regenerates the application icons in icons/ from the one drawing below.

The drawing is a rounded square in a strong blue (lighter at the top left)
with a white, round-cornered "T". Every size is rendered
directly from signed distance functions, so each one is sharp and
anti-aliased on its own pixel grid rather than scaled from a big bitmap.

Outputs (byte-for-byte reproducible; standard library only):
  icons/16x16.png, 24x24.png, 32x32.png, 48x48.png, 64x64.png, 128x128.png,
  128x128@2x.png (256 px): the sizes desktops look for in the hicolor theme
  icons/icon.svg   the same drawing as a scalable image
  icons/icon.icns  PNG-based entries, 32 to 1024 px
  icons/icon.ico   six 32-bit BGRA DIB images with AND mask: 16, 24, 32, 48, 64, 256

Usage: make_icons.py [--out DIR] [--check]
  --check  render in memory and fail if a file in DIR differs.
"""

import argparse
import math
import pathlib
import struct
import sys
import zlib

ICO_SIZES = (16, 24, 32, 48, 64, 256)
# PNG files of their own, by size (256 keeps the name the bundles use).
PNG_FILES = {16: "16x16.png", 24: "24x24.png", 32: "32x32.png", 48: "48x48.png",
             64: "64x64.png", 128: "128x128.png", 256: "128x128@2x.png"}
# (type code, pixel size) of the PNG-carrying ICNS entries.
ICNS_ENTRIES = (
    (b"ic11", 32), (b"ic12", 64), (b"ic07", 128), (b"ic13", 256),
    (b"ic08", 256), (b"ic14", 512), (b"ic09", 512), (b"ic10", 1024),
)

# The drawing, in unit coordinates (0..1, y down).
TILE_MARGIN = 0.035
TILE_RADIUS = 0.22
BLUE_LIGHT = (0x3A, 0x7B, 0xF5)
BLUE_DARK = (0x14, 0x45, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)
# The T: a bar and a stem, each a rounded box (centre x, centre y, half w, half h, radius).
T_BAR = (0.5, 0.3, 0.26, 0.08, 0.04)
T_STEM = (0.5, 0.5, 0.085, 0.28, 0.04)


def rounded_box(px, py, box):
    """Signed distance from (px, py) to a rounded box; negative inside."""
    cx, cy, hw, hh, r = box
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def coverage(distance, pixel):
    """Area coverage of a pixel by a shape, from its distance in unit coordinates."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def render(size):
    """Returns the drawing at size x size as straight RGBA bytes, rows top to bottom."""
    pixel = 1.0 / size
    half_tile = 0.5 - TILE_MARGIN
    tile = (0.5, 0.5, half_tile, half_tile, TILE_RADIUS)
    out = bytearray(size * size * 4)
    for y in range(size):
        py = (y + 0.5) * pixel
        for x in range(size):
            px = (x + 0.5) * pixel
            a_tile = coverage(rounded_box(px, py, tile), pixel)
            if a_tile <= 0.0:
                continue  # stays (0, 0, 0, 0): transparent corners carry no colour
            d_t = min(rounded_box(px, py, T_BAR), rounded_box(px, py, T_STEM))
            a_t = coverage(d_t, pixel)
            # Diagonal gradient from the top-left corner to the bottom-right one.
            g = min(1.0, max(0.0, (px + py - 2 * TILE_MARGIN) / (2 - 4 * TILE_MARGIN)))
            rgb = [BLUE_LIGHT[i] + (BLUE_DARK[i] - BLUE_LIGHT[i]) * g for i in range(3)]
            rgb = [c + (WHITE[i] - c) * a_t for i, c in enumerate(rgb)]
            alpha = round(255 * a_tile)
            if alpha == 0:
                continue
            o = (y * size + x) * 4
            out[o:o + 4] = bytes((round(rgb[0]), round(rgb[1]), round(rgb[2]), alpha))
    return bytes(out)


def png(size, rgba):
    """Encodes straight RGBA pixels as an 8-bit RGBA PNG."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icns(pngs):
    """Apple icon file: a header and one PNG-carrying entry per type code."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data
                    for kind, data in ((k, pngs[s]) for k, s in ICNS_ENTRIES))
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def dib(size, rgba):
    """One ICO image: BITMAPINFOHEADER, bottom-up BGRA rows, then the 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = rgba[y * size * 4:(y + 1) * size * 4]
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            colour += bytes((b, g, r, a))
            if a == 0:  # masked out: the pixel does not show at all
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def ico(images):
    """Windows icon file holding the given (size, DIB) images in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return out + entries + blobs


def svg():
    """The drawing as SVG: the same rounded boxes, and a linear gradient along
    the same diagonal (SVG projects each point onto the gradient's vector,
    which gives the same fraction as render())."""
    side = 256

    def n(v):
        return f"{v * side:.2f}".rstrip("0").rstrip(".")

    def rect(box, fill):
        cx, cy, hw, hh, r = box
        return (f'<rect x="{n(cx - hw)}" y="{n(cy - hh)}" width="{n(2 * hw)}" '
                f'height="{n(2 * hh)}" rx="{n(r)}" fill="{fill}"/>')

    def colour(rgb):
        return "#%02x%02x%02x" % rgb

    half_tile = 0.5 - TILE_MARGIN
    lo, hi = TILE_MARGIN, 1 - TILE_MARGIN
    return "\n".join([
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{side}" height="{side}" '
        f'viewBox="0 0 {side} {side}">',
        f'  <linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="{n(lo)}" y1="{n(lo)}" '
        f'x2="{n(hi)}" y2="{n(hi)}">',
        f'    <stop offset="0" stop-color="{colour(BLUE_LIGHT)}"/>',
        f'    <stop offset="1" stop-color="{colour(BLUE_DARK)}"/>',
        '  </linearGradient>',
        "  " + rect((0.5, 0.5, half_tile, half_tile, TILE_RADIUS), "url(#tile)"),
        "  " + rect(T_BAR, colour(WHITE)),
        "  " + rect(T_STEM, colour(WHITE)),
        "</svg>",
        "",
    ]).encode()


def build():
    """Returns {file name: bytes} for every output."""
    sizes = sorted(set(ICO_SIZES) | {s for _, s in ICNS_ENTRIES} | set(PNG_FILES))
    pixels = {s: render(s) for s in sizes}
    pngs = {s: png(s, pixels[s]) for s in sizes}
    return {
        **{name: pngs[size] for size, name in PNG_FILES.items()},
        "icon.svg": svg(),
        "icon.icns": icns(pngs),
        "icon.ico": ico([(s, dib(s, pixels[s])) for s in ICO_SIZES]),
    }


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=pathlib.Path, default=root / "icons")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    files = build()
    if args.check:
        stale = [n for n, data in files.items()
                 if not (args.out / n).is_file() or (args.out / n).read_bytes() != data]
        for name in stale:
            print(f"make_icons: {args.out / name} is out of date", file=sys.stderr)
        return 1 if stale else 0
    args.out.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (args.out / name).write_bytes(data)
        print(f"wrote {args.out / name} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
