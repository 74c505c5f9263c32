// The node instance API against the described receive sequence, and the
// contract of every call: what it writes, what it refuses.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "node/node_state.h"
#include "prh_config.h"
#include "prh_node.h"
#include "support.h"

namespace {

using prh_test::Filled;
using prh_test::RecordIs;
using prh_test::SameRecord;
using prh_test::Tg;
using Bytes = std::vector<uint8_t>;
using prh_test::operator+;

// A deterministic stream of telegrams that reaches every code, sender,
// existing and absent numbers, both text forms and languages.
class TelegramStream {
 public:
  explicit TelegramStream(uint32_t seed) : x_(seed) {}
  Telegram Next() {
    static const uint8_t kNumbers[] = {0, 3, 4, 10, 11, 12, 13, 14, 18, 21, 24, 25, 41, 42, 255};
    static const uint8_t kSels[] = {0x00, 0x01, 0x80, 0x81, 0x20, 0xFF};
    Telegram t = Filled(static_cast<uint8_t>(Rand()));
    for (uint8_t &b : t.bytes) b = static_cast<uint8_t>(Rand());
    t.bytes[3] = static_cast<uint8_t>(Rand());
    t.bytes[4] = kNumbers[Rand() % sizeof kNumbers];
    // SetDflt's group byte and the values' numbers come from the same byte.
    if ((t.bytes[3] & 0xF8) == PRH_CMD_REQ_VAL || (t.bytes[3] & 0xF8) == PRH_CMD_REQ_VAL_PFL ||
        (t.bytes[3] & 0xF8) == PRH_CMD_SET_VAL_PFL)
      t.bytes[4] = static_cast<uint8_t>(Rand() % 6);
    if (Rand() % 2) t.bytes[5] = kSels[Rand() % sizeof kSels];
    return t;
  }

