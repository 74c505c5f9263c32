"""The Python package against the library and against the prh tool."""
import json
import os
import re
import subprocess
import sys

import pytest

import prh
from prh import Node, Telegram

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SESSION = os.path.join(ROOT, "tools", "prh", "session.txt")

ANSWERED = {0x48, 0x50, 0x80, 0x88, 0x90, 0x98, 0xB8, 0xD0, 0xF8}


def T(line):
    return Telegram.parse(line)


def test_overview_exchange():
    reply = Node().receive(T("00 80 02 93 0A 00"))
    assert str(reply) == "00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20"
    d = reply.decode()
    assert (d["command"], d["prm"], d["text"], d["to"], d["from"]) == ("PrmRpl", 10, "English   ",
                                                                       [3], 7)


def test_edit_life_cycle():
    node = Node()
    p = node.params[12]
    assert (p.value, p.effective, p.under_edit, p.default) == (5, 5, False, 5)
    # Node 2 edits: pending for everyone, stored nowhere.
    assert node.receive(T("00 80 03 D2 0C 00 09")).decode()["edit"] is True
    assert (p.value, p.effective, p.under_edit) == (5, 9, True)
    assert node.edit == (12, 0x04, 9)
    seen = node.receive(T("00 80 02 93 0C 00")).decode()  # node 3 reads the pending value
    assert (seen["value"], seen["edit"]) == (9, True)
    # A read by the editor itself ends its edit.
    node.receive(T("00 80 02 92 0C 00"))
    assert node.edit is None and p.effective == 5
    # A store ends every edit and changes the array.
    node.receive(T("00 80 03 D2 0C 00 09"))
    assert node.receive(T("00 80 03 55 0C 00 08")).decode()["value"] == 8
    assert (p.value, p.under_edit, node.edit) == (8, False, None)
    # A group reset brings the default back.
    assert node.receive(T("00 80 01 79 1E")) is None
    assert p.value == 5


def test_reset_default_callback_queries_its_own_node():
    calls = []

    def default(sender, prm):
        # The node as the request found it: readable from the callback.
        calls.append((sender, prm, node.params[prm].effective, node.params[0].value))
        return 4242

    node = Node(on_reset_default=default)
    reply = node.receive(T("00 80 01 BD 0C"))
    assert calls == [(5, 12, 5, 7)]
    assert reply.decode()["value"] == 4242
    assert node.params[12].effective == 4242 and node.params[12].under_edit
    assert node.receive(T("00 80 01 BD 19")).decode()["prm"] == 25  # no callback, null reply
    assert len(calls) == 1


def test_callback_exception_reaches_the_caller():
    def broken(sender, prm):
        raise KeyError("host failed")

    node = Node(on_reset_default=broken)
    with pytest.raises(KeyError):
        node.receive(T("00 80 01 BD 0C"))


def test_value_profile_change():
    node = Node()
    before = node.receive(T("00 80 02 8A 02 00")).decode()
    assert before["unit"] != "   mA"
    builder = Node()
    request = builder.set_val_pfl(7, val=2, fmt=2, min=-400, max=3200, unit="   mA", name="Strom")
    node.receive(request)
    after = node.receive(T("00 80 02 8A 02 00")).decode()
    # The slot takes ten bytes from the request's byte 16 on: the builder
    # pads the name with blanks to that width.
    assert (after["unit"], after["unitFmt"], after["name"]) == ("   mA", 2, "Strom     ")
    # The builder lays the bounds low byte first; the node reads them high byte first.
    assert request.decode()["unitMinLowFirst"] == -400
    assert after["unitMin"] == request.decode()["unitMin"]


def test_every_builder_round_trips_through_a_second_node():
    host, target = Node(), Node()
    host.load([3] + host.save()[1:])  # the host is node 3
    cases = [
        (host.req_prm(7, 10, lang="de", long=True), "PrmRpl", {"prm": 10}),
        (host.req_prm_pfl(7, 14), "PrmPflRpl", {"prm": 14}),
        (host.edt_prm(7, 12, 9), "PrmRpl", {"prm": 12, "value": 9, "edit": True}),
        (host.edt_dflt(7, 11), "PrmRpl", {"prm": 11, "value": 4}),
        (host.set_prm(7, 12, 8), "PrmRpl", {"prm": 12, "value": 8, "edit": False}),
        (host.req_rst_dflt(7, 10), "PrmRpl", {"prm": 10, "value": 0}),
        (host.set_dflt(7, 6, and_below=True), None, {}),
        (host.req_val(7, 3), "BroadcastVal", {"val": 3}),
        (host.req_val_pfl(7, 3, long=True), "ValPflRpl", {"val": 3}),
        (host.set_val_pfl(7, 2, 2, -400, 3200, "   mA", "Signaltest"), "ValPflRpl", {"val": 2}),
        (host.dat_set_req(7, 9, 0xABCD), None, {}),
        (host.tx_dat_set(7, 51, b"\x01\x02\x03\x04", b"xyz"), None, {}),
        (host.values[1].broadcast(), None, {}),
    ]
    for request, reply_name, fields in cases:
        assert request.sender == 3
        reply = target.receive(request)
        if reply_name is None:
            assert reply is None, request.decode()["command"]
            continue
        d = reply.decode()
        assert d["command"] == reply_name and d["to"] == [3]
        for k, v in fields.items():
            assert d[k] == v, (request.decode()["command"], k)


