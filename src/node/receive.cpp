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
void ResetFromHost(NodeState &s, const Telegram &rx, Telegram &tx) {
  PrHRxReqRstDflt(s, rx, tx, [&s](uint8_t node, uint8_t n) -> uint16_t {
    if (!s.onResetDefault) return PrmDefault(s.prm, n);
    s.inCallback = 1;
    const uint16_t v = s.onResetDefault(s.user, node, n);
    s.inCallback = 0;
    return v;
  });
}

// Hands rx to the handler of its code; 1 when tx got a reply. The described
// PrHandler (kWithHostCodes false) leaves SetPrm and ReqRstDflt alone.
template <bool kWithHostCodes>
inline int Dispatch(NodeState &s, const Telegram &rx, Telegram &tx) {
  switch (CmdCode(rx)) {
    case kBroadcastVal:
      PrHRxBroadcastVal(s.prm, s.val, rx);
      return 0;
    case kSetValPfl:
      PrHRxSetValPfl(s, rx, tx);
      return 1;
    case kSetDflt:
      PrHRxSetDflt(s, rx);
      return 0;
    case kReqVal:
      PrHRxReqVal(s.link, s.val, rx, tx);
      return 1;
    case kReqValPfl:
      PrHRxReqValPfl(s, rx, tx);
      return 1;
    case kReqPrm:
      PrHRxReqPrm(s, rx, tx);
      return 1;
    case kReqPrmPfl:
      PrHRxReqPrmPfl(s, rx, tx);
      return 1;
    case kEdtPrm:
      PrHRxEdtPrm(s, rx, tx);
      return 1;
    case kEdtDflt:
      PrHRxEdtDflt(s, rx, tx);
      return 1;
    case kSetPrm:
      if (!kWithHostCodes) return 0;
      PrHRxSetPrm(s, rx, tx);
      return 1;
    case kReqRstDflt:
      if (!kWithHostCodes) return 0;
      ResetFromHost(s, rx, tx);
      return 1;
    default:
      return 0;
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
