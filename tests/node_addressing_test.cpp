// The instance node's identity and its screening of DestMask, the set-up
// check, the SetValPfl builder's padding and bounds order, and the rules of
// the reset callback.
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "node/node_state.h"
#include "prh_node.h"
#include "support.h"

namespace {

using prh_test::Filled;
using prh_test::RecordIs;
using prh_test::SameRecord;
using prh_test::Tg;

struct Storage {
  prh_node node;
  bool operator==(const Storage &o) const { return std::memcmp(&node, &o.node, sizeof node) == 0; }
};

prh_node_config Config(unsigned number, bool acceptAll = false) {
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.node_number = static_cast<uint8_t>(number);
  cfg.accept_all = acceptAll ? 1 : 0;
  return cfg;
}

// ---- Item: a node takes only telegrams addressed to it ---------------------

// Every kind of telegram that would change or answer the node, sent to
// every mask that lacks it: nothing happens, to the last byte of storage.
TEST(NodeAddressing, TelegramsForOtherNodesLeaveNodeAndTxAlone) {
  const std::vector<Telegram> requests = {
      Tg({0, 2, 0x93, 10, 0x00}),        // ReqPrm
      Tg({0, 3, 0x53, 12, 0x00, 0x09}),  // SetPrm
      Tg({0, 1, 0x7B, 0x1E}),            // SetDflt, every group
      Tg({0, 1, 0xBB, 12}),              // ReqRstDflt
      Tg({0, 3, 0xD3, 12, 0x00, 0x09}),  // EdtPrm
      Tg({0, 4, 0x01, 1, 0x12, 0x34}),   // BroadcastVal from node 1
      Tg({0, 14, 0x4B, 2, 0x00, 2, 0xFE, 0x0C, 0x07, 0xD0, ' ', ' ', ' ', 'm', 'A'}),
  };
  for (unsigned number : {0u, 5u, 7u}) {
    Storage s;
    std::memset(&s.node, 0, sizeof s.node);  // the bytes the state leaves alone, defined
    const prh_node_config cfg = Config(number);
    ASSERT_EQ(prh_node_init(&s.node, &cfg), PRH_OK);
    // An edit in progress and a written value, so that a change would show.
    Telegram tx = Filled();
    Telegram edit = Tg({static_cast<uint8_t>(1u << number), 3, 0xD2, 13, 0x00, 4});
    ASSERT_EQ(prh_node_receive(&s.node, &edit, &tx), 1);
    ASSERT_EQ(prh_node_value_write(&s.node, 1, 77, 3), PRH_OK);
    const Storage before = s;
    for (unsigned mask = 0; mask < 256; ++mask) {
      if (mask & (1u << number)) continue;
      for (Telegram rx : requests) {
        rx.bytes[1] = static_cast<uint8_t>(mask);
        tx = Filled();
        ASSERT_EQ(prh_node_receive(&s.node, &rx, &tx), 0) << number << " mask " << mask;
        ASSERT_TRUE(RecordIs(tx, {})) << number << " mask " << mask;
        ASSERT_TRUE(s == before) << "node " << number << " changed, mask " << mask << " code 0x"
                                 << std::hex << int(rx.bytes[3]);
      }
    }
    // The same telegrams with the node's bit among others are taken.
    Telegram rx = requests[0];
    rx.bytes[1] = static_cast<uint8_t>(0x03 | (1u << number));
    EXPECT_EQ(prh_node_receive(&s.node, &rx, &tx), 1);
    EXPECT_EQ(tx.bytes[3], 0x10 | number);
  }
}

// accept_all: the node takes every mask (a monitor, or a host that filters).
TEST(NodeAddressing, AcceptAllTakesEveryMask) {
  prh_node node;
  const prh_node_config cfg = Config(5, true);
  ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  for (unsigned mask : {0x00u, 0x40u, 0xDFu, 0x20u}) {
    Telegram rx = Tg({static_cast<uint8_t>(mask), 2, 0x93, 10, 0x00}), tx = Filled();
    EXPECT_EQ(prh_node_receive(&node, &rx, &tx), 1) << mask;
    EXPECT_EQ(tx.bytes[3], 0x15) << mask;
  }
}

uint16_t PRH_CALL DescriptorDefault(unsigned, unsigned n) { return prh::kDescrDefaults.v[n]; }

// A node that screens answers exactly as the described host that screens
// itself before PrHandler, on a stream of every code and mask.
TEST(NodeAddressing, ScreenedNodeRepliesAsTheDescribedHostThatFilters) {
  prh::NodeState legacy = prh_test::LoadedNode();
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  uint32_t x = 20;
  auto rnd = [&x] {
    x = x * 1664525u + 1013904223u;
    return static_cast<uint8_t>(x >> 16);
  };
  int taken = 0;
  for (int i = 0; i < 20000; ++i) {
    Telegram rx;
    for (uint8_t &b : rx.bytes) b = rnd();
    rx.bytes[4] = static_cast<uint8_t>(rnd() % 27);
    // Parameter 0 may change on the way (SetPrm, SetDflt): the screen
    // follows it on both sides.
    const uint8_t own = legacy.prm.PrmAry[0] & 7;
    Telegram want = Filled(), got = Filled();
    if (rx.bytes[1] & (1u << own)) {
      ++taken;
      Telegram copy = rx;
      prh::PrHandler(legacy, copy, want);
      if ((rx.bytes[3] & 0xF8) == PRH_CMD_SET_PRM) prh::PrHandlerSetParam(legacy, copy, want);
      if ((rx.bytes[3] & 0xF8) == PRH_CMD_REQ_RST_DFLT)
        prh::PrHandlerReqRstDflt(legacy, DescriptorDefault, copy, want);
    }
    ASSERT_GE(prh_node_receive(&node, &rx, &got), 0);
    ASSERT_TRUE(SameRecord(got, want)) << "telegram " << i;
  }
  uint16_t words[25];
  ASSERT_EQ(prh_node_save(&node, words), PRH_OK);
  EXPECT_EQ(0, std::memcmp(words, legacy.prm.PrmAry, sizeof words));
  EXPECT_GT(taken, 5000);
}

// ---- Item: the node number from the start -----------------------------------

TEST(NodeNumber, ComesFromTheConfigurationAndIsParameter0sDefault) {
  for (unsigned n = 0; n < 8; ++n) {
    prh_node node;
    const prh_node_config cfg = Config(n);
    ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK) << n;
    EXPECT_EQ(prh_node_number(&node), static_cast<int>(n));
    prh_param_info info;
    ASSERT_EQ(prh_node_param_describe(&node, 0, &info), PRH_OK);
    EXPECT_EQ(info.dflt, n);
    const uint8_t me = static_cast<uint8_t>(1u << n);
    Telegram rx = Tg({me, 2, 0x93, 0, 0x00}), tx = Filled();
    ASSERT_EQ(prh_node_receive(&node, &rx, &tx), 1);
    EXPECT_EQ(tx.bytes[3], 0x10 | n);
    EXPECT_EQ(tx.bytes[6], n);
    // A group reset of every group brings the number back after a store.
    rx = Tg({me, 3, 0x53, 0, 0x00, static_cast<uint8_t>(n ^ 1)});
    ASSERT_EQ(prh_node_receive(&node, &rx, &tx), 1);
    EXPECT_EQ(prh_node_number(&node), static_cast<int>(n ^ 1));
    rx = Tg({static_cast<uint8_t>(1u << (n ^ 1)), 1, 0x7B, 0x1E});
    ASSERT_EQ(prh_node_receive(&node, &rx, &tx), 0);
    EXPECT_EQ(prh_node_number(&node), static_cast<int>(n));
    // The builders send as that node.
    ASSERT_EQ(prh_node_build_req_val(&node, 0x08, 1, &tx), PRH_OK);
    EXPECT_EQ(tx.bytes[3], 0x80 | n);
  }
  prh_node node;
  const prh_node_config bad = Config(8);
  EXPECT_EQ(prh_node_init(&node, &bad), PRH_ERANGE);
  EXPECT_EQ(prh_node_number(nullptr), PRH_EINVAL);
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  EXPECT_EQ(prh_node_number(&node), 7);
}

