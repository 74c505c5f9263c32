"""Reading and writing the tool's line files: telegrams, directives,
comments, blanks and timestamps, as ``prh node`` and ``prh decode`` take
them."""
from __future__ import annotations

import io
import os
from typing import IO, Iterable, Iterator, List, Union

from .telegram import Telegram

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


def _items(source: IO[str], name: str) -> Iterator[Item]:
    for number, text in enumerate(_lines(source), 1):
        if number == 1 and text.startswith("\ufeff"):
            text = text[1:]  # a byte-order mark
        if len(text.encode("utf-8", "surrogateescape")) > MAX_LINE:
            raise ValueError(f"{name}:{number}:{MAX_LINE + 1}: line longer than {MAX_LINE} "
                             "bytes")
        body, hash_, comment = text.partition("#")
        stripped = body.strip(" \t")
        if not stripped:
            continue  # blank, or a comment alone
        if stripped.startswith("@"):
            words = stripped[1:].split()
            if not words:
                raise ValueError(f"{name}:{number}:{body.index('@') + 1}: a directive needs "
                                 "a name")
            yield Directive(words[0], words[1:], line=number, comment=comment)
            continue
        try:
            yield Telegram.parse(text, number)
        except ValueError as e:
            raise ValueError(f"{name}:{number}: {e}") from None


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
