"""prh.Bus and prh.VirtualBus: addresses, argument checks, tokens, leaving
the bus, and use from several threads."""
import os
import socket
import subprocess
import tempfile
import threading
import time

import pytest

from prh import Bus, Node, Telegram, VirtualBus
from prh.bus import Address, find_token, parse_address, token_path, _fnv1a64

TOOL = os.environ.get("PRH_TOOL")
needs_tool = pytest.mark.skipif(not TOOL, reason="PRH_TOOL names the prh tool")
TOKEN = "0123456789abcdef" * 4


# --- addresses, as the tool reads them.

@pytest.mark.parametrize("text, expected", [
    ("unix:/tmp/b.sock", Address(False, "", 0, "/tmp/b.sock")),
    ("/tmp/b.sock", Address(False, "", 0, "/tmp/b.sock")),
    ("b.sock", Address(False, "", 0, "b.sock")),
    ("unix:h:5555", Address(False, "", 0, "h:5555")),
    ("tcp:127.0.0.1:5555", Address(True, "127.0.0.1", 5555, "")),
    ("tcp::65535", Address(True, "127.0.0.1", 65535, "")),
    ("localhost:0", Address(True, "localhost", 0, "")),
    ("[::1]:7", Address(True, "::1", 7, "")),
    ("tcp:[::1]:7", Address(True, "::1", 7, "")),
    # What is no HOST:PORT outside tcp: is a path, as for the tool.
    ("./h:5555", Address(False, "", 0, "./h:5555")),
    ("h:99999", Address(False, "", 0, "h:99999")),
    ("h:123456", Address(False, "", 0, "h:123456")),
])
def test_addresses_read_as_the_tool_reads_them(text, expected):
    assert parse_address(text) == expected


@pytest.mark.parametrize("text", ["tcp:127.0.0.1:99999", "tcp:127.0.0.1:65536", "tcp:h:",
                                  "tcp:h", "tcp:h:12a", "tcp:h:+80", "tcp:a/b:80", "unix:", "",
                                  "x" * 108])
def test_bad_addresses_are_refused_naming_them(text):
    with pytest.raises(ValueError, match="address"):
        parse_address(text)
    with pytest.raises(ValueError) as e:
        Bus(text)
    assert repr(text) in str(e.value)


# --- arguments: a wrong type is a TypeError, a wrong value a ValueError,
# each naming the argument.

def test_bus_arguments_are_checked_before_connecting():
    cases = [
        (lambda: Bus(5), TypeError, "address"),
        (lambda: Bus("tcp:127.0.0.1:1", timeout="5"), TypeError, "timeout"),
        (lambda: Bus("tcp:127.0.0.1:1", timeout=-1), ValueError, "timeout"),
        (lambda: Bus("tcp:127.0.0.1:1", timeout=float("nan")), ValueError, "timeout"),
        (lambda: Bus("tcp:127.0.0.1:1", token=5), TypeError, "token"),
        (lambda: Bus("tcp:127.0.0.1:1", token="two words"), ValueError, "token"),
        (lambda: Bus("tcp:127.0.0.1:1", token=""), ValueError, "token"),
        (lambda: Bus("tcp:127.0.0.1:1", token_file=3), TypeError, "token_file"),
        (lambda: Bus("tcp:127.0.0.1:1", token=TOKEN, token_file="f"), ValueError, "token_file"),
        (lambda: VirtualBus(queue="3"), TypeError, "queue"),
        (lambda: VirtualBus(queue=True), TypeError, "queue"),
        (lambda: VirtualBus(queue=0), ValueError, "queue"),
    ]
    for make, error, name in cases:
        with pytest.raises(error, match=name):
            make()


def test_node_arguments_are_named_when_refused():
    node = Node()
    request = Telegram.parse("00 80 02 93 0A 00")
    cases = [
        (lambda: node.receive_many(5), TypeError, "telegrams"),
        (lambda: node.receive_many(request), TypeError, "telegrams"),
        (lambda: node.receive_many([request], pad=1), TypeError, "pad"),
        (lambda: node.receive(request, pad=None), TypeError, "pad"),
        (lambda: Node(number="7"), TypeError, "number"),
        (lambda: Node(number=8), ValueError, "number"),
        (lambda: Node(accept_all=1), TypeError, "accept_all"),
        (lambda: Node(on_reset_default=5), TypeError, "on_reset_default"),
        (lambda: Node(passwords=[1, 2, 3, 10000]), ValueError, "passwords"),
        (lambda: node.values[0].write(1.5), TypeError, "value"),
        (lambda: node.req_prm(8, 1), ValueError, "node"),
        (lambda: node.req_prm(7, 256), ValueError, "prm"),
    ]
    for make, error, name in cases:
        with pytest.raises(error, match=name):
            make()