 private:
  uint32_t Rand() {
    x_ = x_ * 1664525u + 1013904223u;
    return x_ >> 16;
  }
  uint32_t x_;
};

bool Answered(uint8_t code) {
  prh_command_info info;
  return prh_command_describe(code, &info) == PRH_OK &&
         (info.receipt == PRH_RECEIPT_ANSWERED || info.receipt == PRH_RECEIPT_BY_HOST);
}

// The described host loop on a state of its own, for comparison.
struct LegacyHost {
  prh::NodeState s = prh_test::LoadedNode();
  PrHDfltValFn dflt;
  explicit LegacyHost(PrHDfltValFn fn) : dflt(fn) {}
  void Receive(Telegram rx, Telegram &tx) {
    prh::PrHandler(s, rx, tx);
    if ((rx.bytes[3] & 0xF8) == PRH_CMD_SET_PRM) prh::PrHandlerSetParam(s, rx, tx);
    if ((rx.bytes[3] & 0xF8) == PRH_CMD_REQ_RST_DFLT) prh::PrHandlerReqRstDflt(s, dflt, rx, tx);
  }
};

uint16_t PRH_CALL DescriptorDefault(unsigned, unsigned n) {
  prh_node node;
  prh_node_init(&node, nullptr);
  prh_param_info info;
  prh_node_param_describe(&node, n, &info);
  return info.dflt;
}
uint16_t PRH_CALL LegacyMixed(unsigned node, unsigned n) {
  return static_cast<uint16_t>(node * 1000 + n);
}
uint16_t PRH_CALL NodeMixed(void *user, unsigned node, unsigned n) {
  ++*static_cast<int *>(user);
  return static_cast<uint16_t>(node * 1000 + n);
}

void ExpectSameAsLegacy(LegacyHost &legacy, prh_node &node, uint32_t seed) {
  TelegramStream stream(seed);
  for (int i = 0; i < 20000; ++i) {
    const Telegram rx = stream.Next();
    const Telegram rxCopy = rx;
    Telegram want = Filled(), got = Filled();
    legacy.Receive(rx, want);
    const int r = prh_node_receive(&node, &rx, &got);
    ASSERT_EQ(r, Answered(rx.bytes[3]) ? 1 : 0) << "telegram " << i;
    ASSERT_TRUE(SameRecord(got, want)) << "telegram " << i << ", code 0x" << std::hex
                                       << int(rx.bytes[3] & 0xF8) << " prm " << int(rx.bytes[4]);
    ASSERT_TRUE(SameRecord(rx, rxCopy)) << "rx was written, telegram " << i;
  }
  uint16_t words[25];
  ASSERT_EQ(prh_node_save(&node, words), PRH_OK);
  EXPECT_EQ(0, std::memcmp(words, legacy.s.prm.PrmAry, sizeof words));
  prh_edit_state e;
  ASSERT_EQ(prh_node_edit(&node, &e), PRH_OK);
  EXPECT_EQ(e.prm_nr, legacy.s.prm.PrmEditBuf.prmNr);
  EXPECT_EQ(e.editor_mask, legacy.s.prm.PrmEditBuf.editorMask);
}

// A node that hears everything answers as the described sequence does.
TEST(NodeReceive, RepliesAsTheDescribedSequenceWithoutCallback) {
  LegacyHost legacy(DescriptorDefault);
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.accept_all = 1;
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  ExpectSameAsLegacy(legacy, node, 1);
}

TEST(NodeReceive, RepliesAsTheDescribedSequenceWithCallback) {
  LegacyHost legacy(LegacyMixed);
  int calls = 0;
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.on_reset_default = NodeMixed;
  cfg.user = &calls;
  cfg.accept_all = 1;
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  ExpectSameAsLegacy(legacy, node, 2);
  EXPECT_GT(calls, 0);
}

TEST(NodeReceive, OverviewExchange) {
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  const Telegram rx = Tg({0x80, 0x02, 0x93, 0x0A, 0x00});
  Telegram tx = Filled();
  EXPECT_EQ(prh_node_receive(&node, &rx, &tx), 1);
  EXPECT_TRUE(
      RecordIs(tx, Bytes{0x08, 17, 0x17, 0x0A, 0, 0, 0, 0, 0, 11} + std::string("English   ")));
}

TEST(NodeReceive, StoredAndIgnoredCodesLeaveTxAlone) {
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  for (unsigned code = 0; code < 256; code += 8) {
    if (Answered(static_cast<uint8_t>(code))) continue;
    const Telegram rx = Tg({0xFF, 3, static_cast<uint8_t>(code | 2), 0x0E, 0, 0});
    Telegram tx = Filled();
    EXPECT_EQ(prh_node_receive(&node, &rx, &tx), 0) << code;
    EXPECT_TRUE(RecordIs(tx, {})) << code;
  }
}

// A batch is the same telegrams one by one: the same replies, the same node
// afterwards, and the records of telegrams without a reply left alone.
TEST(NodeReceiveMany, EqualsOneCallPerTelegram) {
  prh_node one, many;
  std::memset(&one, 0, sizeof one);  // so that the whole storage compares
  std::memset(&many, 0, sizeof many);
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.accept_all = 1;  // the stream renumbers the node; keep every code reached
  ASSERT_EQ(prh_node_init(&one, &cfg), PRH_OK);
  ASSERT_EQ(prh_node_init(&many, &cfg), PRH_OK);
  TelegramStream stream(99);
  std::vector<Telegram> rx(3000), tx(rx.size(), Filled(0xA5)), expected(rx.size(), Filled(0xA5));
  for (Telegram &t : rx) t = stream.Next();
  std::vector<uint8_t> replied(rx.size(), 7);
  int wanted = 0;
  for (size_t i = 0; i < rx.size(); ++i) wanted += prh_node_receive(&one, &rx[i], &expected[i]);
  int got = 0;
  for (size_t at = 0, batch = 1; at < rx.size(); at += batch, batch = batch * 3 + 1) {
    const size_t n = std::min(batch, rx.size() - at);
    const int r = prh_node_receive_many(&many, &rx[at], n, &tx[at], &replied[at]);
    ASSERT_GE(r, 0);
    got += r;
  }
  EXPECT_EQ(got, wanted);
  const Telegram untouched = Filled(0xA5);
  for (size_t i = 0; i < rx.size(); ++i) {
    EXPECT_TRUE(SameRecord(tx[i], expected[i])) << i;
    EXPECT_EQ(replied[i], std::memcmp(&expected[i], &untouched, sizeof(Telegram)) != 0 ? 1 : 0)
        << i;
  }
  EXPECT_EQ(std::memcmp(&one, &many, sizeof one), 0);
}

TEST(NodeReceiveMany, RefusesBadArgumentsAndHandlesNothing) {
  prh_node node;
  std::memset(&node, 0, sizeof node);
  Telegram rx[3] = {Tg({0x80, 2, 0x93, 10, 0}), Tg({0x80, 2, 0x93, 10, 0}),
                    Tg({0x80, 2, 0x93, 10, 0})};
  Telegram tx[3] = {Filled(), Filled(), Filled()};
  uint8_t replied[3] = {9, 9, 9};
  EXPECT_EQ(prh_node_receive_many(&node, rx, 3, tx, replied), PRH_ENOTINIT);
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  EXPECT_EQ(prh_node_receive_many(nullptr, rx, 3, tx, replied), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive_many(&node, nullptr, 3, tx, replied), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive_many(&node, rx, 3, nullptr, replied), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive_many(&node, rx, 3, tx, nullptr), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive_many(&node, rx, 3, rx + 2, replied), PRH_EINVAL);  // tx over rx
  EXPECT_EQ(prh_node_receive_many(&node, rx, 3, tx, tx[2].bytes + 49), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive_many(&node, rx, 65536, tx, replied), PRH_ERANGE);
  EXPECT_EQ(prh_node_receive_many(&node, nullptr, 0, nullptr, nullptr), 0);
  for (const Telegram &t : tx) EXPECT_TRUE(RecordIs(t, {}));
  for (const uint8_t r : replied) EXPECT_EQ(r, 9);
  EXPECT_EQ(prh_node_receive_many(&node, rx, 3, tx, replied), 3);
  for (const uint8_t r : replied) EXPECT_EQ(r, 1);
}

// ---- Configuration: passwords and the reset callback ----------------------

struct TwoNodes : ::testing::Test {
  prh_node a, b;
  void SetUp() override {
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    ASSERT_EQ(prh_node_init(&a, &cfg), PRH_OK);
    for (int k = 0; k < 4; ++k) cfg.passwords[k] = static_cast<uint16_t>(9000 + k);
    ASSERT_EQ(prh_node_init(&b, &cfg), PRH_OK);
    const uint16_t five[25] = {5};
    uint16_t words[25];
    prh_node_save(&b, words);
    words[0] = five[0];
    ASSERT_EQ(prh_node_load(&b, words), PRH_OK);
  }
  static uint16_t Word(const Telegram &t, int pos) {
    return static_cast<uint16_t>(t.bytes[pos] << 8 | t.bytes[pos + 1]);
  }
};

TEST_F(TwoNodes, AnswerTheSameTelegramsIndependently) {
  struct Case {
    const char *name;
    Telegram rx;
    uint8_t cmdNodeA, cmdNodeB;  // reply byte 3: code | node number
    uint16_t valueA, valueB;     // reply bytes 5..6
  };
  const Case cases[] = {
      // To nodes 5 and 7: both take every telegram.
      {"ReqPrm 18", Tg({0xA0, 2, 0x93, 18, 0}), 0x17, 0x15, PRH_PW_ADJUST_DEFAULT, 9000},
      {"EdtDflt 21", Tg({0xA0, 1, 0xFB, 21}), 0x17, 0x15, PRH_PW_SYSTEM_DEFAULT, 9003},
      {"ReqRstDflt 19", Tg({0xA0, 1, 0xBB, 19}), 0x17, 0x15, PRH_PW_SETUP_DEFAULT, 9001},
      {"SetPrm 20", Tg({0xA0, 3, 0x53, 20, 0x00, 0x07}), 0x17, 0x15, 7, 7},
      {"ReqPrm 20 after", Tg({0xA0, 2, 0x93, 20, 0}), 0x17, 0x15, 7, 7},
      {"ReqPrm 0", Tg({0xA0, 2, 0x93, 0, 0}), 0x17, 0x15, 7, 5},
  };
  for (const Case &c : cases) {
    Telegram ta = Filled(), tb = Filled();
    ASSERT_EQ(prh_node_receive(&a, &c.rx, &ta), 1) << c.name;
    ASSERT_EQ(prh_node_receive(&b, &c.rx, &tb), 1) << c.name;
    EXPECT_EQ(ta.bytes[3], c.cmdNodeA) << c.name;
    EXPECT_EQ(tb.bytes[3], c.cmdNodeB) << c.name;
    EXPECT_EQ(Word(ta, 5), c.valueA) << c.name;
    EXPECT_EQ(Word(tb, 5), c.valueB) << c.name;
  }
}

TEST_F(TwoNodes, PasswordIsTheDefaultEverywhere) {
  prh_param_info info;
  ASSERT_EQ(prh_node_param_describe(&b, 19, &info), PRH_OK);
  EXPECT_EQ(info.dflt, 9001);
  prh_param_state ps;
  ASSERT_EQ(prh_node_param(&b, 21, &ps), PRH_OK);
  EXPECT_EQ(ps.value, 9003);  // loaded at init
  // A group reset of every group brings the configured passwords back.
  const uint16_t zeros[25] = {5};
  ASSERT_EQ(prh_node_load(&b, zeros), PRH_OK);
  const Telegram setDflt = Tg({0x20, 1, 0x7B, 0x1E});
  Telegram tx = Filled();
  ASSERT_EQ(prh_node_receive(&b, &setDflt, &tx), 0);
  uint16_t words[25];
  ASSERT_EQ(prh_node_save(&b, words), PRH_OK);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(words[18 + k], 9000 + k);
  EXPECT_EQ(words[12], 5);  // the descriptor default of another parameter
  ASSERT_EQ(prh_node_save(&a, words), PRH_OK);
  EXPECT_EQ(words[18], PRH_PW_ADJUST_DEFAULT);  // a's own
}

struct CallbackProbe {
  prh_node *node;
  int calls = 0;
  unsigned lastNode = 0, lastPrm = 0;
  int effectiveSeen = -1, receiveResult = 0, loadResult = 0;
};

uint16_t PRH_CALL Probe(void *user, unsigned node, unsigned n) {
  auto *p = static_cast<CallbackProbe *>(user);
  ++p->calls;
  p->lastNode = node;
  p->lastPrm = n;
  prh_param_state ps;
  if (prh_node_param(p->node, n, &ps) == PRH_OK) p->effectiveSeen = ps.effective;
  // Re-entering the node that is in the middle of a request is refused.
  const Telegram rx = Tg({0x80, 2, 0x93, 0, 0});
  Telegram tx = Filled();
  p->receiveResult = prh_node_receive(p->node, &rx, &tx);
  uint16_t words[25] = {};
  p->loadResult = prh_node_load(p->node, words);
  return 123;
}

TEST(NodeCallback, GetsUserAndMayQueryItsNodeButNotReenter) {
  prh_node node;
  CallbackProbe probe{&node};
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.on_reset_default = Probe;
  cfg.user = &probe;
  ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  const Telegram rx = Tg({0x80, 1, 0xBD, 12});
  Telegram tx = Filled();
  ASSERT_EQ(prh_node_receive(&node, &rx, &tx), 1);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.lastNode, 5u);
  EXPECT_EQ(probe.lastPrm, 12u);
  EXPECT_EQ(probe.effectiveSeen, 5);  // the state before the request
  EXPECT_EQ(probe.receiveResult, PRH_EBUSY);
  EXPECT_EQ(probe.loadResult, PRH_EBUSY);
  EXPECT_TRUE(RecordIs(tx, {0x20, 7, 0x17, 12, 0x00, 123, 0x00, 0x00, 0x80, 0x00}));
  // Absent parameters never reach the callback.
  const Telegram absent = Tg({0x80, 1, 0xBD, 25});
  ASSERT_EQ(prh_node_receive(&node, &absent, &tx), 1);
  EXPECT_EQ(probe.calls, 1);
  // After the callback the node takes calls again.
  prh_param_state ps;
  ASSERT_EQ(prh_node_param(&node, 12, &ps), PRH_OK);
  EXPECT_EQ(ps.effective, 123);
  EXPECT_EQ(ps.under_edit, 1);
  EXPECT_EQ(prh_node_end_edit(&node), PRH_OK);
}

