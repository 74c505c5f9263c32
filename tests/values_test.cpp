#include "values/values.h"
#include "node/node_state.h"
#include "support.h"

namespace {

using prh_test::Filled;
using prh_test::RecordIs;
using prh_test::SameRecord;
using prh_test::Tg;

class Values : public ::testing::Test {
 protected:
  prh::NodeState s = prh_test::LoadedNode();
  Telegram tx = Filled();

  void Handle(Telegram rx) { prh::PrHandler(s, rx, tx); }
};

TEST_F(Values, ReqValAnswersTheRequesterAlone) {
  Handle(Tg({0xFF, 1, 0x82, 3}));
  EXPECT_TRUE(RecordIs(tx, {0x04, 4, 0x07, 3, 0x00, 0x00, 0x00}));  // never written
  prh::PrHApplnWriteValue(s.val, 0, 3, 291, 5);
  Handle(Tg({0xFF, 1, 0x82, 3}));
  EXPECT_TRUE(RecordIs(tx, {0x04, 4, 0x07, 3, 0x01, 0x23, 5}));
  Telegram buf[2] = {Filled(), Filled()};
  prh::PrHApplnGetValue(s.val, 0, 3, buf);
  EXPECT_EQ(buf[0].bytes[0], 0x01);
  EXPECT_EQ(buf[0].bytes[1], 0x23);
  EXPECT_EQ(buf[0].bytes[2], 5);
  for (int i = 3; i < 50; ++i) EXPECT_EQ(buf[0].bytes[i], prh_test::kSentinel);
  EXPECT_TRUE(SameRecord(buf[1], Filled()));
}

TEST_F(Values, ReqValForAValueTheNodeLacksGetsTheNullReply) {
  prh::PrHApplnWriteValue(s.val, 0, 0, 0x1234, 9);
  for (int v = 4; v < 256; ++v) {
    tx = Filled();
    Handle(Tg({0xFF, 1, 0x86, uint8_t(v)}));
    EXPECT_TRUE(RecordIs(tx, {0x40, 4, 0x07, uint8_t(v), 0, 0, 0})) << v;
  }
}

struct BroadcastCase {
  const char *name;
  uint8_t cmdNode;
  uint8_t number;
  bool stored;
};

TEST_F(Values, BroadcastIsStoredOnlyWhenSenderAndNumberMatchTheSubscription) {
  // Value 3 takes value 1 (parameter 22) from node 7 (parameter 0).
  const BroadcastCase cases[] = {
      {"match", 0x07, 1, true},
      {"other sender", 0x06, 1, false},
      {"other number", 0x07, 2, false},
  };
  for (const BroadcastCase &c : cases) {
    prh::NodeState fresh = prh_test::LoadedNode();
    Telegram rx = Tg({0x00, 4, c.cmdNode, c.number, 0xAB, 0xCD, 0x01});  // no bit for us
    prh::PrHandler(fresh, rx, tx);
    const prh::ValEntry &e = fresh.val.ValAry[3];
    EXPECT_EQ(e.lo, c.stored ? 0xCD : 0) << c.name;
    EXPECT_EQ(e.hi, c.stored ? 0xAB : 0) << c.name;
    EXPECT_EQ(e.status, c.stored ? 0x01 : 0) << c.name;
    for (int v = 0; v < 3; ++v) EXPECT_EQ(fresh.val.ValAry[v].hi, 0) << c.name;
  }
  EXPECT_TRUE(SameRecord(tx, Filled()));
}

TEST_F(Values, BroadcastUsesStoredParametersAsWholeWords) {
  s.prm.PrmAry[0] = 0x0107;  // low byte 7, but the word is not 7
  Handle(Tg({0x00, 4, 0x07, 1, 0xAB, 0xCD, 0x01}));
  EXPECT_EQ(s.val.ValAry[3].hi, 0);
  s.prm.PrmAry[0] = 7;
  s.prm.PrmEditBuf = {5, 22, 0x04};  // a pending edit of parameter 22 does not count
  Handle(Tg({0x00, 4, 0x07, 5, 0xAB, 0xCD, 0x01}));
  EXPECT_EQ(s.val.ValAry[3].hi, 0);
}

TEST_F(Values, HostBroadcastAddressesNodesTwoToSevenFromParameterZeroNow) {
  prh::NodeState atLoad;  // before any PrHandler call and before InitPrmAry
  atLoad.prm.PrmAry[0] = 6;
  atLoad.prm.PrmAry[7] = 0x0001;  // the current value of parameter 7 is not used
  prh::PrHApplnWriteValue(atLoad.val, 0, 2, 0xFE0C, 0x80);
  Telegram buf[3] = {Filled(), Filled(), Filled()};
  prh::PrHApplnBroadcastVal(atLoad.prm, atLoad.val, 1, 2, buf);
  EXPECT_TRUE(SameRecord(buf[0], Filled()));
  EXPECT_TRUE(RecordIs(buf[1], {0xFC, 4, 0x06, 2, 0xFE, 0x0C, 0x80}));
  EXPECT_TRUE(SameRecord(buf[2], Filled()));
}

TEST_F(Values, HostCallsOutsideTheTablesDoNothing) {
  const prh::NodeState before = s;
  Telegram buf[1] = {Filled()};
  for (int v = 4; v < 256; ++v) {
    prh::PrHApplnWriteValue(s.val, 0, uint8_t(v), 0xFFFF, 0xFF);
    prh::PrHApplnGetValue(s.val, 0, uint8_t(v), buf);
    prh::PrHApplnBroadcastVal(s.prm, s.val, 0, uint8_t(v), buf);
  }
  for (int ch = 8; ch < 256; ++ch) {
    prh::PrHApplnWriteValue(s.val, uint8_t(ch), 0, 0xFFFF, 0xFF);
    // A record for such a channel would lie beyond any buffer; none is touched.
    prh::PrHApplnGetValue(s.val, uint8_t(ch), 0, buf);
    prh::PrHApplnBroadcastVal(s.prm, s.val, uint8_t(ch), 0, buf);
  }
  EXPECT_TRUE(SameRecord(buf[0], Filled()));
  for (int v = 0; v < 4; ++v) EXPECT_EQ(s.val.ValAry[v].status, before.val.ValAry[v].status);
}

}  // namespace
