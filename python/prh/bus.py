"""The bus from Python: :class:`Bus` joins a running ``prh bus``;
:class:`VirtualBus` is a bus inside this process, with :class:`Node`
objects on it, for tests that need no sockets.

Both follow the same delivery rules: every telegram a participant sends
goes, in the order the bus takes it, to every other participant; nodes
answer what is addressed to them and their replies go on the bus like
anyone's; a participant whose queue is full loses deliveries, counted.
"""
from __future__ import annotations

import collections
import ctypes
import os
import re
import selectors
import socket
import threading
import time
from typing import Deque, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _lib
from .node import Node
from .telegram import Telegram

Sendable = Union[Telegram, str]


def reply_matches(request: Telegram, reply: Telegram) -> bool:
    """True when ``reply`` answers ``request``: the reply its command gets,
    from a node the request addressed, to the requester, about the same
    parameter or value (the library's prh_reply_matches)."""
    if not isinstance(request, Telegram) or not isinstance(reply, Telegram):
        raise TypeError("reply_matches() takes two Telegrams")
    return _lib.lib.prh_reply_matches(ctypes.byref(request._rec()),
                                      ctypes.byref(reply._rec())) == 1


def _telegram(t: Sendable) -> Telegram:
    if isinstance(t, str):
        t = Telegram.parse(t)
    if not isinstance(t, Telegram):
        raise TypeError(f"send() takes a Telegram or a telegram line, not {type(t).__name__}")
    if t.short_by:
        raise ValueError(f"short telegram: PayloadLen {t.payload_len} needs {t.payload_len} "
                         f"payload bytes, got {t.length - 4}")
    return t


def _now() -> str:
    ns = time.time_ns()
    return f"{ns // 1_000_000_000}.{ns // 1000 % 1_000_000:06d}"


def _seconds(name: str, value: object, none_ok: bool = True) -> Optional[float]:
    """A wait in seconds: an int or float of 0 or more (None, when taken,
    and infinity: no limit). TypeError for another type, ValueError for a
    negative number or NaN, each naming the argument."""
    if value is None and none_ok:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number of seconds{' or None' if none_ok else ''}, "
                        f"not {type(value).__name__}")
    seconds = float(value)
    if seconds != seconds or seconds < 0:
        raise ValueError(f"{name} must be 0 or more seconds, not {value!r}")
    if seconds == float("inf"):
        if not none_ok:
            raise ValueError(f"{name} must be a finite number of seconds, not {value!r}")
        return None
    return seconds


# The longest socket path the tool takes, in bytes (sockaddr_un's sun_path).
_SOCKET_PATH_BYTES = 108


class Address(NamedTuple):
    """A bus address as the tool reads it: a TCP host and port, or a path."""

    tcp: bool
    host: str
    port: int
    path: str

    def __str__(self) -> str:
        if not self.tcp:
            return "unix:" + self.path
        host = f"[{self.host}]" if ":" in self.host else self.host
        return f"tcp:{host}:{self.port}"


def _port(text: str) -> Optional[int]:
    if not 0 < len(text) <= 5 or not text.isascii() or not text.isdigit():
        return None
    port = int(text)
    return port if port <= 65535 else None


def _host_port(text: str) -> Optional[Address]:
    host, colon, port_text = text.rpartition(":")
    port = _port(port_text) if colon else None
    if port is None or "/" in host:
        return None
    if len(host) >= 2 and host[0] == "[" and host[-1] == "]":
        host = host[1:-1]
    return Address(True, host or "127.0.0.1", port, "")


def parse_address(address: str) -> Address:
    """``address`` read as the tool reads a bus address: "unix:PATH",
    "tcp:HOST:PORT", "HOST:PORT" (HOST may be empty: 127.0.0.1; an IPv6
    host in brackets; PORT 0..65535) or else a socket path. ValueError,
    naming the address, for a tcp: address that is no HOST:PORT (a port
    above 65535 too), an empty path or one too long for a socket."""
    if not isinstance(address, str):
        raise TypeError(f"address must be a str (unix:PATH, tcp:HOST:PORT, HOST:PORT or a "
                        f"path), not {type(address).__name__}")
    if address.startswith("tcp:"):
        a = _host_port(address[4:])
        if a is None:
            raise ValueError(f"address {address!r} is no tcp:HOST:PORT address "
                             f"(PORT 0..65535)")
        return a
    if address.startswith("unix:"):
        path = address[5:]
    else:
        a = _host_port(address)
        if a is not None:
            return a
        path = address
    if not path:
        raise ValueError(f"address {address!r}: an empty socket path")
    if "\0" in path:
        raise ValueError(f"address {address!r}: a socket path holds no NUL")
    size = len(os.fsencode(path))
    if size >= _SOCKET_PATH_BYTES:
        raise ValueError(f"address {address!r}: the socket path is {size} bytes, longer than "
                         f"{_SOCKET_PATH_BYTES - 1}")
    return Address(False, "", 0, path)


