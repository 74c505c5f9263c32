"""The quick paths give what the careful ones give: Telegram.parse against
the library's line reader (prh_line_parse), decode() against the tool, and the bulk
paths (Node.receive_many, prh.replay) against one receive() per telegram
and against `prh node`."""
import io
import json
import os
import random
import subprocess

import pytest

import prh
from prh import Node, Telegram

TOOL = os.environ.get("PRH_TOOL")
needs_tool = pytest.mark.skipif(not TOOL, reason="PRH_TOOL names the prh tool")

CODES = [0x00, 0x08, 0x10, 0x18, 0x28, 0x48, 0x50, 0x78, 0x80, 0x88, 0x90, 0x98, 0xA8, 0xB8,
         0xD0, 0xF8, 0x20, 0x60]


def random_telegram(rng, short=False):
    """A telegram of any code, mostly well formed; texts with bytes above 0x7F."""
    code = rng.choice(CODES) | rng.randrange(8)
    plen = rng.randrange(0, 47)
    given = plen if not short else rng.randrange(0, plen + 1)
    payload = bytes(rng.choice([rng.randrange(256), rng.randrange(25), 0x81, 0x20, 0x9D])
                    for _ in range(min(given, 46)))
    return bytes([0, rng.choice([0x80, 0xFF, 0x01, 0x84]), plen, code]) + payload


def hex_line(raw, rng):
    sep = rng.choice([" ", "", "  ", "\t"])
    text = sep.join(f"{b:02x}" if rng.random() < 0.2 else f"{b:02X}" for b in raw)
    if rng.random() < 0.3:
        text = f"({rng.randrange(10**6)}.{rng.randrange(10**6):06d}) " + text
    if rng.random() < 0.3:
        text += rng.choice(["  # note", "#", " # caf\u00e9 (x)", "# @write 1 2"])
    return text


def outcome(fn, *args):
    try:
        t = fn(*args)
    except (ValueError, TypeError) as e:
        return type(e).__name__, str(e)
    return t.record, t.length, t.comment, t.timestamp_text, t.line


def test_parse_quick_path_equals_the_library():
    rng = random.Random(5)
    lines = []
    for _ in range(3000):
        raw = random_telegram(rng)[:rng.choice([50, 50, 50, 3, 51])]
        line = hex_line(raw, rng)
        mutate = rng.randrange(12)
        if mutate == 0 and line:  # a stray character somewhere
            at = rng.randrange(len(line))
            line = line[:at] + rng.choice("g( )\x0b\x0c\u0661\r\n0") + line[at:]
        elif mutate == 1:
            line = " " + line + " \t"
        lines.append(line)
    lines += ["", "   ", "(1.5)", "(1.5) 00 80 02 93", "00 80 02 9", "0 0 80 02 93",
              "00\x0b80 02 93", "00 80 02 93\x0c", "(.) 00 80 02 93", "() 00 80 02 93",
              "00 80 02 93 " + "00 " * 46, "00 80 02 93 " + "00 " * 47]
    for number, line in enumerate(lines):
        assert outcome(Telegram.parse, line, number) == \
            outcome(Telegram._parse_by_library, line, number), repr(line)


@needs_tool
def test_decode_equals_the_tool_on_random_telegrams():
    rng = random.Random(7)
    raws = [random_telegram(rng, short=rng.random() < 0.2) for _ in range(600)]
    raws = [r for r in raws if len(r) >= 4]
    text = "".join(r.hex(" ") + "\n" for r in raws)
    out = subprocess.run([TOOL, "decode", "--json", "-"], input=text, capture_output=True,
                         text=True, check=False).stdout.splitlines()
    assert len(out) == len(raws)
    for raw, js in zip(raws, out):
        want = json.loads(js)
        for k in ("line", "comment", "timestamp"):
            want.pop(k, None)
        assert Telegram(raw).decode() == want, raw.hex(" ")


def state(node):
    """What a node holds (its storage also holds its own callback's address)."""
    return node.save(), node.edit, [v.read() for v in node.values]


