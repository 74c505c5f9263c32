// A node on tables of its own: a second description, larger than a
// prh_node holds, with other roles, options, units and reset groups. Every
// expectation below is worked out from the description in this file, not
// from the library's replies; and tables with a fault are refused.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "prh_node.h"
#include "prh_tables.h"
#include "support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using prh_test::Filled;
using prh_test::RecordIs;
using prh_test::operator+;
using prh_test::Str;

constexpr unsigned kParams = 40, kValues = 6, kTexts = 50, kUnits = 8;
constexpr uint8_t kNodePrm = 3, kMaskPrm = 39, kPwPrm = 30, kUnitSelPrm = 12;
constexpr uint16_t kBlank = 0;
constexpr uint8_t kSrcNodePrm = 25, kSrcValPrm = 26;
constexpr uint8_t kOwn = 4;  // cfg.node_number

void Fill(char *dst, unsigned len, const std::string &s) {
  std::memset(dst, ' ', len);
  std::memcpy(dst, s.data(), s.size() < len ? s.size() : len);
  dst[len] = '\0';
}

// The second description.
struct Second {
  prh_param_descr params[kParams];
  prh_value_descr values[kValues];
  prh_text_rec texts[kTexts];
  prh_unit_descr units[kUnits];
  prh_tables t;

  Second() {
    for (unsigned i = 0; i < kTexts; ++i) {
      prh_text_rec &r = texts[i];
      Fill(r.shortTxt[0], 10, i == kBlank ? "" : "T" + std::to_string(i) + " en");
      Fill(r.shortTxt[1], 10, i == kBlank ? "" : "T" + std::to_string(i) + " de");
      Fill(r.longTxt[0], 24, i == kBlank ? "" : "Text " + std::to_string(i) + " English");
      Fill(r.longTxt[1], 24, i == kBlank ? "" : "Text " + std::to_string(i) + " Deutsch");
      r.numMeaning = 1000 * static_cast<int32_t>(i) + 7;
      r.unit = static_cast<uint8_t>(i % kUnits);
    }
    // A German long text ending in NUL fill and with a Windows-1252 letter.
    std::memset(texts[41].longTxt[1], 0, 25);
    std::memcpy(texts[41].longTxt[1],
                "Gr\xF6\xDF"
                "e",
                5);
    for (unsigned u = 0; u < kUnits; ++u)
      units[u] = {static_cast<uint8_t>(0x10 + u),
                  static_cast<int16_t>(-100 * int(u)),
                  static_cast<int16_t>(1000 + u),
                  {'u', char('0' + u), ' ', ' ', '%'}};
    for (unsigned n = 0; n < kParams; ++n) {
      prh_param_descr &d = params[n];
      d.ident = static_cast<uint16_t>(2000 + n);
      d.txtNr = static_cast<uint16_t>(n % 5 == 0 ? kBlank : 1 + n);
      d.min = static_cast<uint16_t>(n);
      d.max = static_cast<uint16_t>(500 + n);
      d.dflt = static_cast<uint16_t>(100 + 3 * n);
      d.attrA = static_cast<uint8_t>(n);
      d.attrB = static_cast<uint8_t>(0x30 | ((n % 8) << 1));  // groups 0x00..0x0E
      d.flags = 0x02;
      d.unitPrmNr = PRH_NO_PARAM;
    }
    // Options: 10 sends numeric meanings and texts, 11 texts only, 12 both
    // and selects the unit of 20..22 and of value 2.
    for (uint8_t n : {uint8_t(10), uint8_t(11), kUnitSelPrm}) {
      params[n].min = 42;
      params[n].max = 46;
      params[n].dflt = 43;
    }
    params[10].flags = 0x0E;
    params[11].flags = 0x0A;
    params[kUnitSelPrm].flags = 0x0C;
    for (uint8_t n : {20, 21, 22}) params[n].unitPrmNr = kUnitSelPrm;
    params[kMaskPrm].dflt = 0x0133;  // broadcasts to nodes 0, 1, 4, 5
    params[kSrcNodePrm].dflt = 6;    // value 5 takes node 6's value 2
    params[kSrcValPrm].dflt = 2;
    params[kSrcNodePrm].min = params[kSrcValPrm].min = 0;  // defaults within their ranges
    params[kSrcNodePrm].max = 7;
    for (unsigned v = 0; v < kValues; ++v)
      values[v] = {static_cast<uint16_t>(3000 + v),
                   static_cast<uint16_t>(v == 1 ? kBlank : 30 + v),
                   static_cast<uint8_t>(v),
                   static_cast<uint8_t>(0x80 | v),
                   PRH_NO_PARAM,
                   PRH_NO_PARAM,
                   0,
                   PRH_NO_PARAM};
    values[2].unitPrmNr = kUnitSelPrm;
    values[5].srcNodePrmNr = kSrcNodePrm;
    values[5].srcValPrmNr = kSrcValPrm;
    values[5].slot = 5;
    t = {params, kParams, values,   kValues,  texts,  kTexts,
         units,  kUnits,  kNodePrm, kMaskPrm, kBlank, kPwPrm};
  }
  Second(const Second &) = delete;
};