# ---- tokens -----------------------------------------------------------------

def _fnv1a64(data: bytes) -> int:
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def token_folder() -> Optional[str]:
    """The folder of this user's token files: "$XDG_RUNTIME_DIR/prh" when
    XDG_RUNTIME_DIR is an absolute path, else "/tmp/prh-UID"; on Windows
    "%LOCALAPPDATA%\\prh" (None when LOCALAPPDATA is not set)."""
    if os.name == "nt":
        base = os.environ.get("LOCALAPPDATA")
        return os.path.join(base, "prh") if base else None
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime and os.path.isabs(runtime):
        return os.path.join(runtime, "prh")
    return f"/tmp/prh-{os.getuid()}"


def token_path(address: Union[str, Address]) -> Optional[str]:
    """The per-user file a bus started without --token-file writes its token
    to, for a listener at ``address``: "tcp-PORT.token" in
    :func:`token_folder`; on Windows "unix-HEX.token" for a socket path (HEX:
    the 64-bit FNV-1a hash of the path made absolute, in UTF-8). None where
    no token is needed (a UNIX-domain socket on POSIX)."""
    a = address if isinstance(address, Address) else parse_address(address)
    if a.tcp:
        name = f"tcp-{a.port}.token"
    elif os.name == "nt":
        full = os.path.abspath(a.path).encode("utf-8", "surrogatepass")
        name = f"unix-{_fnv1a64(full):016x}.token"
    else:
        return None
    folder = token_folder()
    return None if folder is None else os.path.join(folder, name)


def _token_text(text: str, where: str) -> str:
    """A token as a token line may carry it: surrounding whitespace stripped,
    printable ASCII without blanks. The message names where it came from,
    never the token."""
    token = text.strip()
    if not token or not token.isascii() or not token.isprintable() or any(
            c.isspace() for c in token):
        raise ValueError(f"{where} holds no token: one word of printable ASCII is needed "
                         f"(a bus makes 64 hex digits)")
    return token


def _read_token(path: str, where: str) -> str:
    with open(path, "rb") as f:
        raw = f.read(4096)
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        raise ValueError(f"{where} holds no token: it is not ASCII text") from None
    return _token_text(text, where)


def find_token(address: Union[str, Address], token: Optional[str] = None,
               token_file: Union[str, "os.PathLike[str]", None] = None) -> Optional[str]:
    """The token a client sends to the bus at ``address``, in this order:
    ``token`` itself or the one in ``token_file``; the environment variable
    PRH_BUS_TOKEN; the per-user token file for the address
    (:func:`token_path`). None when the address needs no token (a UNIX-domain
    socket on POSIX) or none is found."""
    a = address if isinstance(address, Address) else parse_address(address)
    if token is not None and not isinstance(token, str):
        raise TypeError(f"token must be a str or None, not {type(token).__name__}")
    if token_file is not None and not isinstance(token_file, (str, os.PathLike)):
        raise TypeError(f"token_file must be a path or None, not {type(token_file).__name__}")
    if token is not None and token_file is not None:
        raise ValueError("token and token_file: give one of them, not both")
    if token is not None:
        token = _token_text(token, "token")
    elif token_file is not None:
        token = _read_token(os.fspath(token_file), f"token_file {os.fspath(token_file)!r}")
    if not a.tcp and os.name != "nt":
        return None
    if token is not None:
        return token
    env = os.environ.get("PRH_BUS_TOKEN", "")
    if env.strip():
        return _token_text(env, "PRH_BUS_TOKEN")
    path = token_path(a)
    if path is None or not os.path.isfile(path):
        return None
    try:
        return _read_token(path, f"the token file {path!r}")
    except OSError:
        return None


