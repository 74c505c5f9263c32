"""A node's tables as data: read from the JSON description that ``prh tables
--json`` writes, checked by the library, and handed to :class:`prh.Node`.

    >>> import prh
    >>> t = prh.Tables.load("tables/builtin.json")   # doctest: +SKIP
    >>> node = prh.Node(tables=t)                    # doctest: +SKIP
"""
from __future__ import annotations

import ctypes
import json
import math
import os
import re
import stat
from typing import Any, Dict, List, Optional, Union

from . import _lib

# Windows-1252 bytes 0x80..0x9F and their characters; the five bytes without
# one stand for themselves (U+0081 ...), as descriptions write them.
_HIGH = [0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
         0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
         0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178]
_TO_BYTE = {c: 0x80 + i for i, c in enumerate(_HIGH)}

_ROLES = ("nodeNumberPrm", "broadcastMaskPrm", "blankTxtNr", "firstPasswordPrm")
_PARAM = ("ident", "txtNr", "min", "max", "dflt", "attrA", "attrB", "flags", "unitPrmNr")
_VALUE = ("ident", "txtNr", "attrA", "attrB", "srcNodePrmNr", "srcValPrmNr", "slot", "unitPrmNr")


# The most a description may hold, in bytes (as the tool's limit): far beyond
# any node's tables, and a bound on what reading one costs.
DESCRIPTION_LIMIT = 16 * 1024 * 1024
# Arrays and objects inside each other: a description nests four deep.
_MOST_NESTING = 64


def _too_large() -> ValueError:
    return ValueError(f"the description is larger than 16 MiB ({DESCRIPTION_LIMIT} bytes)")


class _Duplicates(dict):
    """An object that held a key more than once (the last copy kept)."""
    duplicates: List[str]


class _OutOfRange(str):
    """A number beyond a double's range, as written."""


class _NotJson(str):
    """NaN, Infinity or -Infinity, which json takes and JSON does not."""


def _pairs(pairs: List[Any]) -> Dict[str, Any]:
    d: Dict[str, Any] = {}
    twice = []
    for k, v in pairs:
        if k in d:
            twice.append(k)
        d[k] = v
    if not twice:
        return d
    out = _Duplicates(d)
    out.duplicates = twice
    return out


def _float(s: str) -> Any:
    x = float(s)
    return _OutOfRange(s) if math.isinf(x) else x


def _int(s: str) -> Any:
    # Beyond a double's range (309 digits and more) as a float would be;
    # below it an int, which no field takes out of its range either.
    if len(s) > 308 and math.isinf(float(s)):
        return _OutOfRange(s)
    return int(s)


def _where(text: str, at: int) -> str:
    line = text.count("\n", 0, at) + 1
    column = at - text.rfind("\n", 0, at)
    return f"line {line}, column {column}"


_BRACKETS = re.compile(r'"(?:[^"\\]|\\.)*"|[\[\]{}]')


def _too_deep(text: str) -> Optional[ValueError]:
    """The refusal of the first array or object nested deeper than
    _MOST_NESTING in a text json has taken (or given up on), if any."""
    depth = 0
    for m in _BRACKETS.finditer(text):
        c = m.group()
        if c in "[{":
            depth += 1
            if depth > _MOST_NESTING:
                return ValueError(f"malformed JSON at {_where(text, m.start())}: "
                                  f"nested deeper than {_MOST_NESTING} levels")
        elif c in "]}":
            depth -= 1
    return None


def _step(path: str, key: Any) -> str:
    if isinstance(key, int):
        return f"{path}[{key}]"
    return f"{path}.{key}" if path else str(key)


