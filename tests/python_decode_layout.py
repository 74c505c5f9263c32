#!/usr/bin/env python3
"""The Python package's ctypes records of prh_decode.h and prh_line.h
against what the C compiler lays out (tests/python_layout.c decode): size,
alignment and the offset of every member. prh_decode and prh_line_parse
write the whole struct, so a record smaller than the C one would let them
write past the end.

usage: python_decode_layout.py LAYOUT_PROGRAM   (PYTHONPATH, PRH_LIBRARY set)"""
import ctypes
import subprocess
import sys

from prh import _lib

RECORDS = {"prh_field": _lib.FieldRec, "prh_views": _lib._ViewsRec, "prh_decoded": _lib.DecodedRec,
           "prh_line_span": _lib.LineSpanRec, "prh_line": _lib.LineRec}
VALUES = {"PRH_MAX_FIELDS": _lib.MAX_FIELDS, "PRH_LINE_MAX_ARGS": _lib.LINE_MAX_ARGS,
          "PRH_LINE_MESSAGE_SIZE": _lib.LINE_MESSAGE_SIZE}
MEMBERS = {"as": "as_"}  # a Python keyword


def main():
    lines = subprocess.run([sys.argv[1], "decode"], check=True, capture_output=True,
                           text=True).stdout.split("\n")
    failures = 0
    for line in filter(None, lines):
        struct, member, number = line.split()
        if struct in VALUES:
            got = VALUES[struct]
        elif member == ".size":
            got = ctypes.sizeof(RECORDS[struct])
        elif member == ".align":
            got = ctypes.alignment(RECORDS[struct])
        else:
            got = getattr(RECORDS[struct], MEMBERS.get(member, member)).offset
        if got != int(number):
            print(f"{struct} {member}: C {number}, ctypes {got}", file=sys.stderr)
            failures += 1
    print(f"{len(list(filter(None, lines)))} layout figures compared, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
