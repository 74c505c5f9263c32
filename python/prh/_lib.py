"""Finding libprh and declaring its C interface to ctypes (internal)."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import List

_IS_WINDOWS = sys.platform == "win32"
# 32-bit Windows: every export and both callbacks are __stdcall.
_STDCALL = _IS_WINDOWS and ctypes.sizeof(ctypes.c_void_p) == 4

SIZE = 50  # bytes of a telegram record
PARAM_COUNT = 25
VALUE_COUNT = 4
TEXT_COUNT = 42
UNIT_COUNT = 5
NO_PARAM = 0xFF
NODE_SIZE = 4096

# The error codes: OK, EINVAL, ... (generated from the library's list).
from ._protocol import *  # noqa: F401,F403


class TelegramRec(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_uint8 * 50)]


class _NodeStorage(ctypes.Union):
    _fields_ = [("bytes", ctypes.c_ubyte * NODE_SIZE), ("align_ptr", ctypes.c_void_p),
                ("align_u64", ctypes.c_uint64), ("align_double", ctypes.c_double)]


class NodeRec(ctypes.Structure):
    _fields_ = [("opaque", _NodeStorage)]


if _STDCALL:
    _FUNCTYPE = ctypes.WINFUNCTYPE  # type: ignore[attr-defined]
else:
    _FUNCTYPE = ctypes.CFUNCTYPE
RESET_FN = _FUNCTYPE(ctypes.c_uint16, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint)
PROBLEM_FN = _FUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)


class NodeConfigRec(ctypes.Structure):
    # Passed with its own size to the _sized entry points: the library reads
    # and writes no member this record lacks.
    _fields_ = [("passwords", ctypes.c_uint16 * 4), ("on_reset_default", RESET_FN),
                ("user", ctypes.c_void_p), ("node_number", ctypes.c_uint8),
                ("accept_all", ctypes.c_uint8), ("tables", ctypes.c_void_p),
                ("buffer", ctypes.c_void_p), ("buffer_size", ctypes.c_size_t)]


# prh_tables.h: the most entries of each of a node's tables.
MAX_PARAMS = 255
MAX_VALUES = 255
MAX_TEXTS = 65535
MAX_UNITS = 256


class ParamDescrRec(ctypes.Structure):
    _fields_ = [("ident", ctypes.c_uint16), ("txtNr", ctypes.c_uint16), ("min", ctypes.c_uint16),
                ("max", ctypes.c_uint16), ("dflt", ctypes.c_uint16), ("attrA", ctypes.c_uint8),
                ("attrB", ctypes.c_uint8), ("flags", ctypes.c_uint8), ("unitPrmNr", ctypes.c_uint8)]


class ValueDescrRec(ctypes.Structure):
    _fields_ = [("ident", ctypes.c_uint16), ("txtNr", ctypes.c_uint16), ("attrA", ctypes.c_uint8),
                ("attrB", ctypes.c_uint8), ("srcNodePrmNr", ctypes.c_uint8),
                ("srcValPrmNr", ctypes.c_uint8), ("slot", ctypes.c_uint8),
                ("unitPrmNr", ctypes.c_uint8)]


class TextRec(ctypes.Structure):
    _fields_ = [("shortTxt", (ctypes.c_uint8 * 11) * 2), ("longTxt", (ctypes.c_uint8 * 25) * 2),
                ("numMeaning", ctypes.c_int32), ("unit", ctypes.c_uint8)]


class UnitDescrRec(ctypes.Structure):
    _fields_ = [("fmt", ctypes.c_uint8), ("min", ctypes.c_int16), ("max", ctypes.c_int16),
                ("unitTxt", ctypes.c_uint8 * 5)]


class TablesRec(ctypes.Structure):
    _fields_ = [("params", ctypes.c_void_p), ("paramCount", ctypes.c_uint16),
                ("values", ctypes.c_void_p), ("valueCount", ctypes.c_uint16),
                ("texts", ctypes.c_void_p), ("textCount", ctypes.c_uint16),
                ("units", ctypes.c_void_p), ("unitCount", ctypes.c_uint16),
                ("nodeNumberPrm", ctypes.c_uint8), ("broadcastMaskPrm", ctypes.c_uint8),
                ("blankTxtNr", ctypes.c_uint16), ("firstPasswordPrm", ctypes.c_uint8)]


class ParamStateRec(ctypes.Structure):
    _fields_ = [("value", ctypes.c_uint16), ("effective", ctypes.c_uint16),
                ("magnitude", ctypes.c_uint16), ("under_edit", ctypes.c_uint8)]


class EditStateRec(ctypes.Structure):
    _fields_ = [("prm_nr", ctypes.c_uint8), ("editor_mask", ctypes.c_uint8),
                ("pending", ctypes.c_uint16)]


class ParamInfoRec(ctypes.Structure):
    _fields_ = [("ident", ctypes.c_uint16), ("txt_nr", ctypes.c_uint16), ("min", ctypes.c_uint16),
                ("max", ctypes.c_uint16), ("dflt", ctypes.c_uint16), ("attr_a", ctypes.c_uint8),
                ("attr_b", ctypes.c_uint8), ("flags", ctypes.c_uint8), ("unit_prm", ctypes.c_uint8),
                ("group", ctypes.c_uint8)]


class ValueInfoRec(ctypes.Structure):
    _fields_ = [("ident", ctypes.c_uint16), ("txt_nr", ctypes.c_uint16), ("attr_a", ctypes.c_uint8),
                ("attr_b", ctypes.c_uint8), ("src_node_prm", ctypes.c_uint8),
                ("src_val_prm", ctypes.c_uint8), ("slot", ctypes.c_uint8),
                ("unit_prm", ctypes.c_uint8)]


class TextInfoRec(ctypes.Structure):
    _fields_ = [("num_meaning", ctypes.c_int32), ("unit", ctypes.c_uint8)]


class UnitInfoRec(ctypes.Structure):
    _fields_ = [("fmt", ctypes.c_uint8), ("min", ctypes.c_int16), ("max", ctypes.c_int16),
                ("text", ctypes.c_char * 6)]


class CommandInfoRec(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("code", ctypes.c_uint8), ("receipt", ctypes.c_uint8),
                ("reply_code", ctypes.c_uint8), ("min_payload", ctypes.c_uint8)]


class DatSetDescrRec(ctypes.Structure):
    _fields_ = [("data", ctypes.POINTER(ctypes.c_uint8)), ("length", ctypes.c_uint16),
                ("hdr", ctypes.c_uint8 * 4), ("destNode", ctypes.c_uint8)]


# prh_decode.h: a decoded telegram. The typed views are left opaque (the
# package reads the field list); their union is sized as the C compiler
# lays it out.
MAX_FIELDS = 16
VIEWS_SIZE = 22
(FIELD_NUMBER, FIELD_WORD, FIELD_SIGNED, FIELD_BYTE, FIELD_SELECTOR, FIELD_FLAG, FIELD_TEXT,
 FIELD_BYTES) = range(8)


class FieldRec(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("value", ctypes.c_int32), ("kind", ctypes.c_uint8),
                ("present", ctypes.c_uint8), ("offset", ctypes.c_uint8), ("len", ctypes.c_uint8)]


class _ViewsRec(ctypes.Union):
    _fields_ = [("bytes", ctypes.c_uint8 * VIEWS_SIZE), ("align", ctypes.c_uint16)]


class DecodedRec(ctypes.Structure):
    _fields_ = [("byte0", ctypes.c_uint8), ("dest_mask", ctypes.c_uint8),
                ("payload_len", ctypes.c_uint8), ("code", ctypes.c_uint8),
                ("sender", ctypes.c_uint8), ("command", ctypes.c_char_p),
                ("field_count", ctypes.c_uint), ("fields", FieldRec * MAX_FIELDS),
                ("as_", _ViewsRec)]


# prh_line.h: a line of the tool's grammar taken apart.
LINE_BLANK, LINE_TELEGRAM, LINE_DIRECTIVE, LINE_ERROR = range(4)
LINE_MAX_ARGS = 8
LINE_MESSAGE_SIZE = 192


class LineSpanRec(ctypes.Structure):
    _fields_ = [("offset", ctypes.c_size_t), ("len", ctypes.c_size_t)]


class LineRec(ctypes.Structure):
    _fields_ = [("ts_seconds", ctypes.c_uint64), ("ts_micros", ctypes.c_uint32),
                ("has_timestamp", ctypes.c_uint8), ("has_comment", ctypes.c_uint8),
                ("kind", ctypes.c_uint8), ("error", ctypes.c_uint8), ("column", ctypes.c_size_t),
                ("message_len", ctypes.c_size_t), ("timestamp", LineSpanRec),
                ("comment", LineSpanRec), ("name", LineSpanRec), ("arg_count", ctypes.c_uint),
                ("args", LineSpanRec * LINE_MAX_ARGS), ("length", ctypes.c_uint),
                ("tg", TelegramRec)]


def _candidates() -> List[str]:
    """Where the library is looked for, in order, when PRH_LIBRARY is unset."""
    here = os.path.dirname(os.path.abspath(__file__))
    names = ["prh.dll"] if _IS_WINDOWS else ["libprh.so", "libprh.so.1", "libprh.dylib"]
    # The copy installed with the package comes first.
    found = [os.path.join(here, n) for n in names]
    # An installed tree: the package sits in <prefix>/lib/python3/site-packages
    # or <prefix>/lib/pythonX.Y/..., the library in <prefix>/lib.
    for up in ("..", os.path.join("..", ".."), os.path.join("..", "..", "..")):
        for n in names:
            found.append(os.path.normpath(os.path.join(here, up, n)))
    # The source tree, with the README's build folder.
    for n in names:
        found.append(os.path.normpath(os.path.join(here, "..", "..", "build", n)))
    system = ctypes.util.find_library("prh")
    found.extend([system] if system else [])
    found.extend(names)  # the loader's own search path
    return found


def _load() -> ctypes.CDLL:
    loader = ctypes.WinDLL if _STDCALL else ctypes.CDLL  # type: ignore[attr-defined]
    env = os.environ.get("PRH_LIBRARY")
    if env:
        # A library the user names is the one meant: no other stands in.
        try:
            return loader(env)
        except OSError as e:
            raise ImportError(f"prh: cannot load PRH_LIBRARY={env} ({e})") from None
    tried = []
    for path in _candidates():
        if os.sep in path and not os.path.exists(path):
            tried.append(path + " (absent)")
            continue
        try:
            return loader(path)
        except OSError as e:
            tried.append(f"{path} ({e})")
    raise ImportError("prh: cannot load the prh library; set PRH_LIBRARY to its path. Tried: " +
                      "; ".join(tried))


lib = _load()

_P = ctypes.POINTER
_u8, _u16, _i16, _uint, _int = (ctypes.c_uint8, ctypes.c_uint16, ctypes.c_int16, ctypes.c_uint,
                                ctypes.c_int)
_node, _cnode, _tg = _P(NodeRec), _P(NodeRec), _P(TelegramRec)

_PROTOTYPES = {
    "prh_tables_builtin": (_P(TablesRec), []),
    "prh_tables_check": (_int, [_P(TablesRec), ctypes.c_char_p, ctypes.c_size_t]),
    "prh_tables_check_all": (_int, [_P(TablesRec), PROBLEM_FN, ctypes.c_void_p]),
    "prh_tables_review": (_int, [_P(TablesRec), PROBLEM_FN, ctypes.c_void_p]),
    "prh_tables_buffer_size": (ctypes.c_size_t, [_P(TablesRec)]),
    "prh_node_tables": (ctypes.c_void_p, [_cnode]),
    "prh_strerror": (ctypes.c_char_p, [_int]),
    "prh_node_config_default_sized": (None, [_P(NodeConfigRec), ctypes.c_size_t]),
    "prh_node_init_sized": (_int, [_node, _P(NodeConfigRec), ctypes.c_size_t]),
    "prh_node_number": (_int, [_cnode]),
    "prh_node_receive": (_int, [_node, _tg, _tg]),
    "prh_node_save": (_int, [_cnode, _P(_u16)]),
    "prh_node_load": (_int, [_node, _P(_u16)]),
    "prh_node_param": (_int, [_cnode, _uint, _P(ParamStateRec)]),
    "prh_node_edit": (_int, [_cnode, _P(EditStateRec)]),
    "prh_node_end_edit": (_int, [_node]),
    "prh_node_value_write": (_int, [_node, _uint, _u16, _u8]),
    "prh_node_value_read": (_int, [_cnode, _uint, _P(_u16), _P(_u8)]),
    "prh_node_value_broadcast": (_int, [_cnode, _uint, _tg]),
    "prh_node_build_set_prm": (_int, [_cnode, _u8, _u8, _u16, _tg]),
    "prh_node_build_set_dflt": (_int, [_cnode, _u8, _u8, _tg]),
    "prh_node_build_req_val": (_int, [_cnode, _u8, _u8, _tg]),
    "prh_node_build_dat_set_req": (_int, [_cnode, _u8, _u8, _u16, _tg]),
    "prh_node_build_req_val_pfl": (_int, [_cnode, _u8, _u8, _u8, _tg]),
    "prh_node_build_req_prm": (_int, [_cnode, _u8, _u8, _u8, _tg]),
    "prh_node_build_req_prm_pfl": (_int, [_cnode, _u8, _u8, _u8, _tg]),
    "prh_node_build_req_rst_dflt": (_int, [_cnode, _u8, _u8, _tg]),
    "prh_node_build_edt_prm": (_int, [_cnode, _u8, _u8, _u16, _tg]),
    "prh_node_build_edt_dflt": (_int, [_cnode, _u8, _u8, _tg]),
    "prh_node_build_set_val_pfl": (_int, [_cnode, _u8, _u8, _u8, _u8, _i16, _i16, ctypes.c_char_p,
                                          ctypes.c_char_p, _tg]),
    "prh_node_build_set_val_pfl_ordered": (_int, [_cnode, _u8, _u8, _u8, _u8, _i16, _i16,
                                                  ctypes.c_char_p, ctypes.c_char_p, _uint, _tg]),
    "prh_node_build_tx_dat_set": (_int, [_cnode, _u8, _P(DatSetDescrRec), _tg]),
    "prh_node_param_describe": (_int, [_cnode, _uint, _P(ParamInfoRec)]),
    "prh_value_describe": (_int, [_uint, _P(ValueInfoRec)]),
    "prh_text_describe": (_int, [_uint, _P(TextInfoRec)]),
    "prh_node_text": (_int, [_cnode, _uint, _u8, ctypes.c_char_p, ctypes.c_size_t]),
    "prh_node_unit": (_int, [_cnode, _uint, _P(UnitInfoRec)]),
    "prh_text_language": (_int, [_u8]),
    "prh_command_describe": (_int, [_uint, _P(CommandInfoRec)]),
    "prh_command_by_name": (_int, [ctypes.c_char_p, ctypes.c_size_t]),
    "prh_decode": (_int, [_tg, _uint, _P(DecodedRec)]),
    "prh_text_utf8": (_int, [_P(_u8), _uint, ctypes.c_char_p, ctypes.c_size_t]),
    "prh_reply_matches": (_int, [_tg, _tg]),
    "prh_line_parse": (_int, [ctypes.c_char_p, ctypes.c_size_t, _P(LineRec), ctypes.c_char_p,
                              ctypes.c_size_t]),
    "prh_line_format": (_int, [_tg, _uint, ctypes.c_char_p, ctypes.c_size_t]),
}

for _name, (_res, _args) in _PROTOTYPES.items():
    _fn = getattr(lib, _name)
    _fn.restype = _res
    _fn.argtypes = _args


def strerror(code: int) -> str:
    """The library's message for an error code."""
    return (lib.prh_strerror(code) or b"unknown error").decode("ascii")