// ---- Item: the configuration grows by size ----------------------------------

TEST(NodeConfigGrowth, SizedEntryPointsTouchOnlyWholeMembersWithinTheSize) {
  const size_t v10 = offsetof(prh_node_config, user) + sizeof(void *);
  const size_t withNumber = offsetof(prh_node_config, node_number) + 1;
  struct Case {
    size_t size;
    int init;            // prh_node_init_sized's result
    bool numberWritten;  // config_default_sized writes node_number
    bool acceptWritten;  // ... and accept_all
  };
  const Case cases[] = {
      {v10 - 1, PRH_EINVAL, false, false},
      {v10, PRH_OK, false, false},
      {withNumber, PRH_OK, true, false},
      {sizeof(prh_node_config), PRH_OK, true, true},
  };
  for (const Case &c : cases) {
    prh_node_config cfg;
    std::memset(&cfg, 0xEE, sizeof cfg);
    prh_node_config_default_sized(&cfg, c.size);
    EXPECT_EQ(cfg.node_number == 7, c.numberWritten) << c.size;
    EXPECT_EQ(cfg.accept_all == 0, c.acceptWritten) << c.size;
    // Members beyond the size are never read: 0xEE there is no error.
    prh_node_config_default_sized(&cfg, v10);
    cfg.node_number = 0xEE;
    cfg.accept_all = 0xEE;
    prh_node node;
    const int want = c.size >= withNumber ? PRH_ERANGE : c.init;
    EXPECT_EQ(prh_node_init_sized(&node, &cfg, c.size), want) << c.size;
  }
}

