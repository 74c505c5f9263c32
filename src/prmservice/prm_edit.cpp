#include "prmservice/prmservice.h"

namespace prh {

namespace {

// Starts an edit of parameter n by the sender of rx, replacing any other.
void StartEdit(const Core &c, const Telegram &rx, uint8_t n, uint16_t value) {
  c.prm->PrmEditBuf.value = value;
  c.prm->PrmEditBuf.prmNr = n;
  c.prm->PrmEditBuf.editorMask = NodeMask(SenderNode(rx));
}

// Replies to an edit, store or reset with the value now in force. These
// requests carry no selector of their own: the last ReqPrm's is used.
Reply ReplyWithValue(const Core &c, const Telegram &rx, Telegram &tx, uint16_t value) {
  Put16(tx, kPrmRplValue, value);
  return PrHBuildPrmReply(c, rx, c.link->LastPrmTxtSel, tx);
}

}  // namespace

Reply PrHRxEdtPrm(const Core &c, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(c, n)) return BuildNullPrmReply(c, rx, tx);
  StartEdit(c, rx, n, Get16(rx, 5));
  return ReplyWithValue(c, rx, tx, c.prm->PrmEditBuf.value);
}

Reply PrHRxEdtDflt(const Core &c, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(c, n)) return BuildNullPrmReply(c, rx, tx);
  const uint16_t dflt = PrmDefault(c, n);
  StartEdit(c, rx, n, dflt);
  return ReplyWithValue(c, rx, tx, dflt);
}

Reply PrHRxSetDflt(const Core &c, const Telegram &rx) {
  PrmSetDfltGroup(c, rx.bytes[4]);
  c.prm->PrmEditBuf.prmNr = kNoPrm;
  return kNoReply;
}

Reply PrHRxSetPrm(const Core &c, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(c, n)) return BuildNullPrmReply(c, rx, tx);
  c.ary[n] = Get16(rx, 5);
  c.prm->PrmEditBuf.prmNr = kNoPrm;
  return ReplyWithValue(c, rx, tx, c.ary[n]);
}

Reply StartResetEdit(const Core &c, const Telegram &rx, uint8_t n, uint16_t value, Telegram &tx) {
  StartEdit(c, rx, n, value);
  return ReplyWithValue(c, rx, tx, value);
}

}  // namespace prh
