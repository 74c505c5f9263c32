"""The bench from Python: names and the hello, directives for nodes through
the bus, numeric timestamps, telegrams no node answers, the faults of a
VirtualBus, and errors that name the address or file."""
import json
import os
import socket
import subprocess
import time

import pytest

from prh import Bus, Directive, LogEntry, Node, Tables, Telegram, VirtualBus, expects_reply
from prh.tables import DescriptionError

from test_bus_safety import fake_bus, read_lines  # noqa: F401 - the fixture

TOOL = os.environ.get("PRH_TOOL")
needs_tool = pytest.mark.skipif(not TOOL, reason="PRH_TOOL names the prh tool")
REQ_PRM_10 = "00 80 02 93 0A 00"  # ReqPrm to node 7 from node 3


# --- names and the hello.

def hello_server(answer):
    """A fake bus that reads the hello and answers it with ``answer``."""
    def script(conn, lines):
        read_lines(conn, lines, 1)
        if answer:
            conn.sendall(answer.encode() + b"\n")
        read_lines(conn, lines)
    return script


@pytest.mark.parametrize("name, answer, number, taken", [
    ("bench", "# welcome 4 bench", 4, "bench"),
    ("bench", "# welcome 5 bench-2", 5, "bench-2"),  # a name in use gets a suffix
    (None, "# welcome 1 python-{pid}", 1, "python-{pid}"),
    ("old", "", None, "old"),  # a bus that sends no welcome
    ("x", "# refused: line 1, column 1: a directive is for prh node; the bus takes telegrams",
     None, "x"),  # a bus from before names: the hello refused, the connection stays
])
def test_the_hello_and_the_welcome(fake_bus, name, answer, number, taken):
    pid = os.getpid()
    where, lines = fake_bus(hello_server(answer.format(pid=pid)))
    started = time.monotonic()
    with Bus(f":{where}", token="t", name=name) as bus:
        assert time.monotonic() - started < 0.5  # connecting waits for no welcome
        assert (bus.number, bus.name) == (number, taken.format(pid=pid))
        assert time.monotonic() - started < 1.5  # one short look at most
        again = time.monotonic()
        assert bus.number == number and time.monotonic() - again < 0.1
        bus.send(REQ_PRM_10)
    assert lines[:3] == ["@token t", f"@hello {name or f'python-{pid}'}", REQ_PRM_10]


@pytest.mark.parametrize("name, error", [
    ("", ValueError), ("a b", ValueError), ("x" * 33, ValueError), ("caf\u00e9", ValueError),
    ("a/b", ValueError), ("a#b", ValueError), (5, TypeError), (b"x", TypeError)])
def test_names_the_bus_would_refuse_are_refused_before_connecting(name, error):
    with pytest.raises(error, match="name"):
        Bus("tcp:127.0.0.1:1", name=name)
    with pytest.raises(error, match="name"):
        VirtualBus().connect(name=name)


def test_virtual_bus_names_take_a_suffix_when_in_use():
    bus = VirtualBus()
    names = [bus.connect(name=n).name for n in ("a", "a", None, "a", "b.c_d-1")]
    assert names == ["a", "a-2", "3", "a-3", "b.c_d-1"]
    assert [e.number for e in bus._members] == [1, 2, 3, 4, 5]


# --- directives: sent as lines, run on the node they name.

@pytest.mark.parametrize("item, line", [
    ("@node 7 write 3 291 5", "@node 7 write 3 291 5"),
    ("  @node 7 values  # look\n", "@node 7 values  # look"),
    (Directive("node", ["2", "prm"]), "@node 2 prm"),
    (Directive("sim", ["0", "ramp"], comment=" c"), "@sim 0 ramp  # c"),
])
def test_directive_lines_are_sent_as_they_are(fake_bus, item, line):
    where, lines = fake_bus(lambda conn, lines: read_lines(conn, lines))
    with Bus(f":{where}", token="t", name="d") as bus:
        bus.send(item)
    assert lines == ["@token t", "@hello d", line]