// ---- Item: the set-up check --------------------------------------------------

TEST(NodeSetUpCheck, StaleReadyMarkWithGarbageIsRefused) {
  prh_node good;
  ASSERT_EQ(prh_node_init(&good, nullptr), PRH_OK);
  uint32_t x = 7;
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    prh_node stale;
    for (unsigned char &b : stale.opaque.bytes) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(x >> 24);
    }
    // Only the mark survives from an earlier node: the callback pointer is
    // garbage, and a ReqRstDflt would call it.
    const auto *gs = std::launder(reinterpret_cast<const prh::NodeState *>(&good));
    const auto at = static_cast<size_t>(reinterpret_cast<const unsigned char *>(&gs->magic) -
                                        good.opaque.bytes);
    std::memcpy(stale.opaque.bytes + at, good.opaque.bytes + at, sizeof(uint32_t));
    const Telegram rx = Tg({0xFF, 1, 0xBB, 12});
    Telegram tx = Filled();
    prh_param_state ps;
    const bool no = prh_node_receive(&stale, &rx, &tx) == PRH_ENOTINIT &&
                    prh_node_param(&stale, 0, &ps) == PRH_ENOTINIT &&
                    prh_node_value_write(&stale, 0, 1, 1) == PRH_ENOTINIT &&
                    prh_node_number(&stale) == PRH_ENOTINIT && RecordIs(tx, {});
    refused += no;
  }
  EXPECT_EQ(refused, 2000);
  // The seal covers the configuration: a changed callback pointer alone is
  // enough to refuse the storage.
  prh_node changed = good;
  prh::NodeState *s = std::launder(reinterpret_cast<prh::NodeState *>(&changed));
  s->onResetDefault = reinterpret_cast<prh::ResetDefaultFn>(uintptr_t{0x1234});
  const Telegram rx = Tg({0x80, 1, 0xBB, 12});
  Telegram tx = Filled();
  EXPECT_EQ(prh_node_receive(&changed, &rx, &tx), PRH_ENOTINIT);
}

