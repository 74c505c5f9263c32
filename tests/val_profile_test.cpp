#include "node/node_state.h"
#include "support.h"
#include "values/values.h"

namespace {

using prh_test::Filled;
using prh_test::RecordIs;
using prh_test::Tg;
using Bytes = std::vector<uint8_t>;
using prh_test::operator+;

using prh_test::Str;

class ValProfile : public ::testing::Test {
 protected:
  prh::NodeState s = prh_test::LoadedNode();
  Telegram tx = Filled();

  void Handle(Telegram rx) {
    tx = Filled();
    prh::PrHandler(s, rx, tx);
  }
  static Telegram ReqValPfl(uint8_t node, uint8_t v, uint8_t sel) {
    return Tg({0xFF, 2, static_cast<uint8_t>(0x88 | node), v, sel});
  }
  // A SetValPfl as the receiver reads it: bounds high byte first.
  static Telegram SetValPfl(uint8_t node, uint8_t v, uint8_t sel, const Bytes &descr,
                            const std::string &name) {
    Telegram t = Tg({0xFF, uint8_t(12 + name.size()), static_cast<uint8_t>(0x48 | node), v, sel});
    for (size_t i = 0; i < descr.size(); ++i) t.bytes[6 + i] = descr[i];
    for (size_t i = 0; i < name.size(); ++i) t.bytes[16 + i] = static_cast<uint8_t>(name[i]);
    return t;
  }
};

TEST_F(ValProfile, RepliesByteForByte) {
  Handle(ReqValPfl(2, 3, 0x00));
  EXPECT_TRUE(
      RecordIs(tx, Bytes{0x04, 28, 0x0F, 3, 0x08, 0x03, 0x07, 0x01, 0x02, 0xFE, 0x70, 0x0C, 0x80} +
                       Str("   mA") + Bytes{0x00, 0x00, 11} + Str("ValSigTst ")));
  Handle(ReqValPfl(2, 0, 0x81));
  EXPECT_TRUE(
      RecordIs(tx, Bytes{0x04, 42, 0x0F, 0, 0x00, 0x00, 0xFF, 0xFF, 0x80, 0xCB, 0x20, 0x00, 0x00} +
                       Str("PC   ") + Bytes{0xCB, 0x84, 25} +
                       Str(std::string("Benutzeroberfl\xE4"
                                       "che     \0",
                                       24))));
}

TEST_F(ValProfile, SourceBytesAreTheStoredParameters) {
  s.prm.PrmAry[22] = 0x0102;
  s.prm.PrmEditBuf = {9, 22, 0x02};  // pending edits are not reported here
  Handle(ReqValPfl(2, 3, 0x00));
  EXPECT_EQ(tx.bytes[7], 0x07);
  EXPECT_EQ(tx.bytes[8], 0x02);
}

TEST_F(ValProfile, ValueOneUnitFollowsParameter13) {
  const Bytes d1 = Bytes{0x41, 0xFE, 0x0C, 0x07, 0xD0} + Str("    %");
  const Bytes d2 = Bytes{0xB2, 0xEC, 0x78, 0x4E, 0x20} + Str("    %");
  const Bytes blank = Bytes{0, 0, 0, 0, 0} + Str("     ");
  auto unitOf = [&]() { return Bytes(tx.bytes + 9, tx.bytes + 19); };
  Handle(ReqValPfl(2, 1, 0x00));
  EXPECT_EQ(unitOf(), d1);
  s.prm.PrmEditBuf = {13, 13, 0x20};  // a peer's pending 13
  Handle(ReqValPfl(2, 1, 0x00));
  EXPECT_EQ(unitOf(), d2);
  s.prm.PrmEditBuf = {42, 13, 0x20};  // no such text: the blank unit
  Handle(ReqValPfl(2, 1, 0x00));
  EXPECT_EQ(unitOf(), blank);
}

TEST_F(ValProfile, SetValPflWritesTheSharedDescriptorAndOneSlot) {
  const Bytes descr = {0x02, 0xFE, 0x70, 0x0C, 0x80, ' ', ' ', ' ', 'm', 'A'};
  Handle(SetValPfl(4, 2, 0x01, descr, "Signaltest"));
  EXPECT_TRUE(RecordIs(tx, Bytes{0x10, 28, 0x0F, 2, 0x08, 0x23, 0xFF, 0xFF} + descr +
                               Bytes{0x00, 0x00, 11} + Str("Signaltest")));
  // The English slots of text 15 are untouched.
  Handle(ReqValPfl(4, 2, 0x00));
  EXPECT_EQ(Bytes(tx.bytes + 22, tx.bytes + 32), Str("Value Sim "));
  Handle(ReqValPfl(4, 2, 0x80));
  EXPECT_EQ(Bytes(tx.bytes + 22, tx.bytes + 46), Str("Value Simulator         "));
  // Descriptor 1 is shared with text 12: value 1 and parameters 14..17 see it.
  Handle(ReqValPfl(4, 1, 0x00));
  EXPECT_EQ(Bytes(tx.bytes + 9, tx.bytes + 19), descr);
  Handle(Tg({0xFF, 2, 0x9C, 17, 0x00}));
  EXPECT_EQ(Bytes(tx.bytes + 12, tx.bytes + 22), descr);
}

TEST_F(ValProfile, SetValPflThroughDescriptorZeroReachesAll36Texts) {
  s.prm.PrmAry[13] = 11;
  const Bytes descr = {0x07, 0x00, 0x01, 0x00, 0x02, 'x', 'y', 'z', ' ', ' '};
  Handle(SetValPfl(4, 1, 0x80, descr, "Long Name Of Value One  "));
  EXPECT_EQ(tx.bytes[2], 18 + 24);
  for (uint8_t n = 0; n < 25; ++n) {
    if (prh::PrmDescrTbl[n].unitPrmNr != prh::kNoPrm) continue;
    if (prh::TxtTbl[prh::PrmDescrTbl[n].txtNr].unit != 0) continue;
    Handle(Tg({0xFF, 2, 0x9C, n, 0x00}));
    EXPECT_EQ(Bytes(tx.bytes + 12, tx.bytes + 22), descr) << int(n);
  }
  EXPECT_EQ(Bytes(s.txt.slots[25].longTxt, s.txt.slots[25].longTxt + 24),
            Str("Long Name Of Value One  "));
  EXPECT_EQ(s.txt.slots[25].longTxt[24], 0);  // the final NUL stays
}

TEST_F(ValProfile, SetValPflStoresTheFieldLengthWhateverPayloadLenSays) {
  Telegram rx =
      SetValPfl(4, 3, 0x00, {0x02, 0xFE, 0x70, 0x0C, 0x80, ' ', ' ', ' ', 'm', 'A'}, "Abc");
  rx.bytes[2] = 15;  // announces three characters; bytes 19..25 still hold 0xA5
  Handle(rx);
  const Bytes slot(s.txt.slots[32].shortTxt, s.txt.slots[32].shortTxt + 10);
  EXPECT_EQ(slot, Str("Abc") + Bytes(7, 0xA5));
}

TEST_F(ValProfile, UnitFromNoTextNumberStoresNameButNoDescriptor) {
  s.prm.PrmAry[13] = 200;
  const prh::TxtState before = s.txt;
  Handle(
      SetValPfl(4, 1, 0x00, {0x09, 0x11, 0x22, 0x33, 0x44, 'a', 'b', 'c', 'd', 'e'}, "Renamed   "));
  for (uint8_t u = 0; u < prh::kUnitCount; ++u) {
    EXPECT_EQ(s.txt.units[u].fmt, before.units[u].fmt);
    EXPECT_EQ(s.txt.units[u].min, before.units[u].min);
  }
  EXPECT_EQ(Bytes(s.txt.slots[25].shortTxt, s.txt.slots[25].shortTxt + 10), Str("Renamed   "));
  EXPECT_TRUE(RecordIs(tx, Bytes{0x10, 28, 0x0F, 1, 0x08, 0xA3, 0xFF, 0xFF, 0, 0, 0, 0, 0} +
                               Str("     ") + Bytes{0xCC, 0x56, 11} + Str("Renamed   ")));
}

TEST_F(ValProfile, LanguageCodesBeyondTheMapWriteTheEnglishSlot) {
  Handle(SetValPfl(4, 2, 0x45, {0, 0, 0, 0, 0, ' ', ' ', ' ', ' ', ' '}, "Code 0x45 "));
  EXPECT_EQ(Bytes(s.txt.slots[15].shortTxt, s.txt.slots[15].shortTxt + 10), Str("Code 0x45 "));
  EXPECT_EQ(Bytes(s.txt.slots[15].shortTxt + 11, s.txt.slots[15].shortTxt + 21), Str("Simulator "));
}

TEST_F(ValProfile, ValueNumbersFrom4GetTheNullReplyAndStoreNothing) {
  const prh::TxtState before = s.txt;
  const Bytes nullTail = Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0} + Str("     ") + Bytes{0, 0, 0};
  for (int v = 4; v < 256; ++v) {
    Handle(ReqValPfl(1, uint8_t(v), 0x81));
    EXPECT_TRUE(RecordIs(tx, Bytes{0x02, 18, 0x0F, uint8_t(v)} + nullTail)) << v;
    Handle(SetValPfl(1, uint8_t(v), 0x81, {1, 2, 3, 4, 5, 'a', 'b', 'c', 'd', 'e'},
                     "xxxxxxxxxxxxxxxxxxxxxxxx"));
    EXPECT_TRUE(RecordIs(tx, Bytes{0x02, 18, 0x0F, uint8_t(v)} + nullTail)) << v;
  }
  EXPECT_EQ(std::memcmp(before.slots, s.txt.slots, sizeof before.slots), 0);
  for (uint8_t u = 0; u < prh::kUnitCount; ++u) {
    EXPECT_EQ(s.txt.units[u].fmt, before.units[u].fmt);
    EXPECT_EQ(s.txt.units[u].min, before.units[u].min);
    EXPECT_EQ(s.txt.units[u].max, before.units[u].max);
    EXPECT_EQ(std::memcmp(s.txt.units[u].unitTxt, before.units[u].unitTxt, 5), 0);
  }
}

}  // namespace
