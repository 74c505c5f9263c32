"""Reading and writing the tool's line files: telegrams, directives,
comments, blanks and timestamps, as ``prh node`` and ``prh decode`` take
them."""
from __future__ import annotations

import io
import itertools
import operator
import os
from typing import IO, Iterable, Iterator, List, Optional, Tuple, Union

from .node import Node
from . import _lib
from .telegram import _PAD, _TIMESTAMP, SIZE, Telegram, _make, _plain, _read_line

# The longest line the tool takes (its limit, so that both refuse the same).
MAX_LINE = 64 * 1024


class Directive:
    """A line that starts with ``@`` (after blanks): ``name`` and its
    arguments as words, with its line number and comment."""

    __slots__ = ("name", "args", "line", "comment")

    def __init__(self, name: str, args: Iterable[str] = (), line: int = 0,
                 comment: str = "") -> None:
        if not isinstance(name, str) or not name or any(c in name for c in " \t#@"):
            raise ValueError(f"name must be a directive's name (a word), not {name!r}")
        self.name = name
        self.args: List[str] = [str(a) for a in args]
        self.line = line
        self.comment = comment

    def to_line(self) -> str:
        out = " ".join(["@" + self.name] + self.args)
        return out + (f"  #{self.comment}" if self.comment else "")

    def __eq__(self, other: object) -> bool:
        return (isinstance(other, Directive) and (self.name, self.args) ==
                (other.name, other.args))

    def __hash__(self) -> int:
        return hash((self.name, tuple(self.args)))

    def __repr__(self) -> str:
        return f"Directive({self.name!r}, {self.args!r}, line={self.line})"


Item = Union[Telegram, Directive]


def _lines(source: IO[str]) -> Iterator[str]:
    # LF, CR and CRLF end a line, as in the tool, whatever newline mode the
    # file was opened with.
    for raw in source:
        if raw.endswith("\r\n"):
            raw = raw[:-2]
        elif raw.endswith("\n"):
            raw = raw[:-1]
        parts = raw.split("\r")
        if len(parts) > 1 and parts[-1] == "":
            parts.pop()  # a line that ends with CR alone
        yield from parts


# A UTF-8 byte-order mark (EF BB BF) as a text file may hand it over: read as
# UTF-8, as Latin-1 or Windows-1252, or as bytes surrogateescape kept.
_BOMS = ("\ufeff", "\xef\xbb\xbf", "\udcef\udcbb\udcbf")


def _item(number: int, text: str, name: str) -> Optional[Item]:
    """What one line holds: None for a blank or comment line."""
    if number == 1:
        for bom in _BOMS:  # the tool skips one that leads the first line
            if text.startswith(bom):
                text = text[len(bom):]
                break
    if len(text.encode("utf-8", "surrogateescape")) > MAX_LINE:
        raise ValueError(f"{name}:{number}:{MAX_LINE + 1}: line longer than {MAX_LINE} "
                         "bytes")
    t = _plain(text, number)
    if t is not None:
        return t
    item = _read_line(text)
    if item.kind == _lib.LINE_BLANK:
        return None  # blank, a comment alone, or a timestamp alone
    if item.kind == _lib.LINE_DIRECTIVE:
        if not item.name:
            raise ValueError(f"{name}:{number}:{item.column}: a directive needs a name")
        return Directive(item.name, item.args, line=number, comment=item.comment)
    if item.kind == _lib.LINE_TELEGRAM:
        return _make(item.record, item.length, item.comment, item.timestamp, number)
    raise ValueError(f"{name}:{number}: column {item.column}: {item.message}")


def _items(source: IO[str], name: str) -> Iterator[Item]:
    for number, text in enumerate(_lines(source), 1):
        item = _item(number, text, name)
        if item is not None:
            yield item