TEST(NodeSetUpCheck, AByteCopyOfASetUpNodeIsANodeOfItsOwn) {
  prh_node a;
  prh_node_config cfg = Config(6);
  cfg.passwords[0] = 4711;
  ASSERT_EQ(prh_node_init(&a, &cfg), PRH_OK);
  std::vector<unsigned char> raw(sizeof a);
  std::memcpy(raw.data(), &a, sizeof a);
  prh_node b;
  std::memcpy(&b, raw.data(), sizeof b);
  const Telegram rx = Tg({0x40, 3, 0x53, 18, 0x00, 0x05});
  Telegram tx = Filled();
  ASSERT_EQ(prh_node_receive(&b, &rx, &tx), 1);
  prh_param_state pa, pb;
  ASSERT_EQ(prh_node_param(&a, 18, &pa), PRH_OK);
  ASSERT_EQ(prh_node_param(&b, 18, &pb), PRH_OK);
  EXPECT_EQ(pa.value, 4711);
  EXPECT_EQ(pb.value, 5);
}

TEST(NodeSetUpCheck, CommandCodesAboveAByteAreNoCodes) {
  prh_command_info c;
  const struct {
    unsigned code;
    int want;
  } cases[] = {{0x90, PRH_OK},      {0x97, PRH_OK},      {0xFF, PRH_OK},  // EdtDflt from node 7
               {0x190, PRH_ERANGE}, {0x100, PRH_ERANGE}, {0xFFFFFF90u, PRH_ERANGE}};
  for (const auto &k : cases) EXPECT_EQ(prh_command_describe(k.code, &c), k.want) << k.code;
}

// ---- Items: SetValPfl padding and bounds order -------------------------------

std::string Bytes(const Telegram &t, int from, int n) {
  return std::string(reinterpret_cast<const char *>(t.bytes + from), static_cast<size_t>(n));
}

TEST(NodeSetValPfl, ShortNamesAndUnitsArePaddedToTheSlot) {
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  struct Case {
    uint8_t sel;
    const char *unit, *name;
    int payloadLen;
    std::string unitOut, nameOut;
  };
  const Case cases[] = {
      {0x00, "mA", "Strom", 22, "mA   ", "Strom     "},
      {0x01, "", "", 22, "     ", "          "},
      {0x80, "   mA", "Strom", 36, "   mA", "Strom                   "},
      {0x81, "V", "Eine recht lange Bezeichnung", 40, "V    ", "Eine recht lange Bezeichnung"},
      {0x00, "mA   xyz", "Signaltest", 22, "mA   ", "Signaltest"},  // unit: 5 at most
  };
  for (const Case &c : cases) {
    Telegram t = Filled('X');
    ASSERT_EQ(prh_node_build_set_val_pfl(&node, 0x80, 2, c.sel, 2, -400, 3200, c.unit, c.name, &t),
              PRH_OK);
    EXPECT_EQ(t.bytes[2], c.payloadLen) << c.name;
    EXPECT_EQ(Bytes(t, 11, 5), c.unitOut) << c.name;
    EXPECT_EQ(Bytes(t, 16, c.payloadLen - 12), c.nameOut) << c.name;
    EXPECT_EQ(t.bytes[4 + c.payloadLen], 'X') << "wrote behind the payload: " << c.name;
  }
  // The described export keeps copying what it is given.
  Telegram t = Filled('X');
  PrHApplnTrnsSetValPfl(0, 0x80, 2, 0x00, 2, -400, 3200, "mA   ", "Strom", &t);
  EXPECT_EQ(t.bytes[2], 17);
  EXPECT_EQ(Bytes(t, 16, 10), "StromXXXXX");
}

// What a receiving node stores from a request built into a reused buffer.
TEST(NodeSetValPfl, AReceiverStoresBlanksNotLeftovers) {
  prh_node host, target;
  ASSERT_EQ(prh_node_init(&host, nullptr), PRH_OK);
  ASSERT_EQ(prh_node_init(&target, nullptr), PRH_OK);
  Telegram t = Filled('X');
  ASSERT_EQ(prh_node_build_set_val_pfl(&host, 0x80, 2, 0x00, 2, 0, 0, "mA", "Strom", &t), PRH_OK);
  Telegram tx = Filled();
  ASSERT_EQ(prh_node_receive(&target, &t, &tx), 1);
  prh_value_info v;
  ASSERT_EQ(prh_value_describe(2, &v), PRH_OK);
  char name[25];
  ASSERT_EQ(prh_node_text(&target, v.txt_nr, 0x00, name, sizeof name), 10);
  EXPECT_STREQ(name, "Strom     ");
}