def test_two_nodes_are_independent():
    a, b = Node(), Node(passwords=[9000, 9001, 9002, 9003])
    b.load([5] + b.save()[1:])
    a.receive(T("00 80 03 55 0C 00 08"))
    assert (a.params[12].value, b.params[12].value) == (8, 5)
    assert (a.params[19].default, b.params[19].default) == (2222, 9001)
    ra, rb = a.receive(T("00 A0 02 93 13 00")), b.receive(T("00 A0 02 93 13 00"))
    assert (ra.sender, ra.decode()["value"]) == (7, a.params[19].value)
    assert (rb.sender, rb.decode()["value"]) == (5, 9001)


def test_telegram_parse_and_format():
    for line in ("00 80 02 93 0A 00", "00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20"):
        t = T(line)
        assert str(t) == line and T(str(t)) == t
        assert Telegram(bytes(t)) == t
    t = T("(12.5) 0080029B0E81  # packed")
    assert (str(t), t.timestamp_text, t.comment) == ("00 80 02 9B 0E 81", "12.5", " packed")
    assert (t.cmd, t.sender, t.dest_nodes, t.payload) == (0x98, 3, [7], b"\x0e\x81")
    for bad in ("00 80 0G", "00 80 02 93 0A 0", "00 80", "00 " * 51):
        with pytest.raises(ValueError):
            T(bad)
    for size in (0, 3, 51):
        with pytest.raises(ValueError):
            Telegram(bytes(size))


def test_bad_arguments_raise_value_error_with_the_library_message():
    with pytest.raises(ValueError, match="number out of range"):
        Node(passwords=[0, 0, 0, 10000])
    node = Node()
    for bad in (lambda: node.params[25], lambda: node.values[4], lambda: node.text(42),
                lambda: node.values[0].write(70000), lambda: node.req_prm(8, 1),
                lambda: node.load([0] * 24), lambda: node.set_dflt(7, 5),
                lambda: node.set_val_pfl(7, 1, 0, 0, 0, "mA    ", "x")):
        with pytest.raises(ValueError):
            bad()
    with pytest.raises(TypeError):
        node.receive(b"\x00\x80\x02\x93\x0a\x00")


def test_values():
    node = Node()
    node.values[3].write(291, status=5)
    assert node.values[3].read() == (291, 5)
    assert str(node.values[3].broadcast()) == "00 FC 04 07 03 01 23 05"


@pytest.mark.skipif("PRH_TOOL" not in os.environ, reason="PRH_TOOL names the prh tool")
def test_decode_matches_the_tool_on_the_bundled_session():
    out = subprocess.run([os.environ["PRH_TOOL"], "decode", "--json", SESSION], check=False,
                         capture_output=True, text=True).stdout.splitlines()
    lines = [l for l in open(SESSION, encoding="utf-8")
             if l.split("#")[0].strip() and not l.lstrip().startswith("@")]
    assert len(out) == len(lines) > 20
    for line, js in zip(lines, out):
        want = json.loads(js)
        for k in ("line", "comment", "timestamp"):
            want.pop(k, None)
        assert T(line).decode() == want, line


def test_random_telegrams_never_raise_and_reply_exactly_for_answered_codes():
    hypothesis = pytest.importorskip("hypothesis")
    st = pytest.importorskip("hypothesis.strategies")
    # A node that hears every DestMask, short telegrams padded with 0.
    node = Node(on_reset_default=lambda sender, prm: prm, accept_all=True)

    # database=None: a test run leaves no example store behind.
    @hypothesis.settings(max_examples=400, deadline=None, database=None)
    @hypothesis.given(st.binary(min_size=4, max_size=50))
    def check(raw):
        t = Telegram(raw)
        reply = node.receive(t, pad=True)
        assert (reply is not None) == (t.cmd in ANSWERED)
        if reply is not None:
            assert reply.dest_nodes == [t.sender] and len(bytes(reply)) <= 50
            reply.decode()
        t.decode()

    check()


