#!/usr/bin/env python3
"""Writes data/DANKMIRE.INF, the sample node record file of the game directory.

One fixed 104-byte record per node, record n for node n, with no separators and no line
ends. Each field is text padded with blanks:

  offset  length  field
       0      80  directory of the drop file (relative to the game directory here)
      80      12  drop file name; its first four letters pick the reader
      92       2  IRQ for direct UART access, blank for the port's usual one
      94       3  spare, not used
      97       1  FOSSIL flag, Y or N
      98       6  port speed, 0 to keep the speed the BBS set

Node 1 points at a DOOR.SYS, node 2 at a DORINFO1.DEF and node 3 at a TRIBBS.SYS, so
`dankmire 1` to `dankmire 3` each start with a different kind of drop file.

Running the script again gives the same bytes.
"""

import pathlib
import sys

RECORD_SIZE = 104
# (name, length) in the order the fields follow one another.
FIELDS = [("drop_path", 80), ("drop_file", 12), ("irq", 2), ("spare", 3), ("fossil", 1),
          ("speed", 6)]

NODES = [
    {"drop_path": "NODE1", "drop_file": "DOOR.SYS", "irq": "", "spare": "", "fossil": "N",
     "speed": "0"},
    {"drop_path": "NODE2", "drop_file": "DORINFO1.DEF", "irq": "", "spare": "",
     "fossil": "N", "speed": "0"},
    {"drop_path": "NODE3", "drop_file": "TRIBBS.SYS", "irq": "", "spare": "", "fossil": "N",
     "speed": "0"},
]


def record(node):
    data = b""
    for name, length in FIELDS:
        value = node[name].encode("ascii")
        if len(value) > length:
            raise ValueError(f"{name} {node[name]!r} is longer than {length}")
        data += value.ljust(length, b" ")
    assert len(data) == RECORD_SIZE
    return data


def main():
    path = pathlib.Path(__file__).resolve().parent.parent / "data" / "DANKMIRE.INF"
    path.write_bytes(b"".join(record(node) for node in NODES))
    print(f"wrote {len(NODES)} node records to {path}")


if __name__ == "__main__":
    sys.exit(main())
