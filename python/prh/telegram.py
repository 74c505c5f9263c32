"""Telegrams: the 50-byte record as a Python value, in the tool's line grammar."""
from __future__ import annotations

import ctypes
import difflib
import re
import struct
import threading
from typing import Any, Dict, List, Optional, Tuple, Union

from . import _lib
from ._protocol import Command

SIZE = 50
MAX_PAYLOAD = 46

# A well-formed leading timestamp as the grammar reads it: seconds, and
# decimals after a dot if any. ASCII digits only: str.isdigit() and \d also
# take other scripts' digits.
_TIMESTAMP = re.compile(r"^[ \t]*\(([0-9]+(?:\.[0-9]+)?)\)")
# The zeros behind n given bytes, by n: a record is always 50 bytes.
_PAD = tuple(bytes(SIZE - n) for n in range(SIZE + 1))
_fromhex = bytes.fromhex
_new = object.__new__


class Telegram:
    """One telegram: byte 0 (the host's own), DestMask, PayloadLen, CmdNode
    (command code in bits 3..7, sender in 0..2) and up to 46 payload bytes.

    A value type: equal telegrams compare equal and hash alike. ``length`` is
    how many bytes were given (4..50); the record behind them is zero.
    ``comment``, ``timestamp`` and ``line`` say where it came from (a line
    of the tool's grammar); replies carry the request's comment and
    timestamp. ``timestamp`` is the seconds as a float (None without
    one); ``timestamp_text`` the digits as the line wrote them ("" without
    one), which :meth:`to_line` writes back unchanged.
    """

    __slots__ = ("_b", "length", "comment", "timestamp_text", "line")

    def __init__(self, data: Union[bytes, bytearray, memoryview, "Telegram"] = b"\x00" * 4,
                 comment: str = "", timestamp: Union[str, float, None] = "",
                 line: int = 0) -> None:
        if isinstance(data, Telegram):
            self._b = bytes(data._b)
            self.length = data.length
        elif isinstance(data, (bytes, bytearray, memoryview)):
            # The length is checked before anything is copied.
            if not 4 <= len(data) <= SIZE:
                raise ValueError(f"data: a telegram has 4 to 50 bytes, not {len(data)}")
            raw = bytes(data)
            self._b = raw + bytes(SIZE - len(raw))
            self.length = len(raw)
        else:
            raise TypeError("data must be bytes, bytearray, memoryview or a Telegram, not "
                            f"{type(data).__name__} (Telegram.parse reads a line of text)")
        if not isinstance(comment, str):
            raise TypeError(f"comment must be a str, not {type(comment).__name__}")
        if isinstance(line, bool) or not isinstance(line, int) or line < 0:
            raise TypeError(f"line must be a line number (int, 0 for none), not {line!r}")
        self.comment = comment
        self.timestamp_text = _stamp_text(timestamp)
        self.line = line

    @property
    def timestamp(self) -> Optional[float]:
        """The timestamp in seconds, or None when the telegram has none. Set
        it to seconds (an int or float of 0 or more, written with six
        decimals), to the text of one ("12.5") or to None."""
        return float(self.timestamp_text) if self.timestamp_text else None

    @timestamp.setter
    def timestamp(self, value: Union[str, float, None]) -> None:
        self.timestamp_text = _stamp_text(value)

    @classmethod
    def parse(cls, line: str, number: int = 0) -> "Telegram":
        """A telegram from a line of the tool's grammar: hex bytes (spaces
        optional), an optional leading "(seconds.micros)" timestamp and a
        trailing "# comment"; a line end ("\\n") at its end is dropped.
        ValueError with the column (in bytes of the line in UTF-8) and the
        tool's reason for anything else. ``number``: the line's number,
        kept in ``line``."""
        if line.__class__ is str and cls is Telegram and number.__class__ is int and number >= 0:
            t = _plain(line[:-1] if line[-1:] == "\n" else line, number)
            if t is not None:
                return t
        if not isinstance(line, str):
            raise TypeError(f"line must be a str, not {type(line).__name__}")
        return cls._parse_by_library(line, number)

    @classmethod
    def _parse_by_library(cls, line: str, number: int) -> "Telegram":
        """Telegram.parse without its quick path: every line through
        prh_line_parse."""
        item = _read_line(line[:-1] if line[-1:] == "\n" else line)
        if item.kind == _lib.LINE_TELEGRAM:
            return cls(item.record[:item.length], comment=item.comment,
                       timestamp=item.timestamp, line=number)
        if item.kind == _lib.LINE_DIRECTIVE:
            # As every reader of telegrams sees one: '@' is no hex digit.
            raise ValueError(f"column {item.column}: '@' is not a hex digit")
        if item.kind == _lib.LINE_BLANK:
            raise ValueError("column 1: only 0 bytes: a telegram needs at least 4 (byte 0 and "
                             "the header)")
        raise ValueError(f"column {item.column}: {item.message}")

    @classmethod
    def _from_rec(cls, rec: _lib.TelegramRec) -> "Telegram":
        t = cls(bytes(rec.bytes))
        t.length = min(4 + t._b[2], SIZE)
        return t

    def _rec(self) -> _lib.TelegramRec:
        rec = _lib.TelegramRec()
        ctypes.memmove(rec.bytes, self._b, SIZE)
        return rec

    def __bytes__(self) -> bytes:
        return self._b[:max(self.length, self.record_length)]

    @property
    def record(self) -> bytes:
        """All 50 bytes of the record."""
        return self._b

    @property
    def record_length(self) -> int:
        """4 + PayloadLen, at most 50: the bytes the header announces."""
        return min(4 + self._b[2], SIZE)

    def __str__(self) -> str:
        return " ".join(f"{b:02X}" for b in self._b[:self.record_length])

    def __repr__(self) -> str:
        return f"Telegram.parse({self.to_line()!r})"

    def to_line(self) -> str:
        """The telegram as a line of the tool's grammar: the timestamp, the
        bytes given (at least those the header announces) and the comment."""
        out = f"({self.timestamp_text}) " if self.timestamp_text else ""
        out += " ".join(f"{b:02X}" for b in self._b[:self.length])
        return out + (f"  #{self.comment}" if self.comment else "")

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Telegram) and bytes(self) == bytes(other)

    def __hash__(self) -> int:
        return hash(bytes(self))

    @property
    def byte0(self) -> int:
        return self._b[0]

    @property
    def dest_mask(self) -> int:
        return self._b[1]

    @property
    def dest_nodes(self) -> List[int]:
        """The nodes DestMask names, lowest first."""
        return [n for n in range(8) if self._b[1] & (1 << n)]

    @property
    def payload_len(self) -> int:
        return self._b[2]

    @property
    def cmd(self) -> int:
        """The command code: CmdNode with the sender bits 0; a
        :class:`Command` for the sixteen assigned codes, else a plain int."""
        code = self._b[3] & 0xF8
        try:
            return Command(code)
        except ValueError:
            return code

    @property
    def short_by(self) -> int:
        """How many payload bytes the telegram lacks for its PayloadLen (0
        when every announced byte was given)."""
        return max(0, 4 + self._b[2] - self.length)

    @property
    def sender(self) -> int:
        return self._b[3] & 0x07

    @property
    def payload(self) -> bytes:
        """The PayloadLen bytes from byte 4 (at most 46)."""
        return self._b[4:4 + min(self._b[2], MAX_PAYLOAD)]

    def decode(self) -> Dict[str, Any]:
        """The telegram field by field, with the field names of
        ``prh decode --json``."""
        return _decode(self)


