#include "params/params.h"

#include "texts/texts.h"

namespace prh {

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
  for (uint8_t n = 0; n < kPrmCount; ++n) prm.PrmAry[n] = prm.PrmDflt.v[n];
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
};

constexpr GroupMasks MakeGroupMasks() {
  GroupMasks m{};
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
        static_cast<uint16_t>((prm.PrmAry[n] & ~mask[n]) | (prm.PrmDflt.v[n] & mask[n]));
  };
  // 24 words in whole vector widths, which compilers turn into a few vector
  // operations, then the last one.
  for (unsigned n = 0; n < 24; ++n) blend(n);
  blend(24);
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