def test_waits_are_checked_on_every_participant(fake_bus):
    port, _ = fake_bus(lambda conn, lines: time.sleep(0.5))
    bus = VirtualBus()
    bus.attach(Node(number=7))
    with Bus(f"127.0.0.1:{port}") as real, bus.connect() as virtual:
        for p in (real, virtual):
            for call in (p.recv, lambda t: p.request("00 80 02 93 0A 00", timeout=t)):
                with pytest.raises(TypeError, match="timeout"):
                    call("x")
                with pytest.raises(TypeError, match="timeout"):
                    call(True)
                with pytest.raises(ValueError, match="timeout"):
                    call(-0.5)
            with pytest.raises(TypeError, match="timeout"):
                p.request("00 80 02 93 0A 00", timeout=None)
            with pytest.raises(TypeError):
                p.send(b"00 80 02 93 0A 00")


def test_a_closed_endpoint_neither_sends_nor_receives():
    bus = VirtualBus()
    bus.attach(Node(number=7))
    a, b = bus.connect(), bus.connect()
    a.send("00 00 02 93 01 00")
    a.close()
    for call in (lambda: a.send("00 80 02 93 0A 00"), a.recv,
                 lambda: a.request("00 80 02 93 0A 00")):
        with pytest.raises(ValueError, match="closed Endpoint"):
            call()
    assert str(b.recv()) == "00 00 02 93 01 00" and b.recv() is None
    a.close()  # twice: nothing more


def test_a_node_is_on_one_bus_at_a_time():
    one, two = VirtualBus(), VirtualBus()
    node = Node(number=7)
    one.attach(node)
    with pytest.raises(ValueError, match="this bus already"):
        one.attach(node)
    with pytest.raises(ValueError, match="another bus"):
        two.attach(node)
    with pytest.raises(ValueError, match="not on this bus"):
        two.detach(node)
    host_one, host_two = one.connect(), two.connect()
    assert host_one.request("00 80 02 93 0A 00").sender == 7
    with pytest.raises(TimeoutError):
        host_two.request("00 80 02 93 0A 00")
    two.attach(one.detach(node))
    assert host_two.request("00 80 02 93 0A 00").sender == 7
    with pytest.raises(TimeoutError):
        host_one.request("00 80 02 93 0A 00")


def test_a_raising_callback_does_not_hold_back_the_other_nodes_replies():
    def broken(sender, prm):
        raise KeyError("host failed")

    bus = VirtualBus()
    five = bus.attach(Node(number=5, on_reset_default=broken))
    bus.attach(Node(number=6, on_reset_default=lambda sender, prm: 1234))
    bus.attach(Node(number=7))
    host = bus.connect()
    with pytest.raises(KeyError):
        host.send("00 E0 01 BD 0C")  # ReqRstDflt of parameter 12 to nodes 5, 6 and 7
    replies = list(iter(lambda: host.recv(), None))
    # Node 6 starts the edit at its callback's value, node 7 at the default, 5.
    assert sorted((t.sender, t.decode()["value"]) for t in replies) == [(6, 1234), (7, 5)]
    assert not five.params[12].under_edit  # the raising node is as it was
    # Nothing is left over for the next telegram.
    host.send("00 00 02 93 01 00")
    assert host.recv() is None


# --- a Node from several threads.

def test_a_second_thread_waits_for_a_call_in_progress():
    inside, release = threading.Event(), threading.Event()

    def slow(sender, prm):
        inside.set()
        release.wait(5)
        return 77

    node = Node(number=7, on_reset_default=slow)
    results = {}

    def first():
        results["first"] = node.receive(Telegram.parse("00 80 01 BD 0C"))

    def second():
        try:
            results["second"] = node.receive(Node(number=3).set_prm(7, 11, 5))
        except Exception as e:  # noqa: BLE001 - what the test reports
            results["second"] = e

    t1 = threading.Thread(target=first)
    t1.start()
    assert inside.wait(5)
    t2 = threading.Thread(target=second)
    t2.start()
    time.sleep(0.1)
    assert "second" not in results  # it waits for the first call
    release.set()
    t1.join(5)
    t2.join(5)
    assert results["first"].decode()["value"] == 77
    assert not isinstance(results["second"], Exception), results["second"]
    assert node.params[11].value == 5