@pytest.mark.parametrize("call, error, words", [
    (lambda b: b.send("@"), ValueError, "needs a name"),
    (lambda b: b.send("@ # x"), ValueError, "needs a name"),
    (lambda b: b.send("@node 7 values\n00 80 02 93"), ValueError, "one line"),
    (lambda b: b.directive(8, "values"), ValueError, "node"),
    (lambda b: b.directive(-1, "values"), ValueError, "node"),
    (lambda b: b.directive(True, "values"), TypeError, "node"),
    (lambda b: b.directive(7, ""), ValueError, "directive"),
    (lambda b: b.directive(7, "# nothing"), ValueError, "directive"),
    (lambda b: b.directive(7, 3), TypeError, "text"),
    (lambda b: b.directive(7, "values", timeout=-1), ValueError, "timeout"),
])
def test_bad_directives_are_refused_on_both_buses(fake_bus, call, error, words):
    where, lines = fake_bus(lambda conn, lines: read_lines(conn, lines))
    with Bus(f":{where}", token="t", name="d") as bus:
        with pytest.raises(error, match=words):
            call(bus)
    with VirtualBus().connect() as e:
        with pytest.raises(error, match=words):
            call(e)
    assert lines == ["@token t", "@hello d"]  # nothing was sent


def test_bus_directive_returns_the_comment_lines_that_come_back(fake_bus):
    def node_7(conn, lines):
        read_lines(conn, lines, 3)
        assert lines[2] == "@node 7 values"
        conn.sendall(b"# values 0=291/status 5 1=0/status 0\n")
        time.sleep(0.05)
        conn.sendall(b"# and one more\n")
        read_lines(conn, lines, 4)
        conn.sendall(b"# refused: line 3, column 1: no node 3 on this bus\n")
        read_lines(conn, lines)

    where, lines = fake_bus(node_7)
    with Bus(f":{where}", token="t", name="d") as bus:
        started = time.monotonic()
        assert bus.directive(7, "values", timeout=5) == [
            "# values 0=291/status 5 1=0/status 0", "# and one more"]
        assert time.monotonic() - started < 1  # ended by the quiet after them
        started = time.monotonic()
        assert bus.directive(3, "@values") == ["# refused: line 3, column 1: no node 3 on this bus"]
        assert time.monotonic() - started < 0.3  # a refusal ends it at once
    assert lines[3] == "@node 3 values"


def test_node_directives_print_what_prh_node_prints():
    node = Node()
    cases = [
        ("@write 0 291 5 # comment", []),
        ("values", ["# values 0=291/status 5 1=0/status 0 2=0/status 0 3=0/status 0"]),
        ("@edit", ["# edit none"]),
        ("@broadcast 0", [Telegram.parse("00 FC 04 07 00 01 23 05")]),
        ("write 1 -1 255", []),
        ("values", ["# values 0=291/status 5 1=65535/status 255 2=0/status 0 3=0/status 0"]),
    ]
    for text, want in cases:
        assert node.directive(text) == want, text
    assert node.directive("prm # a comment") == node.directive("@prm")
    assert node.directive("prm")[0].startswith("# prm 0=7 1=3 ")


@pytest.mark.parametrize("text, words", [
    ("write 4 1", r"@write takes VAL \(0..3\)"), ("write 0", "@write takes"),
    ("write 0 65536", "@write takes"), ("write 0 1 256", "@write takes"),
    ("write 0 x", "@write takes"), ("broadcast", r"@broadcast takes VAL \(0..3\)"),
    ("broadcast 0 1", "@broadcast takes"), ("prm 1", "@prm takes no arguments"),
    ("values x", "@values takes no arguments"), ("frob", "unknown directive '@frob'"),
    ("", "no directive"), ("00 80 02 93", "unknown directive '@00'")])
def test_node_directive_errors_are_the_tools(text, words):
    node = Node()
    before = node.save(), node.values[0].read()
    with pytest.raises(ValueError, match=words):
        node.directive(text)
    assert (node.save(), node.values[0].read()) == before


