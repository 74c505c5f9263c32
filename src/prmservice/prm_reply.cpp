#include "prmservice/prmservice.h"

namespace prh {

Reply PrHBuildPrmReply(const Core &s, const Telegram &rx, uint8_t txtSel, Telegram &tx) {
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
    second = s.prm->PrmEditBuf.value;
  Put16(tx, kPrmRplSecond, second);

  uint8_t len = 0;
  if (d.flags & kFlagOptionTxt)
    len = PrHPutTxt(*s.t, s.slots, t, txtSel, tx, kPrmRplTxtSize, kPrmRplTxt);
  else
    tx.bytes[kPrmRplTxtSize] = 0;
  PutReplyHeader(rx, tx, kPrmRpl, s.link->OwnNode, static_cast<uint8_t>(kPrmRplFixedLen + len));
  return kReplied;
}

Reply BuildNullPrmReply(const Core &s, const Telegram &rx, Telegram &tx) {
  PutReplyHeader(rx, tx, kPrmRpl, s.link->OwnNode, kPrmRplFixedLen);
  tx.bytes[4] = rx.bytes[kReqPrmNr];
  for (uint8_t i = kPrmRplValue; i <= kPrmRplTxtSize; ++i) tx.bytes[i] = 0;
  return kReplied;
}

Reply PrHRxReqPrm(const Core &s, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(s, n)) return BuildNullPrmReply(s, rx, tx);
  s.link->LastPrmTxtSel = rx.bytes[kReqTxtSel];
  // A read by the editing node ends its edit, whichever parameter either
  // names; the pending value is dropped. (The reply's edit mark then cannot
  // be set for this node, so no second check is needed afterwards.)
  if (s.prm->PrmEditBuf.editorMask == NodeMask(SenderNode(rx))) s.prm->PrmEditBuf.prmNr = kNoPrm;
  Put16(tx, kPrmRplValue, PrHGetEffPrmVal(s, n));
  return PrHBuildPrmReply(s, rx, s.link->LastPrmTxtSel, tx);
}

}  // namespace prh
