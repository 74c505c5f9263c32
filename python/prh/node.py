"""A node of the bus as a Python object, over the library's node instance API."""
from __future__ import annotations

import ctypes
from typing import Callable, Iterator, List, Optional, Sequence

from . import _lib
from .telegram import Telegram

ResetDefault = Callable[[int, int], int]
"""on_reset_default(node, prm) -> the value a ReqRstDflt starts its edit at."""

SEL_LONG = 0x80
LANGUAGES = {"en": 0x00, "de": 0x01}


def _check(code: int) -> int:
    """Raises for a negative result of the library, with its message."""
    if code >= 0:
        return code
    message = _lib.strerror(code)
    if code in (_lib.EINVAL, _lib.ERANGE, _lib.ENOSPC):
        raise ValueError(message)
    raise RuntimeError(message)


def _number(name: str, value: int, lo: int, hi: int) -> int:
    if not isinstance(value, int) or isinstance(value, bool) or not lo <= value <= hi:
        raise ValueError(f"{name} must be a whole number from {lo} to {hi}, not {value!r}")
    return value


def _selector(lang: str, long: bool) -> int:
    if lang not in LANGUAGES:
        raise ValueError(f"lang must be one of {sorted(LANGUAGES)}, not {lang!r}")
    return LANGUAGES[lang] | (SEL_LONG if long else 0)


class Param:
    """Parameter ``nr`` (0..24) of a node: its state now and its descriptor."""

    def __init__(self, node: "Node", nr: int) -> None:
        self._node, self.nr = node, nr

    def _state(self) -> _lib.ParamStateRec:
        st = _lib.ParamStateRec()
        _check(_lib.lib.prh_node_param(self._node._ref, self.nr, ctypes.byref(st)))
        return st

    def _info(self) -> _lib.ParamInfoRec:
        info = _lib.ParamInfoRec()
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
        """The default (for 18..21 the node's configured password)."""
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
    def ident(self) -> int:
        return int(self._info().ident)

    def name(self, lang: str = "en", long: bool = False) -> str:
        """The name text, as a reply carries it (padded with spaces)."""
        return self._node.text(self._info().txt_nr, lang=lang, long=long)

    def __repr__(self) -> str:
        return f"<Param {self.nr} value={self.value} effective={self.effective}>"


class Value:
    """Value ``nr`` (0..3) of a node."""

    def __init__(self, node: "Node", nr: int) -> None:
        self._node, self.nr = node, nr

    def read(self) -> "tuple[int, int]":
        """(value, status)."""
        v, st = ctypes.c_uint16(), ctypes.c_uint8()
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
        _check(_lib.lib.prh_node_value_write(self._node._ref, self.nr, value & 0xFFFF, status))

    def broadcast(self) -> Telegram:
        """This node's broadcast of the value (to nodes 2..7)."""
        out = _lib.TelegramRec()
        _check(_lib.lib.prh_node_value_broadcast(self._node._ref, self.nr, ctypes.byref(out)))
        return Telegram._from_rec(out)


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


