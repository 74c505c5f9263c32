"""A node of the bus as a Python object, over the library's node instance API."""
from __future__ import annotations

import ctypes
import threading
from typing import Callable, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

from . import _lib
from .tables import Tables
from .telegram import Telegram, _make, _read_line

ResetDefault = Callable[[int, int], int]
"""on_reset_default(node, prm) -> the value a ReqRstDflt starts its edit at."""

SEL_LONG = 0x80
# Language names the tool takes as well; a language code (0..127) or its
# decimal or 0x spelling is taken too.
LANGUAGES = {"en": 0x00, "english": 0x00, "de": 0x01, "german": 0x01, "deutsch": 0x01}
BOUNDS_ORDERS = {"low-first": 0, "high-first": 1}



# prh_node_receive and prh_node_receive_many without argument conversion:
# the records go as bytes objects and ctypes references the caller made.
_receive_fn = _lib.lib["prh_node_receive"]
_receive_fn.restype = ctypes.c_int
try:
    _receive_many_fn = _lib.lib["prh_node_receive_many"]
    _receive_many_fn.restype = ctypes.c_int
    _receive_many_fn.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                 ctypes.c_void_p, ctypes.c_void_p]
except AttributeError:  # a 1.0 library: receive_many() makes one call per telegram
    _receive_many_fn = None
_BATCH = 4096  # telegrams per prh_node_receive_many call
_ZERO = b"\x00"
_PAD = tuple(bytes(_lib.SIZE - n) for n in range(_lib.SIZE + 1))


def _reply(record: bytes, comment: str, timestamp: str, line: int) -> Telegram:
    """The reply a transmit record holds: bytes 1..3 + PayloadLen are the
    library's (it writes nothing else), byte 0 and the rest 0, as in a
    fresh record; it carries the request's comment, timestamp and line."""
    n = min(4 + record[2], _lib.SIZE)
    return _make(_ZERO + record[1:n] + _PAD[n], n, comment, timestamp, line)


def _short(t: Telegram) -> ValueError:
    return ValueError(f"short telegram: PayloadLen {t.payload_len} needs {t.payload_len} "
                      f"payload bytes, got {t.length - 4} (pad=True fills them with 0)")


class Mask(int):
    """A raw DestMask, 0..255, where a destination is asked for: what the
    tool's --mask takes (``node.req_prm(prh.Mask(0xFC), 10)``)."""


Nodes = Union[int, str, Iterable[int], Mask]
"""Destination nodes: a node 0..7, an iterable of them (a list, a range), the
tool's --to spelling as a str ("3", "0x3", "2,3,7", "2-7", "1,3-4": node
numbers, decimal or 0x hex), or a raw mask as a Mask."""


def _check(code: int) -> int:
    """Raises for a negative result of the library, with its message."""
    if code >= 0:
        return code
    message = _lib.strerror(code)
    if code in (_lib.EINVAL, _lib.ERANGE, _lib.ENOSPC):
        raise ValueError(message)
    raise RuntimeError(message)


