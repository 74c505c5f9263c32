#include "node/node_state.h"
#include "support.h"

namespace {

using prh_test::RecordIs;
using prh_test::SameRecord;
using prh_test::Tg;
using Bytes = std::vector<uint8_t>;

TEST(PrHandler, TypicalExchangeNode3AsksForLanguage) {
  prh::NodeState s = prh_test::LoadedNode();
  Telegram rx = Tg({0x80, 2, 0x93, 10, 0x00});
  Telegram tx = prh_test::Filled();
  prh::PrHandler(s, rx, tx);
  EXPECT_EQ(s.link.OwnNode, 7);
  EXPECT_TRUE(RecordIs(
      tx, prh_test::operator+
      (Bytes{0x08, 17, 0x17, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 11}, std::string("English   "))));
}

// Every code PrHandler does not answer leaves tx byte for byte as it was,
// and still latches the node number.
TEST(PrHandler, CodesWithoutReplyLeaveTxUntouched) {
  const uint8_t silent[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40,
                            0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0xA0, 0xA8, 0xB0,
                            0xB8, 0xC0, 0xC8, 0xD8, 0xE0, 0xE8, 0xF0};
  for (uint8_t code : silent) {
    prh::NodeState s = prh_test::LoadedNode();
    s.prm.PrmAry[0] = 6;
    Telegram rx = Tg({0xFF, 3, static_cast<uint8_t>(code | 2), 12, 0x00, 0x09});
    const Telegram rxBefore = rx;
    Telegram tx = prh_test::Filled(0x5C);
    prh::PrHandler(s, rx, tx);
    EXPECT_TRUE(SameRecord(tx, prh_test::Filled(0x5C))) << "code 0x" << std::hex << int(code);
    EXPECT_EQ(s.link.OwnNode, 6) << int(code);
    EXPECT_TRUE(SameRecord(rx, rxBefore)) << int(code);
  }
}

TEST(PrHandler, SetPrmIsLeftToTheHost) {
  prh::NodeState s = prh_test::LoadedNode();
  Telegram rx = Tg({0x80, 3, 0x55, 12, 0x00, 0x08});
  Telegram tx = prh_test::Filled();
  prh::PrHandler(s, rx, tx);
  EXPECT_EQ(s.prm.PrmAry[12], 5);
  EXPECT_TRUE(SameRecord(tx, prh_test::Filled()));
}

TEST(PrHandler, HeaderIsNotScreened) {
  // No destination bit for this node, no payload length: answered all the
  // same, from the fixed byte positions.
  for (uint8_t mask : {0x00, 0x01, 0x7F}) {
    prh::NodeState s = prh_test::LoadedNode();
    Telegram rx = Tg({mask, 0, 0x97, 10, 0x00});  // the node's own number as sender
    Telegram tx = prh_test::Filled();
    prh::PrHandler(s, rx, tx);
    EXPECT_EQ(tx.bytes[1], 0x80);
    EXPECT_EQ(tx.bytes[3], 0x17);
    EXPECT_EQ(tx.bytes[2], 17);
  }
}

TEST(PrHandler, NodeNumberAboveSevenNeverAltersTheReplyCode) {
  prh::NodeState s = prh_test::LoadedNode();
  s.prm.PrmAry[0] = 0x00FD;  // 253: only bits 0..2 (5) may reach CmdNode
  Telegram rx = Tg({0x80, 1, 0x82, 1});
  Telegram tx = prh_test::Filled();
  prh::PrHandler(s, rx, tx);
  EXPECT_TRUE(RecordIs(tx, {0x04, 4, 0x05, 1, 0, 0, 0}));
}

TEST(PrHandler, OwnNodeFollowsParameterZeroOnlyAtEachCall) {
  prh::NodeState s = prh_test::LoadedNode();
  Telegram rx = Tg({0x80, 1, 0x85, 0});
  Telegram tx = prh_test::Filled();
  prh::PrHandler(s, rx, tx);
  EXPECT_TRUE(RecordIs(tx, {0x20, 4, 0x07, 0, 0, 0, 0}));
  s.prm.PrmAry[0] = 5;
  EXPECT_EQ(s.link.OwnNode, 7);
  prh::PrHandler(s, rx, tx);
  EXPECT_EQ(tx.bytes[3], 0x05);
}

}  // namespace
