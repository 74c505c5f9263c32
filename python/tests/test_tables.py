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
    # A field that is there is never "missing", one that is not never of a
    # wrong type.
    (lambda d: d.update(params=None), "params: not an array"),
    (lambda d: d["texts"][2].pop("longTxt"), "texts[2].longTxt: missing"),
    (lambda d: d["units"][1].pop("unitTxt"), "units[1].unitTxt: missing"),
    (lambda d: d["units"][1].update(unitTxt=None), "units[1].unitTxt: not a string"),
])
def test_bad_descriptions_are_refused_with_their_path(spoil, why):
    with open(SECOND, encoding="utf-8") as f:
        d = json.load(f)
    spoil(d)
    with pytest.raises(ValueError, match=r"(^|; )" + why.replace("[", r"\[").replace("]", r"\]")):
        prh.Tables(d)


def test_every_problem_is_listed_in_the_tool_s_order():
    with open(SECOND, encoding="utf-8") as f:
        d = json.load(f)
    d["zz"] = 0
    d["aa"] = 0
    d["units"][0]["fmt"] = -1
    d["texts"][1].pop("longTxt")
    d["values"][0]["q"] = 0
    d["values"][0]["c"] = 0
    d["params"][2]["ident"] = "1"
    d.pop("blankTxtNr")
    with pytest.raises(prh.tables.DescriptionError) as e:
        prh.Tables(d)
    # The roles, the arrays in their order, each entry's fields in the
    # record's order and then its unknown ones, the unknown top-level
    # fields last; unknown fields sorted by name. The message joins them.
    assert e.value.problems == [
        "blankTxtNr: missing", "params[2].ident: a whole number 0..65535 is needed",
        "values[0].c: no such field", "values[0].q: no such field", "texts[1].longTxt: missing",
        "units[0].fmt: a whole number 0..255 is needed", "aa: no such field", "zz: no such field"]
    assert str(e.value) == "; ".join(e.value.problems)
    assert isinstance(e.value, ValueError)


def test_check_problems_come_from_the_library_only_after_the_schema_s():
    with open(SECOND, encoding="utf-8") as f:
        d = json.load(f)
    d["params"][13]["txtNr"] = 99
    d["texts"][4]["shortTxt"][0] = "ab\0cdefghi"
    with pytest.raises(prh.tables.DescriptionError) as e:
        prh.Tables(d)
    assert e.value.problems == [
        "params[13].txtNr: text 99 does not exist",
        "texts[4].shortTxt[0]: 10 characters with NUL bytes only as trailing fill, then a NUL"]
    d["params"][0]["flags"] = 256  # a schema problem: the library sees no record
    with pytest.raises(prh.tables.DescriptionError) as e:
        prh.Tables(d)
    assert e.value.problems == ["params[0].flags: a whole number 0..255 is needed"]


TOOL = os.environ.get("PRH_TOOL")


@pytest.mark.skipif(not TOOL, reason="PRH_TOOL names the prh tool")
def test_the_tool_and_the_package_judge_spoilt_descriptions_alike(tmp_path):
    """Any field of the second description replaced, removed or added,
    with any JSON value: the tool's --check and Tables say the same."""
    import subprocess
    hypothesis = pytest.importorskip("hypothesis")
    st = pytest.importorskip("hypothesis.strategies")
    with open(SECOND, encoding="utf-8") as f:
        base = json.load(f)
    leaves = st.one_of(st.none(), st.booleans(), st.integers(-2**64, 2**64),
                       st.floats(allow_nan=False, allow_infinity=False),
                       st.text(alphabet="ab€é\u4e00\0 ", max_size=26))
    values = st.recursive(leaves, lambda inner: st.lists(inner, max_size=3) |
                          st.dictionaries(st.sampled_from(["ident", "unit", "x"]), inner,
                                          max_size=2), max_leaves=4)
    path = tmp_path / "d.json"

    def spots(doc, at=()):
        yield at
        items = doc.items() if isinstance(doc, dict) else enumerate(doc) \
            if isinstance(doc, list) else ()
        for k, v in items:
            yield from spots(v, at + (k,))

    # Places by their depth, each depth as likely: the top level's eight
    # fields as often as the thousands of fields of entries.
    depths = {}
    for p in spots(base):
        if p:
            depths.setdefault(len(p), []).append(p)
    place = st.sampled_from(sorted(depths)).flatmap(lambda n: st.sampled_from(depths[n]))
    how = st.sampled_from(["set", "drop", "add"])

    @hypothesis.settings(max_examples=200, deadline=None, database=None)
    @hypothesis.given(st.lists(st.tuples(place, how, values), min_size=1, max_size=3))
    def check(edits):
        d = json.loads(json.dumps(base))
        for at, how, v in edits:
            holder = d
            try:
                for k in at[:-1]:
                    holder = holder[k]
                if how == "drop":
                    del holder[at[-1]]
                elif how == "add" and isinstance(holder, dict):
                    holder[str(at[-1]) + "X"] = v
                else:
                    holder[at[-1]] = v
            except (KeyError, IndexError, TypeError):
                pass  # an earlier edit took the place away
        path.write_text(json.dumps(d), encoding="utf-8")
        r = subprocess.run([TOOL, "tables", "--check", str(path)], capture_output=True,
                           text=True, encoding="utf-8", check=False)
        tool = [line[len(str(path)) + 2:] for line in r.stdout.splitlines()]
        try:
            findings = prh.Tables.load(str(path)).review()
            package = (1, findings) if findings else (0, tool)
        except prh.tables.DescriptionError as e:
            package = (2, e.problems)
        assert (r.returncode, tool) == package

    check()


