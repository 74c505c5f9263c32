"""The receive loop is one loop wherever it is shown: the README's C block,
prh_node.h, the man pages and examples/node_host.c (which runs it as the
test c_host_node_instances) hold the same lines, and the README's and the
package README's Python blocks run as shown, answering only what is
addressed to their node.
Every C receive loop shown (those on PrHandler too) clears tx before it:
the node never writes byte 0 of a reply, so a loop on an uncleared tx sends
whatever the stack held there.
Usage: receive_loops.py SOURCE_DIR (PYTHONPATH and PRH_LIBRARY set)."""
import glob
import io
import os
import re
import sys
from contextlib import redirect_stdout

root = sys.argv[1]
LOOP = "while (receive(&rx)) if (prh_node_receive(&node, &rx, &tx) == 1) send(&tx);"


def flat(text):
    return " ".join(text.split())


def read(*path):
    with open(os.path.join(root, *path), encoding="utf-8") as f:
        return f.read()


failures = 0
for where in (("README.md",), ("include", "prh_node.h"), ("man", "prh.3"),
              ("man", "prh_node_receive.3"), ("examples", "node_host.c")):
    text = read(*where)
    if where[-1] == "prh_node.h":
        text = text.replace(" * ", " ")  # the loop sits in a comment
    ok = LOOP in flat(text)
    print(f"{'/'.join(where)}: {'the loop' if ok else 'NOT the loop'}")
    failures += not ok

# tx cleared: a declaration `Telegram ... tx = {0}` or a memset of tx to 0.
CLEARED = re.compile(r"\bTelegram\b[^;{]*\btx\s*=\s*\{\s*(\{\s*0\s*\}|0)\s*\}"
                     r"|\bmemset\s*\(\s*&tx\s*,\s*0\s*,")
START = "while (receive(&rx))"


def c_blocks(where, text):
    """The pieces of text that show C code: the README's ```c blocks, a man
    page's literal displays, a header's or example's whole text."""
    if where.endswith(".md"):
        return re.findall(r"```c\n(.*?)```", text, re.S)
    if where.endswith(".3"):
        return re.findall(r"^\.Bd -literal[^\n]*\n(.*?)^\.Ed$", text, re.S | re.M)
    return [text.replace(" * ", " ")]


# Each of these shows this many receive loops; any other man page may show more.
want_loops = {"README.md": 2, "include/prh_node.h": 1, "man/prh.3": 1, "man/prh_node_receive.3": 1,
              "man/PrHandler.3": 1, "examples/node_host.c": 1}
pages = sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "man", "*.[0-9]")))
for where in sorted(set(want_loops) | set(pages)):
    loops = [b[:b.index(START)] for b in c_blocks(where, read(where)) if START in b]
    if where in want_loops and len(loops) != want_loops[where]:
        print(f"{where}: {len(loops)} C receive loops, want {want_loops[where]}")
        failures += 1
    for i, before in enumerate(loops, 1):
        ok = CLEARED.search(before) is not None
        if where in want_loops or not ok:
            print(f"{where}: C receive loop {i}: {'tx cleared first' if ok else 'tx NOT cleared first'}")
        failures += not ok

for where in (("README.md",), ("python", "README.md")):
    blocks = re.findall(r"```python\n(.*?)```", read(*where), re.S)
    loops = [b for b in blocks if "node.receive(" in b]
    if len(loops) != 1:
        print(f"{'/'.join(where)}: {len(loops)} Python receive loops, want 1")
        failures += 1
        continue
    block = loops[0]
    want = ("for rx in prh.read_telegrams(bus):", "tx = node.receive(rx)", "if tx is not None:")
    shape = all(w in block for w in want)
    out = io.StringIO()
    with redirect_stdout(out):
        exec(compile(block, "/".join(where), "exec"), {})  # pylint: disable=exec-used
    lines = out.getvalue().splitlines()
    replies = [l for l in lines if re.match(r"^([0-9A-F]{2} )+[0-9A-F]{2}", l)]
    # Node 5 answers the telegram for node 5 alone, carrying its comment.
    ok = shape and len(replies) == 1 and replies[0].endswith("# to node 5") and \
        replies[0].split()[3] == "15"
    print(f"{'/'.join(where)}: {'runs as shown' if ok else 'does NOT run as shown'}: {lines}")
    failures += not ok
sys.exit(1 if failures else 0)
