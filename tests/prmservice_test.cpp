#include <functional>

#include "node/node_state.h"
#include "prh_config.h"
#include "prmservice/prmservice.h"
#include "support.h"

namespace {

using prh_test::Filled;
using prh_test::RecordIs;
using prh_test::SameRecord;
using prh_test::Tg;
using Bytes = std::vector<uint8_t>;
using prh_test::operator+;

using prh_test::Str;

// The host's default for a ReqRstDflt: 1 for parameter 10 asked by node 3.
uint16_t PRH_CALL OneFor3And10(unsigned node, unsigned n) { return node == 3 && n == 10 ? 1 : 99; }

class PrmService : public ::testing::Test {
 protected:
  prh::NodeState s = prh_test::LoadedNode();
  Telegram tx = Filled();

  void Handle(Telegram rx) { prh::PrHandler(s, rx, tx); }
  Telegram Request(uint8_t code, uint8_t node, uint8_t n, uint8_t b5 = 0, uint8_t b6 = 0) {
    return Tg({0xFF, 3, static_cast<uint8_t>(code | node), n, b5, b6});
  }
};

// ---- Parameter reply -----------------------------------------------------

struct ReplyCase {
  const char *name;
  uint8_t n;
  uint16_t stored;
  uint8_t sel;
  Bytes reply;  // from byte 1
};

TEST_F(PrmService, ReqPrmRepliesByteForByte) {
  const ReplyCase cases[] = {
      // neither flag: [7..8] copies [5..6], nothing behind [10]
      {"plain", 4, 263, 0x00, {0x08, 7, 0x17, 4, 0x01, 0x07, 0x01, 0x07, 0x00, 0x00}},
      {"option short", 12, 7, 0x00,
       Bytes{0x08, 17, 0x17, 12, 0x00, 0x07, 0x00, 0xC8, 0x00, 11} + Str("     200ms")},
      {"option long German", 12, 7, 0x81,
       Bytes{0x08, 31, 0x17, 12, 0x00, 0x07, 0x00, 0xC8, 0x00, 25} +
           Str("                  200 ms")},
      {"text without meaning", 13, 11, 0x00,
       Bytes{0x08, 17, 0x17, 13, 0x00, 0x0B, 0x00, 0x0B, 0x00, 11} + Str("       raw")},
      {"text without meaning German", 13, 11, 0x01,
       Bytes{0x08, 17, 0x17, 13, 0x00, 0x0B, 0x00, 0x0B, 0x00, 11} + Str("       roh")},
      // a value that is no text number: meaning 0, no text
      {"no such text", 12, 42, 0x00, {0x08, 7, 0x17, 12, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00}},
      {"no such text high",
       13,
       0xFFFF,
       0x81,
       {0x08, 7, 0x17, 13, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      // the password parameters are readable
      {"password",
       18,
       PRH_PW_ADJUST_DEFAULT,
       0x00,
       {0x08, 7, 0x17, 18, uint8_t(PRH_PW_ADJUST_DEFAULT >> 8), uint8_t(PRH_PW_ADJUST_DEFAULT),
        uint8_t(PRH_PW_ADJUST_DEFAULT >> 8), uint8_t(PRH_PW_ADJUST_DEFAULT), 0x00, 0x00}},
  };
  for (const ReplyCase &c : cases) {
    s.prm.PrmAry[c.n] = c.stored;
    tx = Filled();
    Handle(Request(prh::kReqPrm, 3, c.n, c.sel));
    EXPECT_TRUE(RecordIs(tx, c.reply)) << c.name;
    EXPECT_EQ(s.link.LastPrmTxtSel, c.sel) << c.name;
  }
}

TEST_F(PrmService, ReqPrmFromAnotherNodeSeesThePendingValue) {
  Handle(Request(prh::kEdtPrm, 2, 12, 0x00, 9));
  tx = Filled();
  Handle(Request(prh::kReqPrm, 5, 12));
  EXPECT_TRUE(RecordIs(
      tx, Bytes{0x20, 17, 0x17, 12, 0x00, 0x09, 0x03, 0xE8, 0x80, 11} + Str("        1s")));
  EXPECT_EQ(s.prm.PrmEditBuf.prmNr, 12);
  // The editing node's own read ends its edit, and it sees the stored value.
  tx = Filled();
  Handle(Request(prh::kReqPrm, 2, 12));
  EXPECT_TRUE(RecordIs(
      tx, Bytes{0x04, 17, 0x17, 12, 0x00, 0x05, 0x00, 0x00, 0x00, 11} + Str("manually  ")));
  EXPECT_EQ(s.prm.PrmEditBuf.prmNr, 0xFF);
  EXPECT_EQ(s.prm.PrmAry[12], 5);
}

TEST_F(PrmService, PendingValueOfAPlainParameterFillsBothWords) {
  Handle(Request(prh::kEdtPrm, 2, 4, 0x01, 0x00));
  tx = Filled();
  Handle(Request(prh::kReqPrm, 5, 4));
  EXPECT_TRUE(RecordIs(tx, {0x20, 7, 0x17, 4, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00}));
}

TEST_F(PrmService, BeforeInitPrmEditBufParameterZeroReadsAsPending) {
  prh::NodeState atLoad;
  prh::InitPrmAry(atLoad.prm);
  Telegram rx = Request(prh::kReqPrm, 3, 0);
  prh::PrHandler(atLoad, rx, tx);
  EXPECT_TRUE(RecordIs(tx, {0x08, 7, 0x17, 0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00}));
}

TEST_F(PrmService, LastSelectorCarriesOverToEditReplies) {
  Handle(Request(prh::kReqPrm, 3, 0, 0x81));
  Telegram rx = Request(prh::kEdtPrm, 4, 12, 0x00, 7);  // another node edits
  prh::PrHandler(s, rx, tx);
  EXPECT_EQ(rx.bytes[5], 0x81);  // the selector replaces the value's high byte
  EXPECT_TRUE(RecordIs(tx, Bytes{0x10, 31, 0x17, 12, 0x00, 0x07, 0x00, 0xC8, 0x80, 25} +
                               Str("                  200 ms")));
  // A profile request does not change it.
  Handle(Request(prh::kReqPrmPfl, 4, 10, 0x00));
  EXPECT_EQ(s.link.LastPrmTxtSel, 0x81);
}

// ---- Edit, store and reset ------------------------------------------------

TEST_F(PrmService, EditStoreAndResetRepliesByteForByte) {
  // EdtPrm of 12 with 9 from node 2
  Handle(Request(prh::kEdtPrm, 2, 12, 0x00, 9));
  EXPECT_TRUE(RecordIs(
      tx, Bytes{0x04, 17, 0x17, 12, 0x00, 0x09, 0x03, 0xE8, 0x80, 11} + Str("        1s")));
  EXPECT_EQ(s.prm.PrmAry[12], 5);

  // SetPrm of 12 with 8 from node 5 while node 2 edits 12
  tx = Filled();
  Telegram set = Request(prh::kSetPrm, 5, 12, 0x00, 8);
  prh::PrHandlerSetParam(s, set, tx);
  EXPECT_TRUE(RecordIs(
      tx, Bytes{0x20, 17, 0x17, 12, 0x00, 0x08, 0x01, 0xF4, 0x00, 11} + Str("     500ms")));
  EXPECT_EQ(s.prm.PrmAry[12], 8);
  EXPECT_EQ(s.prm.PrmEditBuf.prmNr, 0xFF);

  // EdtDflt of 11 from node 6
  tx = Filled();
  Handle(Request(prh::kEdtDflt, 6, 11));
  EXPECT_TRUE(RecordIs(
      tx, Bytes{0x40, 17, 0x17, 11, 0x00, 0x04, 0x00, 0x01, 0x80, 11} + Str("yes       ")));

  // ReqRstDflt of 10 from node 3, the host's default is 1
  tx = Filled();
  Telegram rst = Request(prh::kReqRstDflt, 3, 10);
  prh::PrHandlerReqRstDflt(s, OneFor3And10, rst, tx);
  EXPECT_TRUE(RecordIs(
      tx, Bytes{0x08, 17, 0x17, 10, 0x00, 0x01, 0x00, 0x01, 0x80, 11} + Str("Deutsch   ")));
  EXPECT_EQ(s.prm.PrmAry[10], 0);

  // SetPrm out of range is stored as it comes
  tx = Filled();
  Telegram set4 = Request(prh::kSetPrm, 5, 4, 0x00, 5);
  prh::PrHandlerSetParam(s, set4, tx);
  EXPECT_TRUE(RecordIs(tx, {0x20, 7, 0x17, 4, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00}));
  EXPECT_EQ(set4.bytes[5], 0x00);  // LastPrmTxtSel is still 0
}

TEST_F(PrmService, SetDfltSendsNothingAndEndsTheEdit) {
  s.prm.PrmAry[13] = 11;
  Handle(Request(prh::kEdtPrm, 2, 12, 0x00, 9));
  tx = Filled();
  Handle(Request(prh::kSetDflt, 2, 0x06));
  EXPECT_TRUE(SameRecord(tx, Filled()));
  EXPECT_EQ(s.prm.PrmAry[13], 12);
  EXPECT_EQ(s.prm.PrmEditBuf.prmNr, 0xFF);
}

TEST_F(PrmService, StoreReplyKeepsTheLatchedNodeNumber) {
  Handle(Request(prh::kReqPrm, 3, 0));  // latch 7
  Telegram set = Request(prh::kSetPrm, 3, 0, 0x00, 5);
  prh::PrHandlerSetParam(s, set, tx);
  EXPECT_EQ(tx.bytes[3], 0x17);
  EXPECT_EQ(s.prm.PrmAry[0], 5);
  Handle(Request(prh::kReqPrm, 3, 0));
  EXPECT_EQ(tx.bytes[3], 0x15);

  prh::NodeState never = prh_test::LoadedNode();  // no PrHandler call yet
  Telegram set2 = Request(prh::kSetPrm, 3, 4, 0x00, 9);
  prh::PrHandlerSetParam(never, set2, tx);
  EXPECT_EQ(tx.bytes[3], 0x10);
}

// Every event of the edit record's life, from both states, by the editing
// node (2) and by another (5).
struct EditEvent {
  const char *name;
  std::function<void(prh::NodeState &, uint8_t node)> apply;
  // The record afterwards; nullopt-like -1 fields mean "as before".
  int value, prmNr, mask;  // mask -2: the actor's mask
};

int gCallbackCalls = 0;
uint16_t PRH_CALL Default77(unsigned, unsigned) {
  ++gCallbackCalls;
  return 77;
}

TEST(EditLifeCycle, EveryEventFromEitherStateByEitherNode) {
  auto send = [](prh::NodeState &st, Telegram rx) {
    Telegram out = Filled();
    const uint8_t code = prh::CmdCode(rx);
    if (code == prh::kSetPrm)
      prh::PrHandlerSetParam(st, rx, out);
    else if (code == prh::kReqRstDflt)
      prh::PrHandlerReqRstDflt(st, Default77, rx, out);
    else
      prh::PrHandler(st, rx, out);
  };
  auto req = [](uint8_t code, uint8_t node, uint8_t n, uint8_t b5 = 0, uint8_t b6 = 0) {
    return Tg({0xFF, 3, static_cast<uint8_t>(code | node), n, b5, b6});
  };
  const int kSame = -1, kActor = -2;
  const EditEvent events[] = {
      {"EdtPrm", [&](prh::NodeState &st, uint8_t k) { send(st, req(prh::kEdtPrm, k, 13, 1, 44)); },
       300, 13, kActor},
      {"EdtDflt", [&](prh::NodeState &st, uint8_t k) { send(st, req(prh::kEdtDflt, k, 11)); }, 4,
       11, kActor},
      {"ReqRstDflt", [&](prh::NodeState &st, uint8_t k) { send(st, req(prh::kReqRstDflt, k, 10)); },
       77, 10, kActor},
      {"SetPrm", [&](prh::NodeState &st, uint8_t k) { send(st, req(prh::kSetPrm, k, 4, 0, 9)); },
       kSame, 0xFF, kSame},
      {"SetDflt", [&](prh::NodeState &st, uint8_t k) { send(st, req(prh::kSetDflt, k, 0x0A)); },
       kSame, 0xFF, kSame},
      {"InitPrmEditBuf", [](prh::NodeState &st, uint8_t) { prh::InitPrmEditBuf(st.prm); }, kSame,
       0xFF, kSame},
  };
  struct Start {
    const char *name;
    prh::PrmEditBufRec rec;
  };
  // The record remembers node 2 as the last editor in both states.
  const Start starts[] = {{"no edit", {55, 0xFF, 0x04}}, {"edit of 12 by node 2", {9, 12, 0x04}}};
  for (const Start &st : starts) {
    for (uint8_t actor : {uint8_t(2), uint8_t(5)}) {
      for (const EditEvent &e : events) {
        prh::NodeState node = prh_test::LoadedNode();
        node.prm.PrmEditBuf = st.rec;
        gCallbackCalls = 0;
        e.apply(node, actor);
        const prh::PrmEditBufRec &r = node.prm.PrmEditBuf;
        const std::string where =
            std::string(e.name) + " from " + st.name + " by node " + std::to_string(actor);
        EXPECT_EQ(r.value, e.value == kSame ? st.rec.value : e.value) << where;
        EXPECT_EQ(r.prmNr, e.prmNr) << where;
        EXPECT_EQ(r.editorMask, e.mask == kActor ? 1 << actor : st.rec.editorMask) << where;
        EXPECT_EQ(gCallbackCalls, std::string(e.name) == "ReqRstDflt" ? 1 : 0) << where;
        // No event but the store and the group reset reaches PrmAry.
        EXPECT_EQ(node.prm.PrmAry[4], std::string(e.name) == "SetPrm" ? 9 : 50) << where;
        EXPECT_EQ(node.prm.PrmAry[13], 12) << where;
      }
      // ReqPrm: ends the edit when it comes from the node that started it,
      // whatever parameter it names; leaves it otherwise.
      prh::NodeState node = prh_test::LoadedNode();
      node.prm.PrmEditBuf = st.rec;
      send(node, req(prh::kReqPrm, actor, 3));
      const bool editor = actor == 2;
      EXPECT_EQ(node.prm.PrmEditBuf.prmNr, editor ? 0xFF : st.rec.prmNr) << st.name << actor;
      EXPECT_EQ(node.prm.PrmEditBuf.value, st.rec.value);
      EXPECT_EQ(node.prm.PrmEditBuf.editorMask, 0x04);
      EXPECT_EQ(node.prm.PrmAry[12], 5);
    }
  }
}

TEST_F(PrmService, SetDfltGroupResetLoadsDefaults) {
  s.prm.PrmAry[22] = 3;
  Handle(Request(prh::kSetDflt, 1, 0x0A));
  EXPECT_EQ(s.prm.PrmAry[22], 1);
}

// ---- Parameter profile ----------------------------------------------------

TEST_F(PrmService, ProfileRepliesByteForByte) {
  const Bytes blank5 = Str("     ");
  const Bytes head10 = {0x00, 0x72, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  Handle(Request(prh::kReqPrmPfl, 3, 10, 0x00));
  EXPECT_TRUE(RecordIs(
      tx, Bytes{0x08, 31, 0x1F, 10} + head10 + blank5 + Bytes{0xCB, 0x8E, 11} + Str("Language  ")));
  tx = Filled();
  Handle(Request(prh::kReqPrmPfl, 3, 10, 0x81));
  EXPECT_TRUE(RecordIs(tx, Bytes{0x08, 45, 0x1F, 10} + head10 + blank5 + Bytes{0xCB, 0x8E, 25} +
                               Str("Sprache                 ")));
  tx = Filled();
  Handle(Request(prh::kReqPrmPfl, 3, 1, 0x81));  // hidden: no name
  EXPECT_TRUE(RecordIs(tx, Bytes{0x08, 21, 0x1F, 1, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00,
                                 0x00, 0x00, 0x00, 0x00} +
                               blank5 + Bytes{0x00, 0x00, 0x00}));
}

TEST_F(PrmService, ProfileUnitFollowsTheEffectiveValueOfParameter13) {
  struct UnitCase {
    const char *name;
    uint16_t stored;
    int pending;  // -1: no edit
    Bytes unit;   // [12..21]
  };
  const UnitCase cases[] = {
      {"12", 12, -1, Bytes{0x41, 0xFE, 0x0C, 0x07, 0xD0} + Str("    %")},
      {"13", 13, -1, Bytes{0xB2, 0xEC, 0x78, 0x4E, 0x20} + Str("    %")},
      {"11", 11, -1, Bytes{0x00, 0x00, 0x00, 0x00, 0x00} + Str("     ")},
      {"12 pending 13", 12, 13, Bytes{0xB2, 0xEC, 0x78, 0x4E, 0x20} + Str("    %")},
      {"no text number", 42, -1, Bytes{0x00, 0x00, 0x00, 0x00, 0x00} + Str("     ")},
      {"pending no text", 12, 0xFFFF, Bytes{0x00, 0x00, 0x00, 0x00, 0x00} + Str("     ")},
  };
  for (const UnitCase &c : cases) {
    prh::NodeState n = prh_test::LoadedNode();
    n.prm.PrmAry[13] = c.stored;
    if (c.pending >= 0) n.prm.PrmEditBuf = {uint16_t(c.pending), 13, 0x02};
    tx = Filled();
    Telegram rx = Request(prh::kReqPrmPfl, 3, 14, 0x00);
    prh::PrHandler(n, rx, tx);
    EXPECT_TRUE(RecordIs(tx, Bytes{0x08, 31, 0x1F, 14, 0x02, 0x37, 0x02, 0x80, 0x00, 0xFF, 0xFF} +
                                 c.unit + Bytes{0x00, 0x00, 11} + Str("Overrange ")))
        << c.name;
  }
}

// ---- Numbers that name nothing ------------------------------------------

struct Snapshot {
  std::vector<uint16_t> prmAry;
  prh::PrmEditBufRec edit;
  uint8_t lastSel;
  bool operator==(const Snapshot &o) const {
    return prmAry == o.prmAry && edit.value == o.edit.value && edit.prmNr == o.edit.prmNr &&
           edit.editorMask == o.edit.editorMask && lastSel == o.lastSel;
  }
};
Snapshot Snap(const prh::NodeState &n) {
  return {std::vector<uint16_t>(n.prm.PrmAry, n.prm.PrmAry + 25), n.prm.PrmEditBuf,
          n.link.LastPrmTxtSel};
}

TEST_F(PrmService, ParameterNumbersFrom25GetTheNullReplyAndChangeNothing) {
  // An edit by node 6 under way, so that a ReqPrm from node 6 would end it.
  Handle(Request(prh::kReqPrm, 1, 0, 0x81));
  Handle(Request(prh::kEdtPrm, 6, 12, 0x00, 9));
  const Snapshot before = Snap(s);
  const Bytes nullPrmRpl = {0x40, 7, 0x17, 0, 0, 0, 0, 0, 0, 0};
  gCallbackCalls = 0;
  for (int n = 25; n < 256; ++n) {
    Bytes expect = nullPrmRpl;
    expect[3] = uint8_t(n);
    for (uint8_t code :
         {prh::kReqPrm, prh::kEdtPrm, prh::kEdtDflt, prh::kSetPrm, prh::kReqRstDflt}) {
      Telegram rx = Request(code, 6, uint8_t(n), 0x12, 0x34);
      tx = Filled();
      if (code == prh::kSetPrm)
        prh::PrHandlerSetParam(s, rx, tx);
      else if (code == prh::kReqRstDflt)
        prh::PrHandlerReqRstDflt(s, Default77, rx, tx);
      else
        Handle(rx);
      EXPECT_TRUE(RecordIs(tx, expect)) << "code 0x" << std::hex << int(code) << " n " << n;
      EXPECT_EQ(rx.bytes[5], 0x12);  // not overwritten
      EXPECT_TRUE(Snap(s) == before) << int(code) << " " << n;
    }
    tx = Filled();
    Handle(Request(prh::kReqPrmPfl, 6, uint8_t(n), 0x81));
    EXPECT_TRUE(RecordIs(tx, Bytes{0x40, 21, 0x1F, uint8_t(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} +
                                 Str("     ") + Bytes{0, 0, 0}))
        << n;
  }
  EXPECT_EQ(gCallbackCalls, 0);
}

}  // namespace