@needs_tool
def test_node_directives_and_telegrams_agree_with_prh_node():
    lines = ["@write 0 291 5  # set", "@values", "@prm # all", "@edit", "00 80 02 D3 03 00",
             "@edit", "@broadcast 0", "@write 3 65535 1", "@values"]
    out = subprocess.run([TOOL, "node"], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout.splitlines()
    node, mine = Node(), []
    for line in lines:
        if line.startswith("@"):
            mine += [str(o) for o in node.directive(line)]
        else:
            reply = node.receive(Telegram.parse(line))
            mine += [str(reply)] if reply is not None else []
    assert mine == out


def test_virtual_bus_endpoints_run_node_directives():
    bus = VirtualBus()
    node = bus.attach(Node())
    me, other = bus.connect(name="me"), bus.connect()
    me.send("@node 7 write 0 291 5  # through the bus")
    assert node.values[0].read() == (291, 5) and me.notes == []
    assert me.directive(7, "values") == [
        "# values 0=291/status 5 1=0/status 0 2=0/status 0 3=0/status 0"]
    # A broadcast goes on the bus from the node, to everyone.
    assert me.directive(7, "broadcast 0") == []
    want = Telegram.parse("00 FC 04 07 00 01 23 05")
    assert other.recv() == want and me.recv() == want
    assert bus.log[-1].sender == "node7"
    refusals = [
        ("@node 3 values", "refused: line 4, column 1: no node 3 on this bus"),
        ("@node x values", "refused: line 5, column 1: no node x on this bus"),
        ("@node 7", "refused: line 6, column 1: @node 7 needs a directive"),
        ("@node 7 frob", "refused: line 7, column 1: unknown directive '@frob'"),
        ("@node 7 write 9 1", "refused: line 8, column 1: @write takes VAL (0..3)"),
        ("@hello me", "refused: line 9, column 1: the bus takes telegrams and '@node N"),
    ]
    for line, note in refusals:
        me.send(line)
        assert me.notes[-1].startswith(note), line
    assert other.notes == [] and other.recv() is None
    assert node.values[0].read() == (291, 5)


# --- numeric timestamps.

@pytest.mark.parametrize("line, seconds, text", [
    ("(12.5) 00 80 02 93 0A 00", 12.5, "12.5"),
    ("(1700000000.000123) 00 80 02 93", 1700000000.000123, "1700000000.000123"),
    ("(7) 00 80 02 93 # x", 7.0, "7"),
    ("00 80 02 93", None, ""),
    ("(0012.50)00800293", 12.5, "0012.50"),  # the text as written, kept
])
def test_timestamps_are_seconds_beside_their_text(line, seconds, text):
    t = Telegram.parse(line)
    assert (t.timestamp, t.timestamp_text) == (seconds, text)
    assert seconds is None or isinstance(t.timestamp, float)
    assert Telegram.parse(t.to_line()).timestamp_text == text


@pytest.mark.parametrize("given, text", [
    (3.25, "3.250000"), (0, "0.000000"), ("1.5", "1.5"), ("", ""), (None, "")])
def test_a_timestamp_is_set_as_seconds_or_text(given, text):
    t = Telegram(bytes(4), timestamp=given)
    assert t.timestamp_text == text
    t.timestamp = given
    assert t.timestamp_text == text


@pytest.mark.parametrize("given, error", [
    ("abc", ValueError), ("1.2.3", ValueError), (".", ValueError), ("-1", ValueError),
    (-1.0, ValueError), (float("nan"), ValueError), (float("inf"), ValueError),
    (True, TypeError), ([1], TypeError)])
def test_a_bad_timestamp_is_refused(given, error):
    with pytest.raises(error, match="timestamp"):
        Telegram(bytes(4), timestamp=given)


def test_the_virtual_bus_log_and_deliveries_carry_float_timestamps():
    bus = VirtualBus()
    bus.attach(Node())
    e = bus.connect()
    before = time.time()
    reply = e.request(REQ_PRM_10)
    assert isinstance(reply.timestamp, float) and before - 1 < reply.timestamp < time.time() + 1
    assert [type(entry) for entry in bus.log] == [LogEntry, LogEntry]
    stamp, sender, telegram = bus.log[1]  # still three fields
    assert isinstance(stamp, float) and sender == "node7" and telegram == reply
    assert stamp == reply.timestamp and bus.log[1].timestamp_text == reply.timestamp_text
    assert bus.log[0].timestamp <= bus.log[1].timestamp


def test_bus_deliveries_carry_float_timestamps(fake_bus):
    def stamped(conn, lines):
        read_lines(conn, lines, 2)
        conn.sendall(b"(1700000000.000123) 00 08 04 17 0A 00 05 00\n")
        read_lines(conn, lines)

    where, _ = fake_bus(stamped)
    with Bus(f":{where}", token="t") as bus:
        t = bus.recv(timeout=5)
    assert (t.timestamp, t.timestamp_text) == (1700000000.000123, "1700000000.000123")


# --- a telegram no node answers: request() returns None at once.

def no_reply_telegrams():
    host = Node(number=3)
    return [host.set_dflt(7, 2), host.values[0].broadcast(),
            Node().receive(Telegram.parse(REQ_PRM_10)),  # a reply
            Telegram.parse("00 80 00 28")]  # TxDatSet, a data set


@pytest.mark.parametrize("telegram", no_reply_telegrams(), ids=lambda t: t.decode()["command"])
def test_a_telegram_no_node_answers_returns_none_at_once(fake_bus, telegram):
    assert not expects_reply(telegram)
    bus = VirtualBus()
    node = bus.attach(Node(accept_all=True))
    e = bus.connect()
    assert e.request(telegram, timeout=5) is None
    assert [entry.telegram for entry in bus.log] == [telegram]  # sent, nothing back
    where, lines = fake_bus(lambda conn, lines: read_lines(conn, lines))
    with Bus(f":{where}", token="t", name="q") as remote:
        started = time.monotonic()
        assert remote.request(telegram, timeout=5) is None
        assert time.monotonic() - started < 0.5
    assert lines[2] == str(telegram)
    del node


def test_requests_still_wait_for_their_reply():
    host = Node(number=3)
    answered = [host.req_prm(7, 10), host.req_val(7, 0), host.set_prm(7, 10, 5), host.edt_prm(7, 10, 3),
                host.req_rst_dflt(7, 10), host.req_val_pfl(7, 0), host.edt_dflt(7, 10)]
    bus = VirtualBus()
    bus.attach(Node())
    e = bus.connect()
    for t in answered:
        assert expects_reply(t), t
        assert e.request(t).sender == 7
    with pytest.raises(TimeoutError):  # node 1 is not on the bus
        e.request(host.req_prm(1, 10))


# --- faults of a VirtualBus.

def traffic(faults, seed=0, count=40):
    """What a listener hears of ``count`` telegrams, and the fault log."""
    bus = VirtualBus(faults=faults, seed=seed)
    sender, listener = bus.connect(name="s"), bus.connect(name="l")
    for i in range(count):
        sender.send(f"00 00 02 93 {i:02X} 00")
    heard = []
    while True:
        t = listener.recv(timeout=0.5)
        if t is None:
            return heard, bus.fault_log
        heard.append(str(t))


SENT = [f"00 00 02 93 {i:02X} 00" for i in range(40)]


@pytest.mark.parametrize("faults, check", [
    ({}, lambda heard, log: heard == SENT and log == []),
    ({"drop": 1}, lambda heard, log: heard == [] and
     log[0] == "fault: dropped copy of s's #1 to l" and len(log) == 40),
    ({"duplicate": 1}, lambda heard, log: heard == [s for s in SENT for _ in (1, 2)]),
    ({"corrupt": 1}, lambda heard, log: len(heard) == 40 and all(
        bin(int(a.replace(" ", ""), 16) ^ int(b.replace(" ", ""), 16)).count("1") == 1
        for a, b in zip(heard, SENT) if len(a) == len(b)) and heard != SENT and
     log[0].startswith("fault: corrupted copy of s's #1 to l: bit ")),
    ({"reorder": 1}, lambda heard, log: heard[:4] == [SENT[1], SENT[0], SENT[3], SENT[2]] and
     sorted(heard) == sorted(SENT)),
    ({"delay": 30}, lambda heard, log: heard == SENT and
     log[0] == "fault: delayed copy of s's #1 to l by 30 ms"),
    ({"delay": "20:10"}, lambda heard, log: sorted(heard) == SENT),
    ({"drop": 0.5}, lambda heard, log: 5 < len(heard) < 35 and
     all(s in SENT for s in heard) and heard == sorted(heard)),
])
def test_each_fault_kind_does_what_the_bus_does(faults, check):
    heard, log = traffic(faults)
    assert check(heard, log), (heard, log)


def test_a_delayed_copy_arrives_after_its_delay():
    bus = VirtualBus(faults={"delay": 100})
    a, b = bus.connect(), bus.connect()
    a.send(REQ_PRM_10)
    assert b.recv(timeout=0) is None  # not yet, and not waited for
    started = time.monotonic()
    assert str(b.recv(timeout=2)) == REQ_PRM_10
    assert 0.03 < time.monotonic() - started < 1


def test_the_same_seed_and_traffic_give_the_same_faults():
    faults = {"drop": 0.3, "duplicate": 0.2, "corrupt": 0.2, "reorder": 0.2}
    first, again, other = traffic(faults, 7), traffic(faults, 7), traffic(faults, 8)
    assert first == again and first != other
    # Turning one kind off does not move the draws of the others.
    drops = [x for x in first[1] if "dropped" in x]
    assert drops == [x for x in traffic({"drop": 0.3}, 7)[1] if "dropped" in x]


def test_faults_reach_the_nodes_too():
    bus = VirtualBus(faults={"drop": 1})
    bus.attach(Node())
    with pytest.raises(TimeoutError):
        bus.connect().request(REQ_PRM_10, timeout=0.2)
    # A corrupted copy that announces more than it carries is still taken.
    bus = VirtualBus(faults={"corrupt": 1}, seed=3)
    bus.attach(Node(accept_all=True))
    e = bus.connect()
    for i in range(30):
        e.send(f"00 80 02 93 {i % 25:02X} 00")
    assert len(bus.fault_log) >= 30


@pytest.mark.parametrize("kwargs, error, words", [
    ({"faults": {"lose": 0.5}}, ValueError, "no fault kind"),
    ({"faults": {"drop": 1.5}}, ValueError, "probability"),
    ({"faults": {"drop": -0.1}}, ValueError, "probability"),
    ({"faults": {"drop": "0.5"}}, TypeError, "probability"),
    ({"faults": {"drop": True}}, TypeError, "probability"),
    ({"faults": {"delay": -1}}, ValueError, "0..60000"),
    ({"faults": {"delay": 60001}}, ValueError, "0..60000"),
    ({"faults": {"delay": "5:x"}}, ValueError, "MS"),
    ({"faults": {"delay": 1.5}}, TypeError, "milliseconds"),
    ({"faults": [("drop", 1)]}, TypeError, "dict"),
    ({"seed": "1"}, TypeError, "seed"),
])
def test_bad_fault_settings_are_refused(kwargs, error, words):
    with pytest.raises(error, match=words):
        VirtualBus(**kwargs)


# --- errors name the address or the file.

def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


@pytest.mark.parametrize("address, error", [
    ("missing.sock", FileNotFoundError),
    ("unix:/nonexistent-folder/bus.sock", FileNotFoundError),
    ("tcp:127.0.0.1:{port}", ConnectionRefusedError),
])
def test_a_failed_connection_names_the_address(address, error):
    address = address.format(port=closed_port())
    with pytest.raises(error) as e:
        Bus(address, token="t")
    assert repr(address) in str(e.value) and "bus" in str(e.value)


def test_tables_errors_name_the_file(tmp_path):
    missing = tmp_path / "missing.json"
    with pytest.raises(FileNotFoundError, match="missing.json"):
        Tables.load(str(missing))
    cases = [("bad.json", "{", ValueError, "malformed JSON"),
             ("nul.json", "{\"a\": 1}\0", ValueError, "NUL"),
             ("short.json", json.dumps({"params": 3}), DescriptionError, "params: not an array")]
    for name, text, error, words in cases:
        path = tmp_path / name
        path.write_text(text)
        with pytest.raises(error, match=words) as e:
            Tables.load(path)
        assert str(e.value).startswith(f"{path}: "), str(e.value)
    assert "params: not an array" in e.value.problems  # the problems as they were
