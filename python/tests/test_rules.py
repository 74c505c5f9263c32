"""One behaviour in the package and the tool: addressing, the node number,
the reset callback, argument checks, the shared vocabulary, the line
format and the SetValPfl builder."""
import io
import os
import subprocess
import time

import pytest

import prh
from prh import Command, Directive, Node, Telegram

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SESSION = os.path.join(ROOT, "tools", "prh", "session.txt")
TOOL = os.environ.get("PRH_TOOL")
needs_tool = pytest.mark.skipif(not TOOL, reason="PRH_TOOL names the prh tool")


def T(line):
    return Telegram.parse(line)


def tool(*args, stdin=""):
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True, check=False)


def storage(node):
    return bytes(node._storage.opaque.bytes)


# ---- addressing and identity ----------------------------------------------

REQUESTS = ["00 {m} 02 93 0A 00", "00 {m} 03 53 0C 00 09", "00 {m} 01 7B 1E", "00 {m} 01 BB 0C",
            "00 {m} 03 D3 0C 00 09", "00 {m} 04 01 01 12 34 05"]


@pytest.mark.parametrize("number", [0, 5, 7])
def test_telegrams_for_other_nodes_change_nothing(number):
    node = Node(number=number, on_reset_default=lambda s, p: 1)
    node.values[1].write(77, 3)
    before = storage(node)
    for mask in range(256):
        if mask & (1 << number):
            continue
        for req in REQUESTS:
            assert node.receive(T(req.format(m=f"{mask:02X}"))) is None, (mask, req)
    assert storage(node) == before
    reply = node.receive(T(f"00 {1 << number | 3:02X} 02 93 0A 00"))
    assert (reply.sender, reply.dest_nodes) == (number, [3])


def test_accept_all_hears_every_mask():
    node = Node(number=5, accept_all=True)
    for mask in (0x00, 0x40, 0xDF):
        assert node.receive(T(f"00 {mask:02X} 02 93 0A 00")).sender == 5


@pytest.mark.parametrize("number", range(8))
def test_the_number_from_the_start(number):
    node = Node(number=number)
    assert node.node_number == node.number == number == node.params[0].default
    assert node.req_prm(3, 10).sender == number
    node.receive(T(f"00 {1 << number:02X} 03 53 00 00 {number ^ 1:02X}"))
    assert node.node_number == number ^ 1
    node.receive(T(f"00 {1 << (number ^ 1):02X} 01 7B 1E"))  # every group back to default
    assert node.node_number == number


@pytest.mark.parametrize("bad, error", [(8, ValueError), (-1, ValueError), (True, TypeError),
                                        ("5", TypeError), (5.0, TypeError)])
def test_bad_node_numbers(bad, error):
    with pytest.raises(error, match="number"):
        Node(number=bad)


@needs_tool
@pytest.mark.parametrize("number", [0, 5])
def test_tool_node_option_answers_as_python(number):
    lines = [f"00 {1 << number:02X} 02 93 00 00", "00 FF 02 93 0A 81", "00 80 02 93 0A 00"]
    out = tool("node", "--node", str(number), stdin="\n".join(lines) + "\n")
    assert out.returncode == 0, out.stderr
    node = Node(number=number)
    want = [str(r) for r in (node.receive(T(l)) for l in lines) if r is not None]
    assert out.stdout.splitlines() == want and len(want) == (3 if number == 7 else 2)


# ---- the reset callback -----------------------------------------------------

class Boom(Exception):
    pass


def raising(sender, prm):
    raise Boom("host failed")


@pytest.mark.parametrize("callback, error", [
    (raising, Boom),
    (lambda s, p: 70000, ValueError),
    (lambda s, p: -1, ValueError),
    (lambda s, p: "7", TypeError),
    (lambda s, p: 3.9, TypeError),
    (lambda s, p: True, TypeError),
    (lambda s, p: None, TypeError),
])
def test_failing_callback_leaves_the_node_as_it_was(callback, error):
    node = Node(on_reset_default=callback)
    node.receive(T("00 80 03 D3 0D 00 04"))  # node 3 edits parameter 13
    before, words, edit = storage(node), node.save(), node.edit
    with pytest.raises(error):
        node.receive(T("00 80 01 BD 0C"))
    assert (storage(node), node.save(), node.edit) == (before, words, edit)
    # The node goes on as before.
    assert node.receive(T("00 80 02 93 0C 00")).decode()["value"] == 5