def _is_int(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def _number(name: str, value: object, lo: int, hi: int) -> int:
    """A whole number within [lo, hi]: TypeError for another type (bool is
    not a number), ValueError naming the range for another value."""
    if not _is_int(value):
        raise TypeError(f"{name} must be an int from {lo} to {hi}, not {type(value).__name__}")
    assert isinstance(value, int)
    if not lo <= value <= hi:
        raise ValueError(f"{name} must be from {lo} to {hi}, not {value}")
    return int(value)


def _flag(name: str, value: object) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return value


def _parse_int(name: str, text: str, lo: int, hi: int) -> int:
    """The tool's number spelling: decimal (leading zeros allowed) or 0x hex."""
    t = text.strip()
    neg = t.startswith("-")
    body = t[1:] if neg else t
    try:
        if body[:2].lower() == "0x" and len(body) > 2 and body[2:].isascii():
            v = int(body[2:], 16)
        elif body.isascii() and body.isdigit():
            v = int(body, 10)
        else:
            raise ValueError
    except ValueError:
        raise ValueError(f"{name}: {text!r} is not a number") from None
    return _number(name, -v if neg else v, lo, hi)


def language(lang: Union[str, int]) -> int:
    """A language code (0..127) from the shared vocabulary: "en", "de",
    "english", "german" (any case), a code 0..127, or its spelling as the
    tool takes it ("1", "0x01")."""
    if _is_int(lang):
        return _number("lang", lang, 0, 127)
    if not isinstance(lang, str):
        raise TypeError(f"lang must be a str or an int 0..127, not {type(lang).__name__}")
    key = lang.strip().lower()
    if key in LANGUAGES:
        return LANGUAGES[key]
    try:
        return _parse_int("lang", key, 0, 127)
    except ValueError:
        raise ValueError(f"lang must be one of {sorted(LANGUAGES)} or a code 0..127, "
                         f"not {lang!r}") from None


def _selector(lang: Union[str, int], long: bool) -> int:
    return language(lang) | (SEL_LONG if _flag("long", long) else 0)


def node_mask(to: Nodes) -> int:
    """The DestMask of a destination in the shared vocabulary (see Nodes)."""
    if isinstance(to, Mask):
        return _number("mask", int(to), 0, 0xFF)
    if _is_int(to):
        return 1 << _number("node", to, 0, 7)
    if isinstance(to, (bytes, bytearray)):
        raise TypeError("to must be a node, nodes or their spelling, not bytes")
    if isinstance(to, str):
        text = to.strip()
        mask = 0
        for part in text.split(","):
            lo_s, dash, hi_s = part.strip().partition("-")
            lo = _parse_int("to", lo_s, 0, 7)
            hi = _parse_int("to", hi_s, 0, 7) if dash else lo
            if hi < lo:
                raise ValueError(f"to: the range {part.strip()!r} runs backwards")
            for n in range(lo, hi + 1):
                mask |= 1 << n
        return mask
    try:
        nodes = list(to)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"to must be a node, nodes or their spelling, not "
                        f"{type(to).__name__}") from None
    mask = 0
    for n in nodes:
        mask |= 1 << _number("node", n, 0, 7)
    return mask


def _byte_string(name: str, value: object, most: int) -> bytes:
    """Bytes given as bytes, bytearray, memoryview or ints 0..255."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        raw = bytes(value)
    elif isinstance(value, str) or not hasattr(value, "__iter__"):
        raise TypeError(f"{name} must be bytes or a sequence of ints 0..255, not "
                        f"{type(value).__name__}")
    else:
        items = list(value)  # type: ignore[call-overload]
        if len(items) > most:
            raise ValueError(f"{name} must be at most {most} bytes, not {len(items)}")
        raw = bytes(_number(f"{name}[{i}]", b, 0, 0xFF) for i, b in enumerate(items))
    if len(raw) > most:
        raise ValueError(f"{name} must be at most {most} bytes, not {len(raw)}")
    return raw


def _wire_text(name: str, value: object, most: int) -> bytes:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str (sent as Windows-1252), not {type(value).__name__}")
    try:
        raw = value.encode("cp1252")
    except UnicodeEncodeError as e:
        raise ValueError(f"{name}: {value[e.start]!r} has no Windows-1252 byte") from None
    if len(raw) > most or b"\0" in raw:
        raise ValueError(f"{name} must be at most {most} characters, without NUL, "
                         f"not {len(raw)}")
    return raw


class Unit(NamedTuple):
    """A unit descriptor: format byte, range and the five unit characters."""

    fmt: int
    min: int
    max: int
    text: str


def _unit(node: "Node", nr: int) -> Unit:
    """Unit descriptor ``nr``, or the blank unit for a text that has none."""
    if not 0 <= nr < node._counts[3]:
        return Unit(0, 0, 0, "     ")
    u = _lib.UnitInfoRec()
    with node._lock:
        _check(_lib.lib.prh_node_unit(node._ref, nr, ctypes.byref(u)))
    return Unit(int(u.fmt), int(u.min), int(u.max), u.text.decode("cp1252", errors="replace"))


def _unit_of(node: "Node", unit_prm: int, txt_nr: int) -> Unit:
    """The unit a profile reports: that of the text the unit parameter's
    effective value names, or of the item's own name text."""
    if unit_prm != _lib.NO_PARAM:
        txt_nr = node.params[unit_prm].effective
    if not 0 <= txt_nr < node._counts[2]:
        return Unit(0, 0, 0, "     ")
    if node._tables is not None:
        return _unit(node, int(node._tables.description["texts"][txt_nr]["unit"]))
    ti = _lib.TextInfoRec()
    _check(_lib.lib.prh_text_describe(txt_nr, ctypes.byref(ti)))
    return _unit(node, int(ti.unit))