def test_a_node_shared_by_threads_answers_each():
    node = Node(number=7, on_reset_default=lambda sender, prm: prm + 100)
    errors = []

    def work(i):
        try:
            for _ in range(300):
                prm = 10 + i
                reply = node.receive(Telegram.parse(f"00 80 01 BD {prm:02X}"))
                assert reply.decode()["prm"] == prm
        except Exception as e:  # noqa: BLE001 - what the test reports
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert errors == []


# --- a fake bus: a socket server that runs a script per connection.

@pytest.fixture
def fake_bus():
    """fake_bus(script, unix=False) -> (port or path, lines): each
    connection runs script(conn, lines) in a thread, lines collecting
    what the client sent (read with read_lines)."""
    servers, threads = [], []

    def start(script, unix=False):
        if unix:
            path = os.path.join(tempfile.mkdtemp(), "fake.sock")
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.bind(path)
            where = path
        else:
            server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            server.bind(("127.0.0.1", 0))
            where = server.getsockname()[1]
        server.listen(4)
        servers.append(server)
        lines = []

        def serve():
            try:
                conn, _ = server.accept()
            except OSError:
                return
            with conn:
                script(conn, lines)

        t = threading.Thread(target=serve, daemon=True)
        t.start()
        threads.append(t)
        return where, lines

    yield start
    for s in servers:
        s.close()
    for t in threads:
        t.join(5)


_held = {}  # a connection's unfinished line


def read_lines(conn, lines, count=None):
    """Reads lines into ``lines`` until ``count`` of them (True) or end of
    input (False)."""
    while count is None or len(lines) < count:
        chunk = conn.recv(4096)
        if not chunk:
            return False
        buf = _held.get(id(conn), b"") + chunk
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            lines.append(line.decode())
        _held[id(conn)] = buf
    return True


def answer_one(conn, lines):
    """Answers the first telegram line as node 7 would."""
    while read_lines(conn, lines, len(lines) + 1) and lines[-1].startswith("@"):
        pass
    conn.sendall(b"00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20\n")
    read_lines(conn, lines)


HELLO = f"@hello python-{os.getpid()}"  # a Bus's hello by default


def first_lines(start, make_bus, script=answer_one):
    """The lines the bus gets ahead of the first telegram."""
    where, lines = start(script)
    with make_bus(where) as bus:
        bus.send("00 80 02 93 0A 00")
        time.sleep(0.05)
    return lines[:lines.index("00 80 02 93 0A 00")]


# --- tokens.

def test_fnv1a_hash_of_the_windows_token_file_name():
    assert _fnv1a64(b"") == 0xCBF29CE484222325
    assert _fnv1a64(b"a") == 0xAF63DC4C8601EC8C
    assert _fnv1a64(b"foobar") == 0x85944171F73967E8


def test_token_folder_and_file(monkeypatch, tmp_path):
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path))
    assert token_path("tcp:127.0.0.1:5555") == str(tmp_path / "prh" / "tcp-5555.token")
    assert token_path("localhost:05555") == str(tmp_path / "prh" / "tcp-5555.token")
    monkeypatch.setenv("XDG_RUNTIME_DIR", "relative/dir")
    assert token_path(":80") == f"/tmp/prh-{os.getuid()}/tcp-80.token"
    monkeypatch.delenv("XDG_RUNTIME_DIR")
    assert token_path(":80") == f"/tmp/prh-{os.getuid()}/tcp-80.token"
    assert token_path("/tmp/b.sock") is None  # a UNIX-domain socket needs none on POSIX


