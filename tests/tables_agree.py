#!/usr/bin/env python3
"""The tool's `prh tables --check FILE` and the Python package's
prh.Tables.load judge the descriptions of tests/tables/refused.json alike:
the same problems, word for word and in the same order; or, for tables a
node takes, the same findings of the library's review (the tool's exit
status 1, Tables.review()); or both take the description as sound. Each
case names one problem or finding both must report, so that two readers
agreeing on too little fail too.

usage: tables_agree.py TOOL SOURCE_DIR   (PYTHONPATH, PRH_LIBRARY set)"""
import copy
import json
import os
import subprocess
import sys
import tempfile

import prh
from prh.tables import DescriptionError


def _walk(doc, path):
    """The container holding the last step of path ("params/3/flags") and
    that step (an int for an array)."""
    steps = path.split("/")
    for s in steps[:-1]:
        doc = doc[int(s)] if isinstance(doc, list) else doc[s]
    last = steps[-1]
    return doc, int(last) if isinstance(doc, list) else last


def description(base, case):
    if "text" in case:
        return case["text"]
    doc = copy.deepcopy(base)
    for path, value in case.get("set", {}).items():
        holder, step = _walk(doc, path)
        holder[step] = value
    for path in case.get("drop", []):
        holder, step = _walk(doc, path)
        del holder[step]
    for name, count in case.get("grow", {}).items():
        doc[name] += [copy.deepcopy(doc[name][-1]) for _ in range(count - len(doc[name]))]
    return json.dumps(doc, indent=1)


def tool_says(tool, path):
    """The tool's judgement: ("refused", problems) for exit status 2,
    ("review", findings) for 1, None for sound tables (0)."""
    r = subprocess.run([tool, "tables", "--check", path], capture_output=True, text=True,
                       encoding="utf-8", check=False)
    lines = r.stdout.splitlines()
    if r.returncode == 0:
        return None
    if r.returncode not in (1, 2) or r.stderr:
        raise RuntimeError(f"prh tables --check exited {r.returncode}: {r.stderr}")
    prefix = path + ": "
    assert all(line.startswith(prefix) for line in lines), lines
    return ("refused" if r.returncode == 2 else "review", [line[len(prefix):] for line in lines])


def python_says(path):
    """The package's judgement, as tool_says gives the tool's; a refusal of
    the JSON itself is not a description's problem and fails the case."""
    try:
        tables = prh.Tables.load(path)
    except DescriptionError as e:
        return ("refused", list(e.problems))
    findings = tables.review()
    try:
        prh.Tables.load(path, strict=True)
    except DescriptionError as e:
        assert e.problems == findings, (e.problems, findings)
    else:
        assert not findings, findings
    return ("review", findings) if findings else None


def main():
    tool, root = sys.argv[1], sys.argv[2]
    with open(os.path.join(root, "tests", "tables", "second.json"), encoding="utf-8") as f:
        base = json.load(f)
    with open(os.path.join(root, "tests", "tables", "refused.json"), encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for n, case in enumerate(cases):
            path = os.path.join(work, f"case{n}.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(description(base, case))
            try:
                said = {"tool": tool_says(tool, path), "python": python_says(path)}
            except Exception as e:  # noqa: BLE001 - every case is reported
                print(f"FAIL {case['name']}: {type(e).__name__}: {e}")
                failures += 1
                continue
            want = ("refused", case["expect"]) if case["expect"] is not None else \
                ("review", case["review"]) if "review" in case else None
            wrong = []
            if said["tool"] != said["python"]:
                wrong.append("they differ")
            for who, judged in said.items():
                if want is None and judged is not None:
                    wrong.append(f"{who} finds something in it")
                elif want is not None and (judged is None or judged[0] != want[0] or
                                           want[1] not in judged[1]):
                    wrong.append(f"{who} does not say {want[1]!r} ({want[0]})")
            if wrong:
                failures += 1
                print(f"FAIL {case['name']}: {'; '.join(wrong)}")
                for who, problems in said.items():
                    print(f"  {who}: {problems}")
            else:
                kind, lines = said["tool"] or ("sound", [])
                print(f"ok   {case['name']}: {len(lines)} {kind}")
    print(f"{len(cases)} descriptions, {failures} judged apart or wrongly")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