class _Described:
    """What a parameter and a value share: the node, the number and the
    descriptor fields, read through the subclass's ``_info``."""

    def __init__(self, node: "Node", nr: int) -> None:
        self._node, self.nr = node, nr

    @property
    def ident(self) -> int:
        return int(self._info().ident)

    @property
    def attr_a(self) -> int:
        return int(self._info().attr_a)

    @property
    def attr_b(self) -> int:
        return int(self._info().attr_b)

    @property
    def txt_nr(self) -> int:
        """The name text's number (2: a parameter without a name)."""
        return int(self._info().txt_nr)

    @property
    def unit(self) -> Unit:
        """The unit descriptor a profile of it reports now."""
        info = self._info()
        return _unit_of(self._node, int(info.unit_prm), int(info.txt_nr))

    def name(self, lang: Union[str, int] = "en", long: bool = False) -> str:
        """The name text, as a reply or profile carries it (padded with spaces)."""
        return self._node.text(self._info().txt_nr, lang=lang, long=long)


class Param(_Described):
    """Parameter ``nr`` (0..24) of a node: its state now and its descriptor."""

    def _state(self) -> _lib.ParamStateRec:
        st = _lib.ParamStateRec()
        with self._node._lock:
            _check(_lib.lib.prh_node_param(self._node._ref, self.nr, ctypes.byref(st)))
        return st

    def _info(self) -> _lib.ParamInfoRec:
        info = _lib.ParamInfoRec()
        with self._node._lock:
            _check(_lib.lib.prh_node_param_describe(self._node._ref, self.nr, ctypes.byref(info)))
        return info

    @property
    def value(self) -> int:
        """The stored value (the parameter array)."""
        return int(self._state().value)

    @property
    def effective(self) -> int:
        """The pending value while the parameter is under edit, else the stored one."""
        return int(self._state().effective)

    @property
    def magnitude(self) -> int:
        """The effective value, or the numeric meaning of the text it names."""
        return int(self._state().magnitude)

    @property
    def under_edit(self) -> bool:
        return bool(self._state().under_edit)

    @property
    def default(self) -> int:
        """The default (for 0 the node's number, for 18..21 its passwords)."""
        return int(self._info().dflt)

    @property
    def min(self) -> int:
        return int(self._info().min)

    @property
    def max(self) -> int:
        return int(self._info().max)

    @property
    def group(self) -> int:
        """The reset group: bits 1..3 of attrB."""
        return int(self._info().group)

    @property
    def flags(self) -> int:
        return int(self._info().flags)

    @property
    def unit_prm(self) -> Optional[int]:
        """The parameter whose value names the unit text, or None."""
        u = int(self._info().unit_prm)
        return None if u == _lib.NO_PARAM else u

    def __repr__(self) -> str:
        return (f"<Param {self.nr} {self.name().rstrip()!r} value={self.value} "
                f"effective={self.effective} default={self.default} "
                f"range={self.min}..{self.max}{' under edit' if self.under_edit else ''}>")


class Value(_Described):
    """Value ``nr`` (0..3) of a node: the value and status now, and its
    descriptor (name, unit, the source of the broadcasts it takes)."""

    def _info(self) -> _lib.ValueInfoRec:
        info = _lib.ValueInfoRec()
        tables = self._node._tables
        if tables is None:
            _check(_lib.lib.prh_value_describe(self.nr, ctypes.byref(info)))
            return info
        # A node on tables of its own: the value's descriptor from them.
        d = tables.description["values"][self.nr]
        info.ident, info.txt_nr, info.attr_a, info.attr_b = (d["ident"], d["txtNr"], d["attrA"],
                                                             d["attrB"])
        info.src_node_prm, info.src_val_prm = d["srcNodePrmNr"], d["srcValPrmNr"]
        info.slot, info.unit_prm = d["slot"], d["unitPrmNr"]
        return info

    def read(self) -> "tuple[int, int]":
        """(value, status)."""
        v, st = ctypes.c_uint16(), ctypes.c_uint8()
        with self._node._lock:
            _check(_lib.lib.prh_node_value_read(self._node._ref, self.nr, ctypes.byref(v),
                                                ctypes.byref(st)))
        return int(v.value), int(st.value)

    @property
    def value(self) -> int:
        return self.read()[0]

    @property
    def status(self) -> int:
        return self.read()[1]

    def write(self, value: int, status: int = 0) -> None:
        """Sets the value (16 bits; -32768..65535) and its status (0..255)."""
        _number("value", value, -32768, 0xFFFF)
        _number("status", status, 0, 0xFF)
        with self._node._lock:
            _check(_lib.lib.prh_node_value_write(self._node._ref, self.nr, value & 0xFFFF, status))

    def broadcast(self) -> Telegram:
        """This node's broadcast of the value (to nodes 2..7)."""
        out = _lib.TelegramRec()
        with self._node._lock:
            _check(_lib.lib.prh_node_value_broadcast(self._node._ref, self.nr, ctypes.byref(out)))
        return Telegram._from_rec(out)

    @property
    def slot(self) -> int:
        """The value a matching broadcast is stored in (0: none)."""
        return int(self._info().slot)

    @property
    def source(self) -> Optional[Tuple[int, int]]:
        """(node, value) whose broadcasts this value takes, as the
        parameters naming them hold them now; None when it takes none."""
        info = self._info()
        if info.src_node_prm == _lib.NO_PARAM or info.src_val_prm == _lib.NO_PARAM:
            return None
        params = self._node.params
        return params[info.src_node_prm].value, params[info.src_val_prm].value

    def __repr__(self) -> str:
        value, status = self.read()
        return (f"<Value {self.nr} {self.name().rstrip()!r} value={value} status={status} "
                f"unit={self.unit.text.strip()!r}>")


