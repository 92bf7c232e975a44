#!/usr/bin/env python3
"""Writes cmake/door_hot_path.ld, the list of the door's functions that run up to a prompt.

The kernel maps a program's code in 64 KB windows around each page it touches, so a door whose
start-up and prompt code is spread over its whole text keeps nearly all of it resident. The
linker script this writes puts the sections of the functions that ran first, side by side,
ahead of the rest of the text; the build links the door with it.

  tools/hot_path.py BINARY [OUTPUT]

BINARY is a door built as it ships (`make bench` builds one in build-bench/). It is run under
valgrind's callgrind from a copy of data/ as node 1 on a pty, through the path a caller takes
to the main menu (the three opening screens, a name typed and corrected, the menu drawn a few
times); the functions with an instruction that ran are the list. A function the list does not
name still links, only apart from the others: run this again after changes to what runs before
the main menu.
"""

import bisect
import os
import pathlib
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import tty

ROOT = pathlib.Path(__file__).resolve().parent.parent
SECONDS = 60  # valgrind runs the door some fifty times slower


def run_to_menu(binary, dump):
    game = tempfile.mkdtemp(prefix="hot_path.")
    try:
        shutil.copytree(ROOT / "data", game, dirs_exist_ok=True)
        master, slave = pty.openpty()
        tty.setraw(slave)
        env = dict(os.environ, DANKMIRE_COM1=os.ttyname(slave), XDG_RUNTIME_DIR="")
        door = subprocess.Popen(
            ["valgrind", "--tool=callgrind", "--dump-instr=yes", "--compress-pos=no",
             "--compress-strings=no", "--callgrind-out-file=" + dump, binary, "1"],
            cwd=game, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        seen = b""

        def expect(text):
            nonlocal seen
            deadline = time.monotonic() + SECONDS
            while text not in seen:
                ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    door.kill()
                    sys.exit("hot_path: no %r from the door" % text)
                seen += os.read(master, 65536)
            seen = seen[seen.index(text) + len(text):]

        def press(key, answer):
            os.write(master, key)
            expect(answer)

        expect(b"Continue")
        press(b" ", b"Continue")
        press(b" ", b"Continue")
        press(b" ", b"What is your name?:")
        for _ in range(5):
            press(b"a", b"a")
            press(b"\b", b"\b \b")
        press(b"Bench\r", b"Choose A Option:")
        for _ in range(5):
            press(b"\r", b"Choose A Option:")
        base = load_address(door.pid, binary)
        # The counts so far in a file of their own (DUMP.1); the ending's go to DUMP.
        subprocess.run(["callgrind_control", "--dump", str(door.pid)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        door.terminate()
        door.wait(timeout=SECONDS)
        os.close(master)
        os.close(slave)
    finally:
        shutil.rmtree(game, ignore_errors=True)
    return base


def load_address(pid, binary):
    """Where the binary is mapped in the process valgrind runs it in."""
    target = os.path.realpath(binary)
    for line in open("/proc/%d/maps" % pid):
        fields = line.split()
        if len(fields) >= 6 and fields[2] == "00000000" and os.path.realpath(fields[5]) == target:
            return int(fields[0].split("-")[0], 16)
    sys.exit("hot_path: %s is not mapped in the door" % binary)


def functions(binary):
    """(start, size, name) of the binary's functions, by address."""
    listing = subprocess.run(["nm", "-S", "--defined-only", binary], capture_output=True,
                             text=True, check=True).stdout
    found = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTwW":
            found.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    return sorted(found)


def ran(dump, binary, base, table):
    """Names of the functions with an instruction that ran, in address order."""
    starts = [start for start, _, _ in table]
    end = table[-1][0] + table[-1][1]
    hit = set()
    target = os.path.realpath(binary)
    current = None
    for line in open(dump):
        if line.startswith("ob="):
            current = line[3:].strip()
        elif line.startswith("0x"):
            address = int(line.split()[0], 16)
            # Callgrind gives the code of the text's own sections relative to the binary;
            # code in the section this script makes it does not know as the binary's, and
            # gives where it ran.
            if current == "???" and base <= address < base + end:
                address -= base
            elif current == "???" or os.path.realpath(current) != target:
                continue
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < table[i][0] + table[i][1]:
                hit.add(i)
    names = []
    for i in sorted(hit):
        name = table[i][2]
        # A part split off as cold stays with the cold code; a clone (.constprop, .isra,
        # .lto_priv) is named by the function it was made from and matched with a wildcard.
        if name.endswith(".cold"):
            continue
        base = name.split(".")[0]
        if base not in names:
            names.append(base)
    return names


def write_script(names, output):
    lines = [
        "/* Written by tools/hot_path.py: the door's functions that run from its start to the",
        "   main menu, first in the text and side by side, so that the pages a prompt needs are",
        "   few. A name no longer in the program matches nothing. */",
        "SECTIONS",
        "{",
        "  .text.hot_path : {",
        "    *crt*.o(.text)",
        "    *(.text.startup .text.startup.*)",
    ]
    lines += ["    *(.text.%s .text.%s.*)" % (name, name) for name in names]
    lines += ["  }", "}", "INSERT BEFORE .text;", ""]
    pathlib.Path(output).write_text("\n".join(lines))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    output = sys.argv[2] if len(sys.argv) == 3 else ROOT / "cmake" / "door_hot_path.ld"
    with tempfile.TemporaryDirectory(prefix="hot_path.") as work:
        dump = os.path.join(work, "callgrind.out")
        base = run_to_menu(binary, dump)
        table = functions(binary)
        names = ran(dump + ".1", binary, base, table)
    write_script(names, output)
    print("hot_path: %d functions in %s" % (len(names), output))


if __name__ == "__main__":
    main()
