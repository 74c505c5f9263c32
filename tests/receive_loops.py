"""The receive loop is one loop wherever it is shown: the README's C block,
prh_node.h, the man pages and examples/node_host.c (which runs it as the
test c_host_node_instances) hold the same lines, and the README's and the
package README's Python blocks run as shown, answering only what is
addressed to their node.
Usage: receive_loops.py SOURCE_DIR (PYTHONPATH and PRH_LIBRARY set)."""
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