def test_good_callback_values_at_the_ends():
    for value in (0, 65535):
        node = Node(on_reset_default=lambda s, p, v=value: v)
        assert node.receive(T("00 80 01 BD 0C")).decode()["value"] == value


# ---- arguments are checked before anything is built ------------------------

@pytest.mark.parametrize("call, error, names", [
    (lambda n: n.tx_dat_set(7, 1, b"\0\0\0\0", [256]), ValueError, "data"),
    (lambda n: n.tx_dat_set(7, 1, b"\0\0\0\0", [300]), ValueError, "data"),
    (lambda n: n.tx_dat_set(7, 1, b"\0\0\0\0", [-1]), ValueError, "data"),
    (lambda n: n.tx_dat_set(7, 1, [0, 0, 0, 256], b""), ValueError, "hdr"),
    (lambda n: n.tx_dat_set(7, 1, "abcd", b""), TypeError, "hdr"),
    (lambda n: n.tx_dat_set(7, 1, b"\0\0\0\0", bytes(38)), ValueError, "data"),
    (lambda n: n.tx_dat_set(True, 1, b"\0\0\0\0", b""), TypeError, "to"),
    (lambda n: n.set_val_pfl(7, 1, 0, 0, 0, unit=b"abcde", name="x"), TypeError, "unit"),
    (lambda n: n.set_val_pfl(7, 1, 0, 0, 0, unit="abcdef", name="x"), ValueError, "unit"),
    (lambda n: n.set_val_pfl(7, 1, 0, 0, 0, unit="mA", name="x" * 35), ValueError, "name"),
    (lambda n: n.set_val_pfl(7, 1, 0, 40000, 0, unit="mA", name="x"), ValueError, "min"),
    (lambda n: n.set_val_pfl(7, 1, 0, 0, 0, "mA", "x", bounds_order="big"), ValueError,
     "bounds_order"),
    (lambda n: n.req_prm(7, True), TypeError, "prm"),
    (lambda n: n.req_prm(7, 10, long="yes"), TypeError, "long"),
    (lambda n: n.req_prm(7, 10, lang="fr"), ValueError, "lang"),
    (lambda n: n.req_prm(7, 10, lang=128), ValueError, "lang"),
    (lambda n: n.req_prm(True, 10), TypeError, "to"),
    (lambda n: n.req_prm(8, 10), ValueError, "node"),
    (lambda n: n.req_prm("2-9", 10), ValueError, "to"),
    (lambda n: n.req_prm(3.0, 10), TypeError, "to"),
    (lambda n: n.set_prm(7, 10, 1.5), TypeError, "value"),
    (lambda n: n.values[0].write(True), TypeError, "value"),
    (lambda n: n.values[0].write(70000), ValueError, "value"),
    (lambda n: n.load([0] * 24 + [1.0]), TypeError, "word 24"),
    (lambda n: n.receive(T("00 80 02 93 0A 00"), pad=1), TypeError, "pad"),
    (lambda n: n.params[True], TypeError, "parameter number"),
])
def test_bad_arguments_name_the_argument(call, error, names):
    node = Node()
    before = storage(node)
    with pytest.raises(error, match=names):
        call(node)
    assert storage(node) == before


def test_telegram_takes_bytes_only_and_checks_length_first():
    for bad in (5, 10**10, True, "00 80 02 93", [0, 0, 0, 0], None):
        start = time.monotonic()
        with pytest.raises(TypeError):
            Telegram(bad)
        assert time.monotonic() - start < 1  # nothing allocated on the way
    with pytest.raises(ValueError, match="4 to 50 bytes"):
        Telegram(bytes(51))
    assert Telegram(memoryview(b"\0\x80\x02\x93\x0a\0")).dest_nodes == [7]


@pytest.mark.parametrize("line", [
    "(\u0661\u0662.5) 00 80 02 93 0A 00",    # Arabic-Indic digits in the timestamp
    "(12.\uff15) 00 80 02 93 0A 00",         # a full-width five
    "00 80 02 93 0A \uff10\uff10",           # full-width hex digits
])
def test_parse_takes_ascii_digits_only(line):
    with pytest.raises(ValueError):
        T(line)


# ---- one behaviour in the package and the tool ----------------------------

