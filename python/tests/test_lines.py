"""The line grammar's shared cases (tests/lines/cases.txt, which the tool and
the C# binding read too) through the package: Telegram.parse with its quick
path, the same without it (every line to prh_line_parse), and the line
files' reader, each giving the case's telegram, directive, blank or refusal
with the tool's column and message."""
import os

import pytest

import prh
from prh import lines as prh_lines
from prh.lines import Directive
from prh.telegram import Telegram

CASES = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "lines", "cases.txt")


def unescape(text):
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
    return bytes(out).decode("utf-8", "surrogateescape")


def cases():
    if not os.path.exists(CASES):
        return []
    with open(CASES, encoding="utf-8") as f:
        rows = [raw.rstrip("\n").split("\t") for raw in f if "\t" in raw]
    return [pytest.param(unescape(r[0]), r[1], r[2:], id=r[0][:40] or "empty") for r in rows]


def given(t):
    return " ".join(f"{b:02X}" for b in t.record[:t.length])


@pytest.mark.skipif(not os.path.exists(CASES), reason="the source tree's tests/lines")
@pytest.mark.parametrize("line,kind,fields", cases())
def test_shared_line_cases(line, kind, fields):
    item = None
    try:
        item = prh_lines._item(2, line, "cases")
        refusal = None
    except ValueError as e:
        refusal = str(e)
    quick = outcome(Telegram.parse, line)
    careful = outcome(Telegram._parse_by_library, line)
    assert quick == careful
    if kind == "blank":
        assert (item, refusal) == (None, None)
        assert quick[0] == "refused"
    elif kind == "telegram":
        want = (fields[0], fields[1], unescape(fields[2]))
        assert refusal is None and isinstance(item, Telegram)
        assert (given(item), item.timestamp_text, item.comment, item.line) == want + (2,)
        assert quick == ("telegram",) + want
    elif kind == "directive":
        want = Directive(fields[0], fields[1].split(), comment=unescape(fields[2]))
        assert refusal is None and item == want and item.comment == want.comment
        assert quick == ("refused", f"column {line.index('@') + 1}: '@' is not a hex digit")
    else:
        why = f"column {fields[0]}: {unescape(fields[1])}"
        assert (item, refusal) == (None, f"cases:2: {why}")
        assert quick == ("refused", why)


def outcome(fn, line):
    try:
        t = fn(line, 2)
    except ValueError as e:
        return "refused", str(e)
    return "telegram", given(t), t.timestamp_text, t.comment


def test_replay_refuses_a_timestamp_without_seconds():
    # The quick reader of replay takes only what the grammar calls a timestamp.
    with pytest.raises(ValueError, match=r"<lines>:1: column 1: malformed timestamp '\(\.5\)'"):
        list(prh.replay(prh.Node(), ["(.5) 00 80 02 93 0A 00"]))
    replies = list(prh.replay(prh.Node(), ["(0.5) 00 80 02 93 0A 00"]))
    assert [r.timestamp_text for r in replies] == ["0.5"]


def test_directive_words_past_the_records_spans():
    words = [str(i) for i in range(12)]
    item = prh_lines._item(1, "@many " + " ".join(words) + "  # x", "f")
    assert item == Directive("many", words) and item.comment == " x"
