#!/usr/bin/env python3
"""What the prh package costs against what the same work costs in plain
Python, each figure beside its baseline, in one run:

  Telegram.parse     against splitting the comment and the timestamp off and
                     bytes.fromhex on the rest;
  Telegram.decode    against a plain struct decoder of the same requests
                     (whose dicts are checked equal first);
  Node.receive       against the bare ctypes call on prepared records;
  prh.replay         on a file of telegram lines, against `prh node` on it.

  PYTHONPATH=python PRH_LIBRARY=build/libprh.so \\
      python3 python/benchmark.py [--lines N] [--tool build/bin/prh]

Times are the best of several repetitions (a benchmark, not a test: nothing
here checks a time). Ratios are package / baseline; the goals are in
docs/performance.md.
"""
import argparse
import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import time
import timeit

import prh
from prh import _lib

# The request mix of bench/cli_throughput.sh, one line of each.
MIX = ["00 80 02 93 0C 00", "00 80 02 95 0A 81", "00 80 02 9B 0E 00", "00 80 01 82 03",
       "00 80 02 8A 01 81", "00 80 03 D2 0C 00 09", "00 FC 04 07 01 AB CD 01", "00 80 01 FE 0B"]


def best_per_call(fn, items, repeat=7):
    """Seconds per item: the best of `repeat` runs of fn over every item."""
    number = max(1, 20000 // len(items))
    runs = timeit.repeat(lambda: [fn(x) for x in items], number=number, repeat=repeat)
    return min(runs) / (number * len(items))


# ---- baselines -------------------------------------------------------------

def plain_parse(line):
    """The least a line reader does: comment, timestamp, hex."""
    text, _, comment = line.partition("#")
    timestamp = ""
    if text.lstrip(" \t").startswith("("):
        close = text.index(")")
        timestamp, text = text[text.index("(") + 1:close], text[close + 1:]
    return bytes.fromhex(text), comment, timestamp


_HDR = struct.Struct(">BBBBB")
_LANG = {0: "English", 1: "German"}
# Per command code: its name and fields (name, struct format, offset).
_PLAIN = {0x90: ("ReqPrm", [("prm", "B", 4), ("sel", "S", 5)]),
          0x98: ("ReqPrmPfl", [("prm", "B", 4), ("sel", "S", 5)]),
          0x80: ("ReqVal", [("val", "B", 4)]),
          0x88: ("ReqValPfl", [("val", "B", 4), ("sel", "S", 5)]),
          0xD0: ("EdtPrm", [("prm", "B", 4), ("value", ">H", 5)]),
          0xF8: ("EdtDflt", [("prm", "B", 4)]),
          0x00: ("BroadcastVal", [("val", "B", 4), ("value", ">H", 5), ("status", "B", 7)])}


def plain_decode(raw):
    """A struct decoder of the mix's requests, as prh decode --json has them."""
    b0, mask, plen, cmd, first = _HDR.unpack_from(raw + b"\0")
    name, fields = _PLAIN[cmd & 0xF8]
    d = {"command": name, "code": cmd & 0xF8, "raw": raw.hex(" ").upper(), "byte0": b0,
         "from": cmd & 7, "to": [n for n in range(8) if mask >> n & 1], "payloadLen": plen}
    for fname, fmt, off in fields:
        if fmt == "S":
            s = raw[off]
            d[fname] = {"byte": s, "long": bool(s & 0x80), "lang": s & 0x7F,
                        "language": _LANG.get(s & 0x7F, "English")}
        else:
            d[fname] = struct.unpack_from(fmt, raw, off)[0]
    return d


# ---- figures ---------------------------------------------------------------

def figure(name, ours, base, goal):
    ratio = ours / base
    mark = "meets" if ratio <= goal else "misses"
    print(f"{name:<34} {ours * 1e6:8.3f} us  baseline {base * 1e6:8.3f} us  "
          f"ratio {ratio:5.2f}  (goal <= {goal}: {mark})")


def parse_figure():
    lines = [f"({i}.000250) {MIX[i % len(MIX)]}  # line {i}" if i % 4 == 0 else MIX[i % len(MIX)]
             for i in range(64)]
    base = best_per_call(plain_parse, lines)
    figure("Telegram.parse", best_per_call(prh.Telegram.parse, lines), base, 1.5)
    # What any parse returning a Telegram pays on top: making the object.
    make = best_per_call(lambda x: object.__new__(prh.Telegram), lines)
    print(f"{'  (a bare object.__new__ of Telegram':<34} {make * 1e6:8.3f} us: the baseline "
          f"with it is {(base + make) / base:.2f} x the baseline)")


def decode_figure():
    raws = [bytes.fromhex(x) for x in MIX]
    for raw in raws:  # the baseline must give what the package gives
        assert plain_decode(raw) == prh.Telegram(raw).decode(), raw.hex()
    lines = MIX * 8
    figure("parse + decode", best_per_call(lambda x: prh.Telegram.parse(x).decode(), lines),
           best_per_call(lambda x: plain_decode(plain_parse(x)[0]), lines), 1.2)
    telegrams = [prh.Telegram(r) for r in raws] * 8
    figure("decode", best_per_call(prh.Telegram.decode, telegrams),
           best_per_call(plain_decode, raws * 8), 1.2)


def receive_figure():
    node = prh.Node()
    telegrams = [prh.Telegram.parse(x) for x in MIX] * 8
    figure_node = best_per_call(node.receive, telegrams)
    # The bare call: the package's own prototype, records made beforehand.
    storage = _lib.NodeRec()
    cfg = _lib.NodeConfigRec()
    _lib.lib.prh_node_config_default_sized(ctypes.byref(cfg), ctypes.sizeof(cfg))
    _lib.lib.prh_node_init_sized(ctypes.byref(storage), ctypes.byref(cfg), ctypes.sizeof(cfg))
    recs = []
    for t in telegrams:
        rec = _lib.TelegramRec()
        ctypes.memmove(rec.bytes, t.record, 50)
        recs.append(ctypes.byref(rec))
    tx = ctypes.byref(_lib.TelegramRec())
    ref, fn = ctypes.byref(storage), _lib.lib.prh_node_receive
    figure("Node.receive", figure_node, best_per_call(lambda r: fn(ref, r, tx), recs), 3.0)
    batch = telegrams * 64  # 4,096 telegrams, one native call
    many = min(timeit.repeat(lambda: node.receive_many(batch), number=5, repeat=7)) / (
        5 * len(batch))
    figure("Node.receive_many, per telegram", many, best_per_call(lambda r: fn(ref, r, tx), recs),
           3.0)


def find_tool(given):
    for path in (given, os.environ.get("PRH_TOOL"),
                 os.path.join(os.path.dirname(__file__), "..", "build", "bin", "prh")):
        if path and os.access(path, os.X_OK):
            return path
    return None


def replay_figure(count, tool):
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "session.txt")
        with open(path, "w") as f:
            for i in range(count):
                f.write(MIX[i % len(MIX)] + "\n")
        ours = []
        for _ in range(3):
            node = prh.Node()
            start = time.perf_counter()
            with open(path) as f:
                n = sum(1 for _ in prh.replay(node, f))
            ours.append(time.perf_counter() - start)
        theirs = []
        if tool:
            for _ in range(3):
                with open(path) as f:
                    start = time.perf_counter()
                    subprocess.run([tool, "node"], stdin=f, stdout=subprocess.DEVNULL, check=True)
                    theirs.append(time.perf_counter() - start)
    print(f"prh.replay, {count} lines: {min(ours):.3f} s ({n} replies)", end="")
    if theirs:
        print(f"; prh node: {min(theirs):.3f} s; ratio {min(ours) / min(theirs):.2f} "
              f"(goal <= 3: {'meets' if min(ours) <= 3 * min(theirs) else 'misses'})")
    else:
        print("; prh node not found (--tool)")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--lines", type=int, default=1000000, help="lines of the replayed file")
    ap.add_argument("--tool", help="the prh tool (default: $PRH_TOOL, build/bin/prh)")
    args = ap.parse_args()
    print(f"Python {sys.version.split()[0]}, library {_lib.lib._name}")
    parse_figure()
    decode_figure()
    receive_figure()
    replay_figure(args.lines, find_tool(args.tool))


if __name__ == "__main__":
    main()