@needs_tool
@pytest.mark.parametrize("line", ["00 80 02 93", "00 80 03 55 0C", "00 80 2F 93 0A 00"])
def test_short_telegrams_refused_by_both_and_padded_alike(line):
    assert tool("node", stdin=line + "\n").returncode == 1
    with pytest.raises(ValueError, match="short"):
        Node().receive(T(line))
    padded = tool("node", "--pad", stdin=line + "\n")
    reply = Node().receive(T(line), pad=True)
    assert padded.stdout.splitlines() == ([str(reply)] if reply else [])


@needs_tool
@pytest.mark.parametrize("tool_to, python_to", [
    ("3", 3), ("2,3,7", [2, 3, 7]), ("2-7", range(2, 8)), ("0x7", "0x7"), ("1,3-4", "1,3-4"),
    ("2,3,7", "2,3,7"), ("2-7", "2-7"), ("0x3", {3}), ("0x2-0x7", "2-7"),
])
def test_destinations_in_one_vocabulary(tool_to, python_to):
    out = tool("build", "req-prm", "--prm", "10", "--to", tool_to)
    assert out.stdout.strip() == str(Node().req_prm(python_to, 10))


@needs_tool
@pytest.mark.parametrize("mask", ["0xFC", "252", "0", "0x80"])
def test_raw_masks_in_one_vocabulary(mask):
    out = tool("build", "req-prm", "--prm", "10", "--mask", mask)
    assert out.stdout.strip() == str(Node().req_prm(prh.Mask(int(mask, 0)), 10))


@needs_tool
@pytest.mark.parametrize("to", ["0xFC", "8", "252"])
def test_destinations_that_name_no_node_refused_by_both(to):
    assert tool("build", "req-prm", "--prm", "10", "--to", to).returncode == 2
    with pytest.raises(ValueError):
        Node().req_prm(to, 10)


@needs_tool
@pytest.mark.parametrize("tool_lang, python_lang", [
    ("1", "de"), ("de", 1), ("german", "1"), ("0", "en"), ("english", 0), ("0x01", "German"),
    ("5", 5),
])
def test_languages_in_one_vocabulary(tool_lang, python_lang):
    out = tool("build", "req-prm", "--prm", "10", "--long", "--lang", tool_lang)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == str(Node().req_prm(7, 10, lang=python_lang, long=True))


@needs_tool
def test_replies_carry_timestamp_and_comment_as_the_tool_writes_them():
    lines = "(1700000000.123456) 00 80 02 93 0A 00 # ts\n00 80 02 93 0B 00  # plain\n" \
            "(5.5) 00 80 02 93 0C 00\n"
    out = tool("node", stdin=lines).stdout.splitlines()
    node = Node()
    replies = [node.receive(t) for t in prh.read_telegrams(io.StringIO(lines))]
    assert [r.to_line() for r in replies] == out
    assert (replies[0].timestamp_text, replies[0].comment, replies[0].line) == (
        "1700000000.123456", " ts", 1)


@needs_tool
def test_the_bundled_session_gives_the_tools_replies():
    node = Node()
    got = []
    for item in prh.read_telegrams(SESSION):
        if isinstance(item, Directive):
            if item.name == "write":
                node.values[int(item.args[0])].write(*map(int, item.args[1:]))
            elif item.name == "broadcast":
                got.append(str(node.values[int(item.args[0])].broadcast()))
            continue
        try:
            reply = node.receive(item)
        except ValueError:
            continue  # a short telegram: the tool refuses it too
        if reply is not None:
            got.append(reply.to_line())
    want = [l for l in tool("node", SESSION).stdout.splitlines() if not l.startswith("#")]
    assert got == want and len(got) > 20


def test_command_codes_are_an_int_enum():
    assert T("00 80 02 93 0A 00").cmd is Command.REQ_PRM
    assert T("00 80 00 23").cmd == 0x20 and not isinstance(T("00 80 00 23").cmd, Command)
    for c in Command:
        assert c.wire_name == T(f"00 80 00 {c.value:02X}").decode()["command"]
    assert Command.SET_PRM == 0x50 and len(Command) == 16


def _spellings(c):
    """The names prh prints for c, and two more the rule makes equal."""
    kebab = c.name.lower().replace("_", "-")
    return [c.wire_name, kebab, c.name, c.wire_name.lower(), "_" + kebab.replace("-", "_") + "-"]


