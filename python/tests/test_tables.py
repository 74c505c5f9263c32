"""Nodes on tables read from a JSON description (prh.Tables)."""
import json
import os
import random

import pytest

import prh

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILTIN = os.path.join(ROOT, "tables", "builtin.json")
SECOND = os.path.join(ROOT, "tests", "tables", "second.json")


def random_telegrams(seed, n=3000):
    r = random.Random(seed)
    codes = [0x00, 0x48, 0x50, 0x78, 0x80, 0x88, 0x90, 0x98, 0xB8, 0xD0, 0xF8, 0x08, 0x10]
    for _ in range(n):
        b = [0, 0x80 if r.random() < 0.8 else r.randrange(256), 46,
             r.choice(codes) | r.randrange(8), r.randrange(30), r.randrange(30)]
        b += [r.randrange(256) for _ in range(44)]
        yield prh.Telegram(bytes(b))


def test_the_builtin_description_is_the_library_s_tables():
    with open(BUILTIN, encoding="utf-8") as f:
        on_file = json.load(f)
    built = prh.Tables.builtin().description
    # The password defaults are build settings (1111..4444 without any).
    for d in (on_file, built):
        for n in range(18, 22):
            d["params"][n].pop("dflt")
    assert built == on_file


def test_a_node_on_the_builtin_description_answers_as_the_default_node():
    a, b = prh.Node(accept_all=True), prh.Node(accept_all=True, tables=prh.Tables.load(BUILTIN))
    for t in random_telegrams(23):
        ra, rb = a.receive(t, pad=True), b.receive(t, pad=True)
        assert (ra and str(ra)) == (rb and str(rb)), str(t)
    assert a.save() == b.save()


def test_a_second_description_is_its_own_node():
    t = prh.Tables.load(SECOND)
    assert (t.param_count, t.value_count, t.text_count, t.unit_count) == (30, 5, 44, 6)
    assert t.buffer_size() > 0
    node = prh.Node(tables=t)
    assert node.node_number == 5  # its node-number parameter's default
    assert len(node.save()) == 30
    reply = node.receive(prh.Telegram.parse("00 20 02 93 09 00"))
    # Parameter 9: option text 39, numeric meaning 3900, "N39 en".
    assert str(reply) == "00 08 11 15 09 00 27 0F 3C 00 0B 4E 33 39 20 65 6E 20 20 20 20"
    assert node.text(43, lang="de", long=True) == "Größe" + "\0" * 19
    assert node.values[4].source == (31, 32)  # parameters 21 and 22 hold them
    with pytest.raises(ValueError):
        node.load([0] * 25)


@pytest.mark.parametrize("spoil, why", [
    (lambda d: d["params"][13].update(txtNr=99), "params[13].txtNr: text 99 does not exist"),
    (lambda d: d["texts"][5].update(unit=9), "texts[5].unit: unit 9 does not exist"),
    (lambda d: d["params"][8].update(max=44), "params[8].max: option text 44 does not exist"),
    (lambda d: d.update(nodeNumberPrm=30), "nodeNumberPrm: parameter 30 does not exist"),
    (lambda d: d["params"][3].pop("flags"), "params[3].flags: missing"),
    (lambda d: d["texts"][2]["shortTxt"].__setitem__(0, "short"),
     "texts[2].shortTxt[0]: 5 characters, 10 are needed"),
    (lambda d: d["units"][0].update(unitTxt="€€€€\u4e00"),
     "units[0].unitTxt: a character without a Windows-1252 byte"),
])
def test_bad_descriptions_are_refused_with_their_path(spoil, why):
    with open(SECOND, encoding="utf-8") as f:
        d = json.load(f)
    spoil(d)
    with pytest.raises(ValueError, match=r"(^|; )" + why.replace("[", r"\[").replace("]", r"\]")):
        prh.Tables(d)


def test_malformed_json_is_refused():
    with pytest.raises(ValueError, match="malformed JSON"):
        prh.Tables.from_json('{"params": [')
