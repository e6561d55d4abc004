#!/usr/bin/env python3
"""Checks a PNG rendering of a kestrum-chart document: each plot area of the SVG
(its rect elements of class "plot") holds drawn pixels, and the lower one holds
marks in at least two of the constituents' colours.

    chart_pixels.py CHART.svg CHART.png

With --places, runs the given kestrum-chart on a case made to push its words out
of their places (names of wide letters as long as the legend and heading show
them, ten-digit maxima and index values), renders it with rsvg-convert on a
larger canvas and checks that no ink falls outside the 1100 x 600 picture and
that each legend name's ink ends before its share's.

    chart_pixels.py --places KESTRUM-CHART

Python standard library only: the PNG is decoded here with zlib.
"""

import datetime
import os
import re
import struct
import subprocess
import sys
import tempfile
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


# The picture's size, and how far the --places canvas reaches past it on each side.
WIDTH, HEIGHT, MARGIN = 1100, 600, 100
LEGEND_NAME_X = 898


def write_places_case(folder):
    """An index of 35 M over a constituent of 16 W and one of 16 m that limit on
    alternate days, with index values from 2.0e9 to 2.2e9 and maxima from 3e8 to
    9e8, so that the log axis ends at 10^9."""
    index, wide, narrow = "M" * 35, "W" * 16, "m" * 16
    with open(os.path.join(folder, "INDEX.CSV"), "w", newline="") as f:
        f.write(f"{index},2,19970102\r\n{wide},1\r\n{narrow},1\r\n")
    rows = []
    for day in range(2, 30):
        date = f"199701{day:02d}"
        value = 2.0e9 + (day - 2) * 7.4e6
        low, high = 3e8 + day * 2e7, 3e8 + day * 2e7 + 1e6
        rows.append(f"{index},D,{date},0,{value:.2f},{value:.2f},{value:.2f},0")
        rows.append(f"{wide},D,{date},1,2,3,4,{low if day % 2 else high:.2f},0")
        rows.append(f"{narrow},D,{date},1,2,3,4,{high if day % 2 else low:.2f},0")
    with open(os.path.join(folder, "1997.PRN"), "w", newline="") as f:
        f.write("\r\n".join(rows) + "\r\n")
    # A year file for every year up to the current one, and the next.
    for year in range(1998, datetime.date.today().year + 2):
        open(os.path.join(folder, f"{year}.PRN"), "w").close()


def render_wide(svg, folder, name):
    """Renders svg on a canvas MARGIN pixels larger on each side; returns its rows."""
    svg = svg.replace(
        f'width="{WIDTH}" height="{HEIGHT}" viewBox="0 0 {WIDTH} {HEIGHT}"',
        f'width="{WIDTH + 2 * MARGIN}" height="{HEIGHT + 2 * MARGIN}" '
        f'viewBox="{-MARGIN} {-MARGIN} {WIDTH + 2 * MARGIN} {HEIGHT + 2 * MARGIN}"', 1)
    svg_path, png_path = os.path.join(folder, name + ".svg"), os.path.join(folder, name + ".png")
    with open(svg_path, "w", encoding="utf-8") as f:
        f.write(svg)
    subprocess.run(["rsvg-convert", svg_path, "-o", png_path], check=True)
    return read_png(png_path)[2]


def inked(pixel):
    return min(pixel) < 230


def check_places(tool):
    with tempfile.TemporaryDirectory() as folder:
        write_places_case(folder)
        svg = subprocess.run([os.path.abspath(tool)], cwd=folder, check=True, capture_output=True).stdout.decode()
        failures = []
        rows = render_wide(svg, folder, "whole")
        outside = [(x - MARGIN, y - MARGIN) for y, row in enumerate(rows) for x, p in enumerate(row)
                   if inked(p) and not (MARGIN <= x < MARGIN + WIDTH and MARGIN <= y < MARGIN + HEIGHT)]
        if outside:
            xs, ys = [x for x, _ in outside], [y for _, y in outside]
            failures.append(f"{len(outside)} pixels of ink outside the picture, "
                            f"x {min(xs)} to {max(xs)}, y {min(ys)} to {max(ys)}")
        # Each legend row drawn with only its names, then with only its shares.
        names_only = re.sub(r'<text class="share"[^>]*>[^<]*</text>', "", svg)
        shares_only = re.sub(r'<text class="name"[^>]*>[^<]*</text>', "", svg)
        name_rows = render_wide(names_only, folder, "names")
        share_rows = render_wide(shares_only, folder, "shares")
        entries = re.findall(r'<text class="name" x="[^"]*" y="([^"]*)">([^<]*)</text>', svg)
        if len(entries) < 3:
            failures.append(f"{len(entries)} legend names, expected 3")
        for y, name in entries:
            band = range(int(float(y)) - 12 + MARGIN, int(float(y)) + 5 + MARGIN)
            columns = range(LEGEND_NAME_X - 2 + MARGIN, WIDTH + 2 * MARGIN)
            name_ink = [x for x in columns if any(inked(name_rows[r][x]) for r in band)]
            share_ink = [x for x in columns if any(inked(share_rows[r][x]) for r in band)]
            if name_ink and share_ink and max(name_ink) >= min(share_ink):
                failures.append(f"legend name {name!r} ends at x {max(name_ink) - MARGIN}, "
                                f"its share begins at x {min(share_ink) - MARGIN}")
        print(f"places: {len(entries)} legend names, {len(outside)} pixels of ink outside")
        if failures:
            sys.exit("\n".join(failures))


def main():
    if sys.argv[1:2] == ["--places"]:
        check_places(sys.argv[2])
        return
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