def read_telegrams(path_or_file: Union[str, "os.PathLike[str]", IO[str], IO[bytes]]
                   ) -> Iterator[Item]:
    """The telegrams and directives of a line file, in order: each
    :class:`Telegram` with its ``line``, ``comment`` and ``timestamp``, each
    :class:`Directive` as such; blank lines and comment lines are skipped.
    ``path_or_file``: a path, or an open text or binary file ("-" is not
    standard input here; pass ``sys.stdin``). A line the grammar refuses
    raises ValueError naming the file, line and column; the items before it
    have been yielded."""
    if isinstance(path_or_file, (str, os.PathLike)):
        name = os.fspath(path_or_file)
        with open(name, encoding="utf-8", errors="surrogateescape", newline="") as f:
            yield from _items(f, name)
        return
    if not hasattr(path_or_file, "read"):
        raise TypeError("path_or_file must be a path or an open file, not "
                        f"{type(path_or_file).__name__}")
    name = str(getattr(path_or_file, "name", "<file>"))
    probe = path_or_file.read(0)
    if isinstance(probe, bytes):
        text = io.TextIOWrapper(path_or_file, encoding="utf-8",  # type: ignore[arg-type]
                                errors="surrogateescape", newline="")
        try:
            yield from _items(text, name)
        finally:
            text.detach()
        return
    yield from _items(path_or_file, name)  # type: ignore[arg-type]


def write_telegrams(path_or_file: Union[str, "os.PathLike[str]", IO[str]],
                    items: Iterable[Item]) -> int:
    """Writes telegrams and directives as lines that :func:`read_telegrams`
    and the tool read back: timestamp, bytes, comment. Returns the number of
    lines written."""
    if isinstance(path_or_file, (str, os.PathLike)):
        with open(os.fspath(path_or_file), "w", encoding="utf-8", newline="\n") as f:
            return write_telegrams(f, items)
    n = 0
    for item in items:
        if not isinstance(item, (Telegram, Directive)):
            raise TypeError(f"items must be Telegram or Directive, not {type(item).__name__}")
        if any(c in item.comment for c in "\r\n"):
            raise ValueError(f"a comment must be one line: {item.comment!r}")
        path_or_file.write(item.to_line() + "\n")
        n += 1
    return n


# ---- replay: a capture through a node, many telegrams per library call ----

# A line this long or shorter is within MAX_LINE bytes in any encoding.
_SHORT_LINE = MAX_LINE // 4
_Request = Tuple[bytes, str, str, int]  # record, comment, timestamp, line number


def _requests(lines: Iterable[str], name: str, pad: bool, number: int = 0) -> Iterator[_Request]:
    """The telegrams of the lines as (record, comment, timestamp, number),
    read as read_telegrams reads them; the common well-formed line without
    making a Telegram of it. ``number``: the lines before these."""
    for raw in lines:
        if "\r" in raw:
            parts: Iterable[str] = _lines([raw])  # type: ignore[arg-type]
        else:
            parts = (raw[:-1] if raw[-1:] == "\n" else raw,)
        for line in parts:
            number += 1
            text, _, comment = line.partition("#")
            timestamp = ""
            if "(" in text:
                m = _TIMESTAMP.match(text)
                if m and m.group(1) not in ("", "."):  # digits and at most one dot
                    timestamp = m.group(1)
                    text = text[m.end():]
            rec = b""
            if "\x0b" not in text and "\x0c" not in text and len(line) <= _SHORT_LINE:
                try:
                    rec = bytes.fromhex(text)
                except ValueError:
                    pass
            n = len(rec)
            if not 4 <= n <= SIZE:
                item = _item(number, line, name)
                if item is None:
                    continue
                if isinstance(item, Directive):
                    raise ValueError(f"{name}:{number}: replay takes telegrams; the directive "
                                     f"@{item.name} is for prh node")
                rec, n, comment, timestamp = item.record[:item.length], item.length, \
                    item.comment, item.timestamp_text
            if not pad and 4 + rec[2] > n:
                raise ValueError(f"{name}:{number}: short telegram: PayloadLen {rec[2]} needs "
                                 f"{rec[2]} payload bytes, got {n - 4} (pad=True fills them "
                                 "with 0)")
            yield rec + _PAD[n], comment, timestamp, number


