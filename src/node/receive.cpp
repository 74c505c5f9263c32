// Receive dispatch of both interfaces.
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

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

// The described edit, store and reset handlers leave their reply's selector
// in rx[5] (see LeaveReplySel).
template <Reply (*kHandler)(CoreState &, const Telegram &, Telegram &)>
Reply LeavingSel(NodeState &s, Telegram &rx, Telegram &tx) {
  const Reply r = kHandler(s, rx, tx);
  LeaveReplySel(s, rx);
  return r;
}

// The instance dispatch takes rx const; the described PrHandler gets it
// writable.
template <class Rx>
constexpr bool kDescribed = !std::is_const_v<Rx>;

// The handler of one command code, which says whether tx got a reply. The
// instance dispatch answers every code; the described PrHandler leaves SetPrm
// and ReqRstDflt to the host and marks rx as the described edits do.
template <class Rx, uint8_t kCode>
inline Reply On(NodeState &s, Rx &rx, Telegram &tx) {
  if constexpr (kCode == kBroadcastVal) {
    return PrHRxBroadcastVal(s.prm, s.val, rx);
  } else if constexpr (kCode == kSetValPfl) {
    return PrHRxSetValPfl(s, rx, tx);
  } else if constexpr (kCode == kSetDflt) {
    return PrHRxSetDflt(s, rx);
  } else if constexpr (kCode == kReqVal) {
    return PrHRxReqVal(s.link, s.val, rx, tx);
  } else if constexpr (kCode == kReqValPfl) {
    return PrHRxReqValPfl(s, rx, tx);
  } else if constexpr (kCode == kReqPrm) {
    return PrHRxReqPrm(s, rx, tx);
  } else if constexpr (kCode == kReqPrmPfl) {
    return PrHRxReqPrmPfl(s, rx, tx);
  } else if constexpr (kCode == kEdtPrm) {
    if constexpr (kDescribed<Rx>) return LeavingSel<PrHRxEdtPrm>(s, rx, tx);
    return PrHRxEdtPrm(s, rx, tx);
  } else if constexpr (kCode == kEdtDflt) {
    if constexpr (kDescribed<Rx>) return LeavingSel<PrHRxEdtDflt>(s, rx, tx);
    return PrHRxEdtDflt(s, rx, tx);
  } else if constexpr (kCode == kSetPrm) {
    static_assert(!kDescribed<Rx>, "the host hands SetPrm to PrHandlerSetParam");
    return PrHRxSetPrm(s, rx, tx);
  } else {
    static_assert(kCode == kReqRstDflt && !kDescribed<Rx>, "a code without a handler");
    return ResetFromHost(s, rx, tx);
  }
}

// Codes that get a handler, as the command table says: the stored and
// answered ones, and in the instance dispatch also those the described
// interface leaves to the host. Every other code shares Ignore.
// The table is read by position, not through FindCmd: under GCC's
// -fsanitize=null (-fno-delete-null-pointer-checks) comparing &kCommands[i]
// with nullptr is no constant expression. Compile time only; the dispatch
// itself is the same table either way.
constexpr bool Handles(uint8_t code, bool described) {
  const uint8_t i = kCmdIndex.byCode[code >> 3];
  if (i == 0xFF) return false;
  const OnReceipt r = kCommands[i].onReceipt;
  return r == OnReceipt::kStored || r == OnReceipt::kAnswered ||
         (r == OnReceipt::kByHost && !described);
}

template <class Rx>
Reply Ignore(NodeState &, Rx &, Telegram &) {
  return kNoReply;
}

// One indirect call through a table of the 32 command codes. Measured on a
// stream of mixed requests against a switch (which compilers lower to
// compares around a small jump table), the table was 10 to 16 % faster with
// GCC and Clang and within noise on every repeated request: the switch pays
// about one mispredicted compare more per telegram when codes arrive in
// random order.
template <class Rx>
using Handler = Reply (*)(NodeState &, Rx &, Telegram &);
template <class Rx, uint8_t kCode>
constexpr Handler<Rx> HandlerOf() {
  if constexpr (Handles(kCode, kDescribed<Rx>))
    return &On<Rx, kCode>;
  else
    return &Ignore<Rx>;
}
template <class Rx, size_t... kI>
constexpr std::array<Handler<Rx>, 32> MakeHandlers(std::index_sequence<kI...>) {
  return {{HandlerOf<Rx, static_cast<uint8_t>(kI << 3)>()...}};
}
template <class Rx>
inline constexpr std::array<Handler<Rx>, 32> kHandlers =
    MakeHandlers<Rx>(std::make_index_sequence<32>{});

template <class Rx>
inline Reply Dispatch(NodeState &s, Rx &rx, Telegram &tx) {
  return kHandlers<Rx>[CmdCode(rx) >> 3](s, rx, tx);
}

}  // namespace

int Receive(NodeState &s, const Telegram &rx, Telegram &tx) {
  // A node hears what is addressed to it: the number it would latch now
  // must be in DestMask. Nothing else is touched, the latch included.
  const uint16_t own = s.prm.PrmAry[PrmBaseTbl[0] + kNodeNrPrm];
  if (s.acceptAll == 0 && !(rx.bytes[kDestMask] & NodeMask(static_cast<uint8_t>(own))))
    return kNoReply;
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