def _second():
    with open(SECOND, encoding="utf-8") as f:
        return json.load(f)


def _blank_unit(d):
    d["units"][0] = {"fmt": 0, "min": 0, "max": 0, "unitTxt": "     "}
    for t in range(38, 43):
        d["texts"][t]["unit"] = 0


@pytest.mark.parametrize("spoil, findings", [
    (lambda d: d["params"][9].update(dflt=99),
     ["params[9].dflt: default 99 lies outside the range 38..42"]),
    (lambda d: d["params"][3].update(dflt=2) or d["params"][4].update(min=305),
     ["params[3].dflt: default 2 lies outside the range 3..303",
      "params[4].min: the range 305..304 is empty"]),
    (lambda d: d["params"][20].update(unitPrmNr=0),
     ["params[20].unitPrmNr: parameter 0 is not a selection list (flags 0x02)"]),
    (_blank_unit, ["params[20].unitPrmNr: the values 38..42 of parameter 8 name no unit",
                   "values[1].unitPrmNr: the values 38..42 of parameter 8 name no unit"]),
    (lambda d: d["values"][4].update(srcValPrmNr=8) or d.update(firstPasswordPrm=7),
     ["values[4].srcValPrmNr: parameter 8 is a selection list (flags 0x0C), not a value number",
      "firstPasswordPrm: parameter 8 is a selection list (flags 0x0C), not a password",
      "firstPasswordPrm: parameter 9 is a selection list (flags 0x0E), not a password"]),
])
def test_the_review_s_findings_are_listed_and_refused_only_when_strict(spoil, findings):
    d = _second()
    spoil(d)
    tables = prh.Tables(d)  # a node takes them: so does the package, by default
    assert tables.review() == findings
    prh.Node(tables=tables)
    with pytest.raises(prh.tables.DescriptionError) as e:
        prh.Tables(d, strict=True)
    assert e.value.problems == findings


def test_sound_tables_have_no_findings_and_load_strictly(tmp_path):
    assert prh.Tables.builtin().review() == []
    assert prh.Tables.load(BUILTIN, strict=True).review() == []
    assert prh.Tables.load(SECOND, strict=True).review() == []
    d = _second()
    d["params"][9]["dflt"] = 99
    path = tmp_path / "d.json"
    path.write_text(json.dumps(d), encoding="utf-8")
    tables = prh.Tables.load(str(path))
    with pytest.raises(prh.tables.DescriptionError, match=r"d\.json: params\[9\]\.dflt: default 99"):
        prh.Tables.load(str(path), strict=True)
    with pytest.raises(prh.tables.DescriptionError):
        prh.Tables.from_json(json.dumps(d), strict=True)
    # The node answers with the default the review finds outside the range.
    node = prh.Node(tables=tables)
    reply = str(node.receive(prh.Telegram.parse("00 20 02 93 09 00")))
    assert reply.split()[4:8] == ["09", "00", "63", "00"], reply


def test_the_library_s_problems_come_before_any_review():
    d = _second()
    d["params"][9]["dflt"] = 99
    d["params"][13]["txtNr"] = 99
    for strict in (False, True):
        with pytest.raises(prh.tables.DescriptionError) as e:
            prh.Tables(d, strict=strict)
        assert e.value.problems == ["params[13].txtNr: text 99 does not exist"]


def test_malformed_json_is_refused():
    with pytest.raises(ValueError, match="malformed JSON"):
        prh.Tables.from_json('{"params": [')