// A node on the second description in a buffer of its own.
struct Node {
  Second d;
  std::vector<uint64_t> buf;
  prh_node node;
  explicit Node(bool acceptAll = false) {
    buf.resize(prh_tables_buffer_size(&d.t) / 8);
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.tables = &d.t;
    cfg.buffer = buf.data();
    cfg.buffer_size = buf.size() * 8;
    cfg.node_number = kOwn;
    cfg.accept_all = acceptAll;
    for (uint16_t k = 0; k < 4; ++k) cfg.passwords[k] = static_cast<uint16_t>(9000 + k);
    EXPECT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  }
  // Sends bytes 1.. of a request from node `from` to this node.
  int Send(uint8_t from, uint8_t code, Bytes payload, Telegram &tx) {
    Telegram rx = Filled();
    rx.bytes[1] = 1u << kOwn;
    rx.bytes[2] = static_cast<uint8_t>(payload.size());
    rx.bytes[3] = static_cast<uint8_t>(code | from);
    for (size_t i = 0; i < payload.size(); ++i) rx.bytes[4 + i] = payload[i];
    tx = Filled();
    return prh_node_receive(&node, &rx, &tx);
  }
};

// What the description says a node's replies hold.
struct Model {
  const Second &d;
  std::vector<uint16_t> ary;
  int editPrm = -1;
  uint16_t pending = 0;

  explicit Model(const Second &s) : d(s), ary(kParams) {
    for (unsigned n = 0; n < kParams; ++n) ary[n] = d.params[n].dflt;
    ary[kNodePrm] = kOwn;
    for (unsigned k = 0; k < 4; ++k) ary[kPwPrm + k] = static_cast<uint16_t>(9000 + k);
  }
  uint16_t Default(unsigned n) const {
    if (n == kNodePrm) return kOwn;
    if (n >= kPwPrm && n < kPwPrm + 4u) return static_cast<uint16_t>(9000 + n - kPwPrm);
    return d.params[n].dflt;
  }
  uint16_t Eff(unsigned n) const { return int(n) == editPrm ? pending : ary[n]; }
  static Bytes Word(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v & 0xFF)}; }
  // The characters a selector picks: long or short, German for code 1.
  Bytes Text(unsigned t, uint8_t sel) const {
    const prh_text_rec &r = d.texts[t];
    const bool german = (sel & 0x7F) == 1;
    const char *c = (sel & 0x80) ? r.longTxt[german] : r.shortTxt[german];
    return Bytes(c, c + ((sel & 0x80) ? 24 : 10));
  }
  static uint8_t Size(uint8_t sel) { return (sel & 0x80) ? 25 : 11; }
  Bytes Unit(const prh_unit_descr &u) const {
    return Bytes{u.fmt} + Word(uint16_t(u.min)) + Word(uint16_t(u.max)) +
           Bytes(u.unitTxt, u.unitTxt + 5);
  }
  Bytes UnitOfText(unsigned t) const {
    if (t >= kTexts) return {0, 0, 0, 0, 0, ' ', ' ', ' ', ' ', ' '};
    return Unit(d.units[d.texts[t].unit]);
  }

  Bytes PrmRpl(uint8_t from, unsigned n, uint8_t sel) const {
    const prh_param_descr &p = d.params[n];
    const uint16_t v = Eff(n);
    const bool isTxt = v < kTexts;
    uint16_t second = v;
    if (p.flags & 0x04) second = isTxt ? uint16_t(d.texts[v].numMeaning & 0xFFFF) : 0;
    Bytes text;
    if ((p.flags & 0x08) && isTxt)
      text = Bytes{Size(sel)} + Text(v, sel);
    else
      text = {0};
    Bytes b = {uint8_t(1u << from), uint8_t(6 + text.size()), uint8_t(0x10 | kOwn), uint8_t(n)};
    return b + Word(v) + Word(second) + Bytes{uint8_t(int(n) == editPrm ? 0x80 : 0)} + text;
  }
  Bytes PrmPflRpl(uint8_t from, unsigned n, uint8_t sel) const {
    const prh_param_descr &p = d.params[n];
    const unsigned unitTxt = p.unitPrmNr == PRH_NO_PARAM ? p.txtNr : Eff(p.unitPrmNr);
    Bytes name = p.txtNr == kBlank ? Bytes{0} : Bytes{Size(sel)} + Text(p.txtNr, sel);
    Bytes b = {uint8_t(1u << from),
               uint8_t(20 + name.size()),
               uint8_t(0x18 | kOwn),
               uint8_t(n),
               p.attrA,
               p.attrB,
               p.flags};
    return b + Word(p.min) + Word(p.max) + UnitOfText(unitTxt) + Word(p.ident) + name;
  }
  Bytes ValPflRpl(uint8_t from, unsigned v, uint8_t sel) const {
    const prh_value_descr &x = d.values[v];
    const unsigned unitTxt = x.unitPrmNr == PRH_NO_PARAM ? x.txtNr : Eff(x.unitPrmNr);
    const bool src = x.srcNodePrmNr != PRH_NO_PARAM && x.srcValPrmNr != PRH_NO_PARAM;
    Bytes name = x.txtNr == kBlank ? Bytes{0} : Bytes{Size(sel)} + Text(x.txtNr, sel);
    Bytes b = {uint8_t(1u << from),
               uint8_t(17 + name.size()),
               uint8_t(0x08 | kOwn),
               uint8_t(v),
               x.attrA,
               x.attrB,
               uint8_t(src ? ary[x.srcNodePrmNr] : 0xFF),
               uint8_t(src ? ary[x.srcValPrmNr] : 0xFF)};
    return b + UnitOfText(unitTxt) + Word(x.ident) + name;
  }
};

