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
from typing import Any, Dict, List, Optional, Tuple, Union

from . import _lib

# Windows-1252 bytes 0x80..0x9F and their characters; the five bytes without
# one stand for themselves (U+0081 ...), as descriptions write them.
_HIGH = [0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
         0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
         0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178]
_TO_BYTE = {c: 0x80 + i for i, c in enumerate(_HIGH)}

# A description's fields are the members of the library's records, in the
# records' order, which is the order their problems are reported in.
_ROLES = ("nodeNumberPrm", "broadcastMaskPrm", "blankTxtNr", "firstPasswordPrm")
_PARAM = tuple(name for name, _ in _lib.ParamDescrRec._fields_)
_VALUE = tuple(name for name, _ in _lib.ValueDescrRec._fields_)
# The arrays of a description: their record and the most entries they take.
_ARRAYS = (("params", _lib.ParamDescrRec, _lib.MAX_PARAMS),
           ("values", _lib.ValueDescrRec, _lib.MAX_VALUES),
           ("texts", _lib.TextRec, _lib.MAX_TEXTS),
           ("units", _lib.UnitDescrRec, _lib.MAX_UNITS))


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


class DescriptionError(ValueError):
    """The problems of a description, each with its JSON path, in the order
    and the words of ``prh tables --check``: :attr:`problems` lists them,
    the message joins them with "; "."""

    def __init__(self, problems: List[str]) -> None:
        super().__init__("; ".join(problems))
        self.problems = list(problems)


# What a JSON reader alone sees wrong in a description, one function a kind,
# in the tool's words. `at` is the JSON path ("params[3].flags").
def _missing(at: str) -> str:
    return f"{at}: missing"


def _not_object(at: str) -> str:
    return f"{at}: not an object"


def _not_array(at: str) -> str:
    return f"{at}: not an array"


def _too_many(at: str, count: int, most: int) -> str:
    return f"{at}: {count} entries, at most {most}"


def _no_such_field(at: str) -> str:
    return f"{at}: no such field"


def _whole_number(at: str, lo: int, hi: int) -> str:
    return f"{at}: a whole number {lo}..{hi} is needed"


def _two_texts(at: str) -> str:
    return f"{at}: an array of two texts (English, German) is needed"


def _not_string(at: str) -> str:
    return f"{at}: not a string"


def _no_byte(at: str) -> str:
    return f"{at}: a character without a Windows-1252 byte"


def _length(at: str, got: int, needed: int) -> str:
    return f"{at}: {got} characters, {needed} are needed"


_NOT_A_DESCRIPTION = "the description is not a JSON object"


def _unknown(obj: Dict[str, Any], known: Any) -> List[str]:
    """The fields of obj not among known, in the order the tool reports
    them: sorted by code point (its JSON objects keep their keys sorted by
    their UTF-8 bytes, the same order)."""
    return sorted(k for k in obj if k not in known)


def _bounds(ctype: Any) -> Tuple[int, int]:
    """The range of a ctypes integer type."""
    bits = 8 * ctypes.sizeof(ctype)
    if ctype(-1).value < 0:
        return -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    return 0, (1 << bits) - 1


class _Reader:
    """Reads the fields of one JSON object into a ctypes record, each by the
    member's type (a number, a text of a fixed length, a pair of texts),
    collecting the problems with their paths. The top level (path "")
    leaves its arrays and its unknown fields to the caller."""

    def __init__(self, obj: Any, path: str, problems: List[str]) -> None:
        self.obj, self.path, self.problems = obj, path, problems
        self.known: List[str] = []
        if not isinstance(obj, dict):
            problems.append(_not_object(path))

    def at(self, name: str) -> str:
        return f"{self.path}.{name}" if self.path else name

    def fill(self, rec: ctypes.Structure, names: Optional[Tuple[str, ...]] = None) -> None:
        types = dict(type(rec)._fields_)
        for name in names or tuple(types):
            self.known.append(name)
            if not isinstance(self.obj, dict):
                continue
            if name not in self.obj:
                self.problems.append(_missing(self.at(name)))
                continue
            v, t = self.obj[name], types[name]
            if not issubclass(t, ctypes.Array):
                setattr(rec, name, self.number(v, self.at(name), t))
            elif issubclass(t._type_, ctypes.Array):
                self.pair(v, self.at(name), getattr(rec, name))
            else:
                getattr(rec, name)[:] = list(self.text(v, self.at(name), t._length_))

    def finish(self) -> None:
        """Reports the fields of the entry that no record member reads."""
        if isinstance(self.obj, dict) and self.path:
            self.problems.extend(_no_such_field(self.at(k)) for k in _unknown(self.obj, self.known))

    def number(self, v: Any, at: str, ctype: Any) -> int:
        lo, hi = _bounds(ctype)
        if isinstance(v, bool) or not isinstance(v, int) or not lo <= v <= hi:
            self.problems.append(_whole_number(at, lo, hi))
            return 0
        return v

    def text(self, v: Any, at: str, n: int) -> bytes:
        """Exactly n wire bytes (NUL bytes after a problem)."""
        if not isinstance(v, str):
            self.problems.append(_not_string(at))
            return bytes(n)
        try:
            b = _wire(v)
        except ValueError:
            self.problems.append(_no_byte(at))
            return bytes(n)
        if len(b) != n:
            self.problems.append(_length(at, len(b), n))
            return bytes(n)
        return b

    def pair(self, v: Any, at: str, cols: Any) -> None:
        """The English and the German column, each ending in its NUL."""
        if not isinstance(v, list) or len(v) != 2:
            self.problems.append(_two_texts(at))
            return
        for c in range(2):
            cols[c][:] = list(self.text(v[c], f"{at}[{c}]", len(cols[c]) - 1) + b"\0")