def _refusals(doc: Any, text: str) -> List[str]:
    """What json took but a description must not hold, by JSON path: keys
    twice in an object, numbers beyond a double's range, NaN and
    Infinity; and nesting deeper than _MOST_NESTING (raised)."""
    problems: List[str] = []
    stack = [(doc, "", 1)]
    while stack:
        v, path, depth = stack.pop()
        at = f"{path}: " if path else ""
        if isinstance(v, (dict, list)):
            if depth > _MOST_NESTING:
                raise _too_deep(text) or ValueError(
                    f"malformed JSON: nested deeper than {_MOST_NESTING} levels")
            items = list(v.items() if isinstance(v, dict) else enumerate(v))
            problems.extend(f"{_step(path, k)}: duplicate key"
                            for k in getattr(v, "duplicates", ()))
            stack.extend((x, _step(path, k), depth + 1) for k, x in reversed(items))
        elif isinstance(v, _OutOfRange):
            problems.append(f"{at}the number {v} is out of range")
        elif isinstance(v, _NotJson):
            problems.append(f"{at}{v} is not JSON")
    return problems


def _parse(data: Union[str, bytes]) -> Any:
    """The JSON value of a description's text, refused as the tool refuses
    it: larger than the limit, a NUL, malformed, nested too deep, a key
    twice, a number out of range; a leading byte-order mark is skipped."""
    if isinstance(data, (bytes, bytearray)):
        if len(data) > DESCRIPTION_LIMIT:
            raise _too_large()
        raw = bytes(data[3:] if data.startswith(b"\xef\xbb\xbf") else data)
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError as e:
            before = raw[:e.start].decode("utf-8")
            raise ValueError(f"malformed JSON at {_where(before, len(before))}: "
                             "ill-formed UTF-8") from None
    else:
        text = data
        if len(text) > DESCRIPTION_LIMIT // 4 and \
                len(text.encode("utf-8", "surrogatepass")) > DESCRIPTION_LIMIT:
            raise _too_large()
        if text.startswith("\ufeff"):
            text = text[1:]
    nul = text.find("\0")
    if nul >= 0:
        raise ValueError(f"malformed JSON at {_where(text, nul)}: a NUL character")
    try:
        doc = json.loads(text, object_pairs_hook=_pairs, parse_float=_float, parse_int=_int,
                         parse_constant=_NotJson)
    except json.JSONDecodeError as e:
        raise ValueError(f"malformed JSON at line {e.lineno}, column {e.colno}: {e.msg}") from None
    except RecursionError:
        deep = _too_deep(text)
        if deep is None:
            raise
        raise deep from None
    problems = _refusals(doc, text)
    if problems:
        raise ValueError("; ".join(problems))
    return doc


def _wire(text: str) -> bytes:
    out = bytearray()
    for ch in text:
        c = ord(ch)
        if c < 0x80 or 0xA0 <= c <= 0xFF:
            out.append(c)
        elif c in _TO_BYTE:
            out.append(_TO_BYTE[c])
        else:
            raise ValueError(f"{ch!r} has no Windows-1252 byte")
    return bytes(out)


def _text(b: bytes) -> str:
    return "".join(chr(x) if x < 0x80 or x >= 0xA0 else chr(_HIGH[x - 0x80]) for x in b)


