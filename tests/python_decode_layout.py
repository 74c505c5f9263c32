#!/usr/bin/env python3
"""The Python package's ctypes records of prh_decode.h and prh_line.h
against what the C compiler lays out (tests/python_layout.c decode): size,
alignment and the offset of every member. prh_decode and prh_line_parse
write the whole struct, so a record smaller than the C one would let them
write past the end. The same for the records of prh_tables.h
(python_layout.c tables), which prh.Tables builds and the library reads.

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
MEMBERS_BACK = {v: k for k, v in MEMBERS.items()}
OPAQUE = {"prh_views"}  # its members are the package's own, for size and alignment
TABLE_RECORDS = {"prh_param_descr": _lib.ParamDescrRec, "prh_value_descr": _lib.ValueDescrRec,
                 "prh_text_rec": _lib.TextRec, "prh_unit_descr": _lib.UnitDescrRec,
                 "prh_tables": _lib.TablesRec}
TABLE_VALUES = {"PRH_MAX_PARAMS": _lib.MAX_PARAMS, "PRH_MAX_VALUES": _lib.MAX_VALUES,
                "PRH_MAX_TEXTS": _lib.MAX_TEXTS, "PRH_MAX_UNITS": _lib.MAX_UNITS}


def compare(program, mode, records, values):
    """The differences of one mode's figures, each printed."""
    lines = subprocess.run([program, mode], check=True, capture_output=True,
                           text=True).stdout.split("\n")
    failures = 0
    for line in filter(None, lines):
        struct, member, number = line.split()
        if struct in values:
            got = values[struct]
        elif member == ".size":
            got = ctypes.sizeof(records[struct])
        elif member == ".align":
            got = ctypes.alignment(records[struct])
        else:
            got = getattr(records[struct], MEMBERS.get(member, member)).offset
        if got != int(number):
            print(f"{struct} {member}: C {number}, ctypes {got}", file=sys.stderr)
            failures += 1
    # Every record and every member it declares is one the C side printed.
    printed = {tuple(line.split()[:2]) for line in lines if line}
    for struct, rec in records.items():
        members = [] if struct in OPAQUE else [MEMBERS_BACK.get(n, n) for n, _ in rec._fields_]
        for member in [".size"] + members:
            if (struct, member) not in printed:
                print(f"{struct} {member}: not in the C layout ({mode})", file=sys.stderr)
                failures += 1
    print(f"{mode}: {len(printed)} layout figures compared, {failures} differences")
    return failures


def main():
    failures = compare(sys.argv[1], "decode", RECORDS, VALUES)
    failures += compare(sys.argv[1], "tables", TABLE_RECORDS, TABLE_VALUES)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