def _entries(top: Dict[str, Any], name: str, rec_type: Any, most: int,
             problems: List[str]) -> Tuple[Any, int]:
    """The records of one top-level array and their count."""
    if name not in top:
        problems.append(_missing(name))
        return None, 0
    items = top[name]
    if not isinstance(items, list):
        problems.append(_not_array(name))
        return None, 0
    if len(items) > most:
        problems.append(_too_many(name, len(items), most))
        return None, 0
    if not items:
        return None, 0
    records = (rec_type * len(items))()
    for i, e in enumerate(items):
        r = _Reader(e, f"{name}[{i}]", problems)
        r.fill(records[i])
        r.finish()
    return records, len(items)


def _library_reports(fn: Any, rec: Any) -> List[str]:
    """The messages one of the library's judges (prh_tables_check_all,
    prh_tables_review) reports on the records."""
    found: List[str] = []
    callback = _lib.PROBLEM_FN(lambda _user, msg: found.append(msg.decode()))
    fn(ctypes.byref(rec), callback, None)
    return found


class Tables:
    """The tables of one node, in memory the library reads: parameters,
    values, texts, units and the roles. Build one with :meth:`load`,
    :meth:`from_json` or :meth:`builtin`. A description's problems are a
    :class:`DescriptionError` (a :class:`ValueError`) listing every one with
    its JSON path, as ``prh tables --check`` does: the fields a reader of
    JSON sees wrong (missing, of a wrong type or range, unknown) are found
    here; the records they make are then judged by the library's check
    (prh_tables_check), whose words these are too.

    Tables that pass have then been reviewed by the library
    (prh_tables_review): :meth:`review` lists what it found (a default
    outside its range, a unit parameter of the wrong kind...), the lines
    that ``prh tables --check`` prints with exit status 1. A node takes such
    tables, so they are taken here too; ``strict=True`` refuses them with a
    :class:`DescriptionError` of the findings instead."""

    def __init__(self, description: Dict[str, Any], strict: bool = False) -> None:
        self.description = description
        if not isinstance(description, dict):
            raise DescriptionError([_NOT_A_DESCRIPTION])
        problems: List[str] = []
        rec = _lib.TablesRec()
        _Reader(description, "", problems).fill(rec, _ROLES)
        arrays = [_entries(description, name, rec_type, most, problems)
                  for name, rec_type, most in _ARRAYS]
        known = _ROLES + tuple(name for name, _, _ in _ARRAYS)
        problems.extend(_no_such_field(k) for k in _unknown(description, known))
        if problems:
            raise DescriptionError(problems)
        # The library reads the records; they live as long as these tables.
        self._keep: List[object] = [records for records, _ in arrays]
        for (name, _, _), (records, count) in zip(_ARRAYS, arrays):
            setattr(rec, name, None if records is None else ctypes.cast(records, ctypes.c_void_p))
            setattr(rec, name[:-1] + "Count", count)
        self._rec = rec
        found = _library_reports(_lib.lib.prh_tables_check_all, rec)
        if found:
            raise DescriptionError(found)
        findings = self.review() if strict else []
        if findings:
            raise DescriptionError(findings)

    def review(self) -> List[str]:
        """What the library's review finds in these tables, each with its
        JSON path, in the order and the words of ``prh tables --check``
        (``params[13].dflt: default 99 lies outside the range 11..13``);
        empty for tables whose fields agree with each other, as the
        built-in ones do."""
        return _library_reports(_lib.lib.prh_tables_review, self._rec)

    @classmethod
    def load(cls, path: str, strict: bool = False) -> "Tables":
        """The tables of the description in the file ``path``. A file larger
        than :data:`DESCRIPTION_LIMIT` is refused by its size, and no more
        than one byte beyond the limit is read from any file or pipe. Every
        error names the file: "PATH: ..." (a :class:`DescriptionError`
        keeps its ``problems`` as they are). ``strict``: refuse tables with
        findings of :meth:`review` too."""
        name = os.fspath(path)
        try:
            with open(name, "rb") as f:
                st = os.fstat(f.fileno())
                if stat.S_ISREG(st.st_mode) and st.st_size > DESCRIPTION_LIMIT:
                    raise _too_large()
                data = f.read(DESCRIPTION_LIMIT + 1)
        except ValueError as e:
            raise ValueError(f"{name}: {e}") from None
        try:
            return cls.from_json(data, strict=strict)
        except DescriptionError as e:
            error = DescriptionError(e.problems)
            error.args = (f"{name}: {e}",)
            raise error from None
        except ValueError as e:
            raise ValueError(f"{name}: {e}") from None

    @classmethod
    def from_json(cls, text: Union[str, bytes], strict: bool = False) -> "Tables":
        """The tables of a description's text (``str``, or ``bytes`` in
        UTF-8). :class:`ValueError` names the line and column of malformed
        JSON and refuses, by their JSON paths, what the tool refuses too: a
        key twice in one object, a number beyond a double's range; and a
        text larger than :data:`DESCRIPTION_LIMIT`, holding a NUL or
        nested deeper than 64 levels. A leading byte-order mark is
        skipped. ``strict`` as in :meth:`load`."""
        return cls(_parse(text), strict=strict)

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
