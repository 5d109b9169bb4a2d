#!/usr/bin/env python3
"""Measures the contrast of every text on the screens `make screens` writes.

Usage: scripts/contrast.py DIR [--strict]

DIR holds NAME.png with NAME.json beside it (the scene dump the client writes with
--dump-with-screenshots). For each shown text field with text, the pixels of its text's lines
are read from the PNG: the ground is the colour most of them have, the text the colour that
stands out most from it (seen on at least a few pixels). WCAG AA asks 4.5:1, or 3:1 for large
text (24 px, or 18.67 px bold). Texts that something drawn later overlaps (a panel over the room,
an icon on a label) are left out and counted. Prints one line per text below its bound and a
summary; with --strict, exits 1 when any text is below it.
"""

import json
import os
import struct
import sys
import zlib
from collections import Counter


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is no PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(path + ": only 8-bit RGB(A), non-interlaced")
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def luminance(rgb):
    def channel(v):
        c = v / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


DRAWN = {"Shape", "Bitmap", "TextField", "VideoSurface"}


def flatten(node, out):
    out.append(node)
    for child in node.get("children", []):
        flatten(child, out)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def text_box(node):
    """Where the text's lines lie: the box less its gutter, as wide and high as the text."""
    x, y, w, h = node["x"], node["y"], node["width"], node["height"]
    tw, th = min(node.get("textWidth", w), w - 4), min(node.get("textHeight", h), h - 4)
    align = node.get("align", "left")
    left = x + 2 if align == "left" else (x + (w - tw) / 2 if align == "center" else x + w - 2 - tw)
    return (left, y + 2, tw, th)


def check(png, dump):
    width, height, rows = read_png(png)
    nodes = []
    flatten(dump, nodes)
    results, covered = [], 0
    for i, node in enumerate(nodes):
        if node.get("class") != "TextField" or not node.get("text", "").strip():
            continue
        box = text_box(node)
        if box[2] < 2 or box[3] < 2:
            continue
        if any(later.get("class") in DRAWN and overlaps(box, (later["x"], later["y"], later["width"], later["height"]))
               for later in nodes[i + 1:]):
            covered += 1
            continue
        x0, y0 = max(0, int(box[0])), max(0, int(box[1]))
        x1, y1 = min(width, int(box[0] + box[2] + 0.5)), min(height, int(box[1] + box[3] + 0.5))
        if x1 - x0 < 2 or y1 - y0 < 2:
            continue
        counts = Counter(rows[y][x] for y in range(y0, y1) for x in range(x0, x1))
        ground = counts.most_common(1)[0][0]
        seen = [(contrast(colour, ground), colour) for colour, n in counts.items() if n >= 3 and colour != ground]
        if not seen:
            continue
        ratio, ink = max(seen)
        size = node.get("fontSize", 12)
        large = size >= 24 or (node.get("bold") and size >= 18.67)
        bound = 3.0 if large else 4.5
        results.append((ratio, bound, node.get("name", ""), node["text"][:40], ink, ground))
    return results, covered


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    folder, strict = sys.argv[1], "--strict" in sys.argv[2:]
    checked = failed = covered = 0
    worst = None
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json"):
            continue
        png = os.path.join(folder, name[:-5] + ".png")
        if not os.path.exists(png):
            continue
        with open(os.path.join(folder, name)) as f:
            dump = json.load(f)
        results, left_out = check(png, dump)
        covered += left_out
        for ratio, bound, control, text, ink, ground in results:
            checked += 1
            if worst is None or ratio < worst[0]:
                worst = (ratio, name[:-5], control, text)
            if ratio < bound:
                failed += 1
                print("contrast: %s %s %r %.2f:1 < %.1f:1 (text #%02x%02x%02x on #%02x%02x%02x)"
                      % (name[:-5], control, text, ratio, bound, *ink, *ground))
    print("contrast: %s: %d texts checked, %d below AA, %d left out (overlapped)%s"
          % (folder, checked, failed, covered,
             ", lowest %.2f:1 (%s %s %r)" % worst if worst else ""))
    return 1 if strict and (failed or not checked) else 0


sys.exit(main())