def _make(record: bytes, length: int, comment: str, timestamp: str, line: int) -> Telegram:
    """A Telegram from checked parts (50 record bytes), without __init__'s
    checks: for the paths that make one per telegram."""
    t = Telegram.__new__(Telegram)
    t._b, t.length, t.comment, t.timestamp_text, t.line = record, length, comment, timestamp, line
    return t


def _stamp_text(value: Union[str, float, None]) -> str:
    """A timestamp as a line carries it: the text of one as the grammar
    reads it (digits, at most one dot), or seconds written with six
    decimals; "" for none."""
    if value is None:
        return ""
    if isinstance(value, str):
        if value and (value == "." or not re.fullmatch(r"[0-9]*\.?[0-9]*", value)):
            raise ValueError(f"timestamp: {value!r} is no timestamp (seconds, digits with at "
                             f"most one dot)")
        return value
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"timestamp must be seconds (int or float), their text or None, not "
                        f"{type(value).__name__}")
    seconds = float(value)
    if not 0 <= seconds < float("inf"):
        raise ValueError(f"timestamp must be 0 or more finite seconds, not {value!r}")
    return f"{seconds:.6f}"


def _plain(line: str, number: int) -> Optional[Telegram]:
    """The common line, a telegram in hex with its timestamp and comment, read
    without a library call (bytes.fromhex costs a fraction of one); None for
    any other line, which prh_line_parse reads."""
    text, _, comment = line.partition("#")
    timestamp = ""
    if "(" in text:
        m = _TIMESTAMP.match(text)
        if m:
            timestamp = m.group(1)
            text = text[m.end():]
    # bytes.fromhex skips tabs, CRs, vertical tabs and form feeds too, and
    # only the first two are blanks of the grammar: a line with any of them
    # is the library's. A printable line has spaces alone.
    if not text.isprintable():
        return None
    try:
        raw = _fromhex(text)
    except ValueError:
        return None
    n = len(raw)
    if not 4 <= n <= SIZE:
        return None
    t = _new(Telegram)
    t._b, t.length, t.comment, t.timestamp_text, t.line = (raw + _PAD[n], n, comment, timestamp,
                                                           number)
    return t


