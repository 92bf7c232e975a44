#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/<target>/.

Seeds come from the game directory (screen files, node records, drop files), the sample drop
files of the tests, and hand-made inputs in each target's own input format. Files named
seed-* are rewritten; regression inputs (any other name) are left alone.

    python3 fuzz/make_seeds.py        # from the repository root
"""

import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DATA = ROOT / "data"


def clear(target):
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    for f in d.glob("seed-*"):
        f.unlink()
    return d


def write(d, name, data):
    (d / ("seed-" + name)).write_bytes(data)


def copy(d, src, name=None):
    shutil.copyfile(src, d / ("seed-" + (name or src.name)))


# --- the ANSI interpreter -----------------------------------------------------------------

ANSI_SEQUENCES = {
    "door-opening": b"\x1b[=3h\x1b[0m\x1b[1;1H\r\n!|1K|*|w0000270M02|#|#|#\r\n\x1b[2J\x1b[1;1H"
                    b"\x1b[24;40H\x1b[1;1H\x1b[0m\x1b[1;37m\x1b[40m",
    "status-bar": b"\x1b[24;1H\x1b[0;1;33;44m" + b" " * 79 + b"\x1b[25;1H" + b" " * 79 +
                  b"\x1b[24;2H\x1b[0;1;33;44mUser:\x1b[24;69HF1=Help\x1b[24;8HTest Caller"
                  b"\x1b[24;25H\x1b[0;1;31;44m   Dankmire v1.6Beta   \x1b[0m",
    "cursor-moves": b"\x1b[10;10Hx\x1b[5Ay\x1b[3Bz\x1b[20C!\x1b[99D?\x1b[s\x1b[1;1H\x1b[u#"
                    b"\x1b[H\x1b[f\x1b[;5H\x1b[12;H",
    "erases": b"abc\x1b[2;2H\x1b[0J\x1b[1J\x1b[2J\x1b[3J\x1b[K\x1b[0K\x1b[1K\x1b[2K\x1b[9K",
    "colours": b"\x1b[0;1;33;44mA\x1b[5;7mB\x1b[30;47mC\x1b[31;41;1;5;7;0mD\x1b[m\x1b[38;5;200mE"
               b"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;31m",
    "huge-params": b"\x1b[99999;99999H\x1b[4294967296A\x1b[0000000000000000001;2H\x1b[;;;;;;;;;m",
    "modes": b"\x1b[=3h\x1b[=7l\x1b[?25l\x1b[?7h\x1b[>c\x1b[1 q\x1b[1:2m",
    "controls": b"\x07\x07a\tb\t\tc\x08\x08\x08\r\n\n\n\xff\x00\x01\x1a\x7f",
    "escapes": b"\x1b(B\x1b)0\x1b#8\x1bc\x1b7\x1b8\x1bM\x1b\x1b[1m\x1b\x07\x1b[1\x07m\x1b[\x1b[2J",
    "wrap-and-scroll": b"\x1b[25;1H" + b"x" * 200 + b"\r\n" * 30 + b"\x1b[25;80Hz",
    "cp437": bytes(range(0x80, 0x100)) * 3,
}


def ansi_seeds(target):
    d = clear(target)
    for screen in sorted(DATA.glob("*.ans")):
        copy(d, screen)
    for name, data in ANSI_SEQUENCES.items():
        write(d, name, data)


# --- screen files -------------------------------------------------------------------------

FILE_READ = 16 * 1024  # the file reader's reads
MAX_LINE = 64 * 1024

SCREEN_FILES = {
    "line-ends": b"crlf\r\nlf\nlone cr\rlf cr\n\rend",
    "ctrl-z": b"before\r\n\x1a after the end\r\n",
    "no-last-line-end": b"one\r\ntwo",
    "blank-lines": b"\r\n\r\n\n\r\r",
    "crlf-across-reads": b"x" * (FILE_READ - 1) + b"\r\n" + b"next\r\n",
    "cr-ends-a-read": b"y" * (FILE_READ - 1) + b"\r" + b"z" * 10,
    "long-line": b"L" * (MAX_LINE + 100) + b"\r\nafter\r\n",
}


def screen_file_seeds(target):
    d = clear(target)
    for screen in sorted(DATA.glob("*.ans")):
        copy(d, screen)
    for name, data in SCREEN_FILES.items():
        write(d, name, data)


# --- node records and drop files ----------------------------------------------------------

def node_record(path, name, irq=b"  ", spare=b"   ", fossil=b"N", speed=b"     0"):
    return path.ljust(80) + name.ljust(12) + irq + spare + fossil + speed


def dropfile_seeds(target):
    d = clear(target)
    for f in sorted((ROOT / "tests" / "data" / "dropfiles").iterdir()):
        copy(d, f)
    for f in sorted(DATA.glob("node*/*")):
        copy(d, f, f.parent.name + "-" + f.name)
    inf = (DATA / "DANKMIRE.INF").read_bytes()
    for n in range(len(inf) // 104):
        write(d, "node-record-%d" % (n + 1), inf[n * 104:(n + 1) * 104])
    write(d, "node-record-2400", node_record(b"C:\\BBS\\NODE1", b"door.sys", b" 5", b"abc",
                                             b"y", b"  2400"))
    write(d, "node-record-fast", node_record(b"  /home/bbs  ", b" Tribbs.Sys ", speed=b"115200"))
    write(d, "node-record-short", b"NODE1" + b" " * 75 + b"DOOR.SYS")
    write(d, "dorinfo-7-bits", b"BBS\r\nSYS\r\nOP\r\nCOM2\r\n2400 BAUD,E,7,1\r\n0\r\n"
                               b"MARY\r\nJANE\r\nTOWN\r\n1\r\n99999\r\n45\r\n")
    write(d, "tribbs-local", b"1\r\nHerb\r\nx\r\n32001\r\nx\r\nY\r\n30\r\nx\r\nx,y\r\nx\r\nx\r\n"
                             b"2\r\n0\r\nx\r\n7\r\n")
    write(d, "quoted-items", b"\"COM1:,x\"\r\n 38400 ,N\r\n8\r\n" + b"\"a,b\"\r\n" * 17 +
                             b"gr\r\n")


# --- the key decoder ----------------------------------------------------------------------
# Raw reading: a head byte (gap step << 4 | length - 1), then the bytes of one feed.
# Scripted reading: pairs of (cut << 3 | kind, argument); see fuzz_keys.cc.

GAP_STEP = {0: 0, 5: 4, 20: 6, 49: 10, 51: 12, 1000: 15}


def feed(data, gap_ms=0):
    return bytes([GAP_STEP[gap_ms] << 4 | (len(data) - 1)]) + data


KEY_SEEDS = {
    "typing": feed(b"hello") + feed(b"\r", 20),
    "xterm-sysop-keys": feed(b"\x1bOP") + feed(b"\x1bOQ", 20) + feed(b"\x1b[15~", 20) +
                        feed(b"\x1b[5~", 20) + feed(b"\x1b[6~", 20) + feed(b"\x1b[19~", 20),
    "linux-f-keys": feed(b"\x1b[[A") + feed(b"\x1b[[E", 20) + feed(b"\x1b[[Z", 20),
    "split-f8": feed(b"\x1b[") + feed(b"19", 5) + feed(b"~", 5),
    "lone-escape": feed(b"\x1b") + feed(b"a", 1000) + feed(b"\x1b", 20) + feed(b"[A", 51),
    "escape-then-key": feed(b"\x1bx\x1b\x1b[A"),
    "unknown-keys": feed(b"\x1b[1;5A\x1b[200~\x1bOx") + feed(b"\x1b[" + b"1;" * 7 + b"9x"),
    "arrows-and-del": feed(b"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x7f\x08\x1b[3~"),
    # Scripted: ordinary 'a', F8 cut after its ESC, a lone ESC, an unknown CSI, a pause.
    "script": bytes([0, ord("a"), 1 << 3 | 3, 16, 5, 10, 4, 0x15, ord("1"), ord(";"),
                     ord("5"), ord("q"), 6, 30, 3, 0]),
}


def key_seeds(target):
    d = clear(target)
    for name, data in KEY_SEEDS.items():
        write(d, name, data)


# --- the line editor ----------------------------------------------------------------------
# Setup (bit 0: local call), minutes, four ways of asking, then events: an op byte (delay
# step << 5 | kind) and its arguments; see fuzz_line_editor.cc.

READ_LINE, INPUT, PAUSE = 0, 2, 3


def ask(operation, width, auto_enter=1, mask=0):
    return operation | auto_enter << 2 | mask << 3 | width << 4


def caller(data, delay=2):
    return bytes([delay << 5 | 0, len(data) - 1]) + data


def enter(delay=2):
    return bytes([delay << 5 | 3])


def backspace(delay=2):
    return bytes([delay << 5 | 4])


def local_key(byte, delay=2):
    return bytes([delay << 5 | 5, byte])


def extended(index, delay=2):  # index into the target's table of scan codes
    return bytes([delay << 5 | 6, index])


def idle(delay):
    return bytes([delay << 5 | 7])


def editor(local, minutes, asks, *events):
    return bytes([1 if local else 0, minutes - 1] + asks) + b"".join(events)


NAME = [ask(INPUT, 15, auto_enter=0)] * 4
MENU = [ask(INPUT, 1)] * 4

LINE_EDITOR_SEEDS = {
    "name-prompt": editor(False, 60, NAME, caller(b"Bong"), caller(b"o"), enter()),
    "menu-keys": editor(False, 60, MENU, caller(b"w"), caller(b"S"), caller(b"q")),
    "pauses": editor(False, 60, [ask(PAUSE, 1)] * 4, caller(b" "), enter(), caller(b"\x1b[A")),
    "editing": editor(False, 60, NAME, caller(b"ab"), backspace(), backspace(), backspace(),
                      caller(b"c\x08d\x7f"), caller(b"\x00\x01\x09\x1f\xff"), enter()),
    "masked": editor(False, 60, [ask(READ_LINE, 3, auto_enter=0, mask=1)] * 4, caller(b"12"),
                     caller(b"3"), enter()),
    "full-field": editor(False, 60, [ask(READ_LINE, 3, auto_enter=0)] * 4, caller(b"12345"),
                         caller(b"6"), backspace(), enter()),
    "sysop-keys": editor(False, 60, NAME, local_key(ord("s")), extended(0), extended(1),
                         extended(2), extended(3), extended(4), extended(5), local_key(0x1b),
                         local_key(0x0d)),
    "both-sides": editor(False, 60, NAME, caller(b"re"), local_key(ord("l")),
                         caller(b"mote", 0), local_key(0x08, 0), enter(0)),
    "inactive": editor(False, 60, MENU, idle(7), idle(7)),
    "time-runs-out": editor(False, 2, MENU, idle(7), caller(b"x", 6), idle(7), idle(7)),
    "local-call": editor(True, 30, MENU, local_key(ord("w")), local_key(ord("q"))),
}


def line_editor_seeds(target):
    d = clear(target)
    for name, data in LINE_EDITOR_SEEDS.items():
        write(d, name, data)


# --- the telnet layer --------------------------------------------------------------------

IAC = b"\xff"
TELNET_SEEDS = {
    # The first byte sets the length of each read.
    "name-with-commands": b"\x02" + IAC + b"\xf1" + IAC + b"\xfd\x01" + IAC + b"\xfb\x1f" +
                          IAC + b"\xfa\x1f\x00\x50\x00\x19" + IAC + b"\xf0Bud\r\x00",
    "cr-lf-and-255": b"\x01a" + IAC + IAC + b"b\r\nc\r\r\x00",
    "unknown-options": b"\x03" + IAC + b"\xfd\x05" + IAC + b"\xfd\x05" + IAC + b"\xfe\x05" +
                       IAC + b"\xfb\x22" + IAC + b"\xfc\x01" + IAC + b"\xfd\x01",
    "endless-subnegotiation": b"\x07" + IAC + b"\xfa\x18" + b"q" * 600 + b"after",
    "broken-subnegotiation": b"\x01" + IAC + b"\xfa\x1f\x00" + IAC + b"\xf1k" + IAC + b"\xf0",
}


def telnet_seeds(target):
    d = clear(target)
    for name, data in TELNET_SEEDS.items():
        write(d, name, data)


# --- the caller's character set ------------------------------------------------------------
# The first byte: the length of each read for the decoder (low bits), and telnet (0x80) for the
# detection, which reads the rest as reads of (tens of ms since the last, length, bytes).

def client_reads(*reads):
    return b"".join(bytes([gap, len(data)]) + data for gap, data in reads)


CHARSET_SEEDS = {
    "utf8-name": b"\x03" + "Jos\u00e9 Ma\u00f1ana \u00a3 \u2554\u2550\u2557".encode() +
                 b"\xf0\x9f\x98\x80\r",
    "bad-utf8": b"\x01\x80\xbf\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf8\xc3A\xe2\x94\r",
    "terminal-type": b"\x82" + client_reads((4, IAC + b"\xfb\x18"),
                                             (2, IAC + b"\xfa\x18\x00xterm-256color" + IAC +
                                              b"\xf0")),
    "terminal-type-refused-probe-answered": b"\x81" + client_reads(
        (3, IAC + b"\xfc\x18"), (5, b"\x1b[1;1R\x1b[1"), (1, b";2Rkeys")),
    "no-answers-then-late-reports": b"\x05" + client_reads((250, b"a"), (5, b"\x1b[1;1R"),
                                                           (3, b"b\x1b[1;3Rc")),
}


def charset_seeds(target):
    d = clear(target)
    for name, data in CHARSET_SEEDS.items():
        write(d, name, data)


# --- the watch frames ----------------------------------------------------------------------
# Each feed: one byte giving its length less one, then the bytes; see fuzz_watch_frames.cc.

def frame(kind, payload):
    return bytes([kind]) + len(payload).to_bytes(2, "big") + payload


def feeds(stream, size):
    out = b""
    for at in range(0, len(stream), size):
        piece = stream[at:at + size]
        out += bytes([len(piece) - 1]) + piece
    return out


def watch_frame_seeds(target):
    d = clear(target)
    hello = frame(1, bytes([1, 0, 2, 0, 50, 0, 0, 3, 0xE7]) + b"Bud")
    cells = bytes([24, 80]) + b"".join(bytes([0x41 + i % 26, 0x07]) for i in range(25 * 80))
    screen = frame(2, cells)
    keys = frame(3, bytes([0x49])) + frame(3, bytes([0x42])) + frame(3, b"")
    write(d, "door-stream", feeds(hello + screen + screen, 200))
    write(d, "byte-at-a-time", feeds(hello + keys, 1))
    write(d, "unknown-and-short", feeds(frame(9, b"?" * 40) + frame(2, b"xy") + hello[:5], 17))


# --- what a caller of dankmire-server sends first ------------------------------------------
# The first byte chooses the reader (0 PROXY header, 1 rlogin, 2 telnet), the second the length
# of each read.

PROXY_V2 = b"\r\n\r\n\x00\r\nQUIT\n"
SERVER_SEEDS = {
    "proxy-v1": b"\x00\x05PROXY TCP4 203.0.113.9 10.0.0.1 40000 23\r\n\xff\xfb\x18",
    "proxy-v1-unknown": b"\x00\x01PROXY UNKNOWN\r\n",
    "proxy-v2-tcp4": b"\x00\x03" + PROXY_V2 + b"\x21\x11\x00\x0c\xcb\x00\x71\x09\x0a\x00"
                     b"\x00\x01\x9c\x40\x00\x17\x00Bud\x00",
    "proxy-v2-local": b"\x00\x02" + PROXY_V2 + b"\x20\x00\x00\x00",
    "rlogin": b"\x01\x04\x00[TAG]Bud\x00bud\x00ansi-bbs/38400\x00k",
    "rlogin-utf8-name": b"\x01\x01\x00J\xc3\xb6rg\x00\x00xterm\x00",
    "rlogin-long-field": b"\x01\x09\x00" + b"a" * 300 + b"\x00",
    "telnet-agreeing": b"\x02\x03" + IAC + b"\xfd\x01" + IAC + b"\xfd\x03" + IAC + b"\xfd\x00" +
                       IAC + b"\xfb\x00" + IAC + b"\xfb\x18" + IAC + b"\xfb\x1f" + IAC +
                       b"\xfa\x18\x00xterm" + IAC + b"\xf0Bud\b\x7fd\r\n",
    "telnet-refusing": b"\x02\x02" + IAC + b"\xfe\x01" + IAC + b"\xfc\x18" + IAC + b"\xfd\x05" +
                       IAC + b"\xfd\x05" + b"name\r\x00",
    "telnet-endless-subnegotiation": b"\x02\x07" + IAC + b"\xfa\x18\x00" + b"v" * 200 + IAC,
}


def server_seeds(target):
    d = clear(target)
    for name, data in SERVER_SEEDS.items():
        write(d, name, data)


if __name__ == "__main__":
    ansi_seeds("fuzz_ansi")
    screen_file_seeds("fuzz_screen_file")
    dropfile_seeds("fuzz_dropfiles")
    key_seeds("fuzz_keys")
    line_editor_seeds("fuzz_line_editor")
    telnet_seeds("fuzz_telnet")
    charset_seeds("fuzz_charset")
    watch_frame_seeds("fuzz_watch_frames")
    server_seeds("fuzz_server_handshake")
