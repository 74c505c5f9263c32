#!/usr/bin/env python3
"""The Wireshark dissector against the tool's decoder: every input telegram
goes through `prh pcap` and tshark with tools/wireshark/prh.lua, and every
field of `prh decode --json` on the same lines must be there with the same
value. Exit 77 (skipped) without tshark.

usage: wireshark_compare.py TOOL LUA INPUT..."""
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


def main():
    tool, lua, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not shutil.which("tshark"):
        print("tshark not installed")
        return 77
    failures = checked = 0
    with tempfile.TemporaryDirectory() as work:
        for path in inputs:
            pcap = os.path.join(work, "t.pcap")
            subprocess.run([tool, "pcap", "-o", pcap, path], check=False, stderr=subprocess.DEVNULL)
            ours = [json.loads(l) for l in subprocess.run(
                [tool, "decode", "--json", path], capture_output=True, text=True).stdout.splitlines()]
            run = subprocess.run(["tshark", "-X", "lua_script:" + lua, "-r", pcap, "-T", "json"],
                                 capture_output=True, text=True)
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
