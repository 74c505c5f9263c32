#include <set>

#include "params/params.h"
#include "prh_config.h"
#include "support.h"

namespace {

// The dflt column, written out by hand; the passwords come from the build.
const uint16_t kDefaults[25] = {7,
                                3,
                                24,
                                39,
                                50,
                                0x8201,
                                0,
                                252,
                                0,
                                0,
                                0,
                                4,
                                5,
                                12,
                                0xC001,
                                16383,
                                0xCCCD,
                                13107,
                                PRH_PW_ADJUST_DEFAULT,
                                PRH_PW_SETUP_DEFAULT,
                                PRH_PW_CALIBR_DEFAULT,
                                PRH_PW_SYSTEM_DEFAULT,
                                1,
                                36,
                                4};

std::vector<uint16_t> Saved(const prh::PrmState &prm) {
  std::vector<uint16_t> out(25);
  prh::PrHApplnSavePrmAry(prm, out.data());
  return out;
}

TEST(PrmAry, LoadStateAndFirstLoadOfDefaults) {
  prh::PrmState prm;
  EXPECT_EQ(Saved(prm), std::vector<uint16_t>(25, 0));
  EXPECT_EQ(prm.PrmInitMarker, 0xFFFF);
  prh::InitPrmAry(prm);
  EXPECT_EQ(Saved(prm), std::vector<uint16_t>(kDefaults, kDefaults + 25));
  EXPECT_EQ(prm.PrmInitMarker, 0xA55A);
  // Only the first call loads.
  prm.PrmAry[13] = 11;
  prh::InitPrmAry(prm);
  EXPECT_EQ(prm.PrmAry[13], 11);
}

TEST(PrmAry, EitherMarkerHalfBlocksTheLoad) {
  for (uint16_t marker : {0x005A, 0xA500, 0x125A, 0xA512}) {
    prh::PrmState prm;
    prm.PrmInitMarker = marker;
    prh::InitPrmAry(prm);
    EXPECT_EQ(prm.PrmAry[0], 0) << marker;
  }
}

TEST(PrmAry, HostLoadAndDefaultsInEitherOrder) {
  std::vector<uint16_t> mine(25, 0xFFFF);
  prh::PrmState before;
  prh::PrHApplnInitPrmAry(before, mine.data());
  EXPECT_EQ(Saved(before), mine);  // out of range words are kept as they are
  prh::InitPrmAry(before);
  EXPECT_EQ(Saved(before), std::vector<uint16_t>(kDefaults, kDefaults + 25));

  prh::PrmState after;
  prh::InitPrmAry(after);
  prh::PrHApplnInitPrmAry(after, mine.data());
  EXPECT_EQ(Saved(after), mine);
  EXPECT_EQ(after.PrmEditBuf.prmNr, 0);  // the host load leaves the edit record
}

struct GroupCase {
  uint8_t groupByte;
  std::set<int> restored;
};

TEST(PrmSetDfltGroup, RestoresExactlyTheSelectedGroups) {
  const std::set<int> g6 = {8, 9, 12, 13, 14, 15, 16, 17, 19, 20};
  std::set<int> all;
  for (int n = 0; n < 25; ++n) all.insert(n);
  std::set<int> g6AndBelow = g6;
  g6AndBelow.insert({10, 11, 18, 23});
  const GroupCase cases[] = {
      {0x06, g6},
      {0x16, g6AndBelow},
      {0x12, {10, 11, 23}},
      {0x02, {10, 11, 23}},
      {0x04, {18}},
      {0x08, {0, 3, 21, 24}},
      {0x0A, {1, 2, 4, 5, 6, 7, 22}},
      {0x1A, all},
      {0x1C, all},
      {0x1E, all},
      {0x00, {}},
      {0x10, {}},
      {0x0C, {}},
      {0x0E, {}},
      {0x07, g6},
      {0xE6, g6},
      {0xF7, g6AndBelow},
  };
  for (const GroupCase &c : cases) {
    prh::PrmState prm;
    for (auto &w : prm.PrmAry) w = 0xBEEF;
    prh::PrmSetDfltGroup(prm, c.groupByte);
    for (int n = 0; n < 25; ++n) {
      const uint16_t want = c.restored.count(n) ? kDefaults[n] : 0xBEEF;
      EXPECT_EQ(prm.PrmAry[n], want)
          << "group byte 0x" << std::hex << int(c.groupByte) << std::dec << ", parameter " << n;
    }
  }
}

TEST(EditRecord, AtLoadParameterZeroCountsAsUnderEdit) {
  prh::PrmState prm;
  prh::InitPrmAry(prm);
  EXPECT_EQ(prh::PrHApplnGetParamEditNum(prm, 0), 0);
  EXPECT_EQ(prh::PrHApplnCheckPrmEdtMode(prm, 0, 0), 1);
  EXPECT_EQ(prh::PrHGetEffPrmVal(prm, 0), 0);  // although PrmAry[0] is 7
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 0), 0);

  prm.PrmEditBuf.value = 33;
  prm.PrmEditBuf.editorMask = 0x08;
  prh::InitPrmEditBuf(prm);
  EXPECT_EQ(prh::PrHApplnGetParamEditNum(prm, 0), 0xFF);
  for (int n = 0; n < 256; ++n) EXPECT_EQ(prh::PrHApplnCheckPrmEdtMode(prm, 0, uint8_t(n)), 0);
  EXPECT_EQ(prm.PrmEditBuf.value, 33);  // only prmNr changes
  EXPECT_EQ(prm.PrmEditBuf.editorMask, 0x08);
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 0), 7);
}