class Node:
    """One node: its own parameter array, edit record, values and texts.

    ``passwords``: the defaults of parameters 18..21 (0..9999 each; None:
    the build's). ``on_reset_default(node, prm)``: the value a ReqRstDflt
    from ``node`` for parameter ``prm`` starts its edit at; None takes the
    parameter's default. It runs inside :meth:`receive` and may read this
    node (not change it). Nodes are independent; use one from one thread
    at a time.
    """

    def __init__(self, passwords: Optional[Sequence[int]] = None,
                 on_reset_default: Optional[ResetDefault] = None) -> None:
        self._storage = _lib.NodeRec()
        self._ref = ctypes.byref(self._storage)
        cfg = _lib.NodeConfigRec()
        _lib.lib.prh_node_config_default(ctypes.byref(cfg))
        if passwords is not None:
            pw = list(passwords)
            if len(pw) != 4:
                raise ValueError(f"passwords are four numbers, not {len(pw)}")
            for i, p in enumerate(pw):
                if not isinstance(p, int) or isinstance(p, bool) or p < 0:
                    raise ValueError(f"password {i} must be a whole number from 0 to 9999")
                cfg.passwords[i] = min(p, 0xFFFF)  # the library refuses above 9999
        self._callback_error: Optional[BaseException] = None
        self._user = on_reset_default
        self._c_callback = _lib.RESET_FN(self._reset) if on_reset_default else _lib.RESET_FN()
        cfg.on_reset_default = self._c_callback
        _check(_lib.lib.prh_node_init(self._ref, ctypes.byref(cfg)))
        self.params = _Table(lambda n: Param(self, n), _lib.PARAM_COUNT, "parameter")
        self.values = _Table(lambda n: Value(self, n), _lib.VALUE_COUNT, "value")

    def _reset(self, _user: object, node: int, prm: int) -> int:
        # An exception cannot cross the C library: keep it and re-raise it
        # from receive(); the edit starts at the default meanwhile.
        try:
            assert self._user is not None
            return int(self._user(node, prm)) & 0xFFFF
        except BaseException as e:  # noqa: BLE001 - re-raised by receive()
            self._callback_error = e
            return self.params[prm].default

    def receive(self, telegram: Telegram) -> Optional[Telegram]:
        """Hands the node one received telegram (any code). Returns the reply
        to send, or None when there is none (the telegram was stored or
        ignored). The telegram is not changed."""
        if not isinstance(telegram, Telegram):
            raise TypeError("receive() takes a Telegram")
        rx, tx = telegram._rec(), _lib.TelegramRec()
        self._callback_error = None
        r = _check(_lib.lib.prh_node_receive(self._ref, ctypes.byref(rx), ctypes.byref(tx)))
        if self._callback_error is not None:
            raise self._callback_error
        return Telegram._from_rec(tx) if r == 1 else None

    def save(self) -> List[int]:
        """The 25 parameter words."""
        words = (ctypes.c_uint16 * _lib.PARAM_COUNT)()
        _check(_lib.lib.prh_node_save(self._ref, words))
        return list(words)

    def load(self, words: Sequence[int]) -> None:
        """Replaces the parameter array with 25 words (0..65535), as they are."""
        w = list(words)
        if len(w) != _lib.PARAM_COUNT:
            raise ValueError(f"a parameter array has 25 words, not {len(w)}")
        for i, x in enumerate(w):
            _number(f"word {i}", x, 0, 0xFFFF)
        _check(_lib.lib.prh_node_load(self._ref, (ctypes.c_uint16 * _lib.PARAM_COUNT)(*w)))

    @property
    def node_number(self) -> int:
        """The sender bits of this node's replies and requests (parameter 0)."""
        return self.params[0].value & 7

    @property
    def edit(self) -> Optional["tuple[int, int, int]"]:
        """(parameter, editor node mask, pending value), or None for no edit."""
        e = _lib.EditStateRec()
        _check(_lib.lib.prh_node_edit(self._ref, ctypes.byref(e)))
        return None if e.prm_nr == _lib.NO_PARAM else (e.prm_nr, e.editor_mask, e.pending)

    def end_edit(self) -> None:
        _check(_lib.lib.prh_node_end_edit(self._ref))

    def text(self, nr: int, lang: str = "en", long: bool = False) -> str:
        """Text ``nr`` (0..41) of this node, as a reply carries it."""
        _number("text number", nr, 0, _lib.TEXT_COUNT - 1)
        buf = ctypes.create_string_buffer(32)
        n = _check(_lib.lib.prh_node_text(self._ref, nr, _selector(lang, long), buf, 32))
        return buf.raw[:n].decode("cp1252", errors="replace")

    # ---- request builders: the sender is this node's number ---------------

    def _build(self, fn: str, *args: object) -> Telegram:
        out = _lib.TelegramRec()
        _check(getattr(_lib.lib, fn)(self._ref, *args, ctypes.byref(out)))
        return Telegram._from_rec(out)

    @staticmethod
    def _mask(to: "int | Sequence[int]") -> int:
        if isinstance(to, int):
            return 1 << _number("node", to, 0, 7)
        m = 0
        for n in to:
            m |= 1 << _number("node", n, 0, 7)
        return m

    def req_prm(self, to: "int | Sequence[int]", prm: int, lang: str = "en",
                long: bool = False) -> Telegram:
        return self._build("prh_node_build_req_prm", self._mask(to), _number("prm", prm, 0, 255),
                           _selector(lang, long))

    def req_prm_pfl(self, to: "int | Sequence[int]", prm: int, lang: str = "en",
                    long: bool = False) -> Telegram:
        return self._build("prh_node_build_req_prm_pfl", self._mask(to),
                           _number("prm", prm, 0, 255), _selector(lang, long))

    def set_prm(self, to: "int | Sequence[int]", prm: int, value: int) -> Telegram:
        return self._build("prh_node_build_set_prm", self._mask(to), _number("prm", prm, 0, 255),
                           _number("value", value, 0, 0xFFFF))

    def edt_prm(self, to: "int | Sequence[int]", prm: int, value: int) -> Telegram:
        return self._build("prh_node_build_edt_prm", self._mask(to), _number("prm", prm, 0, 255),
                           _number("value", value, 0, 0xFFFF))

    def edt_dflt(self, to: "int | Sequence[int]", prm: int) -> Telegram:
        return self._build("prh_node_build_edt_dflt", self._mask(to), _number("prm", prm, 0, 255))

    def req_rst_dflt(self, to: "int | Sequence[int]", prm: int) -> Telegram:
        return self._build("prh_node_build_req_rst_dflt", self._mask(to),
                           _number("prm", prm, 0, 255))

    def set_dflt(self, to: "int | Sequence[int]", group: int, and_below: bool = False) -> Telegram:
        """``group``: 0, 2, 4 ... 14 (bits 1..3 of the group byte)."""
        if _number("group", group, 0, 14) % 2:
            raise ValueError("group must be even: bits 1..3 of the group byte")
        return self._build("prh_node_build_set_dflt", self._mask(to),
                           group | (0x10 if and_below else 0))

    def req_val(self, to: "int | Sequence[int]", val: int) -> Telegram:
        return self._build("prh_node_build_req_val", self._mask(to), _number("val", val, 0, 255))

    def req_val_pfl(self, to: "int | Sequence[int]", val: int, lang: str = "en",
                    long: bool = False) -> Telegram:
        return self._build("prh_node_build_req_val_pfl", self._mask(to),
                           _number("val", val, 0, 255), _selector(lang, long))

    def set_val_pfl(self, to: "int | Sequence[int]", val: int, fmt: int, min: int, max: int,
                    unit: str, name: str, lang: str = "en", long: bool = False) -> Telegram:
        """``unit``: exactly 5 characters; ``name``: at most 34; both Windows-1252.
        The bounds go low byte first, as peers take them from this builder."""
        unit_b, name_b = unit.encode("cp1252"), name.encode("cp1252")
        if len(unit_b) != 5:
            raise ValueError("unit must be exactly 5 characters")
        if len(name_b) > 34 or b"\0" in name_b:
            raise ValueError("name must be at most 34 characters, without NUL")
        return self._build("prh_node_build_set_val_pfl", self._mask(to),
                           _number("val", val, 0, 255), _selector(lang, long),
                           _number("fmt", fmt, 0, 255), _number("min", min, -32768, 32767),
                           _number("max", max, -32768, 32767), unit_b, name_b)

    def dat_set_req(self, to: "int | Sequence[int]", data_set: int, word: int) -> Telegram:
        return self._build("prh_node_build_dat_set_req", self._mask(to),
                           _number("data_set", data_set, 0, 255), _number("word", word, 0, 0xFFFF))

    def tx_dat_set(self, to: int, data_set: int, hdr: bytes, data: bytes) -> Telegram:
        """A data-set telegram to one node: 4 header bytes, at most 37 data bytes."""
        if len(hdr) != 4:
            raise ValueError("hdr must be 4 bytes")
        if len(data) > 37:
            raise ValueError("data must be at most 37 bytes")
        buf = (ctypes.c_uint8 * max(len(data), 1))(*data)
        ds = _lib.DatSetDescrRec(ctypes.cast(buf, ctypes.POINTER(ctypes.c_uint8)), len(data),
                                 (ctypes.c_uint8 * 4)(*hdr), _number("node", to, 0, 7))
        return self._build("prh_node_build_tx_dat_set", _number("data_set", data_set, 0, 255),
                           ctypes.byref(ds))