class _Line:
    """What prh_line_parse finds on a line, its parts as text."""

    __slots__ = ("kind", "record", "length", "timestamp", "comment", "has_comment", "name",
                 "args", "column", "message")


def _read_line(line: str) -> _Line:
    """The line through prh_line_parse. The text goes as UTF-8 (characters a
    file could not decode kept as their bytes), so columns are the tool's."""
    raw = line.encode("utf-8", "surrogateescape")
    rec = _lib.LineRec()
    why = ctypes.create_string_buffer(_lib.LINE_MESSAGE_SIZE)
    _lib.lib.prh_line_parse(raw, len(raw), ctypes.byref(rec), why, len(why))
    if rec.message_len >= len(why):  # a long timestamp quoted: room for any message
        why = ctypes.create_string_buffer(4 * len(raw) + _lib.LINE_MESSAGE_SIZE)
        _lib.lib.prh_line_parse(raw, len(raw), ctypes.byref(rec), why, len(why))

    def part(span: _lib.LineSpanRec) -> str:
        return raw[span.offset:span.offset + span.len].decode("utf-8", "surrogateescape")

    out = _Line()
    out.kind = rec.kind
    out.record = bytes(rec.tg.bytes)
    out.length = rec.length
    out.timestamp = part(rec.timestamp) if rec.has_timestamp else ""
    out.comment = part(rec.comment) if rec.has_comment else ""
    out.has_comment = bool(rec.has_comment)
    out.name = part(rec.name)
    out.args = [part(rec.args[i]) for i in range(min(rec.arg_count, _lib.LINE_MAX_ARGS))]
    if rec.arg_count > _lib.LINE_MAX_ARGS:
        # The words past the spans the record holds, read as a directive's.
        end = rec.args[_lib.LINE_MAX_ARGS - 1].offset + rec.args[_lib.LINE_MAX_ARGS - 1].len
        stop = rec.comment.offset - 1 if rec.has_comment else len(raw)
        more = _read_line("@" + raw[end:stop].decode("utf-8", "surrogateescape"))
        out.args += [more.name] + more.args
    out.column = rec.column
    if out.kind == _lib.LINE_DIRECTIVE:
        out.column = len(raw) - len(raw.lstrip(b" \t")) + 1  # its '@'
    out.message = why.value.decode("ascii")
    return out