// ---- Argument checks --------------------------------------------------------

TEST(NodeContract, RefusesBadArgumentsAndWritesNothing) {
  prh_node node;
  std::memset(&node, 0, sizeof node);
  Telegram rx = Tg({0x80, 2, 0x93, 10, 0}), tx = Filled();
  prh_param_state ps;
  uint16_t words[25];
  EXPECT_EQ(prh_node_receive(&node, &rx, &tx), PRH_ENOTINIT);
  EXPECT_EQ(prh_node_save(&node, words), PRH_ENOTINIT);
  EXPECT_EQ(prh_node_build_req_prm(&node, 1, 2, 3, &tx), PRH_ENOTINIT);
  EXPECT_EQ(prh_node_init(nullptr, nullptr), PRH_EINVAL);

  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.passwords[2] = 10000;
  EXPECT_EQ(prh_node_init(&node, &cfg), PRH_ERANGE);
  EXPECT_EQ(prh_node_param(&node, 0, &ps), PRH_ENOTINIT);  // left as it was
  cfg.passwords[2] = 9999;
  ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK);

  EXPECT_EQ(prh_node_receive(nullptr, &rx, &tx), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive(&node, nullptr, &tx), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive(&node, &rx, nullptr), PRH_EINVAL);
  EXPECT_EQ(prh_node_receive(&node, &rx, &rx), PRH_EINVAL);
  EXPECT_EQ(prh_node_param(&node, 25, &ps), PRH_ERANGE);
  EXPECT_EQ(prh_node_value_write(&node, 4, 1, 1), PRH_ERANGE);
  EXPECT_EQ(prh_node_value_broadcast(&node, 4, &tx), PRH_ERANGE);
  EXPECT_EQ(prh_node_build_set_val_pfl(&node, 1, 0, 0, 0, 0, 0, nullptr, "x", &tx), PRH_EINVAL);
  const DatSetDescr noData = {nullptr, 3, {0, 0, 0, 0}, 1};
  EXPECT_EQ(prh_node_build_tx_dat_set(&node, 1, &noData, &tx), PRH_EINVAL);
  char text[10];
  EXPECT_EQ(prh_node_text(&node, 0, 0x00, text, sizeof text), PRH_ENOSPC);
  EXPECT_TRUE(RecordIs(tx, {}));  // nothing refused wrote a byte
  EXPECT_STREQ(prh_strerror(PRH_ERANGE), "number out of range");
  EXPECT_STREQ(prh_strerror(12345), "unknown error");
}

