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
import re
import socket
import time
from typing import Deque, Iterator, List, Optional, Tuple, Union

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


_HOST_PORT = re.compile(r"^(?:tcp:)?(\[[^\]]*\]|[^/:]*|[^/]*):(\d{1,5})$")


def _connect(address: str, timeout: Optional[float]) -> socket.socket:
    """A socket to the bus: unix:PATH, tcp:HOST:PORT, HOST:PORT or a path,
    as the tool reads addresses."""
    if not isinstance(address, str) or not address:
        raise TypeError("address must be a non-empty str (unix:PATH, tcp:HOST:PORT or a path)")
    if address.startswith("unix:"):
        path: Optional[str] = address[5:]
    else:
        m = _HOST_PORT.match(address)
        if address.startswith("tcp:") and not m:
            raise ValueError(f"{address!r} is no tcp:HOST:PORT address")
        path = None if m else address
    if path is not None:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(timeout)
        try:
            s.connect(path)
        except OSError:
            s.close()
            raise
        return s
    assert m is not None
    host = m.group(1).strip("[]") or "127.0.0.1"
    s = socket.create_connection((host, int(m.group(2))), timeout=timeout)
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
        if self._backlog():
            return self._backlog().popleft()
        return self._next(timeout)

    def request(self, telegram: Sendable, timeout: float = 1.0) -> Telegram:
        """Sends a request and returns its reply (see :func:`reply_matches`);
        TimeoutError when none comes within ``timeout`` seconds. Other
        telegrams that arrive meanwhile stay for :meth:`recv`."""
        req = _telegram(telegram)
        self.send(req)
        deadline = time.monotonic() + timeout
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


class Bus(_Participant):
    """A connection to a running ``prh bus``.

    ``address``: unix:PATH, tcp:HOST:PORT, HOST:PORT or a socket path.
    Notes of the bus (refusals of a line, drops) are kept in ``notes``.
    ``dropped``: deliveries the bus reported lost because this
    participant's queue was full."""

    def __init__(self, address: str, timeout: Optional[float] = 5.0) -> None:
        self._sock: Optional[socket.socket] = _connect(address, timeout)
        self._buf = b""
        self._closed = False
        self._kept: Deque[Telegram] = collections.deque()
        self.notes = []
        self.dropped = 0
        self.address = address

    def _backlog(self) -> Deque[Telegram]:
        return self._kept

    def send(self, telegram: Sendable) -> None:
        """Sends one telegram (a Telegram or a telegram line)."""
        t = _telegram(telegram)
        if self._sock is None:
            raise ValueError("send() on a closed Bus")
        self._sock.sendall(str(t).encode("ascii") + b"\n")

    def _line(self) -> Optional[str]:
        nl = self._buf.find(b"\n")
        if nl < 0:
            return None
        line, self._buf = self._buf[:nl], self._buf[nl + 1:]
        return line.decode("utf-8", "replace").rstrip("\r")

    def _next(self, timeout: Optional[float]) -> Optional[Telegram]:
        if self._sock is None:
            raise ValueError("recv() on a closed Bus")
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            line = self._line()
            if line is not None:
                t = self._take(line)
                if t is not None:
                    return t
                continue
            if self._closed:
                raise ConnectionError(f"{self.address}: the bus closed the connection")
            left = None
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
            self._sock.settimeout(left)
            try:
                chunk = self._sock.recv(65536)
            except (socket.timeout, BlockingIOError):
                return None
            if not chunk:
                self._closed = True
            self._buf += chunk

    def _take(self, line: str) -> Optional[Telegram]:
        text = line.strip()
        if not text:
            return None
        if text.startswith("#"):
            self.notes.append(text[1:].strip())
            m = re.match(r"# bus: (\d+) deliveries to you dropped", text)
            if m:
                self.dropped += int(m.group(1))
            return None
        return Telegram.parse(line)

    def close(self) -> None:
        if self._sock is not None:
            self._sock.close()
            self._sock = None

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
    when the reply is not on the bus already."""

    def __init__(self, bus: "VirtualBus", name: str) -> None:
        self._bus = bus
        self.name = name
        self._queue: Deque[Telegram] = collections.deque()
        self._kept: Deque[Telegram] = collections.deque()
        self.notes: List[str] = []
        self.dropped = 0

    def _backlog(self) -> Deque[Telegram]:
        return self._kept

    def _waits(self) -> bool:
        return False

    def send(self, telegram: Sendable) -> None:
        self._bus._take(self, _telegram(telegram))

    def _next(self, timeout: Optional[float]) -> Optional[Telegram]:
        return self._queue.popleft() if self._queue else None

    def _deliver(self, t: Telegram, limit: int) -> None:
        if len(self._queue) >= limit:
            self.dropped += 1
            self.notes.append(f"bus: a delivery dropped, the queue was full ({self.dropped} in all)")
            return
        self._queue.append(t)

    def close(self) -> None:
        self._bus._leave(self)

    def __enter__(self) -> "Endpoint":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<Endpoint {self.name} of a VirtualBus>"


class VirtualBus:
    """A bus in this process. ``attach(node)`` puts a :class:`Node` on it,
    ``connect()`` returns a participant with the API of :class:`Bus`.
    ``queue``: the deliveries waiting for one participant at most.
    ``log`` lists every telegram taken, as (timestamp, sender, telegram)."""

    def __init__(self, queue: int = 1024) -> None:
        if isinstance(queue, bool) or not isinstance(queue, int) or queue < 1:
            raise ValueError(f"queue must be an int of 1 or more, not {queue!r}")
        self._limit = queue
        self._members: List[Union[Endpoint, Node]] = []
        self._work: Deque[Tuple[Node, Telegram]] = collections.deque()
        self._connections = 0
        self._running = False
        self.log: List[Tuple[str, str, Telegram]] = []

    def attach(self, node: Node) -> Node:
        if not isinstance(node, Node):
            raise TypeError(f"attach() takes a Node, not {type(node).__name__}")
        if any(m is node for m in self._members):
            raise ValueError("this node is on the bus already")
        self._members.append(node)
        return node

    def connect(self) -> Endpoint:
        self._connections += 1
        e = Endpoint(self, str(self._connections))
        self._members.append(e)
        return e

    def _leave(self, who: Union[Endpoint, Node]) -> None:
        self._members = [m for m in self._members if m is not who]

    def _name(self, who: Union[Endpoint, Node]) -> str:
        return who.name if isinstance(who, Endpoint) else f"node{who.node_number}"

    def _take(self, sender: Union[Endpoint, Node], t: Telegram) -> None:
        # Copies for everyone first, in order; nodes answer after, and their
        # replies are taken the same way: the order prh bus keeps.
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
        while self._work:
            node, t = self._work.popleft()
            if not any(m is node for m in self._members):
                continue
            reply = node.receive(t)
            if reply is not None:
                reply.comment, reply.line = "", 0
                self._take(node, reply)

    def __repr__(self) -> str:
        return f"<VirtualBus of {len(self._members)} participants>"
