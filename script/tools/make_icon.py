#!/usr/bin/env python3
"""Draws app/MAINICON.ico: a product box with a red removal cross,
32 x 32 pixels, 16 colours (the standard Windows palette)."""
import struct, sys

PAL = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
       (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
BLACK, DKYELLOW, GREY, DKGREY, RED, YELLOW, WHITE, DKRED = 0, 3, 7, 8, 9, 11, 15, 1
N = 32
px = [[None] * N for _ in range(N)]   # None = transparent

def rect(x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = c

# Box: front face, top face in perspective, side face.
rect(3, 12, 21, 29, DKYELLOW)
for i in range(6):                      # top face, slanted
    for x in range(3 + 6 - i, 21 + 6 - i + 1):
        px[6 + i][x] = YELLOW
for i in range(6):                      # right side face
    for y in range(12 - i, 29 - i + 1):
        px[y][22 + i] = DKYELLOW if (y + i) % 5 else BLACK
# Outlines.
for x in range(3, 22): px[12][x] = BLACK; px[29][x] = BLACK
for y in range(12, 30): px[y][3] = BLACK; px[y][21] = BLACK
for i in range(7): px[12 - i][3 + i] = BLACK; px[12 - i][21 + i] = BLACK; px[29 - i][21 + i] = BLACK
for x in range(9, 28): px[6][x] = BLACK
for y in range(6, 24): px[y][27] = BLACK
# Tape across the top and down the front.
for y in range(13, 29): px[y][12] = WHITE
for i in range(6): px[6 + i][15 - i] = WHITE
# Red cross, bottom right, with a dark rim.
for d in range(-1, 2):
    for i in range(12):
        for (x, y) in ((17 + i, 17 + i + d), (28 - i, 17 + i + d)):
            if 0 <= x < N and 0 <= y < N:
                px[y][x] = RED
for i in range(12):
    for (x, y) in ((17 + i, 15 + i), (28 - i, 15 + i)):
        if 0 <= y < N and px[y][x] != RED: px[y][x] = DKRED

xor = bytearray(); andm = bytearray()
for y in range(N - 1, -1, -1):           # bottom-up rows
    row = px[y]
    for x in range(0, N, 2):
        a = row[x] if row[x] is not None else 0
        b = row[x + 1] if row[x + 1] is not None else 0
        xor.append((a << 4) | b)
    bits = 0
    for x in range(N):
        bits = (bits << 1) | (1 if row[x] is None else 0)
    andm += struct.pack(">I", bits)
pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PAL)
bih = struct.pack("<IiiHHIIiiII", 40, N, N * 2, 1, 4, 0, len(xor) + len(andm), 0, 0, 16, 0)
img = bih + pal + bytes(xor) + bytes(andm)
ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", N, N, 16, 0, 1, 4, len(img), 22) + img
open(sys.argv[1] if len(sys.argv) > 1 else "app/MAINICON.ico", "wb").write(ico)
