#!/usr/bin/env python3
"""The Wireshark dissector against the tool's decoder: every input telegram
goes through `prh pcap` and tshark with tools/wireshark/prh.lua, and every
field of `prh decode --json` on the same lines must be there with the same
value. Exit 77 (skipped) without tshark.

--every-code adds telegrams of every one of the 32 command codes, assigned
or not, at every PayloadLen from 0 to 46 (and one above), each received
whole, a byte short, a few bytes short and with bytes to spare, in two
fillings of the payload: so every field of every layout is compared also
where no capture at hand has it, cut off at every place.

usage: wireshark_compare.py TOOL LUA [--every-code] INPUT..."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

UNDEFINED = {"\x81", "\x8d", "\x8f", "\x90", "\x9d"}
SKIP = {"raw", "line", "comment", "timestamp", "problem", "command"}


def flatten(layer, out):
    for k, v in layer.items():
        if isinstance(v, dict):
            flatten(v, out)
        else:
            out.setdefault(k, []).extend(v if isinstance(v, list) else [v])
    return out


def text(s):
    s = "".join("\ufffd" if c in UNDEFINED else c for c in s)
    return s.split("\0")[0]


def same(want, got):
    if isinstance(want, bool):
        return got == ("1" if want else "0")
    if isinstance(want, int):
        return int(got, 0) == want
    if isinstance(want, list):
        return bytes.fromhex(got.replace(":", "")) == bytes(want)
    return text(got) == text(want)


def every_code(path):
    """Writes the --every-code telegrams to path, one line each."""
    fillings = (
        # Every byte a different value, many above 0x7F (Windows-1252 text).
        lambda pos: (pos * 37 + 11) & 0xFF,
        # Small words: a data run's length word (bytes 7..8) reads 8.
        lambda pos: 0 if pos % 2 else pos % 16,
    )
    with open(path, "w", encoding="ascii") as out:
        for code in range(0, 256, 8):
            for payload_len in list(range(47)) + [255]:
                whole = min(4 + payload_len, 50)
                received = {whole, whole - 1, whole - 3, min(whole + 2, 50), 50}
                for n in sorted(r for r in received if r >= 4):
                    for fill in fillings:
                        head = [0x00, 0x80, payload_len, code | 2]
                        body = [fill(pos) for pos in range(4, n)]
                        out.write(" ".join(f"{b:02X}" for b in head + body) + "\n")


def main():
    args = sys.argv[1:]
    every = "--every-code" in args
    args = [a for a in args if a != "--every-code"]
    tool, lua, inputs = args[0], args[1], args[2:]
    if not shutil.which("tshark"):
        print("tshark not installed")
        return 77
    failures = checked = 0
    with tempfile.TemporaryDirectory() as work:
        if every:
            inputs = inputs + [os.path.join(work, "every_code.txt")]
            every_code(inputs[-1])
        for path in inputs:
            pcap = os.path.join(work, "t.pcap")
            subprocess.run([tool, "pcap", "-o", pcap, path], check=False, stderr=subprocess.DEVNULL)
            ours = [json.loads(l) for l in subprocess.run(
                [tool, "decode", "--json", path], capture_output=True, text=True).stdout.splitlines()]
            # A text cut mid-character comes out as bytes that are no UTF-8:
            # a difference to report, not a reason to stop.
            run = subprocess.run(["tshark", "-X", "lua_script:" + lua, "-r", pcap, "-T", "json"],
                                 capture_output=True, text=True, errors="replace")
            if "Lua" in run.stderr and "rror" in run.stderr:
                print(run.stderr, file=sys.stderr)
                return 1
            # Repeated fields (prh.to) are repeated keys of one object.
            def pairs(items):
                obj = {}
                for k, v in items:
                    if k in obj:
                        obj[k] = (obj[k] if isinstance(obj[k], list) else [obj[k]]) + [v]
                    else:
                        obj[k] = v
                return obj
            packets = json.loads(run.stdout, object_pairs_hook=pairs)
            if len(packets) != len(ours):
                print(f"{path}: {len(packets)} packets, {len(ours)} telegrams", file=sys.stderr)
                return 1
            for want, packet in zip(ours, packets):
                got = flatten(packet["_source"]["layers"].get("prh", {}), {})
                where = f"{path}: {want['raw']}"
                def fail(what):
                    nonlocal failures
                    failures += 1
                    if failures <= 50:
                        print(f"{where}: {what}", file=sys.stderr)
                if got.get("prh.command") != [want["command"]]:
                    fail(f"command {got.get('prh.command')} != {want['command']}")
                problem = want.get("problem", "")
                if problem.startswith(("short", "truncated")) and "prh.short" not in got:
                    fail("no expert note for a short telegram")
                if problem == "no command has this code" and "prh.unassigned" not in got:
                    fail("no expert note for an unassigned code")
                if problem.startswith("short") or problem == "no command has this code":
                    continue  # no fields to compare
                for key, value in want.items():
                    if key in SKIP:
                        continue
                    if key == "to":
                        if [int(x) for x in got.get("prh.to", [])] != value:
                            fail(f"to {got.get('prh.to')} != {value}")
                        continue
                    if key == "sel":
                        for sub, v in (("prh.sel", value["byte"]), ("prh.sel.long", value["long"]),
                                       ("prh.sel.lang", value["lang"]),
                                       ("prh.sel.language", value["language"])):
                            if sub not in got or not same(v, got[sub][0]):
                                fail(f"{sub} {got.get(sub)} != {v!r}")
                        continue
                    name = "prh." + key
                    if value in ("", []) and name not in got:
                        continue  # an empty text or data field is not shown
                    if name not in got or not same(value, got[name][0]):
                        fail(f"{name} {got.get(name)} != {value!r}")
                checked += 1
    print(f"{checked} telegrams compared field by field, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
