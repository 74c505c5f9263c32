#include "prmservice/prmservice.h"

#include <cstring>

namespace prh {

namespace {

constexpr uint8_t kPflRplTxtSize = 24;
constexpr uint8_t kPflRplTxt = 25;
constexpr uint8_t kPflRplFixedLen = 21;

// The unit reported with parameter d: that of its name text, or that of the
// text which the unit-selecting parameter's effective value names.
template <class C>
const UnitDescr &PrmUnit(const C &s, const PrmDescr &d) {
  if (d.unitPrmNr == kNoPrm) return TxtUnit(*s.t, Units(s), d.txtNr);
  return TxtUnit(*s.t, Units(s), PrHGetEffPrmVal(s, d.unitPrmNr));
}

}  // namespace

template <class C>
Reply PrHRxReqPrmPfl(const C &s, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  // A parameter the node lacks is described by an all-zero descriptor with
  // the blank unit and no name.
  constexpr PrmDescr kNullDescr = {0, 0, 0, 0, 0, 0, 0, 0, kNoPrm};
  const PrmDescr *found = FindPrm(s, n);
  const PrmDescr &d = found ? *found : kNullDescr;
  const UnitDescr &u = found ? PrmUnit(s, d) : kBlankUnit;

  tx.bytes[4] = n;
  tx.bytes[5] = d.attrA;
  tx.bytes[6] = d.attrB;
  tx.bytes[7] = d.flags;
  Put16(tx, 8, d.min);
  Put16(tx, 10, d.max);
  tx.bytes[12] = u.fmt;
  Put16(tx, 13, static_cast<uint16_t>(u.min));
  Put16(tx, 15, static_cast<uint16_t>(u.max));
  std::memcpy(tx.bytes + 17, u.unitTxt, 5);
  Put16(tx, 22, d.ident);
  uint8_t len = 0;
  if (!found || d.txtNr == s.t->blankTxtNr)
    tx.bytes[kPflRplTxtSize] = 0;
  else
    len = PrHPutTxt(*s.t, Slots(s), d.txtNr, rx.bytes[kReqTxtSel], tx, kPflRplTxtSize, kPflRplTxt);
  PutReplyHeader(rx, tx, kPrmPflRpl, Link(s).OwnNode, static_cast<uint8_t>(kPflRplFixedLen + len));
  return kReplied;
}

// The receive side of nodes on any tables and on the built-in ones.
template Reply PrHRxReqPrmPfl(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxReqPrmPfl(const BuiltinCore &, const Telegram &rx, Telegram &tx);

}  // namespace prh
