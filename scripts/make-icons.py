#!/usr/bin/env python3
"""The application's artwork, drawn from geometry with the standard library alone.

  make-icons.py images [ICON_DIR]        writes 32x32.png, 128x128.png, 128x128@2x.png and icon.ico
  make-icons.py window-icon ICO OUT.cpp  writes the ico's first (16x16, 32-bit) image as an RGBA table

The mark: a white weather-vane arrow, pointing up and to the right, on a deep teal disc.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

ICO_SIZES = (16, 32, 48, 128, 256)
PNG_FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256))
SUPERSAMPLING = 4

TEAL = (0x1F, 0x6F, 0x8B)
WHITE = (0xFF, 0xFF, 0xFF)


def in_disc(x, y):
    return (x - 0.5) ** 2 + (y - 0.5) ** 2 <= 0.47 ** 2


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def near_segment(x, y, a, b, half_width):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half_width


def in_arrow(x, y):
    head = ((0.76, 0.24), (0.47, 0.30), (0.70, 0.53))
    if in_triangle(x, y, *head) or near_segment(x, y, (0.27, 0.73), (0.62, 0.38), 0.05):
        return True
    # Swept-back tail fins on either side of the shaft.
    for px, py in ((0.27, 0.73), (0.36, 0.64)):
        tip = (px + 0.07, py - 0.07)
        if in_triangle(x, y, (px, py), (px - 0.13, py), tip) or in_triangle(x, y, (px, py), (px, py + 0.13), tip):
            return True
    return False


def render(size):
    """Rows top to bottom of (r, g, b, a), anti-aliased by supersampling."""
    rows = []
    n = SUPERSAMPLING
    for py in range(size):
        row = []
        for px in range(size):
            disc = arrow = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    if in_disc(x, y):
                        disc += 1
                        if in_arrow(x, y):
                            arrow += 1
            if disc == 0:
                row.append((0, 0, 0, 0))
                continue
            mix = arrow / disc
            colour = tuple(round(t + (w - t) * mix) for t, w in zip(TEAL, WHITE))
            row.append(colour + (round(255 * disc / (n * n)),))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 32-bit BMP image as an ico holds it: BGRA rows bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        dimension = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + entries + data


def write_images(folder):
    folder.mkdir(parents=True, exist_ok=True)
    rendered = {size: render(size) for size in sorted(set(ICO_SIZES) | {s for _, s in PNG_FILES})}
    for name, size in PNG_FILES:
        (folder / name).write_bytes(png_bytes(rendered[size]))
    (folder / "icon.ico").write_bytes(ico_bytes([(size, dib_bytes(rendered[size])) for size in ICO_SIZES]))


def first_ico_image_rgba(ico):
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    if reserved != 0 or kind != 1 or count == 0:
        raise ValueError("not an icon file")
    width, height, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", ico, 6)
    if (width, height, bits) != (16, 16, 32):
        raise ValueError(f"first image is {width or 256}x{height or 256} at {bits} bits, not 16x16 at 32")
    header_size, dib_width, dib_height, _, dib_bits, compression = struct.unpack_from("<IiiHHI", ico, offset)
    if (header_size, dib_width, dib_height, dib_bits, compression) != (40, 16, 32, 32, 0):
        raise ValueError("first image is no uncompressed 32-bit bitmap")
    start = offset + header_size
    bottom_up = [ico[start + row * 64:start + (row + 1) * 64] for row in range(16)]
    rgba = bytearray()
    for row in reversed(bottom_up):
        for x in range(16):
            b, g, r, a = row[4 * x:4 * x + 4]
            rgba += bytes((r, g, b, a))
    return bytes(rgba)


def write_window_icon(ico_path, out_path):
    rgba = first_ico_image_rgba(ico_path.read_bytes())
    lines = []
    for at in range(0, len(rgba), 16):
        lines.append("    " + ", ".join(f"0x{v:02x}" for v in rgba[at:at + 16]) + ",")
    text = (
        f"// Generated from {ico_path.name} by scripts/make-icons.py at build time; do not edit.\n"
        "#include \"launcher-app/identity/default_window_icon.hpp\"\n\n"
        "namespace kestrelvane {\n\n"
        "namespace {\n\n"
        f"constexpr std::array<std::uint8_t, {len(rgba)}> pixels = {{\n"
        + "\n".join(lines) + "\n};\n\n"
        "}  // namespace\n\n"
        "std::span<const std::uint8_t, default_window_icon_bytes> default_window_icon_pixels() { return pixels; }\n\n"
        "}  // namespace kestrelvane\n")
    out_path.parent.mkdir(parents=True, exist_ok=True)
    # Rewritten only when it changes, so that a rebuild does not recompile it.
    if not out_path.exists() or out_path.read_text() != text:
        out_path.write_text(text)


def main(argv):
    if len(argv) >= 2 and argv[1] == "images" and len(argv) <= 3:
        write_images(Path(argv[2]) if len(argv) == 3 else Path(__file__).resolve().parent.parent / "icons")
    elif len(argv) == 4 and argv[1] == "window-icon":
        write_window_icon(Path(argv[2]), Path(argv[3]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (OSError, ValueError) as error:
        sys.stderr.write(f"make-icons: {error}\n")
        sys.exit(1)
