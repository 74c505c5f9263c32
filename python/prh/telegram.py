"""Telegrams: the 50-byte record as a Python value, in the tool's line grammar."""
from __future__ import annotations

import ctypes
import re
from typing import Any, Dict, List, Optional, Union

from . import _lib

SIZE = 50
MAX_PAYLOAD = 46

_TIMESTAMP = re.compile(r"^\s*\((\d*\.?\d*)\)")


class Telegram:
    """One telegram: byte 0 (the host's own), DestMask, PayloadLen, CmdNode
    (command code in bits 3..7, sender in 0..2) and up to 46 payload bytes.

    A value type: equal telegrams compare equal and hash alike. ``length`` is
    how many bytes were given (4..50); the record behind them is zero.
    """

    __slots__ = ("_b", "length", "comment", "timestamp")

    def __init__(self, data: Union[bytes, bytearray, "Telegram"] = b"\x00" * 4,
                 comment: str = "", timestamp: str = "") -> None:
        if isinstance(data, Telegram):
            self._b = bytes(data._b)
            self.length = data.length
        else:
            raw = bytes(data)
            if not 4 <= len(raw) <= SIZE:
                raise ValueError(f"a telegram has 4 to 50 bytes, not {len(raw)}")
            self._b = raw + bytes(SIZE - len(raw))
            self.length = len(raw)
        self.comment = comment
        self.timestamp = timestamp

    @classmethod
    def parse(cls, line: str) -> "Telegram":
        """A telegram from a line of the tool's grammar: hex bytes (spaces
        optional), an optional leading "(seconds.micros)" timestamp and a
        trailing "# comment". ValueError with the reason for anything else."""
        text, _, comment = line.partition("#")
        timestamp = ""
        m = _TIMESTAMP.match(text)
        if m and any(c.isdigit() for c in m.group(1)):
            timestamp = m.group(1)
            text = text[m.end():]
        digits = ""
        for i, ch in enumerate(text):
            if ch in " \t\r\n":
                if len(digits) % 2:
                    raise ValueError(f"column {i + 1}: a byte needs two hex digits")
                continue
            if ch not in "0123456789abcdefABCDEF":
                raise ValueError(f"column {i + 1}: {ch!r} is not a hex digit")
            digits += ch
        if len(digits) % 2:
            raise ValueError("odd number of hex digits: a byte needs two")
        return cls(bytes.fromhex(digits), comment=comment, timestamp=timestamp)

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
        return f"Telegram.parse({str(self)!r})"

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
        """The command code: CmdNode with the sender bits 0."""
        return self._b[3] & 0xF8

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


def command_info(code: int) -> Optional[_lib.CommandInfoRec]:
    info = _lib.CommandInfoRec()
    return info if _lib.lib.prh_command_describe(code & 0xF8, ctypes.byref(info)) == 0 else None


def _wire_text(raw: bytes) -> str:
    """Windows-1252 bytes as the library converts them; the five bytes
    without a character keep their number."""
    out = ctypes.create_string_buffer(3 * len(raw) + 1)
    src = (ctypes.c_uint8 * len(raw)).from_buffer_copy(raw)
    n = _lib.lib.prh_text_utf8(src, len(raw), out, len(out))
    return out.raw[:n].decode("utf-8")


def _field_value(b: bytes, f: _lib.FieldRec) -> Any:
    if f.kind == _lib.FIELD_FLAG:
        return bool(f.value)
    if f.kind == _lib.FIELD_SELECTOR:
        s = f.value
        language = "German" if _lib.lib.prh_text_language(s) == 1 else "English"
        return {"byte": s, "long": bool(s & 0x80), "lang": s & 0x7F, "language": language}
    if f.kind == _lib.FIELD_TEXT:
        return _wire_text(b[f.offset:f.offset + f.len])
    if f.kind == _lib.FIELD_BYTES:
        return list(b[f.offset:f.offset + f.len])
    return f.value


def _decode(t: Telegram) -> Dict[str, Any]:
    """What prh_decode finds, as ``prh decode --json`` prints it."""
    b, length = t.record, t.length
    out = _lib.DecodedRec()
    rc = _lib.lib.prh_decode(ctypes.byref(t._rec()), length, ctypes.byref(out))
    d: Dict[str, Any] = {}
    d["command"] = out.command.decode("ascii") if out.command else "unassigned"
    d["code"] = out.code
    d["raw"] = " ".join(f"{x:02X}" for x in b[:length])
    d["byte0"] = out.byte0
    d["from"] = out.sender
    d["to"] = [n for n in range(8) if out.dest_mask & (1 << n)]
    d["payloadLen"] = out.payload_len
    info = command_info(out.code)
    if not out.command or info is None:
        d["problem"] = "no command has this code"
        return d
    fields = out.fields[:out.field_count]
    on_line = length - 4 if length > 4 else 0
    if out.payload_len < info.min_payload or not all(f.present for f in fields):
        d["problem"] = (f"short: {d['command']} needs {info.min_payload} payload bytes, "
                        f"PayloadLen is {out.payload_len} and the line has {on_line}")
        return d
    for f in fields:
        d[f.name.decode("ascii")] = _field_value(b, f)
    if rc == _lib.ELEN:
        d["problem"] = "PayloadLen above 46"
    elif rc == _lib.ETRUNC:
        d["problem"] = (f"truncated: PayloadLen is {out.payload_len}, the line has {on_line} "
                        "payload bytes")
    return d