def test_token_lookup_order(monkeypatch, tmp_path):
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path))
    monkeypatch.delenv("PRH_BUS_TOKEN", raising=False)
    address = "tcp:127.0.0.1:4321"
    assert find_token(address) is None
    (tmp_path / "prh").mkdir()
    (tmp_path / "prh" / "tcp-4321.token").write_text("f" * 64 + "\n")
    assert find_token(address) == "f" * 64
    assert find_token("127.0.0.1:4322") is None  # another port, another file
    monkeypatch.setenv("PRH_BUS_TOKEN", " " + "e" * 64 + " ")
    assert find_token(address) == "e" * 64
    given = tmp_path / "given.token"
    given.write_text("\n  " + "d" * 64 + "  \n")
    assert find_token(address, token_file=given) == "d" * 64
    assert find_token(address, token_file=str(given)) == "d" * 64
    assert find_token(address, token="c" * 64) == "c" * 64
    # A UNIX-domain socket on POSIX takes no token, wherever one is.
    assert find_token("unix:/tmp/b.sock", token="c" * 64) is None
    assert find_token("/tmp/b.sock") is None
    given.write_text("\n")
    with pytest.raises(ValueError, match="given.token") as e:
        find_token(address, token_file=given)
    with pytest.raises(FileNotFoundError):
        find_token(address, token_file=tmp_path / "missing")
    monkeypatch.setenv("PRH_BUS_TOKEN", "secret word")
    with pytest.raises(ValueError, match="PRH_BUS_TOKEN") as e:
        find_token(address)
    assert "secret" not in str(e.value)  # a message never shows a token


def test_the_token_line_goes_first(fake_bus, monkeypatch, tmp_path):
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path))
    monkeypatch.delenv("PRH_BUS_TOKEN", raising=False)
    # No token anywhere: the hello is the first line.
    assert first_lines(fake_bus, lambda p: Bus(f"tcp:127.0.0.1:{p}")) == [HELLO]
    assert first_lines(fake_bus, lambda p: Bus(f"127.0.0.1:{p}", token=TOKEN)) == \
        [f"@token {TOKEN}", HELLO]
    file = tmp_path / "t"
    file.write_text(TOKEN[::-1] + "\n")
    assert first_lines(fake_bus, lambda p: Bus(f":{p}", token_file=file, name="x")) == \
        [f"@token {TOKEN[::-1]}", "@hello x"]
    monkeypatch.setenv("PRH_BUS_TOKEN", TOKEN.upper())
    assert first_lines(fake_bus, lambda p: Bus(f"[127.0.0.1]:{p}")) == \
        [f"@token {TOKEN.upper()}", HELLO]
    # The per-user file for the port, after the environment.
    monkeypatch.delenv("PRH_BUS_TOKEN")
    (tmp_path / "prh").mkdir()
    where, lines = fake_bus(answer_one)
    (tmp_path / "prh" / f"tcp-{where}.token").write_text("9" * 64 + "\n")
    with Bus(f"tcp:localhost:{where}") as bus:
        reply = bus.request("00 80 02 93 0A 00", timeout=5)
        assert reply.sender == 7
    assert lines[:3] == ["@token " + "9" * 64, HELLO, "00 80 02 93 0A 00"]


def test_a_unix_socket_on_posix_gets_no_token(fake_bus, monkeypatch):
    monkeypatch.setenv("PRH_BUS_TOKEN", TOKEN)
    where, lines = fake_bus(answer_one, unix=True)
    with Bus(where, token=TOKEN) as bus:
        assert bus.request("00 80 02 93 0A 00", timeout=5).sender == 7
    assert lines[:2] == [HELLO, "00 80 02 93 0A 00"]


def test_a_refusal_is_named_when_the_bus_closes(fake_bus):
    def refuse(conn, lines):
        read_lines(conn, lines, 1)
        conn.sendall(b"# refused: wrong token\n")

    where, lines = fake_bus(refuse)
    with Bus(f":{where}", token=TOKEN) as bus:
        with pytest.raises(ConnectionError, match="wrong token") as e:
            bus.recv(timeout=5)
        assert "no token was found" not in str(e.value)
    assert bus.notes == ["refused: wrong token"]
    assert lines[0] == f"@token {TOKEN}"


def test_a_refusal_for_want_of_a_token_says_where_one_was_looked_for(fake_bus, monkeypatch,
                                                                     tmp_path):
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(tmp_path))
    monkeypatch.delenv("PRH_BUS_TOKEN", raising=False)

    def refuse(conn, lines):
        read_lines(conn, lines, 2)
        conn.sendall(b"# refused: a token is needed: send '@token TOKEN' first\n")

    where, lines = fake_bus(refuse)
    with Bus(f"tcp:127.0.0.1:{where}") as bus:
        bus.send("00 80 02 93 0A 00")
        with pytest.raises(ConnectionError, match="a token is needed") as e:
            bus.request("00 80 02 93 0A 00", timeout=5)
    assert str(tmp_path / "prh" / f"tcp-{where}.token") in str(e.value)
    assert lines[:2] == [HELLO, "00 80 02 93 0A 00"]  # no token line


# --- leaving the bus: half-close, then the bus's end-of-input line.