// Every code the header defines has a message of its own; PRH_ETABLES once
// had none. Codes beyond the list, either side, are unknown.
TEST(NodeErrors, EveryCodeHasItsOwnMessage) {
  std::set<std::string> seen;
  for (int code = PRH_OK; code >= PRH_ETABLES; --code) {
    SCOPED_TRACE(code);
    const std::string text = prh_strerror(code);
    EXPECT_NE(text, "unknown error");
    EXPECT_TRUE(seen.insert(text).second) << "message shared: " << text;
  }
  for (int code : {1, PRH_ETABLES - 1, INT_MIN, INT_MAX})
    EXPECT_STREQ(prh_strerror(code), "unknown error") << code;
}

// ---- Values, builders, introspection ---------------------------------------

TEST(NodeValues, WriteReadBroadcast) {
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  ASSERT_EQ(prh_node_value_write(&node, 3, 291, 5), PRH_OK);
  uint16_t v = 0;
  uint8_t st = 0;
  ASSERT_EQ(prh_node_value_read(&node, 3, &v, &st), PRH_OK);
  EXPECT_EQ(v, 291);
  EXPECT_EQ(st, 5);
  Telegram tx = Filled();
  ASSERT_EQ(prh_node_value_broadcast(&node, 3, &tx), PRH_OK);
  EXPECT_TRUE(RecordIs(tx, {0xFC, 4, 0x07, 3, 0x01, 0x23, 5}));
}

