#include "prmservice/prmservice.h"

namespace prh {

namespace {

// Starts an edit of parameter n by the sender of rx, replacing any other.
void StartEdit(NodeState &s, const Telegram &rx, uint8_t n, uint16_t value) {
  s.prm.PrmEditBuf.value = value;
  s.prm.PrmEditBuf.prmNr = n;
  s.prm.PrmEditBuf.editorMask = NodeMask(SenderNode(rx));
}

// Replies to an edit, store or reset with the value now in force. These
// requests carry no selector of their own, so the last ReqPrm's selector is
// put where the reply builder reads it (rx[5], already read by the caller).
void ReplyWithValue(const NodeState &s, Telegram &rx, Telegram &tx, uint16_t value) {
  Put16(tx, kPrmRplValue, value);
  rx.bytes[kReqTxtSel] = s.link.LastPrmTxtSel;
  PrHBuildPrmReply(s, rx, tx);
}

}  // namespace

void PrHRxEdtPrm(NodeState &s, Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(n)) return BuildNullPrmReply(s, rx, tx);
  StartEdit(s, rx, n, Get16(rx, 5));
  ReplyWithValue(s, rx, tx, s.prm.PrmEditBuf.value);
}

void PrHRxEdtDflt(NodeState &s, Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  const PrmDescr *d = FindPrm(n);
  if (!d) return BuildNullPrmReply(s, rx, tx);
  StartEdit(s, rx, n, d->dflt);
  ReplyWithValue(s, rx, tx, d->dflt);
}

void PrHRxSetDflt(NodeState &s, const Telegram &rx) {
  PrmSetDfltGroup(s.prm, rx.bytes[4]);
  s.prm.PrmEditBuf.prmNr = kNoPrm;
}

void PrHandlerSetParam(NodeState &s, Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(n)) return BuildNullPrmReply(s, rx, tx);
  s.prm.PrmAry[n] = Get16(rx, 5);
  s.prm.PrmEditBuf.prmNr = kNoPrm;
  ReplyWithValue(s, rx, tx, s.prm.PrmAry[n]);
}

void PrHandlerReqRstDflt(NodeState &s, PrHDfltValFn dflt, Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(n)) return BuildNullPrmReply(s, rx, tx);
  // The host's callback sees the state as it was before the request.
  const uint16_t value = dflt(SenderNode(rx), n);
  StartEdit(s, rx, n, value);
  ReplyWithValue(s, rx, tx, value);
}

}  // namespace prh
