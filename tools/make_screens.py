#!/usr/bin/env python3
"""Draws the game's 23 screen files into data/.

Every screen is drawn on a canvas of cells (a CP437 byte, a foreground and a background
colour) and written as plain text with SGR colour sequences, one CR LF per row, then a
Ctrl-Z and a SAUCE record. No cursor movement: the game clears the screen and prints the
file line by line, so a row may hold at most 79 columns and a screen at most 21 rows
(row 22 is the prompt, row 23 the pause).

The drawings below use three small notations:

  Text markup   |NN   sets the foreground (00-15) or, for 16-23, the background (0-7).
                {name} is one CP437 glyph from GLYPHS, {xNN} any byte by its hex value.
  Pixel art     one character per pixel, two pixel rows per text row (half blocks):
                0-9 and a-f are the 16 PC colours, '.' and ' ' are transparent.
  Block font    FONT letters, 7 pixels high with two-pixel strokes, drawn as pixel art
                in one colour over a drop shadow of its darker shade.

Running the script again gives the same bytes.
"""

import pathlib
import re
import struct
import sys

WIDTH = 79
MAX_ROWS = 21
CTRL_Z = 0x1A
ESC = "\x1b"

# CP437 byte values of the glyphs the text markup names.
GLYPHS = {
    "full": 0xDB, "top": 0xDF, "bot": 0xDC, "left": 0xDD, "right": 0xDE,  # blocks
    "lt": 0xB0, "md": 0xB1, "dk": 0xB2,  # shades, light to dark
    "sq": 0xFE, "dot": 0xFA, "bul": 0xF9,  # small marks
}

# Frame styles: corners, edges, and the two tees that set a caption into the top edge.
FRAMES = {
    #          tl    tr    bl    br    horiz vert  caption tees
    "single": (0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, 0xB4, 0xC3),
    "double": (0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA, 0xB5, 0xC6),
    "dhoriz": (0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3, 0xB5, 0xC6),
}

BLANK = 0x20
UPPER_HALF, LOWER_HALF, FULL_BLOCK = 0xDF, 0xDC, 0xDB