class _Table:
    def __init__(self, make: Callable[[int], object], count: int, what: str) -> None:
        self._make, self._count, self._what = make, count, what

    def __getitem__(self, nr: int):  # type: ignore[no-untyped-def]
        _number(f"{self._what} number", nr, 0, self._count - 1)
        return self._make(nr)

    def __len__(self) -> int:
        return self._count

    def __iter__(self) -> Iterator:  # type: ignore[type-arg]
        return (self._make(n) for n in range(self._count))

    def __repr__(self) -> str:
        return "[" + ", ".join(repr(x) for x in self) + "]"


class Node:
    """One node: its own parameter array, edit record, values and texts.

    ``number``: this node's number, 0..7 (None: 7, parameter 0's default);
    it becomes the default of parameter 0 on this node. ``passwords``: the
    defaults of parameters 18..21 (0..9999 each; None: the build's); they
    are parameter values any node may read and change, not access control.
    ``on_reset_default(node, prm)``: the value a ReqRstDflt from ``node``
    (the requesting node) for parameter ``prm`` starts its edit at (a
    ReqRstDflt starts an edit, it stores nothing); it must return an int
    0..65535. None takes the parameter's default. It runs inside
    :meth:`receive` and may read this node, not change it. ``accept_all``:
    take telegrams whose DestMask lacks this node too (False: they are
    ignored).

    Thread-safe: nodes are independent, and the calls on one node (its
    parameters and values too) take turns, a call from another thread
    waiting until the one in progress, its reset callback included, has
    ended. The callback itself runs on the calling thread and may read the
    node; a change from inside it is refused (the library's "busy"). A node
    is on one :class:`VirtualBus` at a time.
    """

    def __init__(self, passwords: Optional[Sequence[int]] = None,
                 on_reset_default: Optional[ResetDefault] = None, *,
                 number: Optional[int] = None, accept_all: bool = False,
                 tables: Optional[Tables] = None) -> None:
        self._storage = _lib.NodeRec()
        # Every library call on this node holds the lock: a call from another
        # thread waits for the one in progress (and its reset callback) to end.
        self._lock = threading.RLock()
        self._attached: Optional[object] = None  # the VirtualBus it is on
        if tables is not None and not isinstance(tables, Tables):
            raise TypeError(f"tables must be a prh.Tables, not {type(tables).__name__}")
        self._tables = tables
        self._buffer: Optional[ctypes.Array] = None  # type: ignore[type-arg]
        self._ref = ctypes.byref(self._storage)
        self._tx = (ctypes.c_char * _lib.SIZE)()  # the transmit record, reused
        self._tx_ref = ctypes.byref(self._tx)
        cfg = _lib.NodeConfigRec()
        _lib.lib.prh_node_config_default_sized(ctypes.byref(cfg), ctypes.sizeof(cfg))
        if passwords is not None:
            if isinstance(passwords, (str, bytes)) or not hasattr(passwords, "__iter__"):
                raise TypeError("passwords must be a sequence of four ints")
            pw = list(passwords)
            if len(pw) != 4:
                raise ValueError(f"passwords are four numbers, not {len(pw)}")
            for i, p in enumerate(pw):
                try:
                    cfg.passwords[i] = _number(f"passwords[{i}]", p, 0, 9999)
                except ValueError as e:
                    raise ValueError(f"{e} ({_lib.strerror(_lib.ERANGE)})") from None
        if tables is not None:
            # The description's own node number and passwords, unless given.
            d, rec = tables.description, tables._rec
            if number is None:
                cfg.node_number = d["params"][rec.nodeNumberPrm]["dflt"] & 7
            if passwords is None and rec.firstPasswordPrm != _lib.NO_PARAM:
                for i in range(4):
                    pw = d["params"][rec.firstPasswordPrm + i]["dflt"]
                    cfg.passwords[i] = pw if pw <= 9999 else 0
            cfg.tables = ctypes.addressof(rec)
            size = tables.buffer_size()
            if size:
                self._buffer = (ctypes.c_uint64 * (size // 8))()
                cfg.buffer, cfg.buffer_size = ctypes.addressof(self._buffer), size
        if number is not None:
            cfg.node_number = _number("number", number, 0, 7)
        cfg.accept_all = 1 if _flag("accept_all", accept_all) else 0
        if on_reset_default is not None and not callable(on_reset_default):
            raise TypeError("on_reset_default must be callable or None")
        self._callback_error: Optional[BaseException] = None
        self._user = on_reset_default
        self._c_callback = _lib.RESET_FN(self._reset) if on_reset_default else _lib.RESET_FN()
        cfg.on_reset_default = self._c_callback
        _check(_lib.lib.prh_node_init_sized(self._ref, ctypes.byref(cfg), ctypes.sizeof(cfg)))
        self._counts = ((tables.param_count, tables.value_count, tables.text_count,
                         tables.unit_count) if tables is not None else
                        (_lib.PARAM_COUNT, _lib.VALUE_COUNT, _lib.TEXT_COUNT, _lib.UNIT_COUNT))
        self.params = _Table(lambda n: Param(self, n), self._counts[0], "parameter")
        self.values = _Table(lambda n: Value(self, n), self._counts[1], "value")

    def _reset(self, _user: object, node: int, prm: int) -> int:
        # An exception cannot cross the C library: keep it; receive() puts
        # the node back as it was and raises it.
        try:
            assert self._user is not None
            result = self._user(node, prm)
            if not _is_int(result):
                raise TypeError(f"on_reset_default must return an int 0..65535, not "
                                f"{type(result).__name__} ({result!r})")
            if not 0 <= result <= 0xFFFF:
                raise ValueError(f"on_reset_default must return an int 0..65535, not {result}")
            return int(result)
        except BaseException as e:  # noqa: BLE001 - raised by receive()
            self._callback_error = e
            return 0

    def receive(self, telegram: Telegram, pad: bool = False) -> Optional[Telegram]:
        """Hands the node one received telegram (any code, any destination).
        Returns the reply to send, carrying the request's comment and
        timestamp, or None when there is none (the telegram was stored,
        ignored, or not addressed to this node). The telegram is not
        changed.

        A telegram shorter than its PayloadLen announces is refused with
        ValueError, as the tool refuses it; ``pad=True`` takes it with the
        missing bytes 0 (the tool's --pad). A reset callback that raises or
        returns anything but an int 0..65535 leaves the node exactly as it
        was, and its error reaches the caller."""
        if telegram.__class__ is not Telegram and not isinstance(telegram, Telegram):
            raise TypeError(f"receive() takes a Telegram, not {type(telegram).__name__}")
        b = telegram._b
        if pad is not False and not _flag("pad", pad):
            pad = False
        if not pad and 4 + b[2] > telegram.length:
            raise _short(telegram)
        if self._user is not None:
            return self._receive_restoring(telegram)
        # The record goes as the bytes object it is (the library only reads
        # it); the reply lands in this node's own transmit record.
        with self._lock:
            r = _receive_fn(self._ref, b, self._tx_ref)
            if r != 1:
                if r < 0:
                    _check(r)
                return None
            return _reply(self._tx.raw, telegram.comment, telegram.timestamp_text, telegram.line)

    def _receive_restoring(self, telegram: Telegram) -> Optional[Telegram]:
        """receive() with a Python reset callback: an error it raises puts
        the node back as it was."""
        with self._lock:
            # Nodes are values: a copy of the storage is the node as it was.
            before = bytes(self._storage.opaque.bytes)
            self._callback_error = None
            r = _check(_receive_fn(self._ref, telegram._b, self._tx_ref))
            if self._callback_error is not None:
                error, self._callback_error = self._callback_error, None
                ctypes.memmove(self._storage.opaque.bytes, before, len(before))
                raise error
            if r != 1:
                return None
            return _reply(self._tx.raw, telegram.comment, telegram.timestamp_text, telegram.line)

    def receive_many(self, telegrams: Iterable[Telegram],
                     pad: bool = False) -> List[Optional[Telegram]]:
        """:meth:`receive` on every telegram, in order, handed to the library
        in batches (prh_node_receive_many): one result per telegram, the
        reply or None. Every telegram is checked first: a short one (unless
        ``pad``) or anything but a Telegram is refused before any is
        handled. With a Python reset callback the telegrams go one call
        each, so that an error it raises leaves the node as it was before
        that telegram (the ones before it stay handled)."""
        if isinstance(telegrams, list):
            items = telegrams
        elif isinstance(telegrams, (str, bytes, bytearray, Telegram)):
            raise TypeError(f"telegrams must be an iterable of Telegrams, not "
                            f"{type(telegrams).__name__}")
        else:
            try:
                items = list(telegrams)
            except TypeError:
                raise TypeError(f"telegrams must be an iterable of Telegrams, not "
                                f"{type(telegrams).__name__}") from None
        pad = _flag("pad", pad)
        for t in items:
            if t.__class__ is not Telegram and not isinstance(t, Telegram):
                raise TypeError(f"receive_many() takes Telegrams, not {type(t).__name__}")
            if not pad and 4 + t._b[2] > t.length:
                raise _short(t)
        if self._user is not None:
            return [self._receive_restoring(t) for t in items]
        out: List[Optional[Telegram]] = []
        for at in range(0, len(items), _BATCH):
            chunk = items[at:at + _BATCH]
            results = self._receive_records(b"".join([t._b for t in chunk]), len(chunk))
            out.extend(None if raw is None else _reply(raw, t.comment, t.timestamp_text, t.line)
                       for raw, t in zip(results, chunk))
        return out

    def _receive_records(self, records: bytes, count: int) -> List[Optional[bytes]]:
        """count records (50 bytes each, one bytes object) through
        prh_node_receive_many: the reply record of each, or None."""
        if _receive_many_fn is None:  # a 1.0 library
            out: List[Optional[bytes]] = []
            with self._lock:
                for i in range(count):
                    r = _check(_receive_fn(self._ref, records[i * _lib.SIZE:(i + 1) * _lib.SIZE],
                                           self._tx_ref))
                    out.append(self._tx.raw if r == 1 else None)
            return out
        tx = (ctypes.c_char * (_lib.SIZE * count))()
        replied = (ctypes.c_uint8 * count)()
        with self._lock:
            _check(_receive_many_fn(self._ref, records, count, tx, replied))
        raw, size = tx.raw, _lib.SIZE
        return [raw[i:i + size] if r else None
                for i, r in zip(range(0, size * count, size), bytes(replied))]

    def save(self) -> List[int]:
        """The parameter words (25 on the built-in tables)."""
        words = (ctypes.c_uint16 * self._counts[0])()
        with self._lock:
            _check(_lib.lib.prh_node_save(self._ref, words))
        return list(words)

    def load(self, words: Sequence[int]) -> None:
        """Replaces the parameter array with 25 words (0..65535; the tables'
        parameter count of them), as they are."""
        count = self._counts[0]
        if isinstance(words, (str, bytes)) or not hasattr(words, "__iter__"):
            raise TypeError(f"words must be a sequence of {count} ints")
        w = list(words)
        if len(w) != count:
            raise ValueError(f"a parameter array has {count} words, not {len(w)}")
        for i, x in enumerate(w):
            _number(f"word {i}", x, 0, 0xFFFF)
        with self._lock:
            _check(_lib.lib.prh_node_load(self._ref, (ctypes.c_uint16 * count)(*w)))

    @property
    def node_number(self) -> int:
        """This node's number now: the low three bits of parameter 0, the
        number DestMask is screened with and the sender of what it sends."""
        with self._lock:
            return _check(_lib.lib.prh_node_number(self._ref))

    number = node_number

    @property
    def edit(self) -> Optional["tuple[int, int, int]"]:
        """(parameter, editor node mask, pending value), or None for no edit."""
        e = _lib.EditStateRec()
        with self._lock:
            _check(_lib.lib.prh_node_edit(self._ref, ctypes.byref(e)))
        return None if e.prm_nr == _lib.NO_PARAM else (e.prm_nr, e.editor_mask, e.pending)

    def end_edit(self) -> None:
        with self._lock:
            _check(_lib.lib.prh_node_end_edit(self._ref))

    def text(self, nr: int, lang: Union[str, int] = "en", long: bool = False) -> str:
        """Text ``nr`` (0..41) of this node, as a reply carries it."""
        _number("text number", nr, 0, self._counts[2] - 1)
        buf = ctypes.create_string_buffer(32)
        selector = _selector(lang, long)
        with self._lock:
            n = _check(_lib.lib.prh_node_text(self._ref, nr, selector, buf, 32))
        return buf.raw[:n].decode("cp1252", errors="replace")

    def unit(self, nr: int) -> Unit:
        """Unit descriptor ``nr`` (0..4) of this node."""
        return _unit(self, _number("unit number", nr, 0, self._counts[3] - 1))

    def __repr__(self) -> str:
        return f"<prh.Node {self.node_number} edit={self.edit}>"

    # ---- the directives of ``prh node``: write, broadcast, prm, edit, values

    def directive(self, text: str) -> List[Union[str, Telegram]]:
        """Runs one directive of ``prh node`` on this node, given as its line
        ("@write 0 291 5", the "@" optional; a trailing "# comment" is no
        part of it, read by the library's line parser as everywhere):

        - ``write VAL VALUE [STATUS]``: writes value VAL (VALUE -32768..65535,
          STATUS 0..255, default 0);
        - ``broadcast VAL``: the node's broadcast of value VAL;
        - ``prm``, ``edit``, ``values``: the parameter array, the edit and
          the values as ``prh node`` prints them ("# prm 0=7 1=...").

        Returns what it prints, in order: comment lines as str, telegrams
        to send as :class:`Telegram`. ValueError with the tool's message
        for an unknown directive or wrong arguments (nothing is changed)."""
        if not isinstance(text, str):
            raise TypeError(f"directive() takes a line of text, not {type(text).__name__}")
        if "\n" in text or "\r" in text:
            raise ValueError("a directive is one line")
        line = text if text.lstrip(" \t").startswith("@") else "@" + text
        item = _read_line(line)
        if item.kind != _lib.LINE_DIRECTIVE or not item.name:
            raise ValueError(f"{text!r} is no directive ({item.message or 'a name is needed'})")
        name, args = item.name, item.args
        last = self._counts[1] - 1
        values = f"VAL (0..{last})"
        if name in ("write", "broadcast") and last < 0:
            raise ValueError(f"@{name}: this node has no values")
        if name == "write":
            try:
                if not 2 <= len(args) <= 3:
                    raise ValueError
                val = _parse_int("VAL", args[0], 0, last)
                value = _parse_int("VALUE", args[1], -32768, 0xFFFF)
                status = _parse_int("STATUS", args[2], 0, 0xFF) if len(args) == 3 else 0
            except ValueError:
                raise ValueError(f"@write takes {values}, VALUE (16 bits) and an optional "
                                 f"STATUS (0..255)") from None
            self.values[val].write(value, status)
            return []
        if name == "broadcast":
            try:
                if len(args) != 1:
                    raise ValueError
                val = _parse_int("VAL", args[0], 0, last)
            except ValueError:
                raise ValueError(f"@broadcast takes {values}") from None
            return [self.values[val].broadcast()]
        if name in ("prm", "edit", "values"):
            if args:
                raise ValueError(f"@{name} takes no arguments")
            if name == "prm":
                return ["# prm " + " ".join(f"{i}={w}" for i, w in enumerate(self.save()))]
            if name == "edit":
                e = self.edit
                if e is None:
                    return ["# edit none"]
                return [f"# edit prm={e[0]} value={self.params[e[0]].magnitude} "
                        f"(numeric meaning applied)"]
            return ["# values " + " ".join(
                f"{i}={v}/status {st}" for i, (v, st) in
                enumerate(self.values[n].read() for n in range(self._counts[1])))]
        raise ValueError(f"unknown directive '@{name}' (see prh node --help)")


    # ---- request builders: the sender is this node's number ---------------

    def _build(self, fn: str, *args: object) -> Telegram:
        out = _lib.TelegramRec()
        with self._lock:
            _check(getattr(_lib.lib, fn)(self._ref, *args, ctypes.byref(out)))
        return Telegram._from_rec(out)

    @staticmethod
    def _mask(to: Nodes) -> int:
        return node_mask(to)

    def req_prm(self, to: Nodes, prm: int, lang: Union[str, int] = "en",
                long: bool = False) -> Telegram:
        return self._build("prh_node_build_req_prm", self._mask(to), _number("prm", prm, 0, 255),
                           _selector(lang, long))

    def req_prm_pfl(self, to: Nodes, prm: int, lang: Union[str, int] = "en",
                    long: bool = False) -> Telegram:
        return self._build("prh_node_build_req_prm_pfl", self._mask(to),
                           _number("prm", prm, 0, 255), _selector(lang, long))

    def set_prm(self, to: Nodes, prm: int, value: int) -> Telegram:
        return self._build("prh_node_build_set_prm", self._mask(to), _number("prm", prm, 0, 255),
                           _number("value", value, 0, 0xFFFF))

    def edt_prm(self, to: Nodes, prm: int, value: int) -> Telegram:
        return self._build("prh_node_build_edt_prm", self._mask(to), _number("prm", prm, 0, 255),
                           _number("value", value, 0, 0xFFFF))

    def edt_dflt(self, to: Nodes, prm: int) -> Telegram:
        return self._build("prh_node_build_edt_dflt", self._mask(to), _number("prm", prm, 0, 255))

    def req_rst_dflt(self, to: Nodes, prm: int) -> Telegram:
        return self._build("prh_node_build_req_rst_dflt", self._mask(to),
                           _number("prm", prm, 0, 255))

    def set_dflt(self, to: Nodes, group: int, and_below: bool = False) -> Telegram:
        """``group``: 0, 2, 4 ... 14 (bits 1..3 of the group byte)."""
        if _number("group", group, 0, 14) % 2:
            raise ValueError("group must be even: bits 1..3 of the group byte")
        return self._build("prh_node_build_set_dflt", self._mask(to),
                           group | (0x10 if _flag("and_below", and_below) else 0))

    def req_val(self, to: Nodes, val: int) -> Telegram:
        return self._build("prh_node_build_req_val", self._mask(to), _number("val", val, 0, 255))

    def req_val_pfl(self, to: Nodes, val: int, lang: Union[str, int] = "en",
                    long: bool = False) -> Telegram:
        return self._build("prh_node_build_req_val_pfl", self._mask(to),
                           _number("val", val, 0, 255), _selector(lang, long))

    def set_val_pfl(self, to: Nodes, val: int, fmt: int, min: int, max: int,
                    unit: str, name: str, lang: Union[str, int] = "en", long: bool = False,
                    bounds_order: str = "low-first") -> Telegram:
        """``unit``: at most 5 characters; ``name``: at most 34; both
        Windows-1252, padded with blanks to the slot's width (5; 10 short or
        24 long), since the receiver stores the whole slot.
        ``bounds_order``: "low-first" (the default, as the described builder
        and peers lay them; a node of this library then stores each bound
        with its bytes exchanged) or "high-first" (as this library's
        receiving side reads them: it stores min and max as given)."""
        if not isinstance(bounds_order, str) or bounds_order not in BOUNDS_ORDERS:
            raise ValueError(f"bounds_order must be one of {sorted(BOUNDS_ORDERS)}, "
                             f"not {bounds_order!r}")
        unit_b, name_b = _wire_text("unit", unit, 5), _wire_text("name", name, 34)
        return self._build("prh_node_build_set_val_pfl_ordered", self._mask(to),
                           _number("val", val, 0, 255), _selector(lang, long),
                           _number("fmt", fmt, 0, 255), _number("min", min, -32768, 32767),
                           _number("max", max, -32768, 32767), unit_b, name_b,
                           BOUNDS_ORDERS[bounds_order])

    def dat_set_req(self, to: Nodes, data_set: int, word: int) -> Telegram:
        return self._build("prh_node_build_dat_set_req", self._mask(to),
                           _number("data_set", data_set, 0, 255), _number("word", word, 0, 0xFFFF))

    def tx_dat_set(self, to: int, data_set: int, hdr: bytes, data: bytes) -> Telegram:
        """A data-set telegram to one node: 4 header bytes, at most 37 data
        bytes (bytes, or ints 0..255)."""
        to = _number("to", to, 0, 7)
        data_set = _number("data_set", data_set, 0, 255)
        hdr_b, data_b = _byte_string("hdr", hdr, 4), _byte_string("data", data, 37)
        if len(hdr_b) != 4:
            raise ValueError(f"hdr must be 4 bytes, not {len(hdr_b)}")
        buf = (ctypes.c_uint8 * max(len(data_b), 1))(*data_b)
        ds = _lib.DatSetDescrRec(ctypes.cast(buf, ctypes.POINTER(ctypes.c_uint8)), len(data_b),
                                 (ctypes.c_uint8 * 4)(*hdr_b), to)
        return self._build("prh_node_build_tx_dat_set", data_set, ctypes.byref(ds))