def test_command_named_takes_every_spelling():
    assert Command.named("req-prm") is Command.REQ_PRM
    assert Command.named("ReqPrm") is Command.REQ_PRM is Command.named("REQ_PRM")
    assert Command.named("Req-Prm-Pfl") is Command.REQ_PRM_PFL
    assert Command.named("broadcast_val") is Command.BROADCAST_VAL
    for c in Command:
        for name in _spellings(c):
            assert Command.named(name) is c, name
        # The tool's spelling is the decoder's name cut at its capitals.
        assert Command.named(c.wire_name).wire_name == c.wire_name


@pytest.mark.parametrize("name, hint", [
    ("req-prn", "req-prm"), ("ReqPrn", "ReqPrm"), ("REQ_PRN", "REQ_PRM"),
    ("edt-dlft", "edt-dflt"), ("Req Prm", "ReqPrm"), ("ReqPr", "ReqPrm"),
    ("xyzzy", None), ("", None), ("0x90", None), ("ReqPrm\0", "ReqPrm"), ("R\u00e9qPrm", "ReqPrm"),
])
def test_command_named_refuses_with_the_nearest_name(name, hint):
    with pytest.raises(ValueError) as e:
        Command.named(name)
    msg = str(e.value)
    assert msg.startswith(f"unknown command {name!r}")
    if hint is None:
        assert "did you mean" not in msg
    else:
        assert msg.endswith(f" - did you mean {hint!r}?")


def test_command_named_takes_only_text():
    for bad in (0x90, b"ReqPrm", None, Command.REQ_PRM):
        with pytest.raises(TypeError):
            Command.named(bad)


BUILD_REQUESTS = {
    "broadcast-val": ["--val", "2"], "tx-dat-set": ["--to", "3", "--hdr", "01020304"],
    "set-val-pfl": ["--val", "2"], "set-prm": ["--prm", "10", "--value", "3"],
    "set-dflt": ["--group", "2"], "req-val": ["--val", "2"], "req-val-pfl": ["--val", "2"],
    "req-prm": ["--prm", "10"], "req-prm-pfl": ["--prm", "10"], "dat-set-req": [],
    "req-rst-dflt": ["--prm", "10"], "edt-prm": ["--prm", "10", "--value", "3"],
    "edt-dflt": ["--prm", "10"],
}


@needs_tool
@pytest.mark.parametrize("request_name", sorted(BUILD_REQUESTS))
def test_command_named_reads_the_tools_request_names(request_name):
    # The name prh build knows a request by finds the command of the
    # telegram it builds, and so do the command's other spellings there.
    c = Command.named(request_name)
    for name in _spellings(c):
        out = tool("build", name, *BUILD_REQUESTS[request_name])
        assert out.returncode == 0, (name, out.stderr)
        assert T(out.stdout).cmd is c, name


def test_value_and_param_describe_themselves():
    node = Node()
    v = node.values[3]
    assert v.source == (node.params[0].value, node.params[22].value)
    assert node.values[2].source is None
    assert isinstance(v.unit, prh.Unit) and len(v.unit.text) == 5
    assert v.name().rstrip() in repr(v) and "value=0" in repr(v)
    p = node.params[14]
    assert p.unit_prm == 13
    assert repr(p).startswith("<Param 14 ") and "range=" in repr(p)
    # A profile reply and the descriptor agree on the unit.
    d = node.receive(T("00 80 02 9B 0E 00")).decode()
    assert (d["unitFmt"], d["unit"]) == (p.unit.fmt, p.unit.text)
    d = node.receive(T("00 80 02 8B 03 00")).decode()
    assert (d["unitFmt"], d["unitMin"], d["unit"], d["ident"]) == (v.unit.fmt, v.unit.min,
                                                                   v.unit.text, v.ident)


# ---- the line format --------------------------------------------------------

@needs_tool
def test_read_telegrams_sees_the_session_as_the_tool_does():
    items = list(prh.read_telegrams(SESSION))
    telegrams = [i for i in items if isinstance(i, Telegram)]
    directives = [i for i in items if isinstance(i, Directive)]
    decoded = [__import__("json").loads(l) for l in
               tool("decode", "--json", SESSION).stdout.splitlines()]
    assert [t.line for t in telegrams] == [d["line"] for d in decoded]
    assert [t.comment for t in telegrams] == [d.get("comment", "") for d in decoded]
    assert [d.name for d in directives] == ["edit", "edit", "prm", "write", "values", "broadcast"]
    assert directives[3].args == ["3", "291", "5"]