class Canvas:
    """A screen of rows x 79 cells; rows and columns count from 1 as on the door's screen."""

    def __init__(self, rows):
        if not 1 <= rows <= MAX_ROWS:
            raise ValueError(f"{rows} rows do not fit above the prompt")
        self.rows = rows
        self.cells = [[(BLANK, 7, 0) for _ in range(WIDTH)] for _ in range(rows)]

    def put(self, row, col, byte, fg, bg=0):
        if not (1 <= row <= self.rows and 1 <= col <= WIDTH):
            raise ValueError(f"cell {row},{col} is off the canvas")
        self.cells[row - 1][col - 1] = (byte, fg, bg)

    def bg_at(self, row, col):
        return self.cells[row - 1][col - 1][2]

    def text(self, row, col, markup, fg=7, bg=0):
        """Writes marked-up text; returns the column after it."""
        for byte, fg, bg in parse_markup(markup, fg, bg):
            self.put(row, col, byte, fg, bg)
            col += 1
        return col

    def centre(self, row, markup, fg=7, bg=0, left=1, right=WIDTH):
        width = markup_width(markup)
        return self.text(row, left + (right - left + 1 - width) // 2, markup, fg, bg)

    def fill(self, row, col, width, height, byte=BLANK, fg=7, bg=0):
        for r in range(row, row + height):
            for c in range(col, col + width):
                self.put(r, c, byte, fg, bg)

    def hline(self, row, col, width, byte, fg, bg=0):
        self.fill(row, col, width, 1, byte, fg, bg)

    def frame(self, row, col, width, height, style="double", fg=7, caption=None):
        """A box; a caption (markup) sits centred in its top edge between two tees."""
        tl, tr, bl, br, horiz, vert, cap_left, cap_right = FRAMES[style]
        right, bottom = col + width - 1, row + height - 1
        for c in range(col + 1, right):
            self.put(row, c, horiz, fg)
            self.put(bottom, c, horiz, fg)
        for r in range(row + 1, bottom):
            self.put(r, col, vert, fg)
            self.put(r, right, vert, fg)
        self.put(row, col, tl, fg)
        self.put(row, right, tr, fg)
        self.put(bottom, col, bl, fg)
        self.put(bottom, right, br, fg)
        if caption is not None:
            self.centre(row, f"|{fg:02}{{x{cap_left:02X}}} {caption} |{fg:02}{{x{cap_right:02X}}}",
                        left=col, right=right)

    def pixels(self, row, col, lines):
        """Pixel art, two pixel rows to a text row; transparent halves keep the cell's bg."""
        lines = list(lines)
        if len(lines) % 2:
            lines.append("")
        for pair in range(0, len(lines), 2):
            top_line, bottom_line = lines[pair], lines[pair + 1]
            for x in range(max(len(top_line), len(bottom_line))):
                top = pixel_colour(top_line, x)
                bottom = pixel_colour(bottom_line, x)
                if top is None and bottom is None:
                    continue
                r, c = row + pair // 2, col + x
                self.put(r, c, *half_block_cell(top, bottom, self.bg_at(r, c)))

    def shade_bar(self, row, col, width, fg, bg=0):
        """Light to dark shading and back, as a soft edge under a title."""
        ramp = [0xB0, 0xB1, 0xB2]
        for i in range(width):
            step = min(i, width - 1 - i)
            self.put(row, col + i, ramp[min(step * 3 // max(width // 2, 1), 2)], fg, bg)


def pixel_colour(line, x):
    if x >= len(line) or line[x] in ". ":
        return None
    return int(line[x], 16)


# Brightest first: when two bright pixels share a cell, the brighter one keeps its colour.
LUMINANCE_ORDER = [15, 14, 11, 10, 7, 13, 12, 9, 8, 6, 3, 2, 5, 4, 1, 0]


def half_block_cell(top, bottom, under_bg):
    """The glyph and colours that show two stacked pixels in one cell.

    Only colours 0-7 may stand as a background, so of two bright pixels one is darkened.
    """
    if top is None:
        return LOWER_HALF, bottom, under_bg
    if bottom is None:
        return UPPER_HALF, top, under_bg
    if top == bottom:
        return FULL_BLOCK, top, 0
    if bottom <= 7:
        return UPPER_HALF, top, bottom
    if top <= 7:
        return LOWER_HALF, bottom, top
    if LUMINANCE_ORDER.index(top) < LUMINANCE_ORDER.index(bottom):
        return UPPER_HALF, top, bottom & 7
    return LOWER_HALF, bottom, top & 7


MARKUP_TOKEN = re.compile(r"\|(\d\d)|\{(\w+)\}|(.)", re.S)


def parse_markup(markup, fg, bg):
    """Yields (byte, fg, bg) for each visible character of the markup."""
    for code, glyph, char in MARKUP_TOKEN.findall(markup):
        if code:
            value = int(code)
            if value < 16:
                fg = value
            elif value < 24:
                bg = value - 16
            else:
                raise ValueError(f"colour code |{code} is out of range")
        elif glyph:
            if re.fullmatch(r"x[0-9a-fA-F]{2}", glyph):
                byte = int(glyph[1:], 16)
            else:
                byte = GLYPHS[glyph]
            yield byte, fg, bg
        else:
            if not " " <= char <= "~":
                raise ValueError(f"{char!r} is not printable ASCII; use a glyph name")
            yield ord(char), fg, bg


def markup_width(markup):
    return sum(1 for _ in parse_markup(markup, 7, 0))


# --- Block font ------------------------------------------------------------------------

FONT_ROWS = 7
# Bold block letters: two-pixel strokes, so they stay readable at one column per pixel.
FONT = {
    "A": [".####.", "##..##", "##..##", "######", "##..##", "##..##", "##..##"],
    "B": ["#####.", "##..##", "##..##", "#####.", "##..##", "##..##", "#####."],
    "C": [".####.", "##..##", "##....", "##....", "##....", "##..##", ".####."],
    "D": ["#####.", "##..##", "##..##", "##..##", "##..##", "##..##", "#####."],
    "E": ["######", "##....", "##....", "#####.", "##....", "##....", "######"],
    "F": ["######", "##....", "##....", "#####.", "##....", "##....", "##...."],
    "G": [".####.", "##..##", "##....", "##.###", "##..##", "##..##", ".#####"],
    "H": ["##..##", "##..##", "##..##", "######", "##..##", "##..##", "##..##"],
    "I": ["####", ".##.", ".##.", ".##.", ".##.", ".##.", "####"],
    "J": ["...###", "....##", "....##", "....##", "....##", "##..##", ".####."],
    "K": ["##..##", "##.##.", "####..", "###...", "####..", "##.##.", "##..##"],
    "L": ["##....", "##....", "##....", "##....", "##....", "##....", "######"],
    "M": ["##...##", "###.###", "#######", "##.#.##", "##...##", "##...##", "##...##"],
    "N": ["##..##", "###.##", "######", "##.###", "##..##", "##..##", "##..##"],
    "O": [".####.", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."],
    "P": ["#####.", "##..##", "##..##", "#####.", "##....", "##....", "##...."],
    "Q": [".####.", "##..##", "##..##", "##..##", "##.###", "##..##", ".###.#"],
    "R": ["#####.", "##..##", "##..##", "#####.", "####..", "##.##.", "##..##"],
    "S": [".#####", "##....", "##....", ".####.", "....##", "....##", "#####."],
    "T": ["######", "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."],
    "U": ["##..##", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."],
    "V": ["##..##", "##..##", "##..##", "##..##", "##..##", ".####.", "..##.."],
    "W": ["##...##", "##...##", "##...##", "##.#.##", "#######", "###.###", "##...##"],
    "X": ["##..##", "##..##", ".####.", "..##..", ".####.", "##..##", "##..##"],
    "Y": ["##..##", "##..##", "##..##", ".####.", "..##..", "..##..", "..##.."],
    "Z": ["######", "....##", "...##.", "..##..", ".##...", "##....", "######"],
    "0": [".####.", "##..##", "##.###", "######", "###.##", "##..##", ".####."],
    "1": ["..##..", ".###..", "..##..", "..##..", "..##..", "..##..", ".####."],
    "2": [".####.", "##..##", "....##", "...##.", "..##..", ".##...", "######"],
    "3": ["#####.", "....##", "....##", ".####.", "....##", "....##", "#####."],
    "4": ["...##.", "..###.", ".####.", "##.##.", "######", "...##.", "...##."],
    "5": ["######", "##....", "#####.", "....##", "....##", "##..##", ".####."],
    "6": [".####.", "##....", "##....", "#####.", "##..##", "##..##", ".####."],
    "7": ["######", "....##", "...##.", "..##..", ".##...", ".##...", ".##..."],
    "8": [".####.", "##..##", "##..##", ".####.", "##..##", "##..##", ".####."],
    "9": [".####.", "##..##", "##..##", ".#####", "....##", "....##", ".####."],
    "!": ["##", "##", "##", "##", "##", "..", "##"],
    "?": [".####.", "##..##", "...##.", "..##..", "..##..", "......", "..##.."],
    ".": ["..", "..", "..", "..", "..", "..", "##"],
    "'": ["##", "##", "..", "..", "..", "..", ".."],
    "-": ["....", "....", "....", "####", "....", "....", "...."],
    "%": ["##...#", "##..##", "...##.", "..##..", ".##...", "##..##", "#...##"],
    "$": ["..##..", ".#####", "##.#..", ".####.", "..#.##", "#####.", "..##.."],
    " ": ["...", "...", "...", "...", "...", "...", "..."],
}


def word_pixels(word, spacing=1):
    """The word as rows of '#' and '.'."""
    rows = [""] * FONT_ROWS
    for i, letter in enumerate(word):
        gap = "." * (spacing if i < len(word) - 1 else 0)
        rows = [r + g + gap for r, g in zip(rows, FONT[letter])]
    return rows


def painted(pixel_rows, colour):
    """The '#' pixels in one colour, as pixel art."""
    return ["".join(f"{colour:x}" if ch == "#" else "." for ch in row) for row in pixel_rows]


def with_shadow(lines, colour, dx=1, dy=1):
    """Adds a drop shadow to coloured pixel lines, down and to the right."""
    height = len(lines) + dy
    width = max(len(l) for l in lines) + dx
    grid = [list(l.ljust(width, ".")) for l in lines] + [["."] * width for _ in range(dy)]
    for y in range(len(lines)):
        for x in range(len(lines[y])):
            if lines[y][x] not in ". " and grid[y + dy][x + dx] == ".":
                grid[y + dy][x + dx] = f"{colour:x}"
    return ["".join(row) for row in grid[:height]]


def title(canvas, row, word, colours, col=None):
    """A block-letter title over its shadow, centred unless col is given.

    colours is (letters, shadow); four text rows high.
    """
    letters, shadow = colours
    lines = with_shadow(painted(word_pixels(word), letters), shadow)
    if col is None:
        col = 1 + (WIDTH - max(len(l) for l in lines)) // 2
    canvas.pixels(row, col, lines)


# --- Output ----------------------------------------------------------------------------


# PC colour numbers (blue 1, red 4) to ANSI colour numbers (red 1, blue 4).
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]


def sgr(fg, bg):
    """A complete attribute: reset, then bold for the bright colours, then the colours."""
    parts = ["0"]
    if fg >= 8:
        parts.append("1")
    parts.append(str(30 + ANSI_OF_PC[fg & 7]))
    if bg:
        parts.append(str(40 + ANSI_OF_PC[bg]))
    return f"{ESC}[{';'.join(parts)}m".encode("ascii")


def encode(canvas, final_colour):
    """The rows as bytes; the last row leaves final_colour set for what the game prints next."""
    out = bytearray()
    current = None  # the attribute in effect; line ends do not change it
    for index, row in enumerate(canvas.cells):
        end = len(row)
        while end and row[end - 1][0] == BLANK and row[end - 1][2] == 0:
            end -= 1
        for byte, fg, bg in row[:end]:
            # A blank on black looks the same in any foreground: no sequence for it.
            if byte == BLANK and bg == 0 and current is not None and current[1] == 0:
                out.append(byte)
                continue
            if (fg, bg) != current:
                out += sgr(fg, bg)
                current = (fg, bg)
            out.append(byte)
        if index == len(canvas.cells) - 1:
            out += sgr(*final_colour)
        elif current is not None and current[1] != 0:
            # A coloured background must not run on into a scrolled-in row.
            current = (7, 0)
            out += sgr(*current)
        out += b"\r\n"
    return bytes(out)


def sauce(title_text, size, lines):
    """The 128-byte SAUCE record that follows the Ctrl-Z."""

    def field(text, length):
        data = text.encode("ascii")
        if len(data) > length:
            raise ValueError(f"{text!r} is longer than {length}")
        return data.ljust(length, b" ")

    record = (b"SAUCE00" + field(title_text, 35) + field("Dankmire crew", 20) +
              field("Dankmire", 20) + b"20261223" +
              struct.pack("<IBBHHHHBB", size, 1, 1, 80, lines, 0, 0, 0, 0) + bytes(22))
    assert len(record) == 128
    return record


def screen_file(canvas, title_text, final_colour=(15, 0)):
    body = encode(canvas, final_colour)
    return body + bytes([CTRL_Z]) + sauce(title_text, len(body), canvas.rows)


# --- Pictures --------------------------------------------------------------------------

LEAF = [
    "..........a..........",
    "..........a..........",
    ".........aaa.........",
    ".........a2a.........",
    "..a......a2a......a..",
    "..aa.....a2a.....aa..",
    "...aa....a2a....aa...",
    "...aaa...a2a...aaa...",
    "....a2a..a2a..a2a....",
    "....aa2a.a2a.a2aa....",
    ".....aa2aa2aa2aa.....",
    "a.....aa2a2a2aa.....a",
    ".aaa...aa222aa...aaa.",
    "..aa222.a222a.222aa..",
    "....aaa22222222aaa...",
    ".......aa222aa.......",
    ".....aaa..6..aaa.....",
    "...aa.....6.....aa...",
    "..........6..........",
    "..........6..........",
]

SMALL_LEAF = [
    ".....a.....",
    "....aaa....",
    ".a..a2a..a.",
    ".aa.a2a.aa.",
    "..aaa2aaa..",
    "a..aa2aa..a",
    ".aaaa2aaaa.",
    "...aa2aa...",
    "..a..6..a..",
    ".....6.....",
]

DEALER = [
    "......88888888......",
    ".....8888888888.....",
    "....888......888....",
    "....88.666666.88....",
    "....8.66666666.8....",
    "....8.55555555.8....",
    "....8.5dd55dd5.8....",
    "....8.66666666.8.7..",
    "....8.66666666.8..7.",
    "....8.666446fffffc..",
    "....88.666666.88....",
    "...8888.6666.8888...",
    "..888e88888888e8888.",
    ".88888e888888e888888",
    "8888888eeeeee8888888",
    "88888888888888888888",
]

BONG = [
    ".....bbbbbb.....",
    "......b..b......",
    "......b..b......",
    "......b..b......",
    "......b..b......",
    "......b..b......",
    "......b..b......",
    "......b..b......",
    "......b..b...66.",
    ".....b....b.666.",
    "....b......b.6..",
    "...b.......6b...",
    "..b.......6..b..",
    ".b.......6....b.",
    ".b999999999999b.",
    ".b919191919199b.",
    ".b999999999999b.",
    "..bbbbbbbbbbbb..",
]

MINI_BONG = [
    "..bbbb....",
    "...bb.....",
    "...bb.....",
    "...bb.....",
    "..b..b.66.",
    ".b..6.b6..",
    "b..6...b..",
    "b999999b..",
    "b919191b..",
    ".bbbbbb...",
]

TOMBSTONE = [
    ".....77777777.....",
    "...777777777777...",
    "..77777777777777..",
    ".7777777777777777.",
]

TROPHY = [
    "..eeeeeeeeeeeee..",
    "eeeeeeeeeeeeeeeee",
    "e..eeeeeeeeeee..e",
    "e..eeeeaaeeeee..e",
    ".e.eeeaa2aeeee.e.",
    "..eeeeeeeeeeeee..",
    "....eeeeeeeee....",
    "......eeeee......",
    ".......eee.......",
    ".......eee.......",
    ".....6666666.....",
    "....666666666....",
    "....666666666....",
]

PIMP_HAT = [
    "......................cc",
    "....................ccf.",
    ".....ddddddddddd...cf...",
    ".....ddddddddddd..cf....",
    ".....ddddddddddddcf.....",
    ".....ddddddddddddf......",
    ".....eeeeeeeeeee........",
    ".....eeeeeeeeeee........",
    "..dddddddddddddddddd....",
    "ddddddddddddddddddddddd.",
    ".55555555555555555555...",
]

PEACE = [
    ".....fffff.....",
    "...ff..f..ff...",
    "..f....f....f..",
    ".f.....f.....f.",
    ".f.....f.....f.",
    "f......f......f",
    "f......f......f",
    "f.....fff.....f",
    "f....f.f.f....f",
    ".f..f..f..f..f.",
    ".f.f...f...f.f.",
    "..f....f....f..",
    "...ff..f..ff...",
    ".....fffff.....",
]

BAGGIE = [
    "777777777777777",
    "7cccccccccccc.7",
    "7.............7",
    "7.............7",
    "7.............7",
    "7.............7",
    "7.............7",
    "7.............7",
    "7...........a.7",
    "777777777777777",
]

DUNCE_CAP = [
    ".......7.......",
    "......777......",
    "......777......",
    ".....77777.....",
    ".....77777.....",
    "....7777777....",
    "....7777777....",
    "...777777777...",
    "...777777777...",
    "..77777777777..",
    "..77777777777..",
    ".eeeeeeeeeeeee.",
]

VIRUS = [
    "....a.....a.....",
    ".....a...a......",
    "a.....aaaa....a.",
    ".a..aaaaaaaa.a..",
    "...aaaaaaaaaa...",
    "..aaff2aa2ffaa..",
    "..aaf0aaaaf0aa..",
    "aaaaaaaaaaaaaaaa",
    "..aaa4444444aa..",
    "..aaaa4f4f4aaa..",
    "...aaaaaaaaaa...",
    ".a..aaaaaaaa.a..",
    "a.....aaaa....a.",
    ".....a...a......",
]

STOREFRONT = [
    "cfcfcfcfcfcfcfcfcfcfcf",
    "cfcfcfcfcfcfcfcfcfcfcf",
    ".c.f.c.f.c.f.c.f.c.f..",
    "6666666666666666666666",
    "6bbbbbbb66666666bbbbb6",
    "6b9b9b9b666ee666b9b9b6",
    "6bbbbbbb666ee666bbbbb6",
    "6b9b9b9b66666666b9b9b6",
    "6bbbbbbb66666666bbbbb6",
    "6666666666666666666666",
    "8888888888888888888888",
]

APPLE = [
    ".......6a..",
    "......6aa..",
    "..ccc.6ccc.",
    ".ccfcccccc4",
    ".cfcccccccc",
    ".cccccccc44",
    ".cccccccc44",
    "..cccccc44.",
    "...cc4.c4..",
]

RED_LAMP = [
    "......8......",
    "......8......",
    ".....888.....",
    "....88888....",
    "..c.ccccc.c..",
    "...ccfffcc...",
    "c.ccffccccc.c",
    "..ccfcccccc..",
    "c.ccccccc4c.c",
    "...cccccc4...",
    "..c.ccc44.c..",
    ".....444.....",
]

RED_CROSS = [
    "ffffffffffffff",
    "fffffccccfffff",
    "fffffccccfffff",
    "fffffccccfffff",
    "fccccccccccccf",
    "fccccccccccccf",
    "fccccccccccccf",
    "fffffccccfffff",
    "fffffccccfffff",
    "fffffccccfffff",
    "ffffffffffffff",
    "..............",
]

PARACHUTE = [
    "....cccceeeeaaaa....",
    "..ccccceeeeeeaaaaa..",
    ".cccccceeeeeeaaaaaa.",
    "cc7ccccee7eeeaa7aaaa",
    "7...7.....7.....7..7",
    ".7...7....7....7..7.",
    "..7...7...7...7..7..",
    "...7...7..7..7..7...",
    "....7...7.7.7..7....",
    ".....7...767..7.....",
    "......7..666.7......",
    ".......7.e6e7.......",
    "........9999........",
    "........9..9........",
]

CONDOM_PACK = [
    "dddddddddddddd",
    "d5555555555555",
    "d55555ddd55555",
    "d5555d555d5555",
    "d555d55555d555",
    "d555d55555d555",
    "d5555d555d5555",
    "d55555ddd55555",
    "d5555555555555",
    "55555555555555",
]


def banner(markup, shade_fg):
    """A line of text between two shaded ends, dark to light and back."""
    return f"|{shade_fg:02}{{lt}}{{md}}{{dk}} {markup} |{shade_fg:02}{{dk}}{{md}}{{lt}}"


def key(k, label, key_fg=15, bracket_fg=2, label_fg=10):
    """A menu entry: the key in brackets, then its label."""
    return f"|{bracket_fg:02}[|{key_fg:02}{k}|{bracket_fg:02}] |{label_fg:02}{label}"


def dots(left, right, width, fill_fg=8):
    """left and right joined by a dotted leader to width columns."""
    gap = width - markup_width(left) - markup_width(right)
    if gap < 3:
        raise ValueError(f"{left!r} and {right!r} do not fit in {width}")
    return f"{left}|{fill_fg:02} {'.' * (gap - 2)} {right}"


# --- Screens ---------------------------------------------------------------------------
# Title colours: the letters, and the darker shade of their shadow.
GREEN = (10, 2)
GOLD = (14, 6)
RED = (12, 4)
PURPLE = (13, 5)
CYAN = (11, 3)
BLUE = (9, 1)


def logo(c, row):
    title(c, row, "DANKMIRE", GREEN)


def intro():
    c = Canvas(21)
    c.shade_bar(1, 1, WIDTH, 2)
    logo(c, 2)
    c.centre(6, "|08-=|02{dk}{md}{lt} |10A Door Game About Getting Really, Really High "
                "|02{lt}{md}{dk}|08=-")
    c.pixels(8, 2, LEAF)
    c.pixels(8, 58, LEAF)
    c.frame(8, 24, 33, 11, "dhoriz", 2)
    lines = [
        "|15You just rolled into town",
        "|15with |14$20|15, a dime bag and a",
        "|15job you never applied for.",
        "",
        "|10Buzz hits |14100%|10? You win.",
        "|12Rip off your dealer? You die.",
        "",
        "|11Simple, right? Right. Dude.",
        "|13...wait, what was I saying?",
    ]
    for i, line in enumerate(lines):
        c.centre(9 + i, line, left=25, right=55)
    c.centre(19, "|02Dankmire |10v1.6Beta |08{bul} |07Best enjoyed with snacks within arm's reach")
    c.centre(20, "|08(c) 2026 The Dankmire crew {bul} "
                 "Any resemblance to your roommate is a coincidence")
    c.shade_bar(21, 1, WIDTH, 2)
    return c


def credits():
    c = Canvas(21)
    title(c, 1, "CREDITS", GOLD)
    c.frame(6, 8, 65, 13, "double", 6, caption="|14The Dankmire Crew Proudly Presents")
    roles = [
        ("Head Stoner / Code", "The Dankmire crew"),
        ("ANSI Art", "Whoever had the crayons"),
        ("Story", "A napkin, written at 4:20 AM"),
        ("Quality Control", "The roommate's cat"),
        ("Catering", "The taco truck on 5th"),
        ("Special Effects", "Smoke. Lots of smoke."),
        ("Legal Department", "None. Please don't sue."),
        ("Beta Testers", "Everybody on the couch"),
        ("Moral Support", "Mom (she doesn't know)"),
    ]
    for i, (role, who) in enumerate(roles):
        c.text(8 + i, 11, dots(f"|11{role}", f"|15{who}", 59, 3))
    c.centre(19, "|07No brain cells were harmed in the making of this game.")
    c.centre(20, "|08OK, a few. Like, a lot. Whatever, man.")
    return c


def special():
    c = Canvas(21)
    title(c, 1, "THE RULES", PURPLE)
    c.frame(6, 3, 75, 14, "double", 5, caption="|13Read This Before You Do Something Stupid")
    tips = [
        ("|14", "Get your buzz to 100% and you win. That's the whole game, man."),
        ("|10", "Out of weed? Your dealer's got you. Out of money? Work a shift."),
        ("|10", "You only get 5 work shifts, so don't blow your cash on dumb shit."),
        ("|11", "Buy a bong at the head shop. Bigger bong, bigger buzz, every hit."),
        ("|12", "Never pinch from your dealer's stash. He has a gun. And no chill."),
        ("|13", "Pimps: wrap it up. Condoms are cheap. Herpies is forever."),
        ("|13", "Teachers: the kids at school keep stuff in their lockers. Just sayin'."),
        ("|07", "Smoke a NEGATIVE amount of weed and the sysop will see. And judge."),
        ("|07", "Your job is drawn at random. No, you can't pick. Life's not fair."),
    ]
    for i, (colour, tip) in enumerate(tips):
        c.text(8 + i, 5, f"|05{{sq}} {colour}{tip}")
    c.centre(18, "|08Got it? No? Doesn't matter. You won't remember it anyway.", left=3, right=77)
    c.centre(20, "|08Special thanks to you, for being high enough to play this.")
    return c


MAIN_KEYS_LEFT = [
    ("G", "Get Stoned", "smoke a bowl"),
    ("V", "Visit Your Dealer", "buy some bud"),
    ("S", "The Store", "bongs & crap"),
    ("C", "Condom Shop", "wrap it up"),
    ("W", "Work A Shift", "ugh, a job"),
    ("O", "Other Places", "across town"),
]
MAIN_KEYS_RIGHT = [
    ("H", "Hospital", "get checked out"),
    ("J", "Jump", "off something high"),
    ("D", "The Doctor", "Sawbonia add-on"),
    ("Y", "Your Stats", "how baked are you?"),
    ("Q", "Quit", "go touch grass"),
]


def dmmain():
    c = Canvas(21)
    c.pixels(1, 1, SMALL_LEAF)
    c.pixels(1, 69, SMALL_LEAF)
    logo(c, 1)
    c.centre(5, banner("|10M A I N   M E N U", 2))
    c.frame(7, 1, 79, 13, "double", 2)
    c.put(7, 40, 0xD1, 2)
    c.put(19, 40, 0xCF, 2)
    for r in range(8, 19):
        c.put(r, 40, 0xB3, 2)
    for i, (k, label, note) in enumerate(MAIN_KEYS_LEFT):
        c.text(8 + 2 * i, 4, key(k, label))
        c.text(8 + 2 * i, 27, f"|08{note}")
    for i, (k, label, note) in enumerate(MAIN_KEYS_RIGHT):
        c.text(8 + 2 * i, 43, key(k, label))
        c.text(8 + 2 * i, 59, f"|08{note}")
    c.text(18, 43, "|07Buzz |14100%|07 and you win, dude!")
    c.centre(20, "|08{dot}{dot}{dot} |02Dankmire |10v1.6Beta |08{dot} "
                 "|07the dankest swamp on the board |08{dot}{dot}{dot}")
    return c


STONER_FACE = [
    ".....eeeeee.....",
    "...eeeeeeeeee...",
    "..eeeeeeeeeeee..",
    ".eeeeeeeeeeeeee.",
    ".ee6666ee6666ee.",
    "eeefcffeeffcfeee",
    "eeeeeeeeeeeeeeee",
    "eeeeeeeeeeeeeeee",
    "eeeeeeeeeeeeeeee",
    "eeeeeeeeeeeeeeee",
    "ee4eeeeeeeee4eee...7",
    ".ee444444444e4fffc.",
    ".eeee44444eeee..7..",
    "..eeeeeeeeeeee.....",
    "...eeeeeeeeee......",
    ".....eeeeee........",
]

# Where the game prints each value of the stats screen, and the label whose tab ends in the
# column just before it. Rows 8 to 16 belong to the values; the labels fill the gaps.
STATS_LABELS = [
    (8, 6, "Name"), (9, 6, "Weed"), (10, 7, "Money"), (11, 13, "Got Lighter"),
    (12, 7, "Bling"), (13, 5, "STD"), (14, 9, "Highs #"), (15, 9, "Condoms"),
    (8, 27, "Lungs"), (9, 31, "Brain Cells"), (10, 34, "Money In The Bank"),
    (11, 26, "Bong"), (12, 25, "Buzz %"), (13, 24, "Job"), (14, 43, "Paycheck"),
    (15, 39, "Shifts Left"), (16, 32, "Fingers Left"),
]


def stats():
    c = Canvas(21)
    title(c, 1, "YOUR STATS", CYAN)
    c.centre(5, banner("|11How Baked Are You, Really?", 3))
    c.hline(7, 1, 49, 0xCD, 3)
    c.hline(17, 1, 49, 0xCD, 3)
    c.frame(7, 51, 29, 11, "double", 3, caption="|11This Is You")
    c.pixels(8, 57, STONER_FACE)
    for row, col, label in STATS_LABELS:
        # A tab of colour whose half-block edge sets the value apart from its label.
        c.text(row, col - len(label) - 1, f"|00|19{label}|03|16{{left}}")
    c.centre(18, "|08Lungs, brain cells and fingers: you start with all of them.")
    c.centre(19, "|07Buzz |14100%|07 and you win. Bling over |1468|07 and you're the best pimp.")
    c.centre(20, "|08Anything negative is the game's way of saying you suck at life.")
    return c


def l8r():
    c = Canvas(21)
    title(c, 1, "L8R", GREEN)
    c.pixels(1, 60, PEACE)
    c.pixels(1, 6, PEACE)
    c.centre(6, banner("|10Peace Out, Burnout", 2))
    c.frame(8, 10, 61, 10, "double", 2)
    lines = [
        "|15Leaving already? Your couch is gonna miss you.",
        "",
        "|11Drink some water. Eat a burrito. Call your mom.",
        "|11Don't drive. You can't even find your keys anyway.",
        "",
        "|13Dankmire will be right here, getting danker.",
        "|08(Your weed, however, will not. Nothing is saved.)",
    ]
    for i, line in enumerate(lines):
        c.centre(9 + i, line, left=10, right=70)
    c.centre(19, "|02Thanks for playing |10Dankmire v1.6Beta|02. Now get outta here.")
    return c


def youwin():
    c = Canvas(21)
    title(c, 1, "YOU WIN!", GOLD)
    c.pixels(7, 4, TROPHY)
    c.pixels(7, 59, TROPHY)
    c.frame(6, 24, 33, 13, "double", 6)
    lines = [
        "|14Your buzz hit 100%!",
        "",
        "|15You are officially too",
        "|15baked to function.",
        "",
        "|11You can't feel your face.",
        "|11You've never been happier.",
        "",
        "|10All of Dankmire salutes you,",
        "|10Supreme Burnout Of The Swamp.",
    ]
    for i, line in enumerate(lines):
        c.centre(7 + i, line, left=25, right=55)
    c.centre(19, banner("|14Game over, man. The good kind of game over.", 6))
    c.centre(20, "|08Now go find some snacks. You earned them.")
    return c


def bestpimp():
    c = Canvas(21)
    title(c, 1, "BEST PIMP", PURPLE)
    c.pixels(7, 3, PIMP_HAT)
    c.pixels(7, 54, PIMP_HAT)
    c.frame(13, 4, 73, 7, "double", 5)
    lines = [
        "|13Your bling is off the charts. Every pimp in Dankmire bows down",
        "|13to your purple hat and your ridiculous feather.",
        "",
        "|15You retire to a gold-plated couch with a lifetime supply of snacks,",
        "|15a velvet robe and a cane that plays music. Best. Pimp. Ever.",
    ]
    for i, line in enumerate(lines):
        c.centre(14 + i, line, left=4, right=76)
    c.centre(8, banner("|13All Hail", 5))
    c.centre(10, "|15The Baddest")
    c.centre(11, "|15Pimp In Town")
    c.centre(20, "|08Game over, player. Your hat is bigger than your brain.")
    return c


def dealer():
    c = Canvas(21)
    title(c, 1, "DEALER", RED, col=3)
    c.pixels(6, 57, DEALER)
    c.frame(2, 50, 27, 3, "single", 7)
    c.text(3, 52, "|15Yo. What you need, dog?")
    c.put(5, 62, 0x5C, 7)
    c.text(6, 3, banner("|12Sticky Ray's Back-Alley Pharmacy", 4))
    c.frame(8, 3, 49, 11, "double", 4)
    items = [
        ("L", "Look At The Product", "window shopping"),
        ("B", "Buy Some Weed", "cash only, fool"),
        ("P", "Pinch From His Stash", "real bad idea"),
        ("Q", "Back To Main Menu", "bail"),
    ]
    for i, (k, label, note) in enumerate(items):
        c.text(9 + 2 * i, 6, key(k, label, 15, 4, 12))
        c.text(9 + 2 * i, 33, f"|08{note}")
    c.text(17, 6, "|07Ray takes cash. Ray does not take crap.")
    c.centre(20, "|08Ray has been in business since the 8th grade. He has never been robbed twice.")
    return c


PRODUCTS = [
    ("1", "Nickel Bag O' Schwag", 5, 5),
    ("2", "A Dime (The Classic)", 10, 10),
    ("3", "Fifteen Sack Of Mids", 15, 15),
    ("4", "A Twenty Sack", 20, 20),
    ("5", "The Quarter-Ish", 25, 25),
    ("6", "The Party Pack", 60, 60),
    ("7", "The Whole Damn Brick", 120, 120),
]


def product():
    c = Canvas(21)
    title(c, 1, "PRODUCT", GREEN)
    c.pixels(1, 2, SMALL_LEAF)
    c.pixels(1, 68, SMALL_LEAF)
    c.frame(6, 6, 69, 13, "double", 2, caption="|10Sticky Ray's Menu Board")
    c.text(7, 13, "|08What you get")
    c.text(7, 50, "|08Nugs")
    c.text(7, 62, "|08Price")
    for i, (k, name, price, nugs) in enumerate(PRODUCTS):
        row = 8 + i
        c.text(row, 9, dots(key(k, name, 15, 2, 10), f"|11{nugs:>3} nugs", 47))
        c.text(row, 57, f"|08....|14 ${price:<3}")
    c.text(16, 9, "|07A |15nug|07 is one hit. Prices are final. Haggle and Ray doubles them.")
    c.text(17, 9, "|08No refunds. No credit. No narcs. No, he doesn't take checks.")
    c.centre(20, banner("|10Pick a number, any number, then pay the man", 2))
    return c


def dead():
    c = Canvas(21)
    title(c, 1, "YOU DEAD", RED)
    c.pixels(6, 23, ["." * 4 + "7" * 26 + "." * 4, ".." + "7" * 30 + "..",
                     "." + "7" * 32 + ".", "7" * 34])
    c.fill(8, 23, 34, 9, BLANK, 0, 7)
    epitaph = [
        "|00|23R . I . P .",
        "",
        "|00|23Here lies a stoner who",
        "|00|23put his hand in his",
        "|00|23dealer's sack.",
        "",
        "|08|23He studdered. Ray did not.",
    ]
    for i, line in enumerate(epitaph):
        c.centre(9 + i, line, left=23, right=56)
    c.hline(17, 19, 42, 0xDF, 2)
    c.hline(17, 23, 34, 0xDF, 8)
    c.pixels(13, 6, ["....c....", "...cec...", "....c....", "....2....", "...222...",
                     "....2...."])
    c.pixels(13, 66, ["....d....", "...ded...", "....d....", "....2....", "...222...",
                      "....2...."])
    c.centre(19, "|12Game over, genius.|07 Never touch another man's stash.")
    c.centre(20, "|08In lieu of flowers, the family asks that you just don't.")
    return c


def nowd():
    c = Canvas(21)
    title(c, 1, "NO WEED", GREEN)
    for col in (6, 59):
        c.pixels(7, col, BAGGIE)
        c.text(9, col + 5, "|08empty")
    c.frame(6, 24, 33, 11, "double", 2)
    lines = [
        "|15You dig through your pockets.",
        "",
        "|07Lint. A bottle cap. A bus",
        "|07ticket. Half a cheese puff.",
        "",
        "|10No weed, man. Not even shake.",
        "",
        "|11Go see your dealer, or work",
        "|11a shift and then go see him.",
    ]
    for i, line in enumerate(lines):
        c.centre(7 + i, line, left=25, right=55)
    c.centre(19, "|08Smoking air gets you exactly nowhere. We checked.")
    return c


def neg():
    c = Canvas(21)
    title(c, 1, "NOPE.", RED)
    c.frame(6, 8, 65, 11, "double", 4, caption="|12Note To The Sysop")
    lines = [
        "|15Your caller just tried to smoke |12NOTHING|15,",
        "|15or a |12NEGATIVE|15 amount of weed.",
        "",
        "|07You can't un-smoke a bowl. It doesn't work like that.",
        "|07Somebody please explain to this genius how weed works.",
        "",
        "|11Nothing happened. The weed is safe. The caller is not.",
    ]
    for i, line in enumerate(lines):
        c.centre(8 + i, line, left=9, right=71)
    c.centre(18, "|08(Only you can see this. Feel free to laugh out loud.)")
    return c


def dumbass():
    c = Canvas(21)
    title(c, 1, "DUMBASS", GOLD)
    for col in (4, 61):
        c.pixels(6, col, DUNCE_CAP)
        c.text(10, col + 7, "|00|23D")
    c.frame(6, 21, 39, 11, "double", 6, caption="|14Note To The Sysop")
    lines = [
        "|15Your caller answered",
        "|15\"how much weed?\" with |14LETTERS|15.",
        "",
        "|07It's a number, dude. Like 1, 2,",
        "|07or 3. You know. Counting.",
        "",
        "|11Nothing was smoked. Nobody won.",
    ]
    for i, line in enumerate(lines):
        c.centre(8 + i, line, left=22, right=58)
    c.centre(18, "|08(Only you can see this. Point and laugh.)")
    return c


def herpies():
    c = Canvas(13)
    c.pixels(1, 1, VIRUS)
    c.pixels(1, 64, VIRUS)
    title(c, 1, "HERPIES", RED)
    c.frame(6, 20, 41, 6, "double", 4)
    lines = [
        "|15Congrats! You caught the |12herpies|15.",
        "|07It itches. It burns. It's forever.",
        "|07You can still smoke. Kinda. Badly.",
        "|11Next time wrap it up, Casanova.",
    ]
    for i, line in enumerate(lines):
        c.centre(7 + i, line, left=21, right=59)
    c.centre(13, banner("|12And now, the news from your pants", 4))
    return c


def store():
    c = Canvas(21)
    title(c, 1, "STORE", CYAN)
    c.pixels(7, 55, STOREFRONT)
    c.centre(6, banner("|11The Dankmire Strip Mall", 3), right=50)
    c.frame(8, 3, 49, 9, "double", 3)
    c.text(9, 6, key("4", "The 420 Head Shop", 15, 3, 11))
    c.text(10, 10, "|08bongs, pipes, incense, regrets")
    c.text(12, 6, key("C", "The Munchie Mart", 15, 3, 11))
    c.text(13, 10, "|12coming soon|08: not finished, we got high")
    c.text(15, 6, key("Q", "Back To Main Menu", 15, 3, 11))
    c.text(14, 56, "|07The Munchie Mart")
    c.text(15, 56, "|08opens when the owner")
    c.text(16, 56, "|08finds his keys.")
    c.centre(19, "|08Security guard's asleep. Don't get any ideas. He's a light sleeper.")
    return c


def drug420():
    c = Canvas(21)
    title(c, 1, "HEAD SHOP", PURPLE)
    c.pixels(6, 4, BONG)
    c.pixels(6, 61, BONG)
    c.centre(6, banner("|13The 420 Head Shop", 5))
    c.frame(8, 21, 39, 9, "double", 5)
    c.text(9, 25, key("B", "Buy A Bong", 15, 5, 13))
    c.text(11, 25, key("L", "Look At The Bongs", 15, 5, 13))
    c.text(13, 25, key("Q", "Back To Main Menu", 15, 5, 13))
    c.text(15, 25, "|08Any other key and you're out.")
    c.centre(18, "|07The shopkeeper says: |15\"You touch the glass, you bought the glass.\"")
    c.centre(19, "|08All items for tobacco use only. *wink* *wink* *cough*")
    return c


BONGS = [
    ("1", "Regular 20 Oz Bong", 2, "+1"),
    ("2", "Water Bong 20 Oz", 5, "+2"),
    ("3", "Regular 2 Liter Bong", 4, "+3"),
    ("4", "2 Liter Water Bong", 7, "+4"),
    ("5", "Regular 3 Liter Bong", 7, "+5"),
    ("6", "3 Liter Water Bong", 15, "+6"),
]


def pro2():
    c = Canvas(21)
    title(c, 1, "BONGS", PURPLE)
    c.pixels(1, 8, MINI_BONG)
    c.pixels(1, 63, MINI_BONG)
    c.frame(6, 6, 69, 14, "double", 5, caption="|13Glassware, Plasticware And Soda-Bottle-Ware")
    c.text(7, 12, "|08Bong")
    c.text(7, 47, "|08Buzz a hit")
    c.text(7, 64, "|08Price")
    for i, (k, name, price, bonus) in enumerate(BONGS):
        row = 8 + i
        c.text(row, 9, dots(key(k, name, 15, 5, 13), f"|10{bonus} buzz", 47))
        c.text(row, 57, f"|08......|14 ${price:<2}")
    c.text(15, 9, dots(key("7", "Lucky Lighter", 15, 5, 11), "|10+1 every smoke", 47))
    c.text(15, 57, "|08......|14 $3")
    c.text(16, 13, "|08never runs out, never gets lost, never gets stolen")
    c.text(18, 9, key("N", "Nevermind", 15, 5, 7))
    c.text(18, 27, "|08A new bong replaces the old one. No trade-ins.")
    return c


def cshop():
    c = Canvas(21)
    title(c, 1, "CONDOMS", CYAN)
    c.pixels(7, 4, CONDOM_PACK)
    c.pixels(7, 62, CONDOM_PACK)
    c.centre(6, banner("|11Wrap It Up Rubber Emporium", 3))
    c.frame(8, 22, 37, 9, "double", 3)
    c.text(9, 25, key("V", "View The Packs", 15, 3, 11))
    c.text(11, 25, key("B", "Buy Some Rubbers", 15, 3, 11))
    c.text(13, 25, key("L", "Leave", 15, 3, 11))
    c.text(13, 35, "|08(walk of shame)")
    c.text(15, 25, "|07No glove, no love. |08- Management")
    c.centre(18, "|07The clerk doesn't look up from his magazine. He's seen it all, man.")
    c.centre(19, "|08Pimps: one of these keeps the herpies away. Every single time.")
    return c


PACKS = [
    ("1", "The Lonely Weekend", 5, 5),
    ("2", "The Optimist", 10, 8),
    ("3", "The Party Animal", 20, 15),
    ("4", "The Pimp Starter Kit", 50, 35),
    ("5", "The Big Pimpin'", 75, 50),
    ("6", "The Pimp Daddy Crate", 100, 75),
]


def pro3():
    c = Canvas(21)
    title(c, 1, "PACKS", CYAN)
    c.pixels(1, 6, CONDOM_PACK)
    c.pixels(1, 60, CONDOM_PACK)
    c.frame(6, 6, 69, 12, "double", 3, caption="|11Today's Specials")
    c.text(7, 12, "|08Pack")
    c.text(7, 49, "|08Rubbers")
    c.text(7, 64, "|08Price")
    for i, (k, name, count, price) in enumerate(PACKS):
        c.text(8 + i, 9, dots(key(k, name, 15, 3, 11), f"|15{count:>3} for", 49))
        c.text(8 + i, 59, f"|08....|14 ${price:<2}")
    c.text(15, 9, "|07Every pack comes in a plain brown bag. Nobody has to know.")
    c.text(16, 9, "|08Buying is final. He hands them over whether you can pay or not.")
    c.centre(19, banner("|11Pick your pack, Romeo", 3))
    return c


def other():
    c = Canvas(21)
    title(c, 1, "ELSEWHERE", GOLD)
    c.pixels(8, 5, APPLE)
    c.pixels(8, 64, RED_LAMP)
    c.centre(6, banner("|14The Other Side Of Town", 6))
    c.frame(8, 20, 41, 9, "double", 6)
    c.text(9, 23, key("S", "The School", 15, 6, 14))
    c.text(10, 27, "|08teachers only, no hall pass")
    c.text(12, 23, key("W", "The Whorehouse", 15, 6, 14))
    c.text(13, 27, "|08pimps only, no window shopping")
    c.text(15, 23, key("Q", "Back To Main Menu", 15, 6, 14))
    c.centre(18, "|07The bus driver looks at you funny. He always looks at you funny.")
    c.centre(19, "|08Wrong job? Then you're just a weirdo standing on a corner.")
    return c


def jump():
    c = Canvas(21)
    title(c, 1, "JUMP", BLUE)
    c.pixels(6, 6, PARACHUTE)
    c.pixels(6, 55, PARACHUTE)
    c.centre(6, banner("|09The Dankmire Bridge", 1))
    c.frame(8, 27, 27, 7, "double", 1)
    c.text(9, 30, key("J", "Jump!", 15, 1, 9))
    c.text(10, 34, "|08coming later")
    c.text(12, 30, key("Q", "Back To Main Menu", 15, 1, 9))
    c.centre(16, "|07You stand on the bridge. The swamp below smells like feet.")
    c.centre(17, "|07The jump is coming later, in its very own game module.")
    c.centre(19, "|08Until then, the parachute stays in the bag. Safety first, stoner.")
    return c


def hospital():
    c = Canvas(21)
    title(c, 1, "HOSPITAL", RED)
    c.pixels(7, 6, RED_CROSS)
    c.pixels(7, 60, RED_CROSS)
    c.centre(6, banner("|12Dankmire General", 4))
    c.frame(8, 24, 33, 7, "double", 7)
    c.text(9, 27, key("C", "Checkup & Cure", 15, 7, 15))
    c.text(10, 31, "|08coming later, doc's out")
    c.text(12, 27, key("Q", "Back To Main Menu", 15, 7, 15))
    c.centre(16, "|07The nurse looks at you, sighs, and goes back to her crossword.")
    c.centre(17, "|07Waiting time: about six hours. Or until the good stuff kicks in.")
    c.centre(19, "|08Free coffee in the lobby. It tastes like a bong's bottom.")
    return c


# The game's file names, in the order it first shows them, with the SAUCE title of each.
SCREENS = [
    ("intro.ans", "Dankmire - Intro", intro),
    ("credits.ans", "Dankmire - Credits", credits),
    ("special.ans", "Dankmire - The Rules", special),
    ("dmmain.ans", "Dankmire - Main Menu", dmmain),
    ("stats.ans", "Dankmire - Your Stats", stats),
    ("l8r.ans", "Dankmire - L8R", l8r),
    ("youwin.ans", "Dankmire - You Win", youwin),
    ("bestpimp.ans", "Dankmire - Best Pimp", bestpimp),
    ("dealer.ans", "Dankmire - Dealer", dealer),
    ("product.ans", "Dankmire - Product", product),
    ("dead.ans", "Dankmire - Dead", dead),
    ("nowd.ans", "Dankmire - No Weed", nowd),
    ("neg.ans", "Dankmire - Nope", neg),
    ("dumbass.ans", "Dankmire - Dumbass", dumbass),
    ("herpies.ans", "Dankmire - Herpies", herpies),
    ("store.ans", "Dankmire - Store", store),
    ("420drug.ans", "Dankmire - Head Shop", drug420),
    ("pro2.ans", "Dankmire - Bongs", pro2),
    ("cshop.ans", "Dankmire - Condom Shop", cshop),
    ("pro3.ans", "Dankmire - Condom Packs", pro3),
    ("other.ans", "Dankmire - Other Places", other),
    ("jump.ans", "Dankmire - Jump", jump),
    ("hospital.ans", "Dankmire - Hospital", hospital),
]


def main():
    data = pathlib.Path(__file__).resolve().parent.parent / "data"
    data.mkdir(exist_ok=True)
    for name, title_text, draw in SCREENS:
        (data / name).write_bytes(screen_file(draw(), title_text))
    print(f"wrote {len(SCREENS)} screens to {data}")


if __name__ == "__main__":
    sys.exit(main())