def _connect(a: Address, timeout: Optional[float]) -> socket.socket:
    """A socket to the bus at ``a``."""
    if not a.tcp:
        family = getattr(socket, "AF_UNIX", None)
        if family is None:
            raise OSError(f"{a}: this Python has no UNIX-domain sockets; use a tcp: address")
        s = socket.socket(family, socket.SOCK_STREAM)
        s.settimeout(timeout)
        try:
            s.connect(a.path)
        except OSError:
            s.close()
            raise
        return s
    s = socket.create_connection((a.host, a.port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


class _Participant:
    """What Bus and a VirtualBus endpoint share: receiving with a backlog,
    request and reply, iteration."""

    notes: List[str]

    def _next(self, timeout: Optional[float]) -> Optional[Telegram]:
        raise NotImplementedError

    def send(self, telegram: Sendable) -> None:
        raise NotImplementedError

    def _backlog(self) -> Deque[Telegram]:
        raise NotImplementedError

    def recv(self, timeout: Optional[float] = None) -> Optional[Telegram]:
        """The next telegram the bus delivered to this participant, its
        ``timestamp`` the bus's; None when none came within ``timeout``
        seconds (None: wait as long as it takes)."""
        timeout = _seconds("timeout", timeout)
        if self._backlog():
            return self._backlog().popleft()
        return self._next(timeout)

    def request(self, telegram: Sendable, timeout: float = 1.0) -> Telegram:
        """Sends a request and returns its reply (see :func:`reply_matches`);
        TimeoutError when none comes within ``timeout`` seconds. Other
        telegrams that arrive meanwhile stay for :meth:`recv`."""
        wait = _seconds("timeout", timeout, none_ok=False)
        assert wait is not None
        req = _telegram(telegram)
        self.send(req)
        deadline = time.monotonic() + wait
        kept: List[Telegram] = []
        try:
            while True:
                left = deadline - time.monotonic()
                t = self._next(max(0.0, left))
                if t is None:
                    if left <= 0 or not self._waits():
                        raise TimeoutError(f"no reply to {req} within {timeout} s")
                    continue
                if reply_matches(req, t):
                    return t
                kept.append(t)
        finally:
            self._backlog().extend(kept)

    def _waits(self) -> bool:
        return True

    def __iter__(self) -> Iterator[Telegram]:
        """Every telegram delivered, until the bus closes the connection."""
        while True:
            try:
                t = self.recv()
            except ConnectionError:
                return
            if t is None:
                return
            yield t


class _Waiter:
    """A request waiting for its reply."""

    __slots__ = ("request", "reply")

    def __init__(self, request: Telegram) -> None:
        self.request = request
        self.reply: Optional[Telegram] = None


class Bus(_Participant):
    """A connection to a running ``prh bus``.

    ``address``: unix:PATH, tcp:HOST:PORT, HOST:PORT or a socket path, as
    the tool reads it (:func:`parse_address`). ``timeout``: the seconds
    connecting, a send and :meth:`close` may take (None: no limit).
    A TCP bus (and on Windows a UNIX-domain one) needs its token: ``token``
    itself, or ``token_file`` naming the file that holds it, else the
    environment variable PRH_BUS_TOKEN, else the per-user token file the
    bus wrote for the port (see :func:`find_token`); it goes as the first
    line. Without one the bus refuses the connection, and receiving raises
    ConnectionError naming its reason.

    Notes of the bus (refusals of a line, drops) are kept in ``notes``.
    ``dropped``: deliveries the bus reported lost because this
    participant's queue was full. ``taken``: after :meth:`close`, the lines
    the bus said it took from this participant (None when it did not say).

    Thread-safe: any number of threads may send, receive and request on
    one Bus at once. A reply goes to the request it matches that has waited
    longest, so each :meth:`request` gets its own reply; telegrams no
    request waits for stay for :meth:`recv`, each delivered to one caller.
    """

    def __init__(self, address: str, timeout: Optional[float] = 5.0, *,
                 token: Optional[str] = None,
                 token_file: Union[str, "os.PathLike[str]", None] = None) -> None:
        self._sock: Optional[socket.socket] = None
        self._timeout = _seconds("timeout", timeout)
        target = parse_address(address)
        secret = find_token(target, token, token_file)
        # What a refusal names when no token was found to send.
        self._no_token = ""
        if secret is None and (target.tcp or os.name == "nt"):
            self._no_token = (f"; no token was found: token=, token_file=, PRH_BUS_TOKEN, "
                              f"{token_path(target)}")
        sock = _connect(target, self._timeout)
        try:
            if secret is not None:
                sock.sendall(b"@token " + secret.encode("ascii") + b"\n")
            # The waits for input happen here, so a send's timeout stays the
            # socket's own; a wake-up pair ends a wait when close() comes.
            self._wake_r, self._wake_w = socket.socketpair()
            self._select = selectors.DefaultSelector()
            self._select.register(sock, selectors.EVENT_READ)
            self._select.register(self._wake_r, selectors.EVENT_READ)
        except BaseException:
            sock.close()
            raise
        self._sock = sock
        self._lock = threading.Lock()
        self._arrived = threading.Condition(self._lock)
        self._send_lock = threading.Lock()
        self._reading = False  # one thread at a time reads the socket
        self._waiters: List[_Waiter] = []
        self._buf = b""
        self._closed = False  # the bus closed the connection
        self._ended = False  # the bus said it took every line sent
        self._last = ""  # the last line the bus sent
        self._kept: Deque[Telegram] = collections.deque()
        self.notes: List[str] = []
        self.dropped = 0
        self.taken: Optional[int] = None
        self.address = address

    def _backlog(self) -> Deque[Telegram]:
        return self._kept

    def send(self, telegram: Sendable) -> None:
        """Sends one telegram (a Telegram or a telegram line)."""
        data = str(_telegram(telegram)).encode("ascii") + b"\n"
        with self._send_lock:
            if self._sock is None:
                raise ValueError("send() on a closed Bus")
            self._sock.sendall(data)

    # ---- reading: the thread that reads hands out what it reads ----------

    def _pump(self, left: Optional[float]) -> None:
        """Reads what the bus sent within ``left`` seconds and hands it out.
        Called holding the lock, by the one thread that reads; the lock is
        free while it waits."""
        sock = self._sock
        assert sock is not None
        self._reading = True
        self._lock.release()
        chunk: Optional[bytes] = None
        try:
            for key, _ in self._select.select(left):
                if key.fileobj is sock:
                    try:
                        chunk = sock.recv(65536)
                    except (BlockingIOError, socket.timeout, InterruptedError):
                        pass
                    except ConnectionResetError:
                        chunk = b""
        finally:
            self._lock.acquire()
            self._reading = False
            self._arrived.notify_all()
        if chunk == b"":
            self._closed = True
        elif chunk:
            self._buf += chunk
            self._lines()

    def _lines(self) -> None:
        while True:
            nl = self._buf.find(b"\n")
            if nl < 0:
                return
            line, self._buf = self._buf[:nl], self._buf[nl + 1:]
            self._take(line.decode("utf-8", "replace").rstrip("\r"))

    def _take(self, line: str) -> None:
        text = line.strip()
        if not text:
            return
        self._last = text
        if text.startswith("#"):
            note = text[1:].strip()
            self.notes.append(note)
            m = re.match(r"bus: (\d+) deliveries to you dropped", note)
            if m:
                self.dropped += int(m.group(1))
            m = re.match(r"end of input: (\d+) lines? taken", note)
            if note.startswith("end of input:"):
                self._ended = True
                self.taken = int(m.group(1)) if m else None
            return
        try:
            t = Telegram.parse(line)
        except ValueError as e:
            self.notes.append(f"a line from the bus not read: {e}")
            return
        for w in self._waiters:
            if w.reply is None and reply_matches(w.request, t):
                w.reply = t
                return
        self._kept.append(t)

    def _gone(self) -> ConnectionError:
        why = ""
        if self._last.startswith("# refused:"):
            why = f" ({self._last[1:].strip()}{self._no_token})"
        return ConnectionError(f"{self.address}: the bus closed the connection{why}")

    def _wait(self, deadline: Optional[float]) -> bool:
        """One wait for input, holding the lock; False once ``deadline`` has
        passed (the first wait always reads what is there)."""
        left = None if deadline is None else max(0.0, deadline - time.monotonic())
        if self._reading:
            self._arrived.wait(left)
        else:
            self._pump(left)
        return deadline is None or time.monotonic() < deadline

    def recv(self, timeout: Optional[float] = None) -> Optional[Telegram]:
        """The next telegram the bus delivered to this participant, its
        ``timestamp`` the bus's; None when none came within ``timeout``
        seconds (None: wait as long as it takes). ConnectionError once the
        bus has closed the connection and nothing is left."""
        wait = _seconds("timeout", timeout)
        deadline = None if wait is None else time.monotonic() + wait
        with self._arrived:
            more = True
            while True:
                if self._sock is None:
                    raise ValueError("recv() on a closed Bus")
                if self._kept:
                    return self._kept.popleft()
                if self._closed:
                    raise self._gone()
                if not more:
                    return None
                more = self._wait(deadline)

    def _next(self, timeout: Optional[float]) -> Optional[Telegram]:
        return self.recv(timeout)

    def request(self, telegram: Sendable, timeout: float = 1.0) -> Telegram:
        """Sends a request and returns its reply (see :func:`reply_matches`);
        TimeoutError when none comes within ``timeout`` seconds. Other
        telegrams that arrive meanwhile stay for :meth:`recv`."""
        wait = _seconds("timeout", timeout, none_ok=False)
        assert wait is not None
        req = _telegram(telegram)
        w = _Waiter(req)
        with self._lock:
            if self._sock is None:
                raise ValueError("request() on a closed Bus")
            self._waiters.append(w)
        try:
            self.send(req)
            deadline = time.monotonic() + wait
            with self._arrived:
                more = True
                while w.reply is None:
                    if self._sock is None:
                        raise ValueError("request() on a closed Bus")
                    if self._closed:
                        raise self._gone()
                    if not more:
                        raise TimeoutError(f"no reply to {req} within {timeout} s")
                    more = self._wait(deadline)
                return w.reply
        finally:
            with self._lock:
                self._waiters.remove(w)

    def close(self, timeout: Optional[float] = None) -> None:
        """Leaves the bus: shuts the sending side, waits (at most ``timeout``
        seconds; by default the Bus's timeout) until the bus says it took
        every line sent ("# end of input: N lines taken", kept in ``taken``)
        or closes the connection, then closes it. Telegrams still unread
        are dropped. Closing a closed Bus does nothing."""
        wait = self._timeout if timeout is None else _seconds("timeout", timeout)
        deadline = None if wait is None else time.monotonic() + wait
        with self._send_lock:
            if self._sock is None:
                return
            try:
                self._sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        with self._arrived:
            if self._sock is None:
                return
            try:
                while not self._ended and not self._closed and self._wait(deadline):
                    pass
            except OSError:
                pass
            if self._sock is None:  # closed meanwhile by another thread
                return
            sock, self._sock = self._sock, None
            self._wake_w.send(b"x")  # a thread waiting for input stops
            while self._reading:
                self._arrived.wait()
            self._select.close()
            for s in (sock, self._wake_r, self._wake_w):
                s.close()
            self._arrived.notify_all()

    def __enter__(self) -> "Bus":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"Bus({self.address!r})"


class Endpoint(_Participant):
    """A participant of a :class:`VirtualBus`, with the API of :class:`Bus`.
    Nothing arrives while a single thread waits, so ``recv`` returns None
    at once when nothing is queued, and ``request`` raises TimeoutError
    when the reply is not on the bus already. An endpoint is for one
    thread at a time (give each thread its own ``connect()``); after
    :meth:`close` it neither sends nor receives."""

    def __init__(self, bus: "VirtualBus", name: str) -> None:
        self._bus = bus
        self.name = name
        self._open = True
        self._queue: Deque[Telegram] = collections.deque()
        self._kept: Deque[Telegram] = collections.deque()
        self.notes: List[str] = []
        self.dropped = 0

    def _backlog(self) -> Deque[Telegram]:
        return self._kept

    def _waits(self) -> bool:
        return False

    def _refused(self, what: str) -> ValueError:
        return ValueError(f"{what}() on a closed Endpoint")

    def send(self, telegram: Sendable) -> None:
        t = _telegram(telegram)
        if not self._open:
            raise self._refused("send")
        self._bus._take(self, t)

    def recv(self, timeout: Optional[float] = None) -> Optional[Telegram]:
        _seconds("timeout", timeout)
        if not self._open:
            raise self._refused("recv")
        with self._bus._lock:
            return super().recv(timeout)

    def request(self, telegram: Sendable, timeout: float = 1.0) -> Telegram:
        _seconds("timeout", timeout, none_ok=False)
        if not self._open:
            raise self._refused("request")
        return super().request(telegram, timeout)

    def _next(self, timeout: Optional[float]) -> Optional[Telegram]:
        with self._bus._lock:
            return self._queue.popleft() if self._queue else None

    def _deliver(self, t: Telegram, limit: int) -> None:
        if len(self._queue) >= limit:
            self.dropped += 1
            self.notes.append(f"bus: a delivery dropped, the queue was full ({self.dropped} in all)")
            return
        self._queue.append(t)

    def close(self) -> None:
        """Leaves the bus; what was queued for this endpoint is dropped."""
        if self._open:
            self._open = False
            self._bus._leave(self)
            self._queue.clear()
            self._kept.clear()

    def __enter__(self) -> "Endpoint":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<Endpoint {self.name} of a VirtualBus{'' if self._open else ', closed'}>"


class VirtualBus:
    """A bus in this process. ``attach(node)`` puts a :class:`Node` on it
    (a node is on one bus at a time; ``detach(node)`` takes it off),
    ``connect()`` returns a participant with the API of :class:`Bus`.
    ``queue``: the deliveries waiting for one participant at most.
    ``log`` lists every telegram taken, as (timestamp, sender, telegram).

    Thread-safe: the bus takes one telegram at a time (a lock), its nodes
    answering before the next is taken; each :class:`Endpoint` is for one
    thread. A node whose reset callback raises is skipped for that
    telegram: the other nodes' replies are delivered, and then the error
    reaches the sender."""

    def __init__(self, queue: int = 1024) -> None:
        if isinstance(queue, bool) or not isinstance(queue, int):
            raise TypeError(f"queue must be an int of 1 or more, not {type(queue).__name__}")
        if queue < 1:
            raise ValueError(f"queue must be an int of 1 or more, not {queue!r}")
        self._lock = threading.RLock()
        self._limit = queue
        self._members: List[Union[Endpoint, Node]] = []
        self._work: Deque[Tuple[Node, Telegram]] = collections.deque()
        self._connections = 0
        self._running = False
        self.log: List[Tuple[str, str, Telegram]] = []

    def attach(self, node: Node) -> Node:
        """Puts ``node`` on this bus; ValueError when it is on a bus already."""
        if not isinstance(node, Node):
            raise TypeError(f"attach() takes a Node, not {type(node).__name__}")
        with self._lock, node._lock:
            if node._attached is self:
                raise ValueError("this node is on this bus already")
            if node._attached is not None:
                raise ValueError("this node is on another bus already: a node is on one bus "
                                 "at a time (detach() it there first)")
            node._attached = self
            self._members.append(node)
        return node

    def detach(self, node: Node) -> Node:
        """Takes ``node`` off this bus; ValueError when it is not on it."""
        if not isinstance(node, Node):
            raise TypeError(f"detach() takes a Node, not {type(node).__name__}")
        with self._lock, node._lock:
            if node._attached is not self:
                raise ValueError("this node is not on this bus")
            node._attached = None
            self._leave(node)
        return node

    def connect(self) -> Endpoint:
        with self._lock:
            self._connections += 1
            e = Endpoint(self, str(self._connections))
            self._members.append(e)
        return e

    def _leave(self, who: Union[Endpoint, Node]) -> None:
        with self._lock:
            self._members = [m for m in self._members if m is not who]

    def _name(self, who: Union[Endpoint, Node]) -> str:
        return who.name if isinstance(who, Endpoint) else f"node{who.node_number}"

    def _take(self, sender: Union[Endpoint, Node], t: Telegram) -> None:
        # Copies for everyone first, in order; nodes answer after, and their
        # replies are taken the same way: the order prh bus keeps.
        with self._lock:
            stamp = _now()
            self.log.append((stamp, self._name(sender), Telegram(t)))
            for m in list(self._members):
                if m is sender:
                    continue
                copy = Telegram(t, timestamp=stamp)
                if isinstance(m, Endpoint):
                    m._deliver(copy, self._limit)
                else:
                    self._work.append((m, copy))
            if not self._running:
                self._running = True
                try:
                    self._run()
                finally:
                    self._running = False

    def _run(self) -> None:
        # A node that raises (its reset callback) answers nothing; the rest
        # still answer and their replies go on, then the first error is
        # raised, so no reply waits for a later telegram.
        error: Optional[Exception] = None
        while self._work:
            node, t = self._work.popleft()
            if not any(m is node for m in self._members):
                continue
            try:
                reply = node.receive(t)
            except Exception as e:  # noqa: BLE001 - raised below
                if error is None:
                    error = e
                continue
            if reply is not None:
                reply.comment, reply.line = "", 0
                self._take(node, reply)
        if error is not None:
            raise error

    def __repr__(self) -> str:
        return f"<VirtualBus of {len(self._members)} participants>"