TEST(NodeBuilders, SameBytesAsTheDescribedBuilders) {
  prh::g_node = prh::NodeState{};
  InitPrmAry();
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  const DatSetDescr ds = {reinterpret_cast<const uint8_t *>("abcdef"), 6, {1, 2, 3, 4}, 2};
  struct Pair {
    const char *name;
    std::function<void(Telegram *)> legacy;
    std::function<int(Telegram *)> inst;
  };
  const Pair pairs[] = {
      {"SetPrm", [](Telegram *t) { PrHApplnTrnsSetPrm(0, 0x08, 12, 0x1234, t); },
       [&](Telegram *t) { return prh_node_build_set_prm(&node, 0x08, 12, 0x1234, t); }},
      {"SetDflt", [](Telegram *t) { PrHApplnTrnsSetDflt(0, 0x08, 0x1E, t); },
       [&](Telegram *t) { return prh_node_build_set_dflt(&node, 0x08, 0x1E, t); }},
      {"ReqVal", [](Telegram *t) { PrHApplnTrnsReqVal(0, 0x04, 3, t); },
       [&](Telegram *t) { return prh_node_build_req_val(&node, 0x04, 3, t); }},
      {"DatSetReq", [](Telegram *t) { PrHApplnTrnsDatSetReq(0, 0x04, 9, 0xBEEF, t); },
       [&](Telegram *t) { return prh_node_build_dat_set_req(&node, 0x04, 9, 0xBEEF, t); }},
      {"ReqValPfl", [](Telegram *t) { PrHApplnTrnsReqValPfl(0, 0x04, 1, 0x81, t); },
       [&](Telegram *t) { return prh_node_build_req_val_pfl(&node, 0x04, 1, 0x81, t); }},
      {"ReqPrm", [](Telegram *t) { PrHApplnTrnsReqPrm(0, 0x80, 200, 0x01, t); },
       [&](Telegram *t) { return prh_node_build_req_prm(&node, 0x80, 200, 0x01, t); }},
      {"ReqPrmPfl", [](Telegram *t) { PrHApplnTrnsReqPrmPfl(0, 0x80, 14, 0x80, t); },
       [&](Telegram *t) { return prh_node_build_req_prm_pfl(&node, 0x80, 14, 0x80, t); }},
      {"ReqRstDflt", [](Telegram *t) { PrHApplnTrnsReqRstDflt(0, 0x80, 10, t); },
       [&](Telegram *t) { return prh_node_build_req_rst_dflt(&node, 0x80, 10, t); }},
      {"EdtPrm", [](Telegram *t) { PrHApplnTrnsEdtPrm(0, 0x80, 13, 11, t); },
       [&](Telegram *t) { return prh_node_build_edt_prm(&node, 0x80, 13, 11, t); }},
      {"EdtDflt", [](Telegram *t) { PrHApplnTrnsEdtDflt(0, 0x80, 13, t); },
       [&](Telegram *t) { return prh_node_build_edt_dflt(&node, 0x80, 13, t); }},
      {"SetValPfl",
       [](Telegram *t) {
         PrHApplnTrnsSetValPfl(0, 0x80, 1, 0x00, 2, -500, 500, "mA   ", "Strom     ", t);
       },
       [&](Telegram *t) {
         // A name as wide as its slot: nothing to pad.
         return prh_node_build_set_val_pfl(&node, 0x80, 1, 0x00, 2, -500, 500, "mA   ",
                                           "Strom     ", t);
       }},
      {"TxDatSet", [&](Telegram *t) { PrHApplnTxDatSet(0, 7, &ds, t); },
       [&](Telegram *t) { return prh_node_build_tx_dat_set(&node, 7, &ds, t); }},
  };
  for (const Pair &p : pairs) {
    Telegram want = Filled(), got = Filled();
    p.legacy(&want);
    ASSERT_EQ(p.inst(&got), PRH_OK) << p.name;
    EXPECT_TRUE(SameRecord(got, want)) << p.name;
    EXPECT_EQ(got.bytes[3] & 0x07, 7) << p.name;
  }
  // The sender follows parameter 0 at once.
  uint16_t words[25];
  prh_node_save(&node, words);
  words[0] = 13;  // only the low three bits reach CmdNode
  prh_node_load(&node, words);
  Telegram t = Filled();
  ASSERT_EQ(prh_node_build_req_prm(&node, 0x80, 1, 0, &t), PRH_OK);
  EXPECT_EQ(t.bytes[3], 0x95);
  prh::g_node = prh::NodeState{};
}