const uint8_t kSels[] = {0x00, 0x01, 0x80, 0x81, 0x05};

TEST(SecondTables, PassTheCheckAndNeedABuffer) {
  Second d;
  char why[120] = "x";
  EXPECT_EQ(prh_tables_check(&d.t, why, sizeof why), PRH_OK);
  EXPECT_STREQ(why, "");
  EXPECT_EQ(prh_tables_buffer_size(&d.t),
            (PRH_TABLES_STATE_SIZE(kParams, kValues, kTexts, kUnits) + 7) / 8 * 8);
  prh_node node;
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.tables = &d.t;
  EXPECT_EQ(prh_node_init(&node, &cfg), PRH_ENOSPC);  // no buffer
  std::vector<uint64_t> buf(prh_tables_buffer_size(&d.t) / 8 + 1);
  cfg.buffer = buf.data();
  cfg.buffer_size = prh_tables_buffer_size(&d.t) - 8;
  EXPECT_EQ(prh_node_init(&node, &cfg), PRH_ENOSPC);  // too small
  cfg.buffer = reinterpret_cast<unsigned char *>(buf.data()) + 2;
  cfg.buffer_size = prh_tables_buffer_size(&d.t);
  EXPECT_EQ(prh_node_init(&node, &cfg), PRH_EINVAL);  // not aligned
  cfg.buffer = buf.data();
  EXPECT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  EXPECT_EQ(prh_node_tables(&node), &d.t);
}

TEST(SecondTables, ReadsAndProfilesOfEveryParameter) {
  Node n;
  const Model m(n.d);
  Telegram tx;
  for (unsigned p = 0; p < kParams + 3; ++p)
    for (uint8_t sel : kSels) {
      SCOPED_TRACE("parameter " + std::to_string(p) + " sel " + std::to_string(sel));
      ASSERT_EQ(n.Send(2, PRH_CMD_REQ_PRM, {uint8_t(p), sel}, tx), 1);
      if (p < kParams)
        EXPECT_TRUE(RecordIs(tx, m.PrmRpl(2, p, sel)));
      else  // the null reply
        EXPECT_TRUE(RecordIs(tx, {0x04, 7, uint8_t(0x10 | kOwn), uint8_t(p), 0, 0, 0, 0, 0, 0}));
      ASSERT_EQ(n.Send(2, PRH_CMD_REQ_PRM_PFL, {uint8_t(p), sel}, tx), 1);
      if (p < kParams)
        EXPECT_TRUE(RecordIs(tx, m.PrmPflRpl(2, p, sel)));
      else
        EXPECT_TRUE(RecordIs(tx, Bytes{0x04, 21, uint8_t(0x18 | kOwn), uint8_t(p)} + Bytes(12, 0) +
                                     Str("     ") + Bytes{0, 0, 0}));
    }
}