def test_line_format_round_trip_and_errors(tmp_path):
    text = ("\ufeff# a comment\n\n(12.5) 0080029B0E81  # packed\r@write 3 291 5 # w\r\n"
            "   \t\n00 80 02 93 0A 00\n")
    items = list(prh.read_telegrams(io.StringIO(text)))
    assert [type(i).__name__ for i in items] == ["Telegram", "Directive", "Telegram"]
    assert (items[0].line, items[0].timestamp_text, items[0].comment) == (3, "12.5", " packed")
    assert (items[1].line, items[1].name, items[1].args) == (4, "write", ["3", "291", "5"])
    assert items[2].line == 6
    path = tmp_path / "out.txt"
    assert prh.write_telegrams(str(path), items) == 3
    again = list(prh.read_telegrams(str(path)))
    assert again == items
    assert [i.comment for i in again] == [i.comment for i in items]
    with open(path, "rb") as f:  # a binary file reads the same
        assert list(prh.read_telegrams(f)) == items
    with pytest.raises(ValueError, match=r"<file>:2: column 8: 'G' is not a hex digit"):
        list(prh.read_telegrams(io.StringIO("00 80 02 93 0A 00\n00 80 0G\n")))
    with pytest.raises(TypeError):
        list(prh.read_telegrams(42))


@pytest.mark.parametrize("mode, encoding, errors", [
    (None, None, None),  # a path
    ("rb", None, None),
    ("r", "utf-8", "strict"),
    ("r", "cp1252", "strict"),
    ("r", "ascii", "surrogateescape"),
])
def test_a_byte_order_mark_leading_the_first_line_is_skipped(tmp_path, mode, encoding, errors):
    lines = b"(1.5) 00 80 02 93 0A 00\r\n00 80 02 93 0B 00\n"
    (tmp_path / "plain.txt").write_bytes(lines)
    (tmp_path / "bom.txt").write_bytes(b"\xef\xbb\xbf" + lines)
    (tmp_path / "second.txt").write_bytes(b"00 80 02 93 0A 00\n\xef\xbb\xbf00 80 02 93 0B 00\n")

    def run(how, name):
        path = str(tmp_path / name)
        if mode is None:
            return list(how(path))
        with open(path, mode, encoding=encoding, errors=errors,
                  newline=None if "b" in mode else "") as f:
            return list(how(f))

    want = run(prh.read_telegrams, "plain.txt")
    assert [t.line for t in want] == [1, 2] and want[0].timestamp_text == "1.5"
    assert run(prh.read_telegrams, "bom.txt") == want
    if mode != "rb":  # replay reads text
        def replay(source):
            return prh.replay(Node(), source)
        assert run(replay, "bom.txt") == run(replay, "plain.txt")
    with pytest.raises(ValueError, match=r"second.txt:2: column 1"):
        run(prh.read_telegrams, "second.txt")  # on a later line it is no mark


# ---- the SetValPfl builder --------------------------------------------------

@needs_tool
@pytest.mark.parametrize("order", ["low-first", "high-first"])
def test_set_val_pfl_padding_and_bounds_order_agree_with_the_tool(order):
    host = Node()
    request = host.set_val_pfl(7, 2, 0x41, -500, 2000, "%", "Sim", bounds_order=order)
    out = tool("build", "set-val-pfl", "--val", "2", "--fmt", "0x41", "--min", "-500", "--max",
               "2000", "--unit", "%", "--name", "Sim", "--bounds-order", order)
    assert out.stdout.strip() == str(request)
    d = request.decode()
    assert (d["unit"], d["name"]) == ("%    ", "Sim       ")
    reply = Node().receive(request).decode()
    stored = (-500, 2000) if order == "high-first" else (3326, -12281)
    assert (reply["unitMin"], reply["unitMax"]) == stored
    # The decoder shows both readings: as the receiver reads them and low first.
    assert (d["unitMin"], d["unitMax"]) == stored
    assert (d["unitMinLowFirst"], d["unitMaxLowFirst"]) == (
        (3326, -12281) if order == "high-first" else (-500, 2000))
    # Value 1 and the parameters sharing that descriptor report the same range.
    shared = Node()
    shared.receive(request)
    assert (shared.values[2].unit.min, shared.values[2].unit.max) == stored