TEST(NodeIntrospection, DescribesTablesTextsAndCommands) {
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  prh_param_info p;
  ASSERT_EQ(prh_node_param_describe(&node, 10, &p), PRH_OK);
  EXPECT_EQ(p.ident, 52110);
  EXPECT_EQ(p.txt_nr, 17);
  EXPECT_EQ(p.max, 1);
  EXPECT_EQ(p.flags, 0x0E);
  EXPECT_EQ(p.group, 0x02);
  EXPECT_EQ(p.unit_prm, PRH_NO_PARAM);
  ASSERT_EQ(prh_node_param_describe(&node, 14, &p), PRH_OK);
  EXPECT_EQ(p.unit_prm, 13);
  EXPECT_EQ(p.dflt, 0xC001);

  char text[25];
  EXPECT_EQ(prh_node_text(&node, 17, PRH_LANG_GERMAN, text, 11), 10);
  EXPECT_STREQ(text, "Sprache   ");
  EXPECT_EQ(prh_node_text(&node, 3, PRH_SEL_LONG | PRH_LANG_GERMAN, text, sizeof text), 24);
  EXPECT_EQ(std::string(text), "nein                    ");
  EXPECT_EQ(prh_node_text(&node, 42, 0, text, sizeof text), PRH_ERANGE);

  prh_value_info v;
  ASSERT_EQ(prh_value_describe(3, &v), PRH_OK);
  EXPECT_EQ(v.src_node_prm, 0);
  EXPECT_EQ(v.src_val_prm, 22);
  EXPECT_EQ(v.slot, 3);
  EXPECT_EQ(prh_value_describe(4, &v), PRH_ERANGE);

  prh_text_info ti;
  ASSERT_EQ(prh_text_describe(8, &ti), PRH_OK);
  EXPECT_EQ(ti.num_meaning, 500);
  prh_unit_info u;
  ASSERT_EQ(prh_node_unit(&node, ti.unit, &u), PRH_OK);
  EXPECT_EQ(std::strlen(u.text), 5u);
  EXPECT_EQ(prh_node_unit(&node, 5, &u), PRH_ERANGE);

  EXPECT_EQ(prh_text_language(0x01), PRH_LANG_GERMAN);
  EXPECT_EQ(prh_text_language(0x81), PRH_LANG_GERMAN);
  EXPECT_EQ(prh_text_language(0x21), PRH_LANG_ENGLISH);

  prh_command_info c;
  ASSERT_EQ(prh_command_describe(0x93, &c), PRH_OK);
  EXPECT_STREQ(c.name, "ReqPrm");
  EXPECT_EQ(c.code, 0x90);
  EXPECT_EQ(c.receipt, PRH_RECEIPT_ANSWERED);
  EXPECT_EQ(c.reply_code, PRH_CMD_PRM_RPL);
  ASSERT_EQ(prh_command_describe(PRH_CMD_SET_PRM, &c), PRH_OK);
  EXPECT_EQ(c.receipt, PRH_RECEIPT_BY_HOST);
  EXPECT_EQ(prh_command_describe(0x20, &c), PRH_ERANGE);
  int assigned = 0;
  for (unsigned code = 0; code < 256; code += 8) assigned += prh_command_describe(code, &c) == 0;
  EXPECT_EQ(assigned, 16);
}