def test_bench_example_answers_as_node_7():
    bench = os.path.join(ROOT, "examples", "python", "bench_node.py")
    run = subprocess.run([sys.executable, bench], input="00 80 02 93 0A 00\n00 04 02 93 0A 00\n"
                         "00 80 01 BB 0A\n", capture_output=True, text=True, check=True,
                         env=dict(os.environ))
    replies = [Telegram.parse(l).decode() for l in run.stdout.splitlines()]
    assert [(r["prm"], r["text"]) for r in replies] == [(10, "English   "), (10, "Deutsch   ")]


@pytest.mark.parametrize("windows, env, first", [
    (False, None, ["libprh.so", "libprh.so.1", "libprh.dylib"]),
    (False, "/opt/x/libprh.so", ["libprh.so", "libprh.so.1", "libprh.dylib"]),
    (True, "C:\\prh\\prh.dll", ["prh.dll"]),
])
def test_library_search_order(monkeypatch, windows, env, first):
    from prh import _lib
    monkeypatch.setattr(_lib, "_IS_WINDOWS", windows)
    if env is None:
        monkeypatch.delenv("PRH_LIBRARY", raising=False)
    else:
        monkeypatch.setenv("PRH_LIBRARY", env)
    here = os.path.dirname(os.path.abspath(_lib.__file__))
    got = _lib._candidates()
    # Without PRH_LIBRARY: the copy beside the package first, the loader's
    # own search by bare name last. PRH_LIBRARY is never one candidate of
    # many (see the next test).
    assert got[:len(first)] == [os.path.join(here, n) for n in first]
    assert got[-1] == ("prh.dll" if windows else "libprh.dylib")
    assert env not in got


def test_prh_library_is_the_library_loaded_or_the_import_fails(monkeypatch, tmp_path):
    from prh import _lib
    real = os.environ.get("PRH_LIBRARY")
    if not real:
        pytest.skip("PRH_LIBRARY (this build's library) not given")
    assert _lib._load()._name == real
    missing = str(tmp_path / "libprh.so")
    monkeypatch.setenv("PRH_LIBRARY", missing)
    with pytest.raises(ImportError, match="cannot load PRH_LIBRARY=" + re.escape(missing)):
        _lib._load()


def test_ctypes_records_match_the_c_layout():
    layout = os.environ.get("PRH_LAYOUT")
    if not layout:
        pytest.skip("PRH_LAYOUT (the C layout printer) not given")
    import ctypes
    from prh import _lib
    records = {
        "Telegram": _lib.TelegramRec, "prh_node": _lib.NodeRec,
        "prh_node_config": _lib.NodeConfigRec, "prh_param_state": _lib.ParamStateRec,
        "prh_edit_state": _lib.EditStateRec, "prh_param_info": _lib.ParamInfoRec,
        "prh_value_info": _lib.ValueInfoRec, "prh_text_info": _lib.TextInfoRec,
        "prh_unit_info": _lib.UnitInfoRec, "prh_command_info": _lib.CommandInfoRec,
        "DatSetDescr": _lib.DatSetDescrRec,
    }
    lines = subprocess.run([layout], check=True, capture_output=True, text=True).stdout.split("\n")
    seen = set()
    for line in filter(None, lines):
        struct, member, number = line.split()
        rec = records[struct]
        got = {".size": lambda: ctypes.sizeof(rec), ".align": lambda: ctypes.alignment(rec)}.get(
            member, lambda: getattr(rec, member).offset)()
        assert (struct, member, got) == (struct, member, int(number))
        seen.add(struct)
    assert seen == set(records)


def _header_defines(prefix):
    with open(os.path.join(ROOT, "include", "prh_node.h"), encoding="utf-8") as f:
        return {m.group(1): int(m.group(2), 0) for m in re.finditer(
            r"^#define PRH_(" + prefix + r"\w*) \(?(-?(?:0x)?[0-9A-Fa-f]+)\)?", f.read(), re.M)}


def test_error_and_command_codes_are_the_headers():
    errors = _header_defines("E")
    assert errors and "ETABLES" in errors
    for name, code in errors.items():
        assert getattr(prh._lib, name) == code, name
        assert prh.strerror(code) != "unknown error", name
    commands = _header_defines("CMD_")
    assert {c.name: c.value for c in prh.Command} == {k[4:]: v for k, v in commands.items()}