LIMIT = 16 * 1024 * 1024


# What the JSON itself refuses, as the tool refuses it (tests/cli/tables.sh
# has the same cases): malformed text by line and column, the rest by JSON
# path, always a ValueError.
@pytest.mark.parametrize("text, why", [
    ('{"params": [\n', "malformed JSON at line 2, column 1: Expecting value"),
    ("{} x", "malformed JSON at line 1, column 4: Extra data"),
    ("[1e400]", "[0]: the number 1e400 is out of range"),
    ('{"nodeNumberPrm": 0,\n "params": [{"ident": 1, "min": -1e400}]}',
     "params[0].min: the number -1e400 is out of range"),
    ("[1" + "0" * 400 + "]", "[0]: the number 1" + "0" * 400 + " is out of range"),
    ('{"a": [NaN]}', "a[0]: NaN is not JSON"),
    ('{"params": [],\n "params": []}', "params: duplicate key"),
    ('{"params": [{"ident": 1, "txtNr": 2, "ident": 3}]}', "params[0].ident: duplicate key"),
    ("{}\0garbage", "malformed JSON at line 1, column 3: a NUL character"),
    ("[" * 100000, "malformed JSON at line 1, column 65: nested deeper than 64 levels"),
    ("\n [" + "[" * 70 + "]" * 71, "malformed JSON at line 2, column 66: nested deeper than 64 levels"),
    (b'{"a": "\xc3\xa9\xff"}', "malformed JSON at line 1, column 9: ill-formed UTF-8"),
    (" " * (LIMIT + 1), "the description is larger than 16 MiB (16777216 bytes)"),
    (b" " * (LIMIT + 1), "the description is larger than 16 MiB (16777216 bytes)"),
    ("\u00e9" * (LIMIT // 2 + 1), "the description is larger than 16 MiB (16777216 bytes)"),
], ids=["broken", "after", "huge", "tiny", "long-int", "nan", "dup", "dup-nested", "nul", "deep",
        "deep-parsed", "utf8", "large", "large-bytes", "large-utf8"])
def test_json_a_description_must_not_hold_is_refused(text, why):
    with pytest.raises(ValueError) as e:
        prh.Tables.from_json(text)
    assert str(e.value) == why


def test_a_description_of_exactly_the_limit_is_read():
    with pytest.raises(ValueError, match=r"^nodeNumberPrm: missing"):
        prh.Tables.from_json("{}" + " " * (LIMIT - 2))


def test_a_byte_order_mark_is_skipped(tmp_path):
    with open(BUILTIN, "rb") as f:
        raw = f.read()
    assert prh.Tables.from_json(b"\xef\xbb\xbf" + raw).param_count == 25
    assert prh.Tables.from_json("\ufeff" + raw.decode()).param_count == 25
    path = tmp_path / "bom.json"
    path.write_bytes(b"\xef\xbb\xbf" + raw)
    assert prh.Tables.load(str(path)).param_count == 25


def test_load_refuses_a_file_by_its_size(tmp_path):
    path = tmp_path / "large.json"
    with open(path, "wb") as f:
        f.truncate(200 * 1024 * 1024)  # sparse: nothing of it need be read
    with pytest.raises(ValueError, match=r"large.json: the description is larger than 16 MiB"):
        prh.Tables.load(str(path))


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs a named pipe")
def test_load_reads_a_pipe_no_further_than_the_limit(tmp_path):
    import threading
    path = str(tmp_path / "pipe")
    os.mkfifo(path)
    written = []

    def writer():
        with open(path, "wb") as f:
            try:
                for _ in range(200):
                    f.write(b" " * (1024 * 1024))
                    written.append(1)
            except BrokenPipeError:
                pass

    t = threading.Thread(target=writer)
    t.start()
    with pytest.raises(ValueError, match=r"pipe: the description is larger than 16 MiB"):
        prh.Tables.load(path)
    t.join(timeout=30)
    assert len(written) < 200  # the reader stopped, the writer found the pipe closed


@pytest.mark.parametrize("array", ["params", "values", "texts", "units"])
@pytest.mark.parametrize("entry", [7, "abc", [1, 2], None])
def test_an_entry_that_is_not_an_object_is_named(array, entry):
    with open(SECOND, encoding="utf-8") as f:
        d = json.load(f)
    d[array][3] = entry
    with pytest.raises(ValueError) as e:
        prh.Tables(d)
    assert str(e.value) == f"{array}[3]: not an object"
