// Receive dispatch of both interfaces.
#include "node/node_state.h"
#include "prmservice/prmservice.h"
#include "values/values.h"

namespace prh {

namespace {

// Replies carry the node number that parameter 0 holds when the telegram
// arrives.
inline void Latch(NodeState &s) {
  s.link.OwnNode = static_cast<uint8_t>(s.prm.PrmAry[PrmBaseTbl[0] + kNodeNrPrm]);
}

// The instance node's ReqRstDflt: the host's callback, or the default.
// Kept out of line: inlined, its callback frame would cost every other
// request of the dispatch the saving of five registers.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
Reply ResetFromHost(NodeState &s, const Telegram &rx, Telegram &tx) {
  return PrHRxReqRstDflt(s, rx, tx, [&s](uint8_t node, uint8_t n) -> uint16_t {
    if (!s.onResetDefault) return PrmDefault(s.prm, n);
    // Busy while the host's code runs: it may query this node, not change it.
    const uint32_t magic = s.magic;
    s.magic = kNodeBusy;
    const uint16_t v = s.onResetDefault(s.user, node, n);
    s.magic = magic;
    return v;
  });
}

// Hands rx to the handler of its code, which says whether tx got a reply
// (each case is a tail call). The described PrHandler (kWithHostCodes
// false) leaves SetPrm and ReqRstDflt alone.
template <bool kWithHostCodes>
inline Reply Dispatch(NodeState &s, const Telegram &rx, Telegram &tx) {
  switch (CmdCode(rx)) {
    case kBroadcastVal:
      return PrHRxBroadcastVal(s.prm, s.val, rx);
    case kSetValPfl:
      return PrHRxSetValPfl(s, rx, tx);
    case kSetDflt:
      return PrHRxSetDflt(s, rx);
    case kReqVal:
      return PrHRxReqVal(s.link, s.val, rx, tx);
    case kReqValPfl:
      return PrHRxReqValPfl(s, rx, tx);
    case kReqPrm:
      return PrHRxReqPrm(s, rx, tx);
    case kReqPrmPfl:
      return PrHRxReqPrmPfl(s, rx, tx);
    case kEdtPrm:
      return PrHRxEdtPrm(s, rx, tx);
    case kEdtDflt:
      return PrHRxEdtDflt(s, rx, tx);
    case kSetPrm:
      return kWithHostCodes ? PrHRxSetPrm(s, rx, tx) : kNoReply;
    case kReqRstDflt:
      return kWithHostCodes ? ResetFromHost(s, rx, tx) : kNoReply;
    default:
      return kNoReply;
  }
}

}  // namespace

int Receive(NodeState &s, const Telegram &rx, Telegram &tx) {
  Latch(s);
  return Dispatch<true>(s, rx, tx);
}

void PrHandler(NodeState &s, Telegram &rx, Telegram &tx) {
  Latch(s);
  const uint8_t code = CmdCode(rx);
  Dispatch<false>(s, rx, tx);
  if (code == kEdtPrm || code == kEdtDflt) LeaveReplySel(s, rx);
}

void PrHandlerSetParam(NodeState &s, Telegram &rx, Telegram &tx) {
  PrHRxSetPrm(s, rx, tx);
  LeaveReplySel(s, rx);
}

void PrHandlerReqRstDflt(NodeState &s, PrHDfltValFn dflt, Telegram &rx, Telegram &tx) {
  if (!dflt) return;
  PrHRxReqRstDflt(s, rx, tx, [dflt](uint8_t node, uint8_t n) { return dflt(node, n); });
  LeaveReplySel(s, rx);
}

}  // namespace prh