TEST(EditRecord, EffectiveValueAndNumericMeaning) {
  prh::NodeState s = prh_test::LoadedNode();
  prh::PrmState &prm = s.prm;
  prm.PrmEditBuf = {10, 12, 0x04};  // parameter 12 pending at text 10 ("2s")
  EXPECT_EQ(prh::PrHGetEffPrmVal(prm, 12), 10);
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 12), 2000);
  EXPECT_EQ(prh::PrHApplnCheckPrmEdtMode(prm, 0, 12), 1);
  // Channels 1..7 have no edit record: stored value, meaning applied.
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 3, 12), 0);  // text 5, "manually"
  EXPECT_EQ(prh::PrHApplnCheckPrmEdtMode(prm, 3, 12), 0);
  EXPECT_EQ(prh::PrHApplnGetParamEditNum(prm, 7), 0xFF);
  prh::InitPrmEditBuf(prm);
  EXPECT_EQ(prh::PrHGetEffPrmVal(prm, 12), 5);
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 12), 0);

  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 13), 12);  // no meaning flag
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 3), 107);
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 0), 7);
}

TEST(EditRecord, NumbersThatNameNothing) {
  prh::NodeState s = prh_test::LoadedNode();
  prh::PrmState &prm = s.prm;
  prm.PrmAry[12] = 42;  // a meaning parameter holding no text number
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 12), 0);
  prm.PrmAry[12] = 0xFFFF;
  EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, 12), 0);
  for (int ch = 8; ch < 256; ++ch) {
    EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, uint8_t(ch), 0), 0);
    EXPECT_EQ(prh::PrHApplnCheckPrmEdtMode(prm, uint8_t(ch), 0), 0);
    EXPECT_EQ(prh::PrHApplnGetParamEditNum(prm, uint8_t(ch)), 0xFF);
  }
  for (int n = 25; n < 256; ++n) {
    EXPECT_EQ(prh::PrHApplnGetParameterDataMag(prm, 0, uint8_t(n)), 0);
    EXPECT_EQ(prh::PrHApplnCheckPrmEdtMode(prm, 0, uint8_t(n)), 0);
  }
}

}  // namespace
