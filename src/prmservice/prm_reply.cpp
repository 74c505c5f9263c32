#include "prmservice/prmservice.h"

namespace prh {

template <class C>
Reply PrHBuildPrmReply(const C &s, const Telegram &rx, uint8_t txtSel, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  const PrmDescr &d = s.t->params[n];
  const uint16_t t = PrHGetEffPrmVal(s, n);  // the value read as a text number
  const bool underEdit = IsUnderEdit(s, n);

  tx.bytes[4] = n;
  tx.bytes[kPrmRplEditMark] = underEdit ? kUnderEdit : 0x00;
  uint16_t second = Get16(tx, kPrmRplValue);
  if (d.flags & kFlagNumMeaning)
    second = NumMeaning(*s.t, t);
  else if (underEdit)
    second = Prm(s).PrmEditBuf.value;
  Put16(tx, kPrmRplSecond, second);

  uint8_t len = 0;
  if (d.flags & kFlagOptionTxt)
    len = PrHPutTxt(*s.t, Slots(s), t, txtSel, tx, kPrmRplTxtSize, kPrmRplTxt);
  else
    tx.bytes[kPrmRplTxtSize] = 0;
  PutReplyHeader(rx, tx, kPrmRpl, Link(s).OwnNode, static_cast<uint8_t>(kPrmRplFixedLen + len));
  return kReplied;
}

template <class C>
Reply BuildNullPrmReply(const C &s, const Telegram &rx, Telegram &tx) {
  PutReplyHeader(rx, tx, kPrmRpl, Link(s).OwnNode, kPrmRplFixedLen);
  tx.bytes[4] = rx.bytes[kReqPrmNr];
  for (uint8_t i = kPrmRplValue; i <= kPrmRplTxtSize; ++i) tx.bytes[i] = 0;
  return kReplied;
}

template <class C>
Reply PrHRxReqPrm(const C &s, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(s, n)) return BuildNullPrmReply(s, rx, tx);
  Link(s).LastPrmTxtSel = rx.bytes[kReqTxtSel];
  // A read by the editing node ends its edit, whichever parameter either
  // names; the pending value is dropped. (The reply's edit mark then cannot
  // be set for this node, so no second check is needed afterwards.)
  if (Prm(s).PrmEditBuf.editorMask == NodeMask(SenderNode(rx))) Prm(s).PrmEditBuf.prmNr = kNoPrm;
  Put16(tx, kPrmRplValue, PrHGetEffPrmVal(s, n));
  return PrHBuildPrmReply(s, rx, Link(s).LastPrmTxtSel, tx);
}

// The receive side of nodes on any tables and on the built-in ones.
template Reply PrHBuildPrmReply(const Core &, const Telegram &rx, uint8_t txtSel, Telegram &tx);
template Reply PrHBuildPrmReply(const BuiltinCore &, const Telegram &rx, uint8_t txtSel,
                                Telegram &tx);
template Reply BuildNullPrmReply(const Core &, const Telegram &rx, Telegram &tx);
template Reply BuildNullPrmReply(const BuiltinCore &, const Telegram &rx, Telegram &tx);
template Reply PrHRxReqPrm(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxReqPrm(const BuiltinCore &, const Telegram &rx, Telegram &tx);

}  // namespace prh
