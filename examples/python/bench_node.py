#!/usr/bin/env python3
"""A scripted test bench: plays node 7 for a host under test.

Reads telegram lines on standard input (the prh tool's grammar), answers
each one addressed to node 7 as the node would, and writes the replies as
lines on standard output, flushed one by one, so that it pipes with
``prh build`` and ``prh decode`` and can be driven as a co-process:

    prh build req-prm --prm 10 | python3 examples/python/bench_node.py | prh decode

The bench keeps its own rules on top of the node: here it logs every store
on standard error and answers a reset of parameter 10 with German.
"""
import sys

import prh


def reset_default(sender: int, prm: int) -> int:
    return 1 if prm == 10 else node.params[prm].default


node = prh.Node(on_reset_default=reset_default)

for number, line in enumerate(sys.stdin, 1):
    if not line.split("#")[0].strip():
        continue
    try:
        request = prh.Telegram.parse(line)
    except ValueError as e:
        print(f"bench: line {number}: {e}", file=sys.stderr)
        continue
    try:
        reply = node.receive(request)  # None also for a telegram to another node
    except ValueError as e:
        print(f"bench: line {number}: {e}", file=sys.stderr)
        continue
    if request.cmd == 0x50:
        d = request.decode()
        print(f"bench: node {request.sender} stored {d['value']} in parameter {d['prm']}",
              file=sys.stderr)
    if reply is not None:
        print(reply, flush=True)