int16_t Signed(const Telegram &t, int at) {
  return static_cast<int16_t>(t.bytes[at] << 8 | t.bytes[at + 1]);
}

TEST(NodeSetValPfl, BoundsOrderDecidesWhatAReceiverOfThisLibraryStores) {
  prh_node host;
  ASSERT_EQ(prh_node_init(&host, nullptr), PRH_OK);
  struct Case {
    unsigned order;
    uint8_t b7to10[4];
    int16_t storedMin, storedMax;  // as the receiving node reports them
  };
  const Case cases[] = {
      {PRH_BOUNDS_LOW_FIRST, {0x0C, 0xFE, 0xD0, 0x07}, 3326, -12281},
      {PRH_BOUNDS_HIGH_FIRST, {0xFE, 0x0C, 0x07, 0xD0}, -500, 2000},
  };
  for (const Case &c : cases) {
    Telegram t = Filled(), plain = Filled();
    ASSERT_EQ(prh_node_build_set_val_pfl_ordered(&host, 0x80, 2, 0x00, 0x41, -500, 2000, "    %",
                                                 "Value Sim ", c.order, &t),
              PRH_OK);
    EXPECT_EQ(0, std::memcmp(t.bytes + 7, c.b7to10, 4)) << c.order;
    ASSERT_EQ(prh_node_build_set_val_pfl(&host, 0x80, 2, 0x00, 0x41, -500, 2000, "    %",
                                         "Value Sim ", &plain),
              PRH_OK);
    EXPECT_EQ(SameRecord(t, plain), c.order == PRH_BOUNDS_LOW_FIRST) << c.order;
    prh_node target;
    ASSERT_EQ(prh_node_init(&target, nullptr), PRH_OK);
    Telegram reply = Filled();
    ASSERT_EQ(prh_node_receive(&target, &t, &reply), 1);
    EXPECT_EQ(Signed(reply, 10), c.storedMin) << c.order;  // ValPflRpl bytes 10..13
    EXPECT_EQ(Signed(reply, 12), c.storedMax) << c.order;
  }
  Telegram t = Filled();
  EXPECT_EQ(prh_node_build_set_val_pfl_ordered(&host, 0x80, 2, 0, 0, 0, 0, "", "", 2, &t),
            PRH_ERANGE);
  EXPECT_TRUE(RecordIs(t, {}));
  prh_node unset;
  std::memset(&unset, 0, sizeof unset);
  EXPECT_EQ(prh_node_build_set_val_pfl_ordered(&unset, 0x80, 2, 0, 0, 0, 0, "", "", 2, &t),
            PRH_ENOTINIT);
}

// ---- Item: the callback's rule and its list are one ---------------------------

struct Busy {
  prh_node *node;
  int write = 1, read = 1, number = -1;
};

uint16_t PRH_CALL TriesToWrite(void *user, unsigned, unsigned) {
  auto *b = static_cast<Busy *>(user);
  b->write = prh_node_value_write(b->node, 0, 99, 1);
  uint16_t v = 0;
  b->read = prh_node_value_read(b->node, 0, &v, nullptr);
  b->number = prh_node_number(b->node);
  return 3;
}

TEST(NodeCallbackRule, ChangingCallsAreBusyQueriesWork) {
  prh_node node;
  Busy b{&node};
  prh_node_config cfg = Config(7);
  cfg.on_reset_default = TriesToWrite;
  cfg.user = &b;
  ASSERT_EQ(prh_node_init(&node, &cfg), PRH_OK);
  const Telegram rx = Tg({0x80, 1, 0xBB, 12});
  Telegram tx = Filled();
  ASSERT_EQ(prh_node_receive(&node, &rx, &tx), 1);
  EXPECT_EQ(b.write, PRH_EBUSY);
  EXPECT_EQ(b.read, PRH_OK);
  EXPECT_EQ(b.number, 7);
  uint16_t v = 1;
  ASSERT_EQ(prh_node_value_read(&node, 0, &v, nullptr), PRH_OK);
  EXPECT_EQ(v, 0);
}

}  // namespace
