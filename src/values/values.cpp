#include "values/values.h"

namespace prh {

// ident, txtNr, attrA, attrB, srcNodePrmNr, srcValPrmNr, slot, unitPrmNr
constexpr ValDescr ValDescrTbl[kValCount] = {
    {52100, 14, 0x00, 0x00, kNoPrm, kNoPrm, 0, kNoPrm},  // 0 user interface
    {52310, 25, 0x08, 0xA3, kNoPrm, kNoPrm, 0, 13},      // 1 clocked simulator
    {0, 15, 0x08, 0x23, kNoPrm, kNoPrm, 0, kNoPrm},      // 2 value simulator
    {0, 32, 0x08, 0x03, 0, 22, 3, kNoPrm},               // 3 signal test
};

namespace {

constexpr uint8_t kBroadcastLen = 4;

constexpr int kNoVal = -1;

// The ValAry index a host call names, or kNoVal.
int AppValIndex(const Core &c, uint8_t channel, uint8_t valNr) {
  if (channel >= kChannelCount) return kNoVal;
  const int idx = ValBaseTbl[channel] + valNr;
  return idx < c.t->valueCount ? idx : kNoVal;
}

void PutValue(Telegram &t, uint8_t valNr, const ValEntry &e) {
  t.bytes[4] = valNr;
  t.bytes[5] = e.hi;
  t.bytes[6] = e.lo;
  t.bytes[7] = e.status;
}

}  // namespace

template <class C>
Reply PrHRxBroadcastVal(const C &c, const Telegram &rx) {
  const uint8_t sender = SenderNode(rx);
  const uint8_t number = rx.bytes[4];
  const ValDescr *end = c.t->values + c.t->valueCount;
  for (const ValDescr *p = c.t->values; p != end; ++p) {
    const ValDescr &d = *p;
    if (d.slot == 0 || d.srcNodePrmNr == kNoPrm || d.srcValPrmNr == kNoPrm) continue;
    // Stored values decide, not pending edits; compared as whole words.
    if (Ary(c)[d.srcNodePrmNr] != sender || Ary(c)[d.srcValPrmNr] != number) continue;
    ValEntry &e = Vals(c)[d.slot];
    e.hi = rx.bytes[5];
    e.lo = rx.bytes[6];
    e.status = rx.bytes[7];
    return kNoReply;
  }
  return kNoReply;
}

template <class C>
Reply PrHRxReqVal(const C &c, const Telegram &rx, Telegram &tx) {
  const uint8_t number = rx.bytes[4];
  static constexpr ValEntry kNullValue = {};
  PutReplyHeader(rx, tx, kBroadcastVal, Link(c).OwnNode, kBroadcastLen);
  PutValue(tx, number, FindVal(c, number) ? Vals(c)[number] : kNullValue);
  return kReplied;
}

bool PrHApplnBroadcastVal(const Core &c, uint8_t channel, uint8_t valNr, Telegram *buf) {
  const int idx = AppValIndex(c, channel, valNr);
  if (idx == kNoVal || !buf) return false;
  const ValEntry &e = Vals(c)[idx];
  Telegram &rec = buf[channel];
  const uint8_t base = PrmBaseTbl[channel];
  // The broadcast mask is the descriptor's default of the mask parameter,
  // not its current value.
  rec.bytes[kDestMask] = static_cast<uint8_t>(c.t->params[base + c.t->broadcastMaskPrm].dflt);
  rec.bytes[kPayloadLen] = kBroadcastLen;
  rec.bytes[kCmdNode] = CmdNodeByte(kBroadcastVal, Ary(c)[base + c.t->nodeNumberPrm]);
  PutValue(rec, valNr, e);
  return true;
}

bool PrHApplnGetValue(const Core &c, uint8_t channel, uint8_t valNr, Telegram *buf) {
  const int idx = AppValIndex(c, channel, valNr);
  if (idx == kNoVal || !buf) return false;
  const ValEntry &e = Vals(c)[idx];
  Telegram &rec = buf[channel];
  rec.bytes[0] = e.hi;
  rec.bytes[1] = e.lo;
  rec.bytes[2] = e.status;
  return true;
}

bool PrHApplnWriteValue(const Core &c, uint8_t channel, uint8_t valNr, uint16_t value,
                        uint8_t status) {
  const int idx = AppValIndex(c, channel, valNr);
  if (idx == kNoVal) return false;
  ValEntry &e = Vals(c)[idx];
  e.lo = static_cast<uint8_t>(value & 0xFF);
  e.hi = static_cast<uint8_t>(value >> 8);
  e.status = status;
  return true;
}

bool ReadValue(const Core &c, unsigned valNr, uint16_t &value, uint8_t &status) {
  if (!FindVal(c, valNr)) return false;
  const ValEntry &e = Vals(c)[ValBaseTbl[0] + valNr];
  value = static_cast<uint16_t>(e.hi << 8 | e.lo);
  status = e.status;
  return true;
}

// The receive side of nodes on any tables and on the built-in ones.
template Reply PrHRxBroadcastVal(const Core &, const Telegram &rx);
template Reply PrHRxBroadcastVal(const BuiltinCore &, const Telegram &rx);
template Reply PrHRxReqVal(const Core &, const Telegram &rx, Telegram &tx);
template Reply PrHRxReqVal(const BuiltinCore &, const Telegram &rx, Telegram &tx);

}  // namespace prh
