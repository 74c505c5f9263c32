#include "params/params.h"

#include "prh_config.h"
#include "texts/texts.h"

namespace prh {

// ident, txtNr, min, max, dflt, attrA, attrB, flags, unitPrmNr
constexpr PrmDescr PrmDescrTbl[kPrmCount] = {
    {0, 16, 5, 7, 7, 0x00, 0x39, 0x02, kNoPrm},             // 0 node number
    {0, 2, 0, 255, 3, 0x00, 0x0A, 0x00, kNoPrm},            // 1
    {0, 2, 7, 254, 24, 0x00, 0x0A, 0x00, kNoPrm},           // 2
    {0, 38, 39, 41, 39, 0x00, 0x28, 0x0C, kNoPrm},          // 3 SW version
    {0, 2, 8, 263, 50, 0x00, 0x0A, 0x00, kNoPrm},           // 4
    {0, 2, 0, 0xFFFF, 0x8201, 0x00, 0x0A, 0x00, kNoPrm},    // 5
    {0, 2, 0, 0xFFFF, 0, 0x00, 0x0A, 0x00, kNoPrm},         // 6
    {0, 2, 0, 255, 252, 0x00, 0x0A, 0x00, kNoPrm},          // 7 broadcast mask
    {0, 23, 0, 256, 0, 0x00, 0x77, 0x02, kNoPrm},           // 8 USB port
    {0, 24, 0, 9999, 0, 0x00, 0x37, 0x02, kNoPrm},          // 9 FTDI serial
    {52110, 17, 0, 1, 0, 0x00, 0x72, 0x0E, kNoPrm},         // 10 language
    {52120, 18, 3, 4, 4, 0x00, 0x32, 0x0C, kNoPrm},         // 11 confirm
    {52320, 26, 5, 10, 5, 0x01, 0x36, 0x0C, kNoPrm},        // 12 clock period
    {10, 27, 11, 13, 12, 0x02, 0x36, 0x0A, kNoPrm},         // 13 unit
    {0, 28, 0x8000, 0xFFFF, 0xC001, 0x02, 0x37, 0x02, 13},  // 14 overrange
    {0, 29, 0, 32767, 16383, 0x02, 0x37, 0x02, 13},         // 15 underrange
    {0, 30, 0x8000, 0xFFFF, 0xCCCD, 0x02, 0x37, 0x02, 13},  // 16 overflow
    {0, 31, 0, 32767, 13107, 0x02, 0x37, 0x02, 13},         // 17 underflow
    {50100, 19, 0, 9999, PRH_PW_ADJUST_DEFAULT, 0x00, 0x35, 0x00, kNoPrm},
    {50101, 20, 0, 9999, PRH_PW_SETUP_DEFAULT, 0x00, 0x37, 0x00, kNoPrm},
    {50102, 21, 0, 9999, PRH_PW_CALIBR_DEFAULT, 0x00, 0x37, 0x00, kNoPrm},
    {50103, 22, 0, 9999, PRH_PW_SYSTEM_DEFAULT, 0x00, 0x39, 0x00, kNoPrm},
    {0, 2, 1, 255, 1, 0x03, 0x0A, 0x00, kNoPrm},        // 22 source value
    {52200, 34, 35, 36, 36, 0x00, 0x32, 0x0E, kNoPrm},  // 23 power supply
    {0, 37, 3, 4, 4, 0x00, 0x39, 0x0E, kNoPrm},         // 24 long texts
};

namespace {

constexpr bool TableOk() {
  for (const PrmDescr &d : PrmDescrTbl) {
    if (d.txtNr >= kTxtCount) return false;
    if (d.unitPrmNr != kNoPrm && d.unitPrmNr >= kPrmCount) return false;
  }
  return true;
}
static_assert(TableOk(), "a descriptor names a text or parameter that is absent");

}  // namespace

void InitPrmAry(PrmState &prm) {
  // Either half of the marker counts, so a half-written marker still blocks
  // a second load.
  if ((prm.PrmInitMarker & 0x00FF) == 0x5A || (prm.PrmInitMarker >> 8) == 0xA5) return;
  for (uint8_t n = 0; n < kPrmCount; ++n) prm.PrmAry[n] = PrmDefault(prm, n);
  prm.PrmInitMarker = kMarkerLoaded;
}

void PrHApplnInitPrmAry(PrmState &prm, const uint16_t *src) {
  if (!src) return;
  for (uint8_t n = 0; n < kPrmCount; ++n) prm.PrmAry[n] = src[n];
}

void PrHApplnSavePrmAry(const PrmState &prm, uint16_t *dst) {
  if (!dst) return;
  for (uint8_t n = 0; n < kPrmCount; ++n) dst[n] = prm.PrmAry[n];
}

namespace {

// For each group byte that matters (bits 1..4), a word mask per parameter:
// 0xFFFF where the group byte resets it. Worked out once from the
// descriptors, so that a reset is one branch-free pass over the array.
struct GroupMasks {
  uint16_t byGroupByte[32][kPrmCount];
  uint16_t dflt[kPrmCount];
};

constexpr GroupMasks MakeGroupMasks() {
  GroupMasks m{};
  for (unsigned n = 0; n < kPrmCount; ++n) m.dflt[n] = PrmDescrTbl[n].dflt;
  for (unsigned gb = 0; gb < 32; ++gb) {
    const unsigned group = gb & kGroupMask;
    const bool andBelow = (gb & kGroupAndBelow) != 0;
    for (unsigned n = 0; n < kPrmCount; ++n) {
      const unsigned g = PrmDescrTbl[n].attrB & kGroupMask;
      if (andBelow ? g <= group : g == group) m.byGroupByte[gb][n] = 0xFFFF;
    }
  }
  return m;
}

constexpr GroupMasks kGroupMasks = MakeGroupMasks();

}  // namespace

void PrmSetDfltGroup(PrmState &prm, uint8_t groupByte) {
  const uint16_t *mask = kGroupMasks.byGroupByte[groupByte & (kGroupMask | kGroupAndBelow)];
  auto blend = [&](unsigned n) {
    prm.PrmAry[n] =
        static_cast<uint16_t>((prm.PrmAry[n] & ~mask[n]) | (kGroupMasks.dflt[n] & mask[n]));
  };
  // 24 words in whole vector widths, which compilers turn into a few vector
  // operations, then the last one.
  for (unsigned n = 0; n < 24; ++n) blend(n);
  blend(24);
  // The passwords' defaults belong to the node, not to the table.
  for (unsigned k = 0; k < kPwCount; ++k)
    if (mask[kFirstPwPrm + k]) prm.PrmAry[kFirstPwPrm + k] = prm.PwDflt[k];
}

void InitPrmEditBuf(PrmState &prm) { prm.PrmEditBuf.prmNr = kNoPrm; }

uint16_t PrHApplnGetParameterDataMag(const PrmState &prm, uint8_t channel, uint8_t prmNr) {
  if (channel >= kChannelCount) return 0;
  const unsigned idx = PrmBaseTbl[channel] + prmNr;
  const PrmDescr *d = FindPrm(idx);
  if (!d) return 0;
  // Only channel 0 has an edit record; other channels see the stored value.
  const uint16_t v = channel == 0 ? PrHGetEffPrmVal(prm, prmNr) : prm.PrmAry[idx];
  return (d->flags & kFlagNumMeaning) ? NumMeaning(v) : v;
}

uint8_t PrHApplnCheckPrmEdtMode(const PrmState &prm, uint8_t channel, uint8_t prmNr) {
  return channel == 0 && IsUnderEdit(prm, prmNr) ? 1 : 0;
}

uint8_t PrHApplnGetParamEditNum(const PrmState &prm, uint8_t channel) {
  return channel == 0 ? prm.PrmEditBuf.prmNr : kNoPrm;
}

}  // namespace prh