TEST(SecondTables, EditsStoresAndResetsMoveTheRightParameter) {
  Node n;
  Model m(n.d);
  Telegram tx;
  // An edit of the unit-selecting option parameter changes the units that
  // parameters 20..22 and value 2 report, before anything is stored.
  ASSERT_EQ(n.Send(1, PRH_CMD_EDT_PRM, {kUnitSelPrm, 0, 45}, tx), 1);
  m.editPrm = kUnitSelPrm;
  m.pending = 45;
  EXPECT_TRUE(RecordIs(tx, m.PrmRpl(1, kUnitSelPrm, 0)));
  ASSERT_EQ(n.Send(2, PRH_CMD_REQ_PRM_PFL, {21, 0x80}, tx), 1);
  EXPECT_TRUE(RecordIs(tx, m.PrmPflRpl(2, 21, 0x80)));
  ASSERT_EQ(n.Send(2, PRH_CMD_REQ_VAL_PFL, {2, 0x01}, tx), 1);
  EXPECT_TRUE(RecordIs(tx, m.ValPflRpl(2, 2, 0x01)));
  // The store ends the edit.
  ASSERT_EQ(n.Send(1, PRH_CMD_SET_PRM, {kUnitSelPrm, 0, 45}, tx), 1);
  m.ary[kUnitSelPrm] = 45;
  m.editPrm = -1;
  EXPECT_TRUE(RecordIs(tx, m.PrmRpl(1, kUnitSelPrm, 0)));
  // EdtDflt and ReqRstDflt start at the node's default: the configured
  // node number and passwords in their roles' places.
  for (uint8_t p : {uint8_t(kNodePrm), uint8_t(kPwPrm + 2), uint8_t(17)}) {
    ASSERT_EQ(n.Send(1, PRH_CMD_EDT_DFLT, {p}, tx), 1);
    m.editPrm = p;
    m.pending = m.Default(p);
    EXPECT_TRUE(RecordIs(tx, m.PrmRpl(1, p, 0))) << int(p);
    ASSERT_EQ(n.Send(3, PRH_CMD_REQ_RST_DFLT, {p}, tx), 1);
    EXPECT_TRUE(RecordIs(tx, m.PrmRpl(3, p, 0))) << int(p);
  }
  prh_edit_state e;
  ASSERT_EQ(prh_node_edit(&n.node, &e), PRH_OK);
  EXPECT_EQ(e.prm_nr, 17);
  EXPECT_EQ(e.editor_mask, 1u << 3);
}

TEST(SecondTables, GroupResetsRestoreTheirGroupsOnly) {
  for (unsigned gb = 0; gb < 0x20; ++gb) {
    Node n(true);  // its node number is overwritten below
    Model m(n.d);
    Telegram tx;
    std::vector<uint16_t> words(kParams, 0xBEEF);
    ASSERT_EQ(prh_node_load(&n.node, words.data()), PRH_OK);
    ASSERT_EQ(n.Send(1, PRH_CMD_SET_DFLT, {uint8_t(gb | 0xE0)}, tx), 0);
    const unsigned group = gb & 0x0E;
    for (unsigned p = 0; p < kParams; ++p) {
      const unsigned g = (p % 8) << 1;
      const bool reset = (gb & 0x10) ? g <= group : g == group;
      words[p] = reset ? m.Default(p) : 0xBEEF;
    }
    std::vector<uint16_t> saved(kParams + 1, 0x5A5A);
    ASSERT_EQ(prh_node_save(&n.node, saved.data()), PRH_OK);
    EXPECT_EQ(saved.back(), 0x5A5A) << "wrote past the node's parameters";
    saved.pop_back();
    EXPECT_EQ(saved, words) << "group byte " << gb;
  }
}

