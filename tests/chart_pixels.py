#!/usr/bin/env python3
"""Checks a PNG rendering of a kestrum-chart document: each plot area of the SVG
(its rect elements of class "plot") holds drawn pixels, and the lower one holds
marks in at least two of the constituents' colours.

    chart_pixels.py CHART.svg CHART.png

Python standard library only: the PNG is decoded here with zlib.
"""

import struct
import sys
import xml.etree.ElementTree as ET
import zlib

PALETTE = ["#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948", "#b07aa1", "#ff9da7"]


def read_png(path):
    """Returns width, height and rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: only 8-bit RGB or RGBA, not interlaced (depth {depth}, type {colour})")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        pixels = []
        for x in range(width):
            r, g, b = line[x * channels:x * channels + 3]
            alpha = line[x * channels + 3] if channels == 4 else 255
            # On white, as a viewer shows it.
            pixels.append(tuple((v * alpha + 255 * (255 - alpha)) // 255 for v in (r, g, b)))
        rows.append(pixels)
        previous = line
    return width, height, rows


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def main():
    svg_path, png_path = sys.argv[1:3]
    plots = [e for e in ET.parse(svg_path).iter() if e.get("class") == "plot"]
    if len(plots) != 2:
        sys.exit(f"{svg_path}: {len(plots)} plot areas, expected 2")
    width, height, rows = read_png(png_path)
    palette = [hex_colour(c) for c in PALETTE]
    for n, plot in enumerate(plots):
        x0, y0 = float(plot.get("x")), float(plot.get("y"))
        x1, y1 = x0 + float(plot.get("width")), y0 + float(plot.get("height"))
        ink, colours = 0, set()
        for y in range(int(y0) + 2, min(height, int(y1) - 1)):
            for x in range(int(x0) + 2, min(width, int(x1) - 1)):
                r, g, b = rows[y][x]
                # Drawn: darker than the grid and the band, or clearly coloured.
                if min(r, g, b) < 190 or max(r, g, b) - min(r, g, b) > 60:
                    ink += 1
                for k, (pr, pg, pb) in enumerate(palette):
                    if abs(r - pr) + abs(g - pg) + abs(b - pb) < 24:
                        colours.add(k)
        print(f"plot {n + 1}: {ink} drawn pixels, {len(colours)} constituent colours")
        if ink < 100:
            sys.exit(f"{png_path}: plot area {n + 1} holds only {ink} drawn pixels")
        if n == 1 and len(colours) < 2:
            sys.exit(f"{png_path}: the lower plot shows {len(colours)} constituent colours")


main()
