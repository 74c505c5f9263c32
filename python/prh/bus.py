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
import heapq
import os
import random
import re
import selectors
import socket
import threading
import time
from typing import Deque, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _lib
from .lines import Directive
from .node import Node
from .telegram import Telegram, _read_line, command_info

Sendable = Union[Telegram, Directive, str]

# What a participant may call itself on the bus: 1..32 of these.
_NAME = re.compile(r"[A-Za-z0-9._-]{1,32}")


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


# prh_command_info.receipt: how a node takes a command (PRH_RECEIPT_...).
_RECEIPT_ANSWERED, _RECEIPT_BY_HOST = 2, 3


def expects_reply(request: Telegram) -> bool:
    """True when the protocol has a node answer ``request``: its command
    is answered (the library's command table); False for a telegram no
    node answers: SetDflt, a BroadcastVal, a data set or a
    reply."""
    if not isinstance(request, Telegram):
        raise TypeError(f"expects_reply() takes a Telegram, not {type(request).__name__}")
    info = command_info(request.record[3])
    return info is not None and info.receipt in (_RECEIPT_ANSWERED, _RECEIPT_BY_HOST)


def _directive_line(text: str) -> str:
    """A directive line to send, checked by the library's line parser: one
    line, "@NAME ARGS", an optional trailing comment."""
    if "\n" in text.rstrip("\r\n") or "\r" in text.rstrip("\r\n"):
        raise ValueError("a directive is one line")
    line = text.rstrip("\r\n")
    item = _read_line(line)
    if item.kind != _lib.LINE_DIRECTIVE:
        raise ValueError(f"column {item.column}: {item.message}")
    if not item.name:
        raise ValueError(f"column {item.column}: a directive needs a name")
    return line.strip(" \t")


def _outgoing(item: Sendable) -> Union[Telegram, str]:
    """What send() sends: a checked Telegram, or a checked directive line."""
    if isinstance(item, Directive):
        return _directive_line(item.to_line())
    if isinstance(item, str) and item.lstrip(" \t").startswith("@"):
        return _directive_line(item)
    return _telegram(item)


def _node_directive(node: object, text: object) -> str:
    """The line "@node N TEXT", its parts checked."""
    if isinstance(node, bool) or not isinstance(node, int):
        raise TypeError(f"node must be an int 0..7, not {type(node).__name__}")
    if not 0 <= node <= 7:
        raise ValueError(f"node must be from 0 to 7, not {node}")
    if not isinstance(text, str):
        raise TypeError(f"text must be a node directive (str), not {type(text).__name__}")
    body = text.strip(" \t")
    if body.startswith("@"):
        body = body[1:]
    if not body or body.startswith("#"):
        raise ValueError("text must be a node directive, e.g. 'write 3 291 5'")
    return _directive_line(f"@node {node} {body}")


def check_name(name: object) -> str:
    """A participant's name as the bus takes it: 1..32 characters of
    A-Z, a-z, 0-9, '.', '_' and '-'. TypeError or ValueError otherwise."""
    if not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    if not _NAME.fullmatch(name):
        raise ValueError(f"name {name!r}: a name is 1 to 32 characters of A-Z, a-z, 0-9, "
                         f"'.', '_' and '-'")
    return name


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


def _connect(a: Address, timeout: Optional[float], shown: str) -> socket.socket:
    """A socket to the bus at ``a``; an error names the address, ``shown``
    (the error's class stays what the system says: FileNotFoundError,
    ConnectionRefusedError, TimeoutError...)."""
    try:
        return _open(a, timeout)
    except OSError as e:
        why = e.strerror or str(e) or type(e).__name__
        if isinstance(e, socket.timeout) and not e.strerror:
            why = f"no connection within {timeout} s"
        error = type(e)(e.errno, f"cannot connect to the bus at {shown!r}: {why}") \
            if e.errno is not None else type(e)(f"cannot connect to the bus at {shown!r}: {why}")
        raise error from e