// Every command in each of the spellings prh prints, the codes written out.
TEST(NodeIntrospection, CommandByNameTakesEverySpelling) {
  static const struct {
    const char *camel, *kebab, *upper;
    int code;
  } kNames[] = {
      {"BroadcastVal", "broadcast-val", "BROADCAST_VAL", 0x00},
      {"ValPflRpl", "val-pfl-rpl", "VAL_PFL_RPL", 0x08},
      {"PrmRpl", "prm-rpl", "PRM_RPL", 0x10},
      {"PrmPflRpl", "prm-pfl-rpl", "PRM_PFL_RPL", 0x18},
      {"TxDatSet", "tx-dat-set", "TX_DAT_SET", 0x28},
      {"SetValPfl", "set-val-pfl", "SET_VAL_PFL", 0x48},
      {"SetPrm", "set-prm", "SET_PRM", 0x50},
      {"SetDflt", "set-dflt", "SET_DFLT", 0x78},
      {"ReqVal", "req-val", "REQ_VAL", 0x80},
      {"ReqValPfl", "req-val-pfl", "REQ_VAL_PFL", 0x88},
      {"ReqPrm", "req-prm", "REQ_PRM", 0x90},
      {"ReqPrmPfl", "req-prm-pfl", "REQ_PRM_PFL", 0x98},
      {"DatSetReq", "dat-set-req", "DAT_SET_REQ", 0xA8},
      {"ReqRstDflt", "req-rst-dflt", "REQ_RST_DFLT", 0xB8},
      {"EdtPrm", "edt-prm", "EDT_PRM", 0xD0},
      {"EdtDflt", "edt-dflt", "EDT_DFLT", 0xF8},
  };
  std::set<int> codes;
  for (const auto &n : kNames) {
    for (const char *name : {n.camel, n.kebab, n.upper}) {
      // Exactly the name's bytes, no NUL behind them: a read past len shows
      // under AddressSanitizer.
      const std::vector<char> exact(name, name + std::strlen(name));
      EXPECT_EQ(prh_command_by_name(exact.data(), exact.size()), n.code) << name;
    }
    prh_command_info c;
    ASSERT_EQ(prh_command_describe(static_cast<unsigned>(n.code), &c), PRH_OK);
    EXPECT_STREQ(c.name, n.camel);
    codes.insert(n.code);
  }
  EXPECT_EQ(codes.size(), 16u);
}

