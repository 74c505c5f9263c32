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

// Replies carry the node number that the node-number parameter holds when
// the telegram arrives.
inline uint16_t OwnNumber(const Core &c) { return c.ary[PrmBaseTbl[0] + c.t->nodeNumberPrm]; }
inline void Latch(const Core &c) { c.link->OwnNode = static_cast<uint8_t>(OwnNumber(c)); }

// The instance node's ReqRstDflt: the host's callback, or the default.
Reply ResetFromHost(NodeState &s, const Core &c, const Telegram &rx, Telegram &tx) {
  return PrHRxReqRstDflt(c, rx, tx, [&s, &c](uint8_t node, uint8_t n) -> uint16_t {
    if (!s.onResetDefault) return PrmDefault(c, n);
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
template <Reply (*kHandler)(const Core &, const Telegram &, Telegram &)>
Reply LeavingSel(const Core &c, Telegram &rx, Telegram &tx) {
  const Reply r = kHandler(c, rx, tx);
  LeaveReplySel(c, rx);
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
inline Reply On(NodeState &s, const Core &c, Rx &rx, Telegram &tx) {
  if constexpr (kCode == kBroadcastVal) {
    return PrHRxBroadcastVal(c, rx);
  } else if constexpr (kCode == kSetValPfl) {
    return PrHRxSetValPfl(c, rx, tx);
  } else if constexpr (kCode == kSetDflt) {
    return PrHRxSetDflt(c, rx);
  } else if constexpr (kCode == kReqVal) {
    return PrHRxReqVal(c, rx, tx);
  } else if constexpr (kCode == kReqValPfl) {
    return PrHRxReqValPfl(c, rx, tx);
  } else if constexpr (kCode == kReqPrm) {
    return PrHRxReqPrm(c, rx, tx);
  } else if constexpr (kCode == kReqPrmPfl) {
    return PrHRxReqPrmPfl(c, rx, tx);
  } else if constexpr (kCode == kEdtPrm) {
    if constexpr (kDescribed<Rx>) return LeavingSel<PrHRxEdtPrm>(c, rx, tx);
    return PrHRxEdtPrm(c, rx, tx);
  } else if constexpr (kCode == kEdtDflt) {
    if constexpr (kDescribed<Rx>) return LeavingSel<PrHRxEdtDflt>(c, rx, tx);
    return PrHRxEdtDflt(c, rx, tx);
  } else if constexpr (kCode == kSetPrm) {
    static_assert(!kDescribed<Rx>, "the host hands SetPrm to PrHandlerSetParam");
    return PrHRxSetPrm(c, rx, tx);
  } else {
    static_assert(kCode == kReqRstDflt && !kDescribed<Rx>, "a code without a handler");
    return ResetFromHost(s, c, rx, tx);
  }
}

// Codes that get a handler, as the command table says: the stored and
// answered ones, and in the instance dispatch also those the described
// interface leaves to the host. Every other code shares Ignore.
constexpr bool Handles(uint8_t code, bool described) {
  const CmdInfo *c = FindCmd(code);
  if (!c) return false;
  return c->onReceipt == OnReceipt::kStored || c->onReceipt == OnReceipt::kAnswered ||
         (c->onReceipt == OnReceipt::kByHost && !described);
}

template <class Rx>
Reply Ignore(NodeState &, const Core &, Rx &, Telegram &) {
  return kNoReply;
}

// One indirect call through a table of the 32 command codes. Measured on a
// stream of mixed requests against a switch (which compilers lower to
// compares around a small jump table), the table was 10 to 16 % faster with
// GCC and Clang and within noise on every repeated request: the switch pays
// about one mispredicted compare more per telegram when codes arrive in
// random order.
template <class Rx>
using Handler = Reply (*)(NodeState &, const Core &, Rx &, Telegram &);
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
inline Reply Dispatch(NodeState &s, const Core &c, Rx &rx, Telegram &tx) {
  return kHandlers<Rx>[CmdCode(rx) >> 3](s, c, rx, tx);
}

}  // namespace

int Receive(NodeState &s, const Telegram &rx, Telegram &tx) {
  // A node hears what is addressed to it: the number it would latch now
  // must be in DestMask. Nothing else is touched, the latch included.
  const Core c = View(s);
  const uint16_t own = OwnNumber(c);
  if (s.acceptAll == 0 && !(rx.bytes[kDestMask] & NodeMask(static_cast<uint8_t>(own))))
    return kNoReply;
  Latch(c);
  return Dispatch(s, c, rx, tx);
}

void PrHandler(NodeState &s, Telegram &rx, Telegram &tx) {
  const Core c = View(s);
  Latch(c);
  Dispatch(s, c, rx, tx);
}

void PrHandlerSetParam(NodeState &s, Telegram &rx, Telegram &tx) {
  LeavingSel<PrHRxSetPrm>(View(s), rx, tx);
}

void PrHandlerReqRstDflt(NodeState &s, PrHDfltValFn dflt, Telegram &rx, Telegram &tx) {
  if (!dflt) return;
  const Core c = View(s);
  PrHRxReqRstDflt(c, rx, tx, [dflt](uint8_t node, uint8_t n) { return dflt(node, n); });
  LeaveReplySel(c, rx);
}

}  // namespace prh