TEST(SecondTables, ValuesProfilesSubscriptionsAndBroadcasts) {
  Node n;
  Model m(n.d);
  Telegram tx;
  for (unsigned v = 0; v < kValues; ++v)
    ASSERT_EQ(prh_node_value_write(&n.node, v, uint16_t(0x1100 + v), uint8_t(v)), PRH_OK);
  for (unsigned v = 0; v < kValues + 2; ++v) {
    ASSERT_EQ(n.Send(5, PRH_CMD_REQ_VAL, {uint8_t(v)}, tx), 1);
    if (v < kValues)
      EXPECT_TRUE(RecordIs(tx, {0x20, 4, kOwn, uint8_t(v), 0x11, uint8_t(v), uint8_t(v)}));
    else
      EXPECT_TRUE(RecordIs(tx, {0x20, 4, kOwn, uint8_t(v), 0, 0, 0}));
    for (uint8_t sel : kSels) {
      ASSERT_EQ(n.Send(5, PRH_CMD_REQ_VAL_PFL, {uint8_t(v), sel}, tx), 1);
      if (v < kValues)
        EXPECT_TRUE(RecordIs(tx, m.ValPflRpl(5, v, sel))) << v;
      else
        EXPECT_TRUE(RecordIs(
            tx, Bytes{0x20, 18, uint8_t(0x08 | kOwn), uint8_t(v), 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0} +
                    Str("     ") + Bytes{0, 0, 0}));
    }
  }
  // Value 5 takes node 6's value 2 (parameters 25 and 26), no other.
  Telegram rx = prh_test::Tg({1u << kOwn, 4, 0x06, 2, 0xAB, 0xCD, 0x77});
  EXPECT_EQ(prh_node_receive(&n.node, &rx, &tx), 0);
  rx = prh_test::Tg({1u << kOwn, 4, 0x05, 2, 0x01, 0x02, 0x03});  // node 5: not subscribed
  EXPECT_EQ(prh_node_receive(&n.node, &rx, &tx), 0);
  uint16_t value = 0;
  uint8_t status = 0;
  ASSERT_EQ(prh_node_value_read(&n.node, 5, &value, &status), PRH_OK);
  EXPECT_EQ(value, 0xABCD);
  EXPECT_EQ(status, 0x77);
  // The host's broadcasts go to the low byte of the mask parameter's default.
  Telegram out = Filled();
  ASSERT_EQ(prh_node_value_broadcast(&n.node, 5, &out), PRH_OK);
  EXPECT_TRUE(RecordIs(out, {0x33, 4, kOwn, 5, 0xAB, 0xCD, 0x77}));
  // A SetValPfl renames value 3 and rewrites its unit (that of text 33).
  const Bytes set = Bytes{1u << kOwn, 22, 0x48 | 2, 3, 0x00, 0x99, 0x00, 0x10, 0x00, 0x20} +
                    Str("abcde") + Str("New name  ");
  rx = Filled();
  std::memcpy(rx.bytes + 1, set.data(), set.size());
  ASSERT_EQ(prh_node_receive(&n.node, &rx, &tx), 1);
  EXPECT_TRUE(RecordIs(tx, Bytes{0x04, 28, uint8_t(0x08 | kOwn), 3, 3, 0x83, 0xFF, 0xFF, 0x99, 0x00,
                                 0x10, 0x00, 0x20} +
                               Str("abcde") + Bytes{0x0B, 0xBB, 11} + Str("New name  ")));
  // The node's copy changed, the caller's tables did not.
  EXPECT_EQ(std::string(n.d.texts[33].shortTxt[0]), "T33 en    ");
}

TEST(SecondTables, NodeLacksBeyondItsCountsAndScreensItsNumber) {
  Node n;
  prh_param_state ps;
  EXPECT_EQ(prh_node_param(&n.node, kParams - 1, &ps), PRH_OK);
  EXPECT_EQ(prh_node_param(&n.node, kParams, &ps), PRH_ERANGE);
  EXPECT_EQ(prh_node_value_write(&n.node, kValues, 1, 1), PRH_ERANGE);
  char text[32];
  EXPECT_EQ(prh_node_text(&n.node, 41, 0x81, text, sizeof text), 24);
  EXPECT_EQ(0, std::memcmp(text,
                           "Gr\xF6\xDF"
                           "e\0\0",
                           8));
  EXPECT_EQ(prh_node_text(&n.node, kTexts, 0, text, sizeof text), PRH_ERANGE);
  prh_unit_info u;
  EXPECT_EQ(prh_node_unit(&n.node, kUnits - 1, &u), PRH_OK);
  EXPECT_EQ(prh_node_unit(&n.node, kUnits, &u), PRH_ERANGE);
  EXPECT_EQ(prh_node_number(&n.node), kOwn);
  Telegram tx;
  Telegram rx = prh_test::Tg({0x80, 2, 0x90 | 1, 4, 0});  // to node 7, not this one
  EXPECT_EQ(prh_node_receive(&n.node, &rx, &tx), 0);
  // Requests carry the node-number parameter's value as sender.
  Telegram req = Filled();
  ASSERT_EQ(prh_node_build_req_val(&n.node, 0x02, 9, &req), PRH_OK);
  EXPECT_TRUE(RecordIs(req, {0x02, 1, 0x80 | kOwn, 9}));
}