class Tables:
    """The tables of one node, in memory the library reads: parameters,
    values, texts, units and the roles. Build one with :meth:`load`,
    :meth:`from_json` or :meth:`builtin`; :class:`ValueError` lists every
    problem of a description with its JSON path."""

    def __init__(self, description: Dict[str, Any]) -> None:
        problems: List[str] = []
        self._keep: List[object] = []
        self.description = description
        rec = _lib.TablesRec()
        if not isinstance(description, dict):
            raise ValueError("the description is not a JSON object")
        for k in description:
            if k not in _ROLES + ("params", "values", "texts", "units"):
                problems.append(f"{k}: no such field")

        def number(obj: Any, path: str, name: str, lo: int, hi: int) -> int:
            if not isinstance(obj, dict) or name not in obj:
                problems.append(f"{path}{name}: missing")
                return 0
            v = obj[name]
            if isinstance(v, bool) or not isinstance(v, int) or not lo <= v <= hi:
                problems.append(f"{path}{name}: a whole number {lo}..{hi} is needed")
                return 0
            return v

        def text(v: Any, path: str, n: int) -> bytes:
            try:
                b = _wire(v) if isinstance(v, str) else None
            except ValueError:
                problems.append(f"{path}: a character without a Windows-1252 byte")
                return bytes(n)
            if b is None:
                problems.append(f"{path}: not a string")
                return bytes(n)
            if len(b) != n:
                problems.append(f"{path}: {len(b)} characters, {n} are needed")
                return bytes(n)
            return b

        def entries(name: str, most: int) -> List[Any]:
            items = description.get(name)
            if items is None:
                problems.append(f"{name}: missing")
                return []
            if not isinstance(items, list):
                problems.append(f"{name}: not an array")
                return []
            if len(items) > most:
                problems.append(f"{name}: {len(items)} entries, at most {most}")
                return []
            for i, e in enumerate(items):
                if not isinstance(e, dict):
                    problems.append(f"{name}[{i}]: not an object")
            return items

        rec.nodeNumberPrm = number(description, "", "nodeNumberPrm", 0, 255)
        rec.broadcastMaskPrm = number(description, "", "broadcastMaskPrm", 0, 255)
        rec.blankTxtNr = number(description, "", "blankTxtNr", 0, 0xFFFF)
        rec.firstPasswordPrm = number(description, "", "firstPasswordPrm", 0, 255)

        params = entries("params", 255)
        p_arr = (_lib.ParamDescrRec * max(len(params), 1))()
        for i, e in enumerate(params):
            if not isinstance(e, dict):
                continue  # reported by entries()
            at = f"params[{i}]."
            for f in _PARAM:
                big = f in ("ident", "txtNr", "min", "max", "dflt")
                setattr(p_arr[i], f, number(e, at, f, 0, 0xFFFF if big else 255))
            problems.extend(f"{at}{k}: no such field" for k in e if k not in _PARAM)
        values = entries("values", 255)
        v_arr = (_lib.ValueDescrRec * max(len(values), 1))()
        for i, e in enumerate(values):
            if not isinstance(e, dict):
                continue
            at = f"values[{i}]."
            for f in _VALUE:
                setattr(v_arr[i], f, number(e, at, f, 0, 0xFFFF if f in ("ident", "txtNr") else 255))
            problems.extend(f"{at}{k}: no such field" for k in e if k not in _VALUE)
        texts = entries("texts", 0xFFFF)
        t_arr = (_lib.TextRec * max(len(texts), 1))()
        for i, e in enumerate(texts):
            if not isinstance(e, dict):
                continue
            at = f"texts[{i}]."
            for form, n in (("shortTxt", 10), ("longTxt", 24)):
                pair = e.get(form)
                if not isinstance(pair, list) or len(pair) != 2:
                    problems.append(f"{at}{form}: an array of two texts (English, German) is needed")
                    continue
                for c in range(2):
                    b = text(pair[c], f"{at}{form}[{c}]", n)
                    getattr(t_arr[i], form)[c][:] = list(b + b"\0")
            t_arr[i].numMeaning = number(e, at, "numMeaning", -2**31, 2**31 - 1)
            t_arr[i].unit = number(e, at, "unit", 0, 255)
            problems.extend(f"{at}{k}: no such field" for k in e
                            if k not in ("shortTxt", "longTxt", "numMeaning", "unit"))
        units = entries("units", 256)
        u_arr = (_lib.UnitDescrRec * max(len(units), 1))()
        for i, e in enumerate(units):
            if not isinstance(e, dict):
                continue
            at = f"units[{i}]."
            u_arr[i].fmt = number(e, at, "fmt", 0, 255)
            u_arr[i].min = number(e, at, "min", -32768, 32767)
            u_arr[i].max = number(e, at, "max", -32768, 32767)
            u_arr[i].unitTxt[:] = list(text(e.get("unitTxt"), f"{at}unitTxt", 5))
            problems.extend(f"{at}{k}: no such field" for k in e
                            if k not in ("fmt", "min", "max", "unitTxt"))
        if problems:
            raise ValueError("; ".join(problems))
        self._keep += [p_arr, v_arr, t_arr, u_arr]
        rec.params, rec.paramCount = ctypes.cast(p_arr, ctypes.c_void_p), len(params)
        rec.values, rec.valueCount = ctypes.cast(v_arr, ctypes.c_void_p), len(values)
        rec.texts, rec.textCount = ctypes.cast(t_arr, ctypes.c_void_p), len(texts)
        rec.units, rec.unitCount = ctypes.cast(u_arr, ctypes.c_void_p), len(units)
        if not len(values):
            rec.values = None
        self._rec = rec
        found: List[str] = []
        fn = _lib.PROBLEM_FN(lambda _user, msg: found.append(msg.decode()))
        _lib.lib.prh_tables_check_all(ctypes.byref(rec), fn, None)
        if found:
            raise ValueError("; ".join(found))

    @classmethod
    def load(cls, path: str) -> "Tables":
        """The tables of the description in the file ``path``. A file larger
        than :data:`DESCRIPTION_LIMIT` is refused by its size, and no more
        than one byte beyond the limit is read from any file or pipe."""
        with open(path, "rb") as f:
            st = os.fstat(f.fileno())
            if stat.S_ISREG(st.st_mode) and st.st_size > DESCRIPTION_LIMIT:
                raise _too_large()
            return cls.from_json(f.read(DESCRIPTION_LIMIT + 1))

    @classmethod
    def from_json(cls, text: Union[str, bytes]) -> "Tables":
        """The tables of a description's text (``str``, or ``bytes`` in
        UTF-8). :class:`ValueError` names the line and column of malformed
        JSON and refuses, by their JSON paths, what the tool refuses too: a
        key twice in one object, a number beyond a double's range; and a
        text larger than :data:`DESCRIPTION_LIMIT`, holding a NUL or
        nested deeper than 64 levels. A leading byte-order mark is
        skipped."""
        return cls(_parse(text))

    @classmethod
    def builtin(cls) -> "Tables":
        """The library's built-in tables, read back into a description."""
        b = _lib.lib.prh_tables_builtin().contents
        d: Dict[str, Any] = {k: int(getattr(b, k)) for k in _ROLES}
        p = ctypes.cast(b.params, ctypes.POINTER(_lib.ParamDescrRec))
        d["params"] = [{f: int(getattr(p[i], f)) for f in _PARAM} for i in range(b.paramCount)]
        v = ctypes.cast(b.values, ctypes.POINTER(_lib.ValueDescrRec))
        d["values"] = [{f: int(getattr(v[i], f)) for f in _VALUE} for i in range(b.valueCount)]
        t = ctypes.cast(b.texts, ctypes.POINTER(_lib.TextRec))
        d["texts"] = [{"shortTxt": [_text(bytes(t[i].shortTxt[c])[:10]) for c in range(2)],
                       "longTxt": [_text(bytes(t[i].longTxt[c])[:24]) for c in range(2)],
                       "numMeaning": int(t[i].numMeaning), "unit": int(t[i].unit)}
                      for i in range(b.textCount)]
        u = ctypes.cast(b.units, ctypes.POINTER(_lib.UnitDescrRec))
        d["units"] = [{"fmt": int(u[i].fmt), "min": int(u[i].min), "max": int(u[i].max),
                       "unitTxt": _text(bytes(u[i].unitTxt))} for i in range(b.unitCount)]
        return cls(d)

    @property
    def param_count(self) -> int:
        return int(self._rec.paramCount)

    @property
    def value_count(self) -> int:
        return int(self._rec.valueCount)

    @property
    def text_count(self) -> int:
        return int(self._rec.textCount)

    @property
    def unit_count(self) -> int:
        return int(self._rec.unitCount)

    def buffer_size(self) -> int:
        """Bytes of state a node on these tables keeps outside its prh_node
        (0: none)."""
        return int(_lib.lib.prh_tables_buffer_size(ctypes.byref(self._rec)))