def _open(a: Address, timeout: Optional[float]) -> socket.socket:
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

    def request(self, telegram: Sendable, timeout: float = 1.0) -> Optional[Telegram]:
        """Sends a request and returns its reply (see :func:`reply_matches`);
        TimeoutError when none comes within ``timeout`` seconds. A telegram
        no node answers (see :func:`expects_reply`: SetDflt, a BroadcastVal...)
        is sent and None returned at once. Other telegrams that arrive
        meanwhile stay for :meth:`recv`."""
        wait = _seconds("timeout", timeout, none_ok=False)
        assert wait is not None
        req = _telegram(telegram)
        if not expects_reply(req):
            self.send(req)
            return None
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

    ``name``: what this participant calls itself on the bus (1..32 of
    A-Z a-z 0-9 . _ -; None: "python-PID"); the line "@hello NAME" follows
    the token. The bus's answer "# welcome NUMBER NAME" gives ``number``
    (the connection's number) and ``name`` (as the bus took it: a name in
    use gets a suffix "-2", ...); a bus that sends none is not waited for
    beyond a first look (``number`` None, ``name`` the one sent).

    ``send`` takes telegrams and directive lines ("@node 7 write 3 291 5");
    :meth:`directive` sends one to a node and returns what comes back.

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
                 token_file: Union[str, "os.PathLike[str]", None] = None,
                 name: Optional[str] = None) -> None:
        self._sock: Optional[socket.socket] = None
        self._timeout = _seconds("timeout", timeout)
        hello = f"python-{os.getpid()}" if name is None else check_name(name)
        target = parse_address(address)
        secret = find_token(target, token, token_file)
        # What a refusal names when no token was found to send.
        self._no_token = ""
        if secret is None and (target.tcp or os.name == "nt"):
            self._no_token = (f"; no token was found: token=, token_file=, PRH_BUS_TOKEN, "
                              f"{token_path(target)}")
        sock = _connect(target, self._timeout, address)
        try:
            first = b"" if secret is None else b"@token " + secret.encode("ascii") + b"\n"
            try:
                sock.sendall(first + b"@hello " + hello.encode("ascii") + b"\n")
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused at once: receiving names the bus's reason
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
        self._hello = hello
        self._number: Optional[int] = None
        self._welcomed = False  # the bus's welcome line came
        self._looked = False  # a wait for it was made

    def _welcome(self) -> None:
        """Waits once, briefly, for the welcome line unless it came."""
        if self._welcomed or self._looked:
            return
        self._looked = True
        wait = 1.0 if self._timeout is None else min(1.0, self._timeout)
        deadline = time.monotonic() + wait
        with self._arrived:
            more = True
            while more and not self._welcomed and not self._closed and self._sock is not None:
                more = self._wait(deadline)

    @property
    def number(self) -> Optional[int]:
        """The connection's number on the bus (its welcome); None when the
        bus sent no welcome."""
        self._welcome()
        return self._number

    @property
    def name(self) -> str:
        """This participant's name on the bus: as its welcome says, else
        the one sent."""
        self._welcome()
        return self._hello

    def _backlog(self) -> Deque[Telegram]:
        return self._kept

    def send(self, telegram: Sendable) -> None:
        """Sends one telegram (a Telegram or a telegram line) or one
        directive line (a :class:`Directive` or a line starting with "@",
        checked by the library's line parser)."""
        out = _outgoing(telegram)
        data = (out if isinstance(out, str) else str(out)).encode("utf-8") + b"\n"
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
            m = re.fullmatch(r"welcome (\d+) (\S+)", note)
            if m:
                self._number, self._hello, self._welcomed = int(m.group(1)), m.group(2), True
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

    def directive(self, node: int, text: str, timeout: float = 0.5) -> List[str]:
        """Sends "@node NODE TEXT" (a directive of ``prh node`` for node
        NODE: "write 3 291 5", "values", ...) and returns the comment lines
        that come back ("# values 0=291/status 5 ..."), best effort: those
        that arrive within ``timeout`` seconds, ending early 0.1 s after the
        last, or at a refusal. Comment lines of other origin that arrive
        meanwhile are among them; every one stays in ``notes`` too."""
        line = _node_directive(node, text)
        wait = _seconds("timeout", timeout, none_ok=False)
        assert wait is not None
        with self._lock:
            start = len(self.notes)
        self.send(line)
        deadline = time.monotonic() + wait
        with self._arrived:
            seen, quiet = start, None
            while True:
                if len(self.notes) > seen:
                    seen = len(self.notes)
                    quiet = time.monotonic() + 0.1
                    if any(n.startswith("refused:") for n in self.notes[start:]):
                        break
                end = deadline if quiet is None else min(deadline, quiet)
                if self._closed or self._sock is None or time.monotonic() >= end:
                    break
                self._wait(end)
            return ["# " + n for n in self.notes[start:seen]]

    def request(self, telegram: Sendable, timeout: float = 1.0) -> Optional[Telegram]:
        """Sends a request and returns its reply (see :func:`reply_matches`);
        TimeoutError when none comes within ``timeout`` seconds. A telegram
        no node answers (see :func:`expects_reply`: SetDflt, a BroadcastVal...)
        is sent and None returned at once. Other telegrams that arrive
        meanwhile stay for :meth:`recv`."""
        wait = _seconds("timeout", timeout, none_ok=False)
        assert wait is not None
        req = _telegram(telegram)
        if not expects_reply(req):
            self.send(req)
            return None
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
    at once when nothing is queued (or held back by a delay fault within
    the wait), and ``request`` raises TimeoutError when the reply is not
    on the bus already. ``number``: its connection number; ``name``: its
    name (``connect(name=...)``, else the number). ``send`` takes
    telegrams and "@node N DIRECTIVE" lines for the nodes attached to the
    bus; what a directive prints comes back as comment lines in ``notes``
    (see :meth:`directive`). An endpoint is for one thread at a time (give
    each thread its own ``connect()``); after :meth:`close` it neither
    sends nor receives."""

    def __init__(self, bus: "VirtualBus", name: str, number: int = 0) -> None:
        self._bus = bus
        self.name = name
        self.number = number
        self._open = True
        self._queue: Deque[Telegram] = collections.deque()
        self._kept: Deque[Telegram] = collections.deque()
        self.notes: List[str] = []
        self.dropped = 0
        self._lines = 0  # lines sent, as the bus counts them for a refusal

    def _backlog(self) -> Deque[Telegram]:
        return self._kept

    def _waits(self) -> bool:
        return False

    def _refused(self, what: str) -> ValueError:
        return ValueError(f"{what}() on a closed Endpoint")

    def send(self, telegram: Sendable) -> None:
        """Sends one telegram, or one "@node N DIRECTIVE" line."""
        out = _outgoing(telegram)
        if not self._open:
            raise self._refused("send")
        with self._bus._lock:
            self._lines += 1
        if isinstance(out, str):
            self._bus._directive(self, out)
        else:
            self._bus._take(self, out)

    def directive(self, node: int, text: str, timeout: float = 0.5) -> List[str]:
        """Runs a ``prh node`` directive ("write 3 291 5", "values", ...) on
        node ``node`` of the bus, as the line "@node NODE TEXT" does, and
        returns the comment lines it printed ("# values ..."); a refusal
        comes back as "# refused: line L, column 1: ...". The lines stay in
        ``notes`` too. ``timeout``: taken as on :class:`Bus` (a virtual bus
        answers at once)."""
        line = _node_directive(node, text)
        _seconds("timeout", timeout, none_ok=False)
        start = len(self.notes)
        self.send(line)
        return ["# " + n for n in self.notes[start:]]

    def recv(self, timeout: Optional[float] = None) -> Optional[Telegram]:
        _seconds("timeout", timeout)
        if not self._open:
            raise self._refused("recv")
        with self._bus._lock:
            return super().recv(timeout)

    def request(self, telegram: Sendable, timeout: float = 1.0) -> Optional[Telegram]:
        _seconds("timeout", timeout, none_ok=False)
        if not self._open:
            raise self._refused("request")
        return super().request(telegram, timeout)

    def _next(self, timeout: Optional[float]) -> Optional[Telegram]:
        # A copy held back by a fault arrives when it is due: waited for
        # when that is within the wait.
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            with self._bus._lock:
                self._bus._release()
                if self._queue:
                    return self._queue.popleft()
                due = self._bus._next_due()
            if due is None or (deadline is not None and due > deadline):
                return None
            time.sleep(max(0.0, due - time.monotonic()))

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


class LogEntry(NamedTuple):
    """One telegram a :class:`VirtualBus` took: when (seconds, a float),
    from whom (an endpoint's name, or "nodeN") and the telegram (carrying
    the same timestamp)."""

    timestamp: float
    sender: str
    telegram: Telegram

    @property
    def timestamp_text(self) -> str:
        """The timestamp as the bus writes it in a line: "SECONDS.MICROS"."""
        return self.telegram.timestamp_text


FAULT_KINDS = ("drop", "duplicate", "corrupt", "reorder", "delay")
_HOLD_SECONDS = 0.1  # a copy held back (reorder) waits at most this long


class _Draw(NamedTuple):
    drop: bool
    duplicate: bool
    corrupt_bit: int  # -1: none
    reorder: bool
    delay_ms: int


def _faults(faults: object) -> Dict[str, float]:
    """The fault settings, checked: probabilities 0..1 for drop,
    duplicate, corrupt and reorder; delay as MS, (MS, JITTER) or
    "MS[:JITTER]" (0..60000 each)."""
    if faults is None:
        return {}
    if not isinstance(faults, dict):
        raise TypeError(f"faults must be a dict of {', '.join(FAULT_KINDS)}, not "
                        f"{type(faults).__name__}")
    out: Dict[str, float] = {}
    for kind, value in faults.items():
        if kind not in FAULT_KINDS:
            raise ValueError(f"faults: {kind!r} is no fault kind ({', '.join(FAULT_KINDS)})")
        if kind != "delay":
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                raise TypeError(f"faults[{kind!r}] must be a probability 0..1, not "
                                f"{type(value).__name__}")
            if not 0 <= value <= 1:
                raise ValueError(f"faults[{kind!r}] must be a probability 0..1, not {value!r}")
            out[kind] = float(value)
            continue
        if isinstance(value, str):
            parts = value.split(":")
            if len(parts) > 2 or not all(p.isascii() and p.isdigit() for p in parts):
                raise ValueError(f"faults['delay']: {value!r} is no MS[:JITTER]")
            value = tuple(int(p) for p in parts)
        ms, jitter = (value, 0) if not isinstance(value, tuple) else (value + (0,))[:2]
        for what, n in (("delay", ms), ("jitter", jitter)):
            if isinstance(n, bool) or not isinstance(n, int):
                raise TypeError(f"faults['delay']: the {what} must be whole milliseconds, not "
                                f"{type(n).__name__}")
            if not 0 <= n <= 60000:
                raise ValueError(f"faults['delay']: the {what} must be 0..60000 ms, not {n}")
        if isinstance(value, tuple) and len(value) > 2:
            raise ValueError("faults['delay'] is MS or (MS, JITTER)")
        out["delay"], out["jitter"] = float(ms), float(jitter)
    return {k: v for k, v in out.items() if v > 0}


class VirtualBus:
    """A bus in this process. ``attach(node)`` puts a :class:`Node` on it
    (a node is on one bus at a time; ``detach(node)`` takes it off),
    ``connect()`` returns a participant with the API of :class:`Bus`.
    ``queue``: the deliveries waiting for one participant at most.
    ``log`` lists every telegram taken as a :class:`LogEntry`
    (timestamp in seconds, sender, telegram).

    ``faults``: faults injected into the copies delivered, as ``prh bus``
    injects them: a dict of probabilities 0..1 for "drop" (the copy is
    lost), "duplicate" (delivered twice), "corrupt" (one random bit of the
    bytes it carries flipped) and "reorder" (held back behind the next
    copy to the same participant, at most 0.1 s), and "delay": MS,
    (MS, JITTER) or "MS[:JITTER]" (delivered MS milliseconds later, plus
    0..JITTER). Each copy's draws come from a Python PRNG (random.Random)
    seeded with ``seed``, the sender, the sender's count of telegrams and
    the receiver, so the same seed and the same traffic give the same
    faults, whoever else is connected (the draws are this package's own,
    not those of ``prh bus`` for the same seed). Every fault is noted in
    ``fault_log`` ("fault: dropped copy of 1's #3 to node7").

    Thread-safe: the bus takes one telegram at a time (a lock), its nodes
    answering before the next is taken; each :class:`Endpoint` is for one
    thread. A node whose reset callback raises is skipped for that
    telegram: the other nodes' replies are delivered, and then the error
    reaches the sender."""

    def __init__(self, queue: int = 1024, *, faults: Optional[Dict[str, object]] = None,
                 seed: int = 0) -> None:
        if isinstance(queue, bool) or not isinstance(queue, int):
            raise TypeError(f"queue must be an int of 1 or more, not {type(queue).__name__}")
        if queue < 1:
            raise ValueError(f"queue must be an int of 1 or more, not {queue!r}")
        if isinstance(seed, bool) or not isinstance(seed, int):
            raise TypeError(f"seed must be an int, not {type(seed).__name__}")
        self._faults = _faults(faults)
        self.seed = seed
        self._lock = threading.RLock()
        self._limit = queue
        self._members: List[Union[Endpoint, Node]] = []
        self._work: Deque[Tuple[Node, Telegram]] = collections.deque()
        self._connections = 0
        self._running = False
        self._sent: Dict[str, int] = {}  # telegrams taken per sender
        self._delayed: List[Tuple[float, int, Union[Endpoint, Node], Telegram]] = []  # a heap
        self._order = 0
        self._held: Dict[int, Tuple[Union[Endpoint, Node], Telegram, float]] = {}
        self.log: List[LogEntry] = []
        self.fault_log: List[str] = []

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

    def connect(self, name: Optional[str] = None) -> Endpoint:
        """A new participant. ``name``: as :class:`Bus` takes it (a name
        in use gets a suffix "-2", "-3", ...); None: its number."""
        if name is not None:
            check_name(name)
        with self._lock:
            self._connections += 1
            number = self._connections
            taken = {m.name for m in self._members if isinstance(m, Endpoint)}
            chosen = str(number) if name is None else name
            k = 1
            while chosen in taken:
                k += 1
                chosen = f"{name}-{k}"
            e = Endpoint(self, chosen, number)
            self._members.append(e)
        return e

    def _leave(self, who: Union[Endpoint, Node]) -> None:
        with self._lock:
            self._members = [m for m in self._members if m is not who]
            self._held.pop(id(who), None)

    def _name(self, who: Union[Endpoint, Node]) -> str:
        return who.name if isinstance(who, Endpoint) else f"node{who.node_number}"

    def _directive(self, sender: Endpoint, line: str) -> None:
        """An "@node N DIRECTIVE" line from ``sender``: run on node N; what
        it prints goes to the sender's notes, a broadcast on the bus."""
        with self._lock:
            item = _read_line(line)
            where = f"line {sender._lines}, column 1"
            if item.name != "node" or not item.args:
                sender.notes.append(f"refused: {where}: the bus takes telegrams and "
                                    f"'@node N DIRECTIVE' lines")
                return
            number = item.args[0]
            node = None
            if number.isascii() and number.isdigit():
                node = next((m for m in self._members if isinstance(m, Node)
                             and m.node_number == int(number)), None)
            if node is None:
                sender.notes.append(f"refused: {where}: no node {number} on this bus")
                return
            if len(item.args) < 2:
                sender.notes.append(f"refused: {where}: @node {number} needs a directive")
                return
            try:
                out = node.directive(" ".join(item.args[1:]))
            except ValueError as e:
                sender.notes.append(f"refused: {where}: {e}")
                return
            for o in out:
                if isinstance(o, Telegram):
                    self._take(node, o)
                else:
                    sender.notes.append(o.lstrip("#").strip())

    def _take(self, sender: Union[Endpoint, Node], t: Telegram) -> None:
        # Copies for everyone first, in order; nodes answer after, and their
        # replies are taken the same way: the order prh bus keeps.
        with self._lock:
            self._release()
            stamp = _now()
            who = self._name(sender)
            seq = self._sent[who] = self._sent.get(who, 0) + 1
            self.log.append(LogEntry(float(stamp), who, Telegram(t, timestamp=stamp)))
            for m in list(self._members):
                if m is sender:
                    continue
                self._copy(who, seq, Telegram(t, timestamp=stamp), m)
            self._run_nodes()

    def _run_nodes(self) -> None:
        if not self._running:
            self._running = True
            try:
                self._run()
            finally:
                self._running = False

    def _draw(self, sender: str, seq: int, receiver: str, length: int) -> _Draw:
        # A fixed number of draws, whatever is enabled, so that turning one
        # fault on does not move the others.
        r = random.Random(f"{self.seed}/{sender}/{seq}/{receiver}")
        drop, dup, corrupt, reorder = r.random(), r.random(), r.random(), r.random()
        bit, jitter = r.getrandbits(64), r.getrandbits(64)
        f = self._faults
        delay = int(f.get("delay", 0))
        if f.get("jitter", 0) > 0:
            delay += jitter % (int(f["jitter"]) + 1)
        return _Draw(drop < f.get("drop", 0), dup < f.get("duplicate", 0),
                     bit % (8 * length) if corrupt < f.get("corrupt", 0) and length else -1,
                     reorder < f.get("reorder", 0), delay)

    def _copy(self, sender: str, seq: int, t: Telegram, to: Union[Endpoint, Node]) -> None:
        if not self._faults:
            self._emit(to, t)
            return
        receiver = self._name(to)
        d = self._draw(sender, seq, receiver, t.length)
        copy = f"copy of {sender}'s #{seq} to {receiver}"
        if d.drop:
            self.fault_log.append(f"fault: dropped {copy}")
            return
        if d.corrupt_bit >= 0:
            raw = bytearray(t.record)
            raw[d.corrupt_bit // 8] ^= 1 << (d.corrupt_bit % 8)
            t = _corrupted(t, bytes(raw))
            self.fault_log.append(f"fault: corrupted {copy}: bit {d.corrupt_bit % 8} of byte "
                                  f"{d.corrupt_bit // 8}")
        if d.duplicate:
            self.fault_log.append(f"fault: duplicated {copy}")
        if d.reorder:
            self.fault_log.append(f"fault: held back {copy}")
        for i in range(2 if d.duplicate else 1):
            if d.delay_ms > 0:
                if i == 0:
                    self.fault_log.append(f"fault: delayed {copy} by {d.delay_ms} ms")
                self._order += 1
                heapq.heappush(self._delayed, (time.monotonic() + d.delay_ms / 1000,
                                               self._order, to, t))
            else:
                self._deliver(to, t, d.reorder and i == 0)

    def _deliver(self, to: Union[Endpoint, Node], t: Telegram, hold: bool = False) -> None:
        if hold and id(to) not in self._held:
            self._held[id(to)] = (to, t, time.monotonic())
            return
        self._emit(to, t)
        held = self._held.pop(id(to), None)
        if held is not None:
            self._emit(to, held[1])

    def _emit(self, to: Union[Endpoint, Node], t: Telegram) -> None:
        if isinstance(to, Endpoint):
            to._deliver(t, self._limit)
        else:
            self._work.append((to, t))

    def _release(self) -> None:
        """Delivers the copies held back whose time has come."""
        if not self._delayed and not self._held:
            return
        now = time.monotonic()
        while self._delayed and self._delayed[0][0] <= now:
            _, _, to, t = heapq.heappop(self._delayed)
            if any(m is to for m in self._members):
                self._deliver(to, t)
        for key, (to, t, since) in list(self._held.items()):
            if since + _HOLD_SECONDS <= now:
                del self._held[key]
                self._emit(to, t)
        self._run_nodes()

    def _next_due(self) -> Optional[float]:
        """When the next copy held back is due; None when none is."""
        times = [d[0] for d in self._delayed[:1]] + [h[2] + _HOLD_SECONDS
                                                     for h in self._held.values()]
        return min(times) if times else None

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
                # pad: a copy a fault corrupted may announce more bytes
                # than it carries; what senders send is whole.
                reply = node.receive(t, pad=True)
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


def _corrupted(t: Telegram, record: bytes) -> Telegram:
    """``t`` with another record, as many bytes given as before."""
    c = Telegram(record[:t.length], timestamp=t.timestamp_text)
    return c