// The built-in tables through a prh_tables of the caller's: the same node,
// telegram for telegram.
TEST(BuiltinTables, ACopyAnswersAsTheDefaultNode) {
  const prh_tables *b = prh_tables_builtin();
  char why[80];
  ASSERT_EQ(prh_tables_check(b, why, sizeof why), PRH_OK) << why;
  EXPECT_EQ(prh_tables_buffer_size(b), 0u);
  EXPECT_EQ(prh_tables_buffer_size(nullptr), 0u);
  const prh_tables copy = *b;
  prh_node a, c;
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.accept_all = 1;
  ASSERT_EQ(prh_node_init(&a, &cfg), PRH_OK);
  cfg.tables = &copy;
  ASSERT_EQ(prh_node_init(&c, &cfg), PRH_OK);
  uint32_t x = 12345;
  auto rnd = [&x] { return (x = x * 1664525u + 1013904223u) >> 16; };
  for (int i = 0; i < 20000; ++i) {
    Telegram rx;
    for (uint8_t &byte : rx.bytes) byte = static_cast<uint8_t>(rnd());
    rx.bytes[4] = static_cast<uint8_t>(rnd() % 30);
    Telegram ta = Filled(), tc = Filled();
    ASSERT_EQ(prh_node_receive(&a, &rx, &ta), prh_node_receive(&c, &rx, &tc));
    ASSERT_TRUE(prh_test::SameRecord(ta, tc)) << "telegram " << i;
  }
  uint16_t wa[25], wc[25];
  prh_node_save(&a, wa);
  prh_node_save(&c, wc);
  EXPECT_EQ(0, std::memcmp(wa, wc, sizeof wa));
}

// Tables with one fault each: refused by the check with the entry and field
// named, and by prh_node_init.
struct Fault {
  const char *name;
  void (*spoil)(Second &);
  const char *why;
};

const Fault kFaults[] = {
    {"dangling text", [](Second &d) { d.params[12].txtNr = 99; },
     "params[12].txtNr: text 99 does not exist"},
    {"dangling value name", [](Second &d) { d.values[4].txtNr = kTexts; },
     "values[4].txtNr: text 50 does not exist"},
    {"option range outside the texts", [](Second &d) { d.params[10].max = kTexts; },
     "params[10].max: option text 50 does not exist"},
    {"empty option range", [](Second &d) { d.params[11].min = 47; },
     "params[11].min: option range 47..46 is empty"},
    {"unit parameter missing", [](Second &d) { d.params[20].unitPrmNr = kParams; },
     "params[20].unitPrmNr: parameter 40 does not exist"},
    {"value source missing", [](Second &d) { d.values[5].srcValPrmNr = 200; },
     "values[5].srcValPrmNr: parameter 200 does not exist"},
    {"slot outside the values", [](Second &d) { d.values[5].slot = kValues; },
     "values[5].slot: value 6 does not exist"},
    {"unit number too large", [](Second &d) { d.texts[7].unit = kUnits; },
     "texts[7].unit: unit 8 does not exist"},
    {"text without its final NUL", [](Second &d) { d.texts[3].longTxt[1][24] = 'x'; },
     "texts[3].longTxt[1]: 24 characters with NUL bytes only as trailing fill, then a NUL"},
    {"character after NUL fill", [](Second &d) { d.texts[41].longTxt[1][20] = 'x'; },
     "texts[41].longTxt[1]: 24 characters with NUL bytes only as trailing fill, then a NUL"},
    {"too many parameters", [](Second &d) { d.t.paramCount = 256; },
     "paramCount: 256 parameters, at most 255"},
    {"too many values", [](Second &d) { d.t.valueCount = 300; },
     "valueCount: 300 values, at most 255"},
    {"too many units", [](Second &d) { d.t.unitCount = 257; }, "unitCount: 257 units, at most 256"},
    {"no parameters", [](Second &d) { d.t.paramCount = 0; },
     "paramCount: a node has at least one parameter"},
    {"missing array", [](Second &d) { d.t.texts = nullptr; }, "texts: missing (50 texts)"},
    {"node number role missing", [](Second &d) { d.t.nodeNumberPrm = kParams; },
     "nodeNumberPrm: parameter 40 does not exist"},
    {"broadcast mask role missing", [](Second &d) { d.t.broadcastMaskPrm = 0xFF; },
     "broadcastMaskPrm: parameter 255 does not exist"},
    {"blank text missing", [](Second &d) { d.t.blankTxtNr = kTexts; },
     "blankTxtNr: text 50 does not exist"},
    {"passwords past the end", [](Second &d) { d.t.firstPasswordPrm = 37; },
     "firstPasswordPrm: parameters 37..40 do not all exist"},
};

