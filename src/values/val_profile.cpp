#include "values/values.h"

#include <cstring>

namespace prh {

namespace {

constexpr uint8_t kValPflTxtSize = 21;
constexpr uint8_t kValPflTxt = 22;
constexpr uint8_t kValPflFixedLen = 18;
constexpr uint8_t kNoSource = 0xFF;

// The text whose unit descriptor belongs to value d: its own name text, or
// the text that the unit-selecting parameter's effective value names.
template <class C>
uint16_t UnitTxtNr(const C &s, const ValDescr &d) {
  return d.unitPrmNr == kNoPrm ? d.txtNr : PrHGetEffPrmVal(s, d.unitPrmNr);
}

// Stores a name text slot as PrHPutTxt will read it back; the slot's final
// NUL stays.
void StoreName(TxtSlots &slots, uint8_t txtSel, const Telegram &rx) {
  const TxtPick p = PickTxt(txtSel);
  CopyTxtBytes(TxtChars(slots, p), rx.bytes + 16, p.len);
}

}  // namespace

template <class C>
Reply PrHBuildValPflReply(const C &s, const Telegram &rx, Telegram &tx) {
  const uint8_t v = rx.bytes[4];
  // A value the node lacks is described by an empty descriptor: no source,
  // the blank unit, no name.
  constexpr ValDescr kNullDescr = {0, 0, 0, 0, kNoPrm, kNoPrm, 0, kNoPrm};
  const ValDescr *found = FindVal(s, v);
  const ValDescr &d = found ? *found : kNullDescr;
  const UnitDescr &u = found ? TxtUnit(*s.t, Units(s), UnitTxtNr(s, d)) : kBlankUnit;

  tx.bytes[4] = v;
  tx.bytes[5] = d.attrA;
  tx.bytes[6] = d.attrB;
  const bool hasSource = d.srcNodePrmNr != kNoPrm && d.srcValPrmNr != kNoPrm;
  tx.bytes[7] = hasSource ? static_cast<uint8_t>(Ary(s)[d.srcNodePrmNr]) : kNoSource;
  tx.bytes[8] = hasSource ? static_cast<uint8_t>(Ary(s)[d.srcValPrmNr]) : kNoSource;
  tx.bytes[9] = u.fmt;
  Put16(tx, 10, static_cast<uint16_t>(u.min));
  Put16(tx, 12, static_cast<uint16_t>(u.max));
  std::memcpy(tx.bytes + 14, u.unitTxt, 5);
  uint8_t len = 0;
  if (!found || d.txtNr == s.t->blankTxtNr)
    tx.bytes[kValPflTxtSize] = 0;
  else
    len = PrHPutTxt(*s.t, Slots(s), d.txtNr, rx.bytes[5], tx, kValPflTxtSize, kValPflTxt);
  Put16(tx, 19, d.ident);
  PutReplyHeader(rx, tx, kValPflRpl, Link(s).OwnNode, static_cast<uint8_t>(kValPflFixedLen + len));
  return kReplied;
}

template <class C>
Reply PrHRxReqValPfl(const C &s, const Telegram &rx, Telegram &tx) {
  return PrHBuildValPflReply(s, rx, tx);
}

template <class C>
Reply PrHRxSetValPfl(const C &s, const Telegram &rx, Telegram &tx) {
  const ValDescr *d = FindVal(s, rx.bytes[4]);
  if (d) {
    // A unit text number the catalogue lacks names no descriptor: the unit
    // is left alone, the name is stored all the same.
    if (UnitDescr *u = TxtUnitMut(*s.t, Units(s), UnitTxtNr(s, *d))) {
      u->fmt = rx.bytes[6];
      u->min = static_cast<int16_t>(Get16(rx, 7));
      u->max = static_cast<int16_t>(Get16(rx, 9));
      std::memcpy(u->unitTxt, rx.bytes + 11, 5);
    }
    StoreName(Slots(s)[d->txtNr], rx.bytes[5], rx);
  }
  return PrHBuildValPflReply(s, rx, tx);
}

// The receive side of nodes on any tables and on the built-in ones.
template Reply PrHBuildValPflReply(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHBuildValPflReply(const BuiltinCore &, const Telegram &rx, Telegram &tx);
template Reply PrHRxReqValPfl(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxReqValPfl(const BuiltinCore &, const Telegram &rx, Telegram &tx);
template Reply PrHRxSetValPfl(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxSetValPfl(const BuiltinCore &, const Telegram &rx, Telegram &tx);

}  // namespace prh
