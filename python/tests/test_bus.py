"""prh.Bus against a running prh bus, and prh.VirtualBus alone: the same
delivery rules."""
import os
import subprocess
import tempfile
import time

import pytest

import prh
from prh import Bus, Node, Telegram, VirtualBus

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SESSION = os.path.join(ROOT, "tools", "prh", "session.txt")
TOOL = os.environ.get("PRH_TOOL")
needs_tool = pytest.mark.skipif(not TOOL, reason="PRH_TOOL names the prh tool")


def session_requests():
    return [t for t in prh.read_telegrams(SESSION) if isinstance(t, Telegram)]


def node_answers(requests, numbers):
    """What separate nodes answer, in the order a bus carries it: each
    request, then the replies of the nodes in the order given."""
    nodes = [Node(number=n) for n in numbers]
    out = []
    for r in requests:
        out.append(str(r))
        for n in nodes:
            reply = n.receive(r)
            if reply is not None:
                out.append(str(reply))
    return out


# --- VirtualBus alone.

def test_virtual_bus_carries_the_session_as_separate_nodes_answer_it():
    bus = VirtualBus()
    for n in (5, 6, 7):
        bus.attach(Node(number=n))
    sender, listener = bus.connect(), bus.connect()
    requests = session_requests()
    for r in requests:
        sender.send(r)
    delivered = list(iter(lambda: listener.recv(), None))
    heard = [str(t) for t in delivered]
    assert heard == node_answers(requests, (5, 6, 7))
    assert all(t.timestamp for t in delivered)
    assert [str(t) for _, _, t in bus.log] == heard
    # The sender hears the replies, never its own telegrams.
    own = [str(t) for t in iter(lambda: sender.recv(), None)]
    assert own == [line for line in heard if line not in {str(r) for r in requests}]


def test_virtual_request_returns_the_matching_reply_and_keeps_the_rest():
    bus = VirtualBus()
    bus.attach(Node(number=7))
    a, b = bus.connect(), bus.connect()
    b.send("00 00 02 93 0A 00")  # addressed to nobody: only heard
    reply = a.request("00 80 02 93 0A 00", timeout=0.1)
    assert reply.decode()["text"] == "English   "
    assert str(a.recv()) == "00 00 02 93 0A 00"  # kept for recv
    with pytest.raises(TimeoutError):
        a.request("00 40 02 93 0A 00", timeout=0.1)  # node 6 is not on the bus


def test_virtual_queue_is_bounded_and_counts_drops():
    bus = VirtualBus(queue=3)
    a, slow = bus.connect(), bus.connect()
    for i in range(10):
        a.send(Telegram(bytes([0, 0, 2, 0x93, i, 0])))
    assert [t.payload[0] for t in iter(lambda: slow.recv(), None)] == [0, 1, 2]
    assert slow.dropped == 7 and "7 in all" in slow.notes[-1]


def test_virtual_bus_refuses_what_the_tool_refuses():
    bus = VirtualBus()
    a = bus.connect()
    with pytest.raises(ValueError):
        a.send("00 80 02 93")  # shorter than PayloadLen
    with pytest.raises(ValueError):
        a.send("hello")
    with pytest.raises(TypeError):
        bus.attach("node")


# --- Bus against prh bus.

@pytest.fixture
def running_bus(monkeypatch):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "bus.sock")
    err = open(os.path.join(folder, "bus.err"), "w+")
    proc = subprocess.Popen([TOOL, "bus", "--socket", path, "--tcp", "0", "--node", "5",
                             "--node", "6", "--node", "7"], stderr=err)
    deadline = time.monotonic() + 10
    text = ""
    while time.monotonic() < deadline and text.count("listening on") < 2:
        time.sleep(0.02)
        err.seek(0)
        text = err.read()
    assert text.count("listening on") == 2, text
    port = text.split("listening on tcp:127.0.0.1:")[1].split()[0]
    # The TCP listener takes a participant that sends its token first.
    with open(text.split("(token in ")[1].split(")\n")[0]) as f:
        monkeypatch.setenv("PRH_BUS_TOKEN", f.read().strip())
    yield path, "127.0.0.1:" + port, proc
    proc.terminate()
    assert proc.wait(10) == 0
    assert not os.path.exists(path)


@needs_tool
def test_bus_carries_the_session_as_virtual_bus_does(running_bus):
    path, tcp, _ = running_bus
    requests = session_requests()
    expected = node_answers(requests, (5, 6, 7))
    with Bus(path) as sender, Bus(tcp) as listener:
        # Both are on the bus once an exchange reaches each of them.
        sender.request("00 80 02 93 0A 00", timeout=5)
        assert str(listener.recv(timeout=5)) == "00 80 02 93 0A 00"
        listener.recv(timeout=5)
        for r in requests:
            sender.send(r)
        heard = []
        while len(heard) < len(expected):
            t = listener.recv(timeout=5)
            assert t is not None, f"heard {len(heard)} of {len(expected)}"
            assert t.timestamp  # the bus's time of delivery
            heard.append(str(t))
    assert heard == expected


@needs_tool
def test_bus_request_timeout_and_refusal_notes(running_bus):
    path, _, proc = running_bus
    with Bus("unix:" + path) as bus:
        reply = bus.request(Telegram.parse("00 20 02 93 0C 00"), timeout=5)
        assert reply.sender == 5 and reply.decode()["prm"] == 12
        with pytest.raises(TimeoutError):
            bus.request("00 02 02 93 0C 00", timeout=0.3)  # node 1 is not on the bus
        # A line the bus refuses comes back as a note to its sender only.
        bus._sock.sendall(b"zz\n00 20 02 93 0A 00\n")
        t = bus.recv(timeout=5)
        assert t.sender == 5
        # The hello is no line of the participant's: the two requests were
        # lines 1 and 2.
        assert [n for n in bus.notes if n.startswith("refused: line 3, column 1: 'z'")], bus.notes
        assert bus.recv(timeout=0.1) is None


@needs_tool
def test_bus_iteration_ends_when_the_bus_stops(running_bus):
    path, _, proc = running_bus
    with Bus(path) as bus:
        bus.request("00 80 02 93 0A 00", timeout=5)
        subprocess.run([TOOL, "send", path, "00 00 02 93 01 00"], check=True, timeout=10)
        it = iter(bus)
        assert str(next(it)) == "00 00 02 93 01 00"
        proc.terminate()
        assert list(it) == []