void PRH_CALL Collect(void *user, const char *msg) {
  static_cast<std::vector<std::string> *>(user)->push_back(msg);
}

TEST(TablesCheck, RefusesEachFaultNamingItsEntry) {
  for (const Fault &f : kFaults) {
    SCOPED_TRACE(f.name);
    Second d;
    f.spoil(d);
    char why[160];
    EXPECT_EQ(prh_tables_check(&d.t, why, sizeof why), PRH_ETABLES);
    EXPECT_STREQ(why, f.why);
    std::vector<std::string> all;
    EXPECT_EQ(prh_tables_check_all(&d.t, Collect, &all), 1);
    EXPECT_EQ(all, std::vector<std::string>{f.why});
    // prh_node_init refuses them and leaves the node as it was.
    std::vector<uint64_t> buf(100000);
    prh_node node;
    std::memset(&node, 0x5C, sizeof node);
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.tables = &d.t;
    cfg.buffer = buf.data();
    cfg.buffer_size = buf.size() * 8;
    EXPECT_EQ(prh_node_init(&node, &cfg), PRH_ETABLES);
    EXPECT_EQ(node.opaque.bytes[100], 0x5C);
  }
}

TEST(TablesCheck, ReportsEveryProblemAndTruncatesWhy) {
  Second d;
  d.params[1].txtNr = 60;
  d.params[2].unitPrmNr = 41;
  d.t.blankTxtNr = 70;
  std::vector<std::string> all;
  EXPECT_EQ(prh_tables_check_all(&d.t, Collect, &all), 3);
  EXPECT_EQ(all, (std::vector<std::string>{"params[1].txtNr: text 60 does not exist",
                                           "params[2].unitPrmNr: parameter 41 does not exist",
                                           "blankTxtNr: text 70 does not exist"}));
  char why[8];
  EXPECT_EQ(prh_tables_check(&d.t, why, sizeof why), PRH_ETABLES);
  EXPECT_STREQ(why, "params[");
  EXPECT_EQ(prh_tables_check(&d.t, nullptr, 0), PRH_ETABLES);
  EXPECT_EQ(prh_tables_check(nullptr, why, sizeof why), PRH_EINVAL);
  EXPECT_EQ(prh_tables_check_all(nullptr, nullptr, nullptr), PRH_EINVAL);
}

// Tables a node takes whose fields disagree in meaning: each reported by
// the review with its entry and field, in the review's order, and still
// taken by prh_node_init.
struct Finding {
  const char *name;
  void (*spoil)(Second &);
  std::vector<std::string> says;
};

void BlankUnit(prh_unit_descr &u) { u = {0, 0, 0, {' ', ' ', ' ', ' ', ' '}}; }