@pytest.mark.parametrize("callback", [None, lambda sender, prm: prm * 3])
def test_receive_many_equals_one_receive_per_telegram(callback):
    rng = random.Random(11)
    telegrams = [Telegram(random_telegram(rng), comment=f"c{i}", line=i + 1)
                 for i in range(10000)]
    one, many = (Node(on_reset_default=callback, accept_all=True) for _ in range(2))
    want = [one.receive(t) for t in telegrams]
    got = many.receive_many(iter(telegrams))
    assert got == want and any(r is None for r in got) and any(got)
    assert [(r.comment, r.line, r.record) for r in got if r] == \
        [(r.comment, r.line, r.record) for r in want if r]
    assert state(one) == state(many)


def test_receive_many_refuses_before_handling_any():
    node = Node()
    before = state(node)
    good = Telegram.parse("00 80 03 53 0C 00 09")  # SetPrm: would change the node
    with pytest.raises(ValueError, match="short telegram"):
        node.receive_many([good, Telegram.parse("00 80 03 53 0C")])
    with pytest.raises(TypeError, match="Telegram"):
        node.receive_many([good, b"\x00\x80\x02\x93\x0a\x00"])
    assert state(node) == before
    assert node.receive_many([]) == []
    assert node.receive_many([Telegram.parse("00 80 03 53 0C")], pad=True)[0] is not None


def capture(rng, count):
    """Lines as captures hold them: runs of bare telegrams, and now and then
    comments, timestamps, blank lines, CRLF and padded short telegrams."""
    lines = []
    for i in range(count):
        raw = random_telegram(rng)
        line = " ".join(f"{b:02X}" for b in raw)
        if i % 997 == 0:
            line = f"({i}.25) {line}  # at {i}"
        elif i % 1499 == 0:
            lines.append("   # a comment alone\n")
        elif i % 2003 == 0:
            lines.append("\n")
        lines.append(line + ("\r\n" if i % 3001 == 0 else "\n"))
    return lines


@pytest.mark.parametrize("callback", [None, lambda sender, prm: 7])
def test_replay_equals_receive_over_read_telegrams(callback):
    lines = capture(random.Random(3), 9000)  # more than two batches
    a, b = (Node(on_reset_default=callback) for _ in range(2))
    want = [r for t in prh.read_telegrams(io.StringIO("".join(lines)))
            if (r := a.receive(t)) is not None]
    got = list(prh.replay(b, lines))
    assert [(r.to_line(), r.line, r.record) for r in got] == \
        [(r.to_line(), r.line, r.record) for r in want]
    assert len(got) > 1000 and state(a) == state(b)


def test_replay_refuses_with_the_line_and_keeps_the_replies_before():
    lines = ["00 80 02 93 0A 00\n"] * 5000 + ["00 80 02 93 0G 00\n"]
    node = Node()
    got = []
    with pytest.raises(ValueError, match=r"<lines>:5001: column 14: 'G' is not a hex digit"):
        for r in prh.replay(node, lines):
            got.append(r)
    assert len(got) == 4096  # the first batch went; the refused line's did not
    with pytest.raises(ValueError, match=r":2: replay takes telegrams; the directive @write"):
        list(prh.replay(Node(), ["00 80 02 93 0A 00", "@write 1 2"]))
    with pytest.raises(ValueError, match=r":1: short telegram"):
        list(prh.replay(Node(), ["00 80 02 93 0A"]))
    assert len(list(prh.replay(Node(), ["00 80 02 93 0A"], pad=True))) == 1
    with pytest.raises(TypeError):
        list(prh.replay(Node(), b"00 80 02 93 0A 00"))


@needs_tool
def test_replay_gives_the_lines_of_prh_node(tmp_path):
    path = tmp_path / "capture.txt"
    lines = capture(random.Random(9), 6000)
    path.write_text("".join(lines), newline="")
    want = subprocess.run([TOOL, "node", str(path)], capture_output=True, text=True,
                          check=False).stdout.splitlines()
    got = [r.to_line() for r in prh.replay(Node(), path)]
    assert got == want and len(got) > 1000
