#!/usr/bin/env python3
"""The line grammar's shared cases (cases.txt) through the tool: every case
as a line of one file read by `prh decode --json`, each line's result (the
JSON of a telegram, a skipped directive, a refusal with its column and
message) against the case; and a directive's comment through `prh node`.
The Python package and the C# binding read the same cases.

usage: check_tool.py TOOL [CASES]"""
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def unescape(text):
    """The bytes an escaped field stands for: \\t, \\r, \\\\ and \\xNN."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\":
            k = text[i + 1]
            if k == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"t": b"\t", "r": b"\r", "\\": b"\\"}[k]
            i += 2
            continue
        out += text[i].encode("utf-8")
        i += 1
    return bytes(out)


def cases(path):
    with open(path, encoding="utf-8") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            if "\t" in raw:
                fields = raw.split("\t")
                yield unescape(fields[0]), fields[1], fields[2:]


def main():
    tool = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "cases.txt")
    # A CR ends a line in a file: those cases are the packages' alone.
    table = [c for c in cases(path) if b"\r" not in c[0]]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        lines = os.path.join(work, "cases.txt")
        with open(lines, "wb") as f:
            # The first line is no case: a byte-order mark there is skipped.
            f.write(b"# the cases\n" + b"".join(c[0] + b"\n" for c in table))
        run = subprocess.run([tool, "decode", "--json", lines], capture_output=True)
        out = {}
        for line in run.stdout.decode("utf-8").splitlines():
            d = json.loads(line)
            out[d["line"]] = d
        err = {}
        pattern = re.compile(r"^prh: .*:(\d+):(\d+): (.*)$")
        for line in run.stderr.decode("utf-8", "replace").splitlines():
            m = pattern.match(line)
            if not m:
                failures.append(f"stderr: {line!r}")
                continue
            if m.group(3).startswith("PayloadLen "):
                continue  # a short telegram is the decoder's report, not the grammar's
            err[int(m.group(1))] = (int(m.group(2)), m.group(3))
        for number, (text, kind, fields) in enumerate(table, 2):
            got_out, got_err = out.get(number), err.get(number)
            if kind == "blank":
                want = (None, None)
                got = (got_out, got_err)
            elif kind == "telegram":
                # The timestamp is a JSON number beside the text it was read from.
                text_ts = (got_out or {}).get("timestampText")
                number = (got_out or {}).get("timestamp")
                if text_ts is not None and (isinstance(number, bool) or
                                            not isinstance(number, (int, float)) or
                                            number != float(text_ts)):
                    failures.append(f"{text!r}: timestamp {number!r} beside {text_ts!r}")
                want = (fields[0], fields[1], unescape(fields[2]).decode("utf-8"), None)
                got = ((got_out or {}).get("raw"), (got_out or {}).get("timestampText", ""),
                       (got_out or {}).get("comment", ""), got_err)
            elif kind == "directive":
                want = (None, (text.index(b"@") + 1, "directive skipped"))
                got = (got_out, got_err)
            else:
                want = (None, (int(fields[0]), unescape(fields[1]).decode("utf-8")))
                got = (got_out, got_err)
            if want != got:
                failures.append(f"{text!r}: want {want}, got {got}")
        # prh node runs directives: what follows '#' is a comment there too.
        node = subprocess.run([tool, "node"], input=b"@write 0 5  # value 0\n@prm # all\n",
                              capture_output=True)
        if node.returncode != 0 or node.stderr or not node.stdout.startswith(b"# prm 0="):
            failures.append(f"prh node with commented directives: status {node.returncode}, "
                            f"stdout {node.stdout!r}, stderr {node.stderr!r}")
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{len(table)} cases through {os.path.basename(tool)}, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
