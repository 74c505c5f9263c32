#include "prmservice/prmservice.h"

namespace prh {

namespace {

// Starts an edit of parameter n by the sender of rx, replacing any other.
template <class C>
void StartEdit(const C &c, const Telegram &rx, uint8_t n, uint16_t value) {
  Prm(c).PrmEditBuf.value = value;
  Prm(c).PrmEditBuf.prmNr = n;
  Prm(c).PrmEditBuf.editorMask = NodeMask(SenderNode(rx));
}

// Replies to an edit, store or reset with the value now in force. These
// requests carry no selector of their own: the last ReqPrm's is used.
template <class C>
Reply ReplyWithValue(const C &c, const Telegram &rx, Telegram &tx, uint16_t value) {
  Put16(tx, kPrmRplValue, value);
  return PrHBuildPrmReply(c, rx, Link(c).LastPrmTxtSel, tx);
}

}  // namespace

template <class C>
Reply PrHRxEdtPrm(const C &c, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(c, n)) return BuildNullPrmReply(c, rx, tx);
  StartEdit(c, rx, n, Get16(rx, 5));
  return ReplyWithValue(c, rx, tx, Prm(c).PrmEditBuf.value);
}

template <class C>
Reply PrHRxEdtDflt(const C &c, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(c, n)) return BuildNullPrmReply(c, rx, tx);
  const uint16_t dflt = PrmDefault(c, n);
  StartEdit(c, rx, n, dflt);
  return ReplyWithValue(c, rx, tx, dflt);
}

template <class C>
Reply PrHRxSetDflt(const C &c, const Telegram &rx) {
  PrmSetDfltGroup(c, rx.bytes[4]);
  Prm(c).PrmEditBuf.prmNr = kNoPrm;
  return kNoReply;
}

template <class C>
Reply PrHRxSetPrm(const C &c, const Telegram &rx, Telegram &tx) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(c, n)) return BuildNullPrmReply(c, rx, tx);
  Ary(c)[n] = Get16(rx, 5);
  Prm(c).PrmEditBuf.prmNr = kNoPrm;
  return ReplyWithValue(c, rx, tx, Ary(c)[n]);
}

template <class C>
Reply StartResetEdit(const C &c, const Telegram &rx, uint8_t n, uint16_t value, Telegram &tx) {
  StartEdit(c, rx, n, value);
  return ReplyWithValue(c, rx, tx, value);
}

// The receive side of nodes on any tables and on the built-in ones.
template Reply PrHRxEdtPrm(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxEdtPrm(const BuiltinCore &, const Telegram &rx, Telegram &tx);
template Reply PrHRxEdtDflt(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxEdtDflt(const BuiltinCore &, const Telegram &rx, Telegram &tx);
template Reply PrHRxSetDflt(const Core &, const Telegram &rx);
template Reply PrHRxSetDflt(const BuiltinCore &, const Telegram &rx);
template Reply PrHRxSetPrm(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxSetPrm(const BuiltinCore &, const Telegram &rx, Telegram &tx);
template Reply StartResetEdit(const Core &, const Telegram &rx, uint8_t n, uint16_t value,
                              Telegram &tx);
template Reply StartResetEdit(const BuiltinCore &, const Telegram &rx, uint8_t n, uint16_t value,
                              Telegram &tx);

}  // namespace prh