// The rule and its edges: case and separators anywhere, nothing else.
TEST(NodeIntrospection, CommandByNameRefusesOtherNames) {
  static const struct {
    const char *name;
    int code;
  } kCases[] = {
      {"reqprm", 0x90},
      {"REQPRM", 0x90},
      {"rEq_pRm", 0x90},
      {"req_prm", 0x90},
      {"REQ-PRM", 0x90},
      {"-req--prm_", 0x90},
      {"r-e-q-p-r-m", 0x90},
      {"Req-Prm-Pfl", 0x98},
      {"set_val-pfl", 0x48},
      {"ReqPr", -1},
      {"ReqPrmP", -1},
      {"ReqPrmPflx", -1},
      {"Req Prm", -1},
      {" ReqPrm", -1},
      {"ReqPrm ", -1},
      {"Req.Prm", -1},
      {"0x90", -1},
      {"144", -1},
      {"", -1},
      {"-", -1},
      {"__", -1},
      {"R\xC3\xA9qPrm", -1},
      {"InitDatabase", -1},
      {"unassigned", -1},
  };
  for (const auto &k : kCases)
    EXPECT_EQ(prh_command_by_name(k.name, std::strlen(k.name)), k.code) << k.name;

  // len, not a NUL, ends the name: a NUL within it is no separator, and the
  // bytes past len are not read.
  EXPECT_EQ(prh_command_by_name("ReqPrm\0", 7), -1);
  EXPECT_EQ(prh_command_by_name("Req\0Prm", 7), -1);
  EXPECT_EQ(prh_command_by_name("ReqPrmPfl", 6), 0x90);
  EXPECT_EQ(prh_command_by_name("ReqPrmPfl", 3), -1);
  EXPECT_EQ(prh_command_by_name("ReqPrm", 0), -1);
  EXPECT_EQ(prh_command_by_name(nullptr, 0), -1);
  EXPECT_EQ(prh_command_by_name(nullptr, 6), -1);
}

}  // namespace