const Finding kFindings[] = {
    {"an option default that is none of the options",
     [](Second &d) { d.params[11].dflt = 99; },
     {"params[11].dflt: default 99 lies outside the range 42..46"}},
    {"plain defaults below and above, compared unsigned",
     [](Second &d) {
       d.params[5].dflt = 4;
       d.params[6].min = 0x8000;
       d.params[6].max = 0xFFFF;
       d.params[6].dflt = 0x7FFF;
       d.params[7].dflt = 508;
     },
     {"params[5].dflt: default 4 lies outside the range 5..505",
      "params[6].dflt: default 32767 lies outside the range 32768..65535",
      "params[7].dflt: default 508 lies outside the range 7..507"}},
    {"an empty plain range",
     [](Second &d) { d.params[8].min = 600; },
     {"params[8].min: the range 600..508 is empty"}},
    {"a unit parameter that is no selection list",
     [](Second &d) { d.params[21].unitPrmNr = 13; },
     {"params[21].unitPrmNr: parameter 13 is not a selection list (flags 0x02)"}},
    {"a plain unit parameter whose values name no text",
     [](Second &d) {
       d.values[2].unitPrmNr = 13;
       d.params[13].min = 50;
       d.params[13].max = 60;
       d.params[13].dflt = 55;
     },
     {"values[2].unitPrmNr: parameter 13 is not a selection list (flags 0x02)",
      "values[2].unitPrmNr: the values 50..60 of parameter 13 name no unit"}},
    {"options that all name the blank unit",
     [](Second &d) {
       BlankUnit(d.units[7]);
       for (unsigned t = 42; t <= 46; ++t) d.texts[t].unit = 7;
       d.params[21].unitPrmNr = PRH_NO_PARAM;
       d.params[22].unitPrmNr = PRH_NO_PARAM;
     },
     {"params[20].unitPrmNr: the values 42..46 of parameter 12 name no unit",
      "values[2].unitPrmNr: the values 42..46 of parameter 12 name no unit"}},
    {"one option naming a unit is enough",
     [](Second &d) {
       BlankUnit(d.units[7]);
       for (unsigned t = 42; t <= 45; ++t) d.texts[t].unit = 7;
     },
     {}},
    {"selection lists where numbers belong",
     [](Second &d) {
       d.values[5].srcNodePrmNr = 10;
       d.values[5].srcValPrmNr = 11;
       d.t.nodeNumberPrm = 12;
       d.t.broadcastMaskPrm = 10;
       d.t.firstPasswordPrm = 9;
     },
     {"values[5].srcNodePrmNr: parameter 10 is a selection list (flags 0x0E), not a node number",
      "values[5].srcValPrmNr: parameter 11 is a selection list (flags 0x0A), not a value number",
      "nodeNumberPrm: parameter 12 is a selection list (flags 0x0C), not a node number",
      "broadcastMaskPrm: parameter 10 is a selection list (flags 0x0E), not a mask",
      "firstPasswordPrm: parameter 10 is a selection list (flags 0x0E), not a password",
      "firstPasswordPrm: parameter 11 is a selection list (flags 0x0A), not a password",
      "firstPasswordPrm: parameter 12 is a selection list (flags 0x0C), not a password"}},
};

TEST(TablesReview, ReportsEachFindingAndTheNodeStillTakesTheTables) {
  for (const Finding &f : kFindings) {
    SCOPED_TRACE(f.name);
    Second d;
    f.spoil(d);
    ASSERT_EQ(prh_tables_check(&d.t, nullptr, 0), PRH_OK);
    std::vector<std::string> all;
    EXPECT_EQ(prh_tables_review(&d.t, Collect, &all), static_cast<int>(f.says.size()));
    EXPECT_EQ(all, f.says);
    EXPECT_EQ(prh_tables_review(&d.t, nullptr, nullptr), static_cast<int>(f.says.size()));
    std::vector<uint64_t> buf(prh_tables_buffer_size(&d.t) / 8);
    prh_node node;
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.tables = &d.t;
    cfg.buffer = buf.data();
    cfg.buffer_size = buf.size() * 8;
    EXPECT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  }
}

TEST(TablesReview, TheNodeAnswersWithTheDefaultItFindsOutOfRange) {
  Node n;  // a fresh second description
  n.d.params[11].dflt = 99;
  std::vector<std::string> all;
  EXPECT_EQ(prh_tables_review(&n.d.t, Collect, &all), 1);
  // The node loads what the tables say: values outside a range stay allowed.
  std::vector<uint64_t> buf(prh_tables_buffer_size(&n.d.t) / 8);
  prh_node node;
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.tables = &n.d.t;
  cfg.buffer = buf.data();
  cfg.buffer_size = buf.size() * 8;
  ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  prh_param_state st;
  ASSERT_EQ(prh_node_param(&node, 11, &st), PRH_OK);
  EXPECT_EQ(st.value, 99);
}

TEST(TablesReview, SoundTablesReportNothingAndRefusedOnesAreNotReviewed) {
  std::vector<std::string> all;
  EXPECT_EQ(prh_tables_review(prh_tables_builtin(), Collect, &all), 0);
  Second d;
  EXPECT_EQ(prh_tables_review(&d.t, Collect, &all), 0);
  EXPECT_EQ(all, std::vector<std::string>{});
  // Tables the check refuses: no finding, however wrong their meaning too.
  d.params[11].dflt = 99;
  d.params[12].txtNr = 99;
  EXPECT_EQ(prh_tables_review(&d.t, Collect, &all), PRH_ETABLES);
  d.t.texts = nullptr;
  EXPECT_EQ(prh_tables_review(&d.t, Collect, &all), PRH_ETABLES);
  EXPECT_EQ(all, std::vector<std::string>{});
  EXPECT_EQ(prh_tables_review(nullptr, Collect, &all), PRH_EINVAL);
}

}  // namespace
