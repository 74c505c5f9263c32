"""prh: the parameter handler of one bus node, for test benches and scripts.

    >>> import prh
    >>> node = prh.Node()
    >>> str(node.receive(prh.Telegram.parse("00 80 02 93 0A 00")))
    '00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20'

Each :class:`Node` is a node of its own (``prh_node.h``); :class:`Telegram`
is the 50-byte record as a value, in the ``prh`` tool's line grammar.
"""
from ._lib import strerror
from .bus import Bus, Endpoint, LogEntry, VirtualBus, expects_reply, reply_matches
from .lines import Directive, read_telegrams, replay, write_telegrams
from .node import Mask, Node, Param, Unit, Value, language, node_mask
from .tables import Tables
from .telegram import Command, Telegram

__all__ = ["Bus", "Command", "Directive", "Endpoint", "LogEntry", "Mask", "Node", "Param", "Tables",
           "Telegram", "Unit", "Value", "VirtualBus", "language", "node_mask", "read_telegrams",
           "expects_reply", "replay", "reply_matches", "strerror", "write_telegrams"]
__version__ = "1.1.0"
