#!/usr/bin/env python3
"""Writes the node record files: data/DANKMIRE.INF, the shipped one, and
tests/data/sample-nodes/DANKMIRE.INF, the tests' sample.

One fixed 104-byte record per node, record n for node n, with no separators and no line
ends. Each field is text padded with blanks:

  offset  length  field
       0      80  directory of the drop file (relative to the game directory here)
      80      12  drop file name; its first four letters pick the reader
      92       2  IRQ for direct UART access, blank for the port's usual one
      94       3  spare, not used
      97       1  FOSSIL flag, Y or N
      98       6  port speed, 0 to keep the speed the BBS set

The shipped file has no records: the sysop writes one per node with dankmire-nodes, and until
then `dankmire 1` says the node has none instead of playing a made-up caller. In the sample,
node 1 points at a DOOR.SYS, node 2 at a DORINFO1.DEF and node 3 at a TRIBBS.SYS (the drop
files beside it), so `dankmire 1` to `dankmire 3` in a test's game directory each start with a
different kind of drop file.

Running the script again gives the same bytes.
"""

import pathlib
import sys

RECORD_SIZE = 104
# (name, length) in the order the fields follow one another.
FIELDS = [("drop_path", 80), ("drop_file", 12), ("irq", 2), ("spare", 3), ("fossil", 1),
          ("speed", 6)]

SAMPLE_NODES = [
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
    root = pathlib.Path(__file__).resolve().parent.parent
    for relative, nodes in [("data", []), ("tests/data/sample-nodes", SAMPLE_NODES)]:
        path = root / relative / "DANKMIRE.INF"
        path.write_bytes(b"".join(record(node) for node in nodes))
        print(f"wrote {len(nodes)} node records to {path}")


if __name__ == "__main__":
    sys.exit(main())
