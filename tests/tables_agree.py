#!/usr/bin/env python3
"""The tool's `prh tables --check FILE` and the Python package's
prh.Tables.load judge the descriptions of tests/tables/refused.json alike:
the same problems, word for word and in the same order, or both take the
description as sound. Each case names one problem both must report, so
that two readers agreeing on too little fail too.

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
    """The tool's problems (None: sound)."""
    r = subprocess.run([tool, "tables", "--check", path], capture_output=True, text=True,
                       encoding="utf-8", check=False)
    lines = r.stdout.splitlines()
    if r.returncode == 0:
        return None
    if r.returncode != 2 or r.stderr:
        raise RuntimeError(f"prh tables --check exited {r.returncode}: {r.stderr}")
    prefix = path + ": "
    assert all(line.startswith(prefix) for line in lines), lines
    return [line[len(prefix):] for line in lines]


def python_says(path):
    """The package's problems (None: sound); a refusal of the JSON itself
    is not a description's problem and fails the case."""
    try:
        prh.Tables.load(path)
    except DescriptionError as e:
        return list(e.problems)
    return None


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
            want = case["expect"]
            wrong = []
            if said["tool"] != said["python"]:
                wrong.append("they differ")
            for who, problems in said.items():
                if want is None and problems is not None:
                    wrong.append(f"{who} refuses it")
                elif want is not None and (problems is None or want not in problems):
                    wrong.append(f"{who} does not say {want!r}")
            if wrong:
                failures += 1
                print(f"FAIL {case['name']}: {'; '.join(wrong)}")
                for who, problems in said.items():
                    print(f"  {who}: {problems}")
            else:
                print(f"ok   {case['name']}: {len(said['tool'] or [])} problems")
    print(f"{len(cases)} descriptions, {failures} judged apart or wrongly")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