def test_close_waits_for_the_end_of_input_line(fake_bus):
    def end_of_input(conn, lines):
        read_lines(conn, lines)  # until the client shuts its side
        time.sleep(0.2)
        conn.sendall(f"00 00 02 93 01 00\n# end of input: {len(lines)} lines taken\n".encode())
        # The bus keeps the connection: the client closes it.
        assert not read_lines(conn, [], 1)

    where, lines = fake_bus(end_of_input)
    bus = Bus(f":{where}", timeout=10)
    for i in range(3):
        bus.send(f"00 00 02 93 {i:02X} 00")
    started = time.monotonic()
    bus.close()
    assert time.monotonic() - started < 2
    assert len(lines) == 4 and bus.taken == 4 and bus.notes == ["end of input: 4 lines taken"]
    with pytest.raises(ValueError, match="closed Bus"):
        bus.send("00 00 02 93 01 00")
    with pytest.raises(ValueError, match="closed Bus"):
        bus.recv(0)
    bus.close()


def test_close_takes_the_connection_closing_as_the_end(fake_bus):
    def old_bus(conn, lines):
        read_lines(conn, lines)
        time.sleep(0.2)

    where, lines = fake_bus(old_bus)
    bus = Bus(f":{where}")
    bus.send("00 00 02 93 01 00")
    bus.close()
    assert lines == [HELLO, "00 00 02 93 01 00"] and bus.taken is None


def test_close_gives_up_after_its_timeout(fake_bus):
    silent = threading.Event()
    where, _ = fake_bus(lambda conn, lines: (read_lines(conn, lines), silent.wait(5)))
    bus = Bus(f":{where}")
    started = time.monotonic()
    bus.close(timeout=0.3)
    assert 0.25 < time.monotonic() - started < 1.5
    silent.set()


def test_close_ends_the_wait_of_another_thread(fake_bus):
    where, _ = fake_bus(lambda conn, lines: read_lines(conn, lines))
    bus = Bus(f":{where}")
    outcome = []

    def wait():
        try:
            outcome.append(bus.recv())
        except (ValueError, ConnectionError) as e:
            outcome.append(e)

    t = threading.Thread(target=wait)
    t.start()
    time.sleep(0.1)
    bus.close(timeout=1)
    t.join(3)
    assert not t.is_alive() and isinstance(outcome[0], (ValueError, ConnectionError))


# --- a Bus shared by threads, against prh bus.

@pytest.fixture
def bus_with_node_7():
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "bus.sock")
    err = open(os.path.join(folder, "bus.err"), "w+")
    proc = subprocess.Popen([TOOL, "bus", "--socket", path, "--node", "7"], stderr=err)
    deadline = time.monotonic() + 10
    text = ""
    while time.monotonic() < deadline and "listening on" not in text:
        time.sleep(0.02)
        err.seek(0)
        text = err.read()
    assert "listening on" in text, text
    yield path
    proc.terminate()
    assert proc.wait(10) == 0


@needs_tool
def test_threads_sharing_a_bus_get_their_own_replies(bus_with_node_7):
    errors, answered = [], [0] * 4
    with Bus(bus_with_node_7) as bus:
        bus.request("00 80 02 93 0A 00", timeout=5)  # on the bus

        def work(i):
            try:
                for k in range(100):
                    prm = 1 + i + 4 * (k % 6)  # each thread its own parameters
                    reply = bus.request(f"00 80 02 93 {prm:02X} 00", timeout=5)
                    assert reply.sender == 7 and reply.decode()["prm"] == prm
                    answered[i] += 1
            except Exception as e:  # noqa: BLE001 - what the test reports
                errors.append(e)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        assert errors == [] and answered == [100] * 4
        # Nothing was answered twice or left over.
        assert bus.recv(timeout=0.2) is None


@needs_tool
def test_close_leaves_after_the_bus_took_every_line(bus_with_node_7):
    with Bus(bus_with_node_7) as listener:
        listener.request("00 80 02 93 0A 00", timeout=5)
        sender = Bus(bus_with_node_7)
        sender.request("00 80 02 93 0A 00", timeout=5)
        assert [listener.recv(timeout=5).sender for _ in range(2)] == [3, 7]  # and its reply
        for i in range(500):
            sender.send(f"00 00 02 93 {i % 256:02X} 00")
        sender.close()
        heard = [listener.recv(timeout=5) for _ in range(500)]
    assert [t.payload[0] for t in heard] == [i % 256 for i in range(500)]