def command_info(code: int) -> Optional[_lib.CommandInfoRec]:
    info = _lib.CommandInfoRec()
    return info if _lib.lib.prh_command_describe(code & 0xF8, ctypes.byref(info)) == 0 else None


def _spellings() -> List[str]:
    """Every command's name as prh prints it: the decoder's ("ReqPrm"), the
    tool's ("req-prm") and the constant's ("REQ_PRM")."""
    out = []
    for c in Command:
        out += [c.wire_name, c.name.lower().replace("_", "-"), c.name]
    return out


def command_code(name: str) -> int:
    """The code of the command ``name`` names, in any spelling prh prints
    ("ReqPrm", "req-prm", "REQ_PRM": case, "-" and "_" do not count), by
    the library's rule. ValueError, with the nearest name in the spelling
    given, for a name no command has; TypeError for a name not a str."""
    if not isinstance(name, str):
        raise TypeError(f"a command's name is a str, not {type(name).__name__}")
    raw = name.encode("utf-8", "surrogateescape")
    code = _lib.lib.prh_command_by_name(raw, len(raw))
    if code < 0:
        near = difflib.get_close_matches(name, _spellings(), n=1)
        hint = f" - did you mean {near[0]!r}?" if near else ""
        raise ValueError(f"unknown command {name!r}{hint}")
    return int(code)


def _wire_text_call(raw: bytes) -> str:
    """Windows-1252 bytes as the library converts them; the five bytes
    without a character keep their number."""
    out = ctypes.create_string_buffer(3 * len(raw) + 1)
    src = (ctypes.c_uint8 * len(raw)).from_buffer_copy(raw)
    n = _lib.lib.prh_text_utf8(src, len(raw), out, len(out))
    return out.raw[:n].decode("utf-8")


def _text_table() -> Optional[Dict[int, str]]:
    """The library's conversion byte by byte, as str.translate takes it
    (only the bytes that latin-1 reads otherwise); None when converting all
    256 bytes at once gives anything but the bytes' conversions in a row,
    and every text then goes through the library."""
    every = bytes(range(256))
    each = [_wire_text_call(every[b:b + 1]) for b in range(256)]
    if "".join(each) != _wire_text_call(every):
        return None
    return {b: c for b, c in enumerate(each) if c != chr(b)}


_TEXT_TABLE = _text_table()


def _wire_text(raw: bytes) -> str:
    if _TEXT_TABLE is None:
        return _wire_text_call(raw)
    return raw.decode("latin-1").translate(_TEXT_TABLE)


# ---- decode(): one prh_decode call, its record read with struct ------------
#
# The decoded record is read in one pass of struct.unpack_from at the
# offsets ctypes gives its members (so any platform's layout is read as its
# compiler lays it); the constant answers (command names and minimum
# payloads, the language of a selector, the names of fields) are asked once.

_PTR = "Q" if ctypes.sizeof(ctypes.c_void_p) == 8 else "I"


def _layout(rec: Any, members: List[Tuple[str, str]]) -> struct.Struct:
    """A struct format that reads the named members of a ctypes record at
    their offsets (standard sizes, native byte order, explicit padding)."""
    fmt, at = "=", 0
    for name, code in members:
        offset = getattr(rec, name).offset
        fmt += f"{offset - at}x{code}" if offset > at else code
        at = offset + struct.calcsize("=" + code)
    return struct.Struct(fmt)


_HEAD = _layout(_lib.DecodedRec, [("byte0", "B"), ("dest_mask", "B"), ("payload_len", "B"),
                                  ("code", "B"), ("sender", "B"), ("command", _PTR),
                                  ("field_count", "I")])
_FIELD_MEMBERS = [("name", _PTR), ("value", "i"), ("kind", "B"), ("present", "B"),
                  ("offset", "B"), ("len", "B")]


def _fields_layout(count: int) -> struct.Struct:
    """Reads the first ``count`` fields of the list at once, six items each."""
    one = _layout(_lib.FieldRec, _FIELD_MEMBERS).format[1:]
    size = ctypes.sizeof(_lib.FieldRec)
    tail = size - struct.calcsize("=" + one)
    lead = _lib.DecodedRec.fields.offset
    return struct.Struct(f"={lead}x" + (one + (f"{tail}x" if tail else "")) * count)


