#include "params/params.h"
#include "params/core_state.h"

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

void InitPrmAry(const Core &c) {
  PrmState &prm = *c.prm;
  // Either half of the marker counts, so a half-written marker still blocks
  // a second load.
  if ((prm.PrmInitMarker & 0x00FF) == 0x5A || (prm.PrmInitMarker >> 8) == 0xA5) return;
  for (unsigned n = 0; n < c.t->paramCount; ++n) Ary(c)[n] = Dflt(c)[n];
  prm.PrmInitMarker = kMarkerLoaded;
}

void PrHApplnInitPrmAry(const Core &c, const uint16_t *src) {
  if (!src) return;
  for (unsigned n = 0; n < c.t->paramCount; ++n) Ary(c)[n] = src[n];
}

void PrHApplnSavePrmAry(const Core &c, uint16_t *dst) {
  if (!dst) return;
  for (unsigned n = 0; n < c.t->paramCount; ++n) dst[n] = Ary(c)[n];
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

// The built-in descriptors reset through the masks worked out above; other
// tables compare each parameter's group.
template <class C>
void SetGroupBuiltin(const C &c, uint8_t groupByte) {
  const uint16_t *mask = kGroupMasks.byGroupByte[groupByte & (kGroupMask | kGroupAndBelow)];
  uint16_t *ary = Ary(c);
  const uint16_t *dflt = Dflt(c);
  auto blend = [&](unsigned n) {
    ary[n] = static_cast<uint16_t>((ary[n] & ~mask[n]) | (dflt[n] & mask[n]));
  };
  // 24 words in whole vector widths, which compilers turn into a few vector
  // operations, then the last one.
  for (unsigned n = 0; n < 24; ++n) blend(n);
  blend(24);
}

void SetGroupAny(const Core &c, uint8_t groupByte) {
  const unsigned group = groupByte & kGroupMask;
  const bool andBelow = (groupByte & kGroupAndBelow) != 0;
  for (unsigned n = 0; n < c.t->paramCount; ++n) {
    const unsigned g = c.t->params[n].attrB & kGroupMask;
    if (andBelow ? g <= group : g == group) Ary(c)[n] = Dflt(c)[n];
  }
}

}  // namespace

void PrmSetDfltGroup(const BuiltinCore &c, uint8_t groupByte) { SetGroupBuiltin(c, groupByte); }

void PrmSetDfltGroup(const Core &c, uint8_t groupByte) {
  if (c.t->params == PrmDescrTbl && c.t->paramCount == kPrmCount)
    SetGroupBuiltin(c, groupByte);
  else
    SetGroupAny(c, groupByte);
}

void InitPrmEditBuf(PrmState &prm) { prm.PrmEditBuf.prmNr = kNoPrm; }

uint16_t PrHApplnGetParameterDataMag(const Core &c, uint8_t channel, uint8_t prmNr) {
  if (channel >= kChannelCount) return 0;
  const unsigned idx = PrmBaseTbl[channel] + prmNr;
  const PrmDescr *d = FindPrm(c, idx);
  if (!d) return 0;
  // Only channel 0 has an edit record; other channels see the stored value.
  const uint16_t v = channel == 0 ? PrHGetEffPrmVal(c, prmNr) : Ary(c)[idx];
  return (d->flags & kFlagNumMeaning) ? NumMeaning(*c.t, v) : v;
}

uint8_t PrHApplnCheckPrmEdtMode(const Core &c, uint8_t channel, uint8_t prmNr) {
  return channel == 0 && IsUnderEdit(c, prmNr) ? 1 : 0;
}

uint8_t PrHApplnGetParamEditNum(const PrmState &prm, uint8_t channel) {
  return channel == 0 ? prm.PrmEditBuf.prmNr : kNoPrm;
}

}  // namespace prh
