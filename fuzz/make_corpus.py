#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets from the project's own
telegrams: the bundled session, the decoder's transcript input, the unit
tests' request telegrams, and inputs that name numbers the node lacks.

Run from the repository root: python3 fuzz/make_corpus.py"""
import hashlib
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'fuzz', 'corpus')

# Operation bytes of fuzz_session.cpp.
RECEIVE, SET_PRM, REQ_RST_DFLT, BUILD = 0, 4, 5, 6
WRITE_VALUE, INIT_PRM_ARY, HOST_LOAD, INIT_EDIT, SAVE, QUERY = 8, 20, 32, 44, 56, 68
START = bytes([INIT_PRM_ARY, 0, 0, INIT_EDIT, 0, 0])
# The instance nodes: receive on node k, host calls on node k, set-up.
NODE_RECEIVE, NODE_HOST, NODE_INIT = 0xF0, 0xFA, 0xFE


def node_telegram_op(k, tg, fill=0xA5, callback=0x0001):
    rec = (bytes(tg) + bytes(50))[:50]
    return bytes([NODE_RECEIVE, k, fill]) + rec + callback.to_bytes(2, 'big')


def node_init(k, passwords, callback):
    return (bytes([NODE_INIT, k]) + b''.join(p.to_bytes(2, 'big') for p in passwords) +
            bytes([1 if callback else 0]))


def telegram_op(tg, fill=0xA5, callback=0x0001):
    rec = (bytes(tg) + bytes(50))[:50]
    code = rec[3] & 0xF8
    op = SET_PRM if code == 0x50 else REQ_RST_DFLT if code == 0xB8 else RECEIVE
    out = bytes([op, fill]) + rec + callback.to_bytes(2, 'big')
    if op != RECEIVE:  # the host hands every telegram to PrHandler first
        out = bytes([RECEIVE, fill]) + rec + callback.to_bytes(2, 'big') + out
    return out


def build_op(which, ch, mask=0x80, a=0, b=0, w=0, fill=0x5C, unit=b'    %', name=b'',
             data=b'', dest=0, length_word=0):
    return (bytes([BUILD, which, ch, mask, a, b]) + w.to_bytes(2, 'big') + bytes([fill]) +
            unit + bytes([len(name)]) + name + bytes([len(data)]) + data + bytes([dest]) +
            length_word.to_bytes(2, 'big'))


def host_load(words):
    return bytes([HOST_LOAD, 0, 0]) + b''.join(w.to_bytes(2, 'big') for w in words)


def hex_lines(path):
    for line in open(path, encoding='utf-8'):
        line = line.split('#', 1)[0].strip()
        if line and not line.startswith('@'):
            yield bytes.fromhex(line)


def test_telegrams():
    """Request telegrams of the unit tests: Tg({byte 1, byte 2, ...})."""
    for name in sorted(os.listdir(os.path.join(ROOT, 'tests'))):
        if not name.endswith('.cpp'):
            continue
        text = open(os.path.join(ROOT, 'tests', name), encoding='utf-8').read()
        for m in re.finditer(r'Tg\(\{([^}]*)\}\)', text):
            try:
                values = [int(v.strip(), 0) for v in m.group(1).split(',')]
            except ValueError:
                continue  # built from variables
            yield bytes([0]) + bytes(v & 0xFF for v in values)


def write(target, data):
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main():
    session = list(hex_lines(os.path.join(ROOT, 'tools', 'prh', 'session.txt')))
    decoded = list(hex_lines(os.path.join(ROOT, 'tests', 'cli', 'golden', 'decode.in')))
    singles = session + decoded + list(test_telegrams())

    # fuzz_session: the bundled session whole, then every telegram alone.
    write('fuzz_session', START + b''.join(telegram_op(t) for t in session) +
          bytes([WRITE_VALUE, 0, 3, 0x01, 0x23, 5]) + build_op(13, 0, a=3))
    for t in singles:
        write('fuzz_session', START + telegram_op(t))
    # Numbers that name nothing, in every handler, also while an edit runs.
    edit = telegram_op(bytes([0, 0x80, 3, 0xD6, 12, 0, 9]))
    for n in (25, 0x7F, 0xFF):
        for code in (0x90, 0x98, 0xD0, 0xF8, 0x50, 0xB8):
            write('fuzz_session', START + edit + telegram_op(bytes([0, 0x80, 3, code | 6, n, 0x81, 1])))
        for code in (0x80, 0x88, 0x48):
            write('fuzz_session', START + telegram_op(bytes([0, 0x80, 24, code | 2, n, 0x81] + [0x41] * 30)))
    # A node number above 7, a unit parameter holding no text, language
    # codes beyond the map, a value parameter holding no text.
    odd = [7, 3, 24, 39, 50, 0x8201, 0, 252, 0, 0, 0, 4, 5, 12, 0xC001, 16383, 0xCCCD, 13107,
           1, 2, 3, 4, 1, 36, 4]
    for word0, word13, word12 in ((0xFD, 12, 5), (7, 200, 5), (7, 12, 0xFFFF), (0x1FF, 42, 42)):
        words = list(odd)
        words[0], words[13], words[12] = word0, word13, word12
        reqs = [bytes([0, 0x80, 2, 0x93, 12, 0x45]), bytes([0, 0x80, 2, 0x9B, 14, 0xC5]),
                bytes([0, 0x80, 2, 0x8A, 1, 0x21]), bytes([0, 0x80, 2, 0x82, 3]),
                bytes([0, 0x80, 22, 0x4A, 1, 0x45, 2, 0xFE, 0x70, 0x0C, 0x80]) + b'   mA' + b'x' * 10]
        write('fuzz_session', START + host_load(words) + b''.join(telegram_op(r) for r in reqs) +
              build_op(5, 0, a=10, b=0x81) + bytes([QUERY, 0, 12]))
    # Builders: channels past the table, names and data past the record.
    for ch in (0, 7, 8, 255):
        for which in range(15):
            write('fuzz_session', START + build_op(which, ch, a=4, b=1, w=0xFE0C))
    write('fuzz_session', START + build_op(11, 1, name=b'n' * 60))
    write('fuzz_session', START + build_op(12, 2, data=bytes(range(60)), dest=9))
    write('fuzz_session', START + build_op(12, 0, data=b'abc', dest=5, length_word=0xFFFF))
    # Host calls outside the tables.
    for ch, n in ((8, 0), (0, 4), (255, 255), (3, 12), (0, 25), (0, 255)):
        write('fuzz_session', START + bytes([WRITE_VALUE, ch, n, 1, 2, 3, QUERY, ch, n]))
        write('fuzz_session', START + edit + bytes([QUERY, ch, n]))

    # The instance nodes: the session on both, interleaved, one with its own
    # passwords and no callback; a refused set-up; absent numbers; host calls.
    both = b''.join(node_telegram_op(i % 2, t) for i, t in enumerate(session + session))
    write('fuzz_session', node_init(1, (9000, 9001, 9002, 9003), False) + both)
    write('fuzz_session', node_init(0, (10001, 1, 2, 3), True) + both)
    for n in (18, 21, 25, 0xFF):
        for code in (0x90, 0x98, 0xD0, 0xF8, 0x50, 0xB8, 0x80, 0x88):
            write('fuzz_session', node_init(1, (1, 2, 3, 9999), False) +
                  node_telegram_op(1, bytes([0, 0x80, 3, code | 4, n, 0x81, 1])) +
                  node_telegram_op(0, bytes([0, 0x80, 1, 0x7B, 0x1E])))
    for op in range(4):
        write('fuzz_session', node_telegram_op(0, bytes([0, 0x80, 3, 0xD6, 12, 0, 9])) +
              bytes([NODE_HOST, 0, op, 12]) + bytes(50) + bytes([NODE_HOST, 1, 3, 25]))

    # fuzz_decode: every telegram whole and cut short, with text buffers
    # too small, just right and ample; odd PayloadLen values.
    for t in singles:
        for cut in sorted({len(t), len(t) - 1, 4, 3}):
            if 0 <= cut <= len(t) and cut <= 50:
                write('fuzz_decode', bytes([cut, (3 * cut + 1) if cut % 2 else 2]) + t)
    for code in range(0, 256, 8):
        write('fuzz_decode', bytes([50, 200, 0, 0xFF, 47, code | 3]) + bytes(range(0x80, 0xAE)))
        write('fuzz_decode', bytes([6, 40, 0, 0x80, 0, code | 5, 1, 2]))

    # fuzz_line: every telegram as a line, and lines the parser refuses.
    for t in singles:
        write('fuzz_line', ' '.join('%02X' % b for b in t).encode())
    for bad in (b'00 80 02 93 0A 0', b'00 80 0G', b'00 80 02', b'00 ' * 51, b'# only a comment',
                b'0080029B0E81  # packed', b'\t00 80 02 93 0A 00\r', b''):
        write('fuzz_line', bad)
    # Timestamps, directives and their refusals.
    for line in (b'(1700000000.250000) 00 80 02 93 0A 00  # ts',
                 b'(18446744073709551616.1234567) 00 80 02 93', b'(x) 00 80 02 93',
                 b'(12 # )', b'(\xc3\xa9) 00', b'@write 0 1234 5  # c',
                 b'@x 1 2 3 4 5 6 7 8 9 10', b'00 80 \xd9\xa3 02 93'):
        write('fuzz_line', line)


if __name__ == '__main__':
    main()