_FIELDS = tuple(_fields_layout(n) for n in range(_lib.MAX_FIELDS + 1))
_NAMES: Dict[int, str] = {}
_SELECTOR, _FLAG, _TEXT, _BYTES = (_lib.FIELD_SELECTOR, _lib.FIELD_FLAG, _lib.FIELD_TEXT,
                                   _lib.FIELD_BYTES)
_DEST = tuple(tuple(n for n in range(8) if mask & (1 << n)) for mask in range(256))


def _min_payloads() -> Dict[int, int]:
    out = {}
    for code in range(0, 256, 8):
        info = command_info(code)
        if info is not None:
            out[code] = info.min_payload
    return out


_MIN_PAYLOAD = _min_payloads()
_LANGUAGE = tuple("German" if _lib.lib.prh_text_language(s) == 1 else "English"
                  for s in range(256))


def _selector(s: int) -> Dict[str, Any]:
    return {"byte": s, "long": bool(s & 0x80), "lang": s & 0x7F, "language": _LANGUAGE[s]}


def _name(pointer: int) -> str:
    name = _NAMES.get(pointer)
    if name is None:
        name = _NAMES[pointer] = (ctypes.string_at(pointer).decode("ascii") if pointer
                                  else "")
    return name


_decode_fn = _lib.lib["prh_decode"]  # its own prototype: the record passed as bytes
_decode_fn.restype = ctypes.c_int
_decode_fn.argtypes = [ctypes.c_char_p, ctypes.c_uint, ctypes.c_void_p]
_local = threading.local()  # one output record per thread, reused


def _out_record() -> Tuple[Any, int]:
    try:
        return _local.out
    except AttributeError:
        rec = _lib.DecodedRec()
        _local.out = (rec, ctypes.addressof(rec))
        return _local.out


def _decode(t: Telegram) -> Dict[str, Any]:
    """What prh_decode finds, as ``prh decode --json`` prints it."""
    b, length = t._b, t.length
    out, address = _out_record()
    rc = _decode_fn(b, length, address)
    byte0, mask, payload_len, code, sender, command, count = _HEAD.unpack_from(out)
    name = _NAMES.get(command) or _name(command)
    d: Dict[str, Any] = {"command": name or "unassigned", "code": code,
                         "raw": b[:length].hex(" ").upper(), "byte0": byte0, "from": sender,
                         "to": list(_DEST[mask]), "payloadLen": payload_len}
    min_payload = _MIN_PAYLOAD.get(code)
    if not name or min_payload is None:
        d["problem"] = "no command has this code"
        return d
    flat = _FIELDS[count].unpack_from(out) if count <= _lib.MAX_FIELDS else ()
    if payload_len < min_payload or 0 in flat[3::6]:
        on_line = length - 4 if length > 4 else 0
        d["problem"] = (f"short: {name} needs {min_payload} payload bytes, "
                        f"PayloadLen is {payload_len} and the line has {on_line}")
        return d
    for i in range(0, len(flat), 6):
        pointer, value, kind, _present, offset, size = flat[i:i + 6]
        if kind == _SELECTOR:
            v: Any = {"byte": value, "long": value >= 0x80, "lang": value & 0x7F,
                      "language": _LANGUAGE[value]}
        elif kind == _FLAG:
            v = bool(value)
        elif kind == _TEXT:
            v = _wire_text(b[offset:offset + size])
        elif kind == _BYTES:
            v = list(b[offset:offset + size])
        else:
            v = value
        d[_NAMES.get(pointer) or _name(pointer)] = v
    if rc == _lib.ELEN:
        d["problem"] = "PayloadLen above 46"
    elif rc == _lib.ETRUNC:
        on_line = length - 4 if length > 4 else 0
        d["problem"] = (f"truncated: PayloadLen is {payload_len}, the line has {on_line} "
                        "payload bytes")
    return d
