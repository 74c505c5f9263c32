// Receive dispatch of both interfaces.
#include <type_traits>

#include "node/node_state.h"
#include "prmservice/prmservice.h"
#include "values/values.h"

// Rare paths kept out of the dispatch: inlined, their frames would cost
// every other request the saving of registers and a stack frame.
#if defined(__GNUC__)
#define PRH_OUT_OF_LINE __attribute__((noinline))
#else
#define PRH_OUT_OF_LINE
#endif

namespace prh {

namespace {

// Replies carry the node number that parameter 0 holds when the telegram
// arrives.
inline void Latch(NodeState &s) {
  s.link.OwnNode = static_cast<uint8_t>(s.prm.PrmAry[PrmBaseTbl[0] + kNodeNrPrm]);
}

// The instance node's ReqRstDflt: the host's callback, or the default.
PRH_OUT_OF_LINE Reply ResetFromHost(NodeState &s, const Telegram &rx, Telegram &tx) {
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

// The described edit, store and reset handlers leave their reply's selector
// in rx[5] (see LeaveReplySel).
template <Reply (*kHandler)(CoreState &, const Telegram &, Telegram &)>
PRH_OUT_OF_LINE Reply LeavingSel(NodeState &s, Telegram &rx, Telegram &tx) {
  const Reply r = kHandler(s, rx, tx);
  LeaveReplySel(s, rx);
  return r;
}

// Hands rx to the handler of its code, which says whether tx got a reply;
// each case is a tail call. The instance dispatch (Rx const) answers every
// code; the described PrHandler (Rx writable) leaves SetPrm and ReqRstDflt
// to the host and marks rx as the described edits do.
template <class Rx>
inline Reply Dispatch(NodeState &s, Rx &rx, Telegram &tx) {
  constexpr bool kDescribed = !std::is_const<Rx>::value;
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
      if constexpr (kDescribed) return LeavingSel<PrHRxEdtPrm>(s, rx, tx);
      return PrHRxEdtPrm(s, rx, tx);
    case kEdtDflt:
      if constexpr (kDescribed) return LeavingSel<PrHRxEdtDflt>(s, rx, tx);
      return PrHRxEdtDflt(s, rx, tx);
    case kSetPrm:
      if constexpr (kDescribed) return kNoReply;
      return PrHRxSetPrm(s, rx, tx);
    case kReqRstDflt:
      if constexpr (kDescribed) return kNoReply;
      return ResetFromHost(s, rx, tx);
    default:
      return kNoReply;
  }
}

}  // namespace

int Receive(NodeState &s, const Telegram &rx, Telegram &tx) {
  Latch(s);
  return Dispatch(s, rx, tx);
}

void PrHandler(NodeState &s, Telegram &rx, Telegram &tx) {
  Latch(s);
  Dispatch(s, rx, tx);
}

void PrHandlerSetParam(NodeState &s, Telegram &rx, Telegram &tx) {
  LeavingSel<PrHRxSetPrm>(s, rx, tx);
}

void PrHandlerReqRstDflt(NodeState &s, PrHDfltValFn dflt, Telegram &rx, Telegram &tx) {
  if (!dflt) return;
  PrHRxReqRstDflt(s, rx, tx, [dflt](uint8_t node, uint8_t n) { return dflt(node, n); });
  LeaveReplySel(s, rx);
}

}  // namespace prh