def replay(node: Node, lines: Union[str, "os.PathLike[str]", Iterable[str]],
           pad: bool = False) -> Iterator[Telegram]:
    """The replies ``node`` gives to a capture, in order, as ``prh node``
    prints them: each carries its request's comment, timestamp and line.
    ``lines``: a path, an open text file or any iterable of lines, in the
    grammar of :func:`read_telegrams`; directives are refused (``prh node``
    runs them). The telegrams go to the library in batches of 4,096
    (prh_node_receive_many); with a Python reset callback, one call each.
    A refused line raises ValueError naming the line, after the replies to
    the lines before its batch."""
    if not isinstance(node, Node):
        raise TypeError(f"node must be a prh.Node, not {type(node).__name__}")
    if not isinstance(pad, bool):
        raise TypeError(f"pad must be True or False, not {pad!r}")
    if isinstance(lines, (str, os.PathLike)):
        path = os.fspath(lines)
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            yield from replay(node, f, pad)
        return
    if isinstance(lines, (bytes, bytearray)):
        raise TypeError("lines must be a path, a text file or lines of text, not bytes")
    name = str(getattr(lines, "name", "<lines>"))
    source = iter(lines)
    number = 0  # lines read so far
    while True:
        block = list(itertools.islice(source, _BATCH))
        if not block:
            return
        records = _plain_block(block, pad)
        if records is None:  # some line needs the careful reader
            requests = list(_requests(block, name, pad, number))
            number = requests[-1][3] if requests else number + _line_count(block)
            yield from _replies(node, requests)
            continue
        first, number = number, number + len(block)
        results = _receive(node, records, len(block))
        yield from [_make(record, _LENGTH[record[2]], "", "", line)
                    for line, record in zip(range(first + 1, number + 1), results)
                    if record is not None]


# A record's length by its PayloadLen: 4 + PayloadLen, at most 50.
_LENGTH = tuple(min(4 + n, SIZE) for n in range(256))


def _line_count(block: List[str]) -> int:
    return sum(1 for _ in _lines(block))  # type: ignore[arg-type]


# Characters that make a block of lines more than bare hex telegrams, one per
# line: comments, timestamps, directives, CR line ends, a byte-order mark,
# the blanks bytes.fromhex skips and the grammar does not.
_NOT_PLAIN = ("#", "(", "@", "\r", "\x0b", "\x0c", "\ufeff")
_get_payload_len = operator.itemgetter(2)


def _plain_block(block: List[str], pad: bool) -> Optional[bytes]:
    """The 50-byte records of a block of lines that are all bare telegrams
    (hex only, 4 to 50 bytes, none short unless pad), all at once; None
    when any line is something else."""
    text = "".join(block)
    if any(c in text for c in _NOT_PLAIN) or max(map(len, block)) > _SHORT_LINE:
        return None
    try:
        raw = list(map(bytes.fromhex, block))
    except ValueError:
        return None
    lengths = list(map(len, raw))
    if min(lengths) < 4 or max(lengths) > SIZE:
        return None  # a blank line among them, or a line the reader refuses
    if not pad and any(map(operator.gt, map(operator.add, map(_get_payload_len, raw),
                                            itertools.repeat(4)), lengths)):
        return None
    return b"".join(map(bytes.ljust, raw, itertools.repeat(SIZE), itertools.repeat(b"\x00")))


def _receive(node: Node, records: bytes, count: int) -> List[Optional[bytes]]:
    """Each record's reply record (zero where the library writes nothing),
    or None; one call each with a Python reset callback."""
    if node._user is None:
        return node._receive_records(records, count)
    out: List[Optional[bytes]] = []
    for i in range(count):
        rec = records[i * SIZE:(i + 1) * SIZE]
        reply = node.receive(_make(rec, SIZE, "", "", 0), pad=True)
        out.append(None if reply is None else reply.record)
    return out


_BATCH = 4096


def _replies(node: Node, batch: List[_Request]) -> Iterator[Telegram]:
    results = _receive(node, b"".join([r[0] for r in batch]), len(batch))
    for record, (_rec, comment, timestamp, number) in zip(results, batch):
        if record is not None:
            yield _make(record, min(4 + record[2], SIZE), comment, timestamp, number)
