#!/usr/bin/env python3
"""Reads a screenshot (PPM) with the on-screen message in the middle of the screen and prints, as
"<backdrop contrast> <text contrast>", the contrast ratio of the message's panel against what lies behind it and of
its text against the panel. The panel is found by walking left from the centre until the backdrop's colour."""
import sys


def load_ppm(path):
    data = open(path, "rb").read()
    parts = []
    index = 0
    while len(parts) < 4:
        while data[index:index + 1].isspace():
            index += 1
        if data[index:index + 1] == b"#":
            while data[index:index + 1] != b"\n":
                index += 1
            continue
        start = index
        while not data[index:index + 1].isspace():
            index += 1
        parts.append(data[start:index])
    width, height = int(parts[1]), int(parts[2])
    pixels = data[index + 1:]
    return width, height, lambda x, y: tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])


def luminance(rgb):
    def linear(c):
        c = c / 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    x, y = luminance(a), luminance(b)
    return (max(x, y) + 0.05) / (min(x, y) + 0.05)


width, height, pixel = load_ppm(sys.argv[1])
cx, cy = width // 2, height // 2
backdrop = pixel(cx, height - 40)
x = cx
while x > 0 and pixel(x, cy) != backdrop:
    x -= 1
left = x + 1
right = 2 * cx - left
fill = pixel(left + 6, cy)
text = max((pixel(px, py) for px in range(left + 6, right - 6) for py in range(cy - 8, cy + 9)),
           key=lambda rgb: contrast(rgb, fill))
print("%.2f %.2f" % (contrast(fill, backdrop), contrast(text, fill)))
