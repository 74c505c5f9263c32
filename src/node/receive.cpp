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
template <class C>
inline uint16_t OwnNumber(const C &c) {
  return Ary(c)[PrmBaseTbl[0] + c.t->nodeNumberPrm];
}
template <class C>
inline void Latch(const C &c) {
  Link(c).OwnNode = static_cast<uint8_t>(OwnNumber(c));
}

// The instance node's ReqRstDflt: the host's callback, or the default.
template <class C>
Reply ResetFromHost(NodeState &s, const C &c, const Telegram &rx, Telegram &tx) {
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
template <class C, Reply (*kHandler)(const C &, const Telegram &, Telegram &)>
Reply LeavingSel(const C &c, Telegram &rx, Telegram &tx) {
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
template <class Rx, uint8_t kCode, class C>
inline Reply On(NodeState &s, const C &c, Rx &rx, Telegram &tx) {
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
    if constexpr (kDescribed<Rx>) return LeavingSel<C, PrHRxEdtPrm<C>>(c, rx, tx);
    return PrHRxEdtPrm(c, rx, tx);
  } else if constexpr (kCode == kEdtDflt) {
    if constexpr (kDescribed<Rx>) return LeavingSel<C, PrHRxEdtDflt<C>>(c, rx, tx);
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

template <class Rx, class C>
Reply Ignore(NodeState &, const C &, Rx &, Telegram &) {
  return kNoReply;
}

// One indirect call through a table of the 32 command codes. Measured on a
// stream of mixed requests against a switch (which compilers lower to
// compares around a small jump table), the table was 10 to 16 % faster with
// GCC and Clang and within noise on every repeated request: the switch pays
// about one mispredicted compare more per telegram when codes arrive in
// random order.
// One table per interface and per kind of tables: the built-in node
// answers from constants, any other from its tables.
template <class Rx, class C>
using Handler = Reply (*)(NodeState &, const C &, Rx &, Telegram &);
template <class Rx, class C, uint8_t kCode>
constexpr Handler<Rx, C> HandlerOf() {
  if constexpr (Handles(kCode, kDescribed<Rx>))
    return &On<Rx, kCode, C>;
  else
    return &Ignore<Rx, C>;
}
template <class Rx, class C, size_t... kI>
constexpr std::array<Handler<Rx, C>, 32> MakeHandlers(std::index_sequence<kI...>) {
  return {{HandlerOf<Rx, C, static_cast<uint8_t>(kI << 3)>()...}};
}
template <class Rx, class C>
inline constexpr std::array<Handler<Rx, C>, 32> kHandlers =
    MakeHandlers<Rx, C>(std::make_index_sequence<32>{});

template <class Rx, class C>
inline Reply Dispatch(NodeState &s, const C &c, Rx &rx, Telegram &tx) {
  return kHandlers<Rx, C>[CmdCode(rx) >> 3](s, c, rx, tx);
}

template <class C>
inline int ReceiveOn(NodeState &s, const C &c, const Telegram &rx, Telegram &tx) {
  // A node hears what is addressed to it: the number it would latch now
  // must be in DestMask. Nothing else is touched, the latch included.
  const uint16_t own = OwnNumber(c);
  if (s.acceptAll == 0 && !(rx.bytes[kDestMask] & NodeMask(static_cast<uint8_t>(own))))
    return kNoReply;
  Latch(c);
  return Dispatch(s, c, rx, tx);
}

template <class C>
inline void PrHandlerOn(NodeState &s, const C &c, Telegram &rx, Telegram &tx) {
  Latch(c);
  Dispatch(s, c, rx, tx);
}

// Runs f on the node as its tables say: from constants on the built-in
// ones, else through its prh_tables.
template <class F>
inline auto OnTables(NodeState &s, F &&f) {
  if (!IsBuiltin(s)) return f(View(s));
  return f(BuiltinView(s));
}

// A node on other tables, out of line: its view is built on the stack, and
// the built-in node's path should not pay for setting that up.
#if defined(__GNUC__)
#define PRH_OUT_OF_LINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define PRH_OUT_OF_LINE __declspec(noinline)
#else
#define PRH_OUT_OF_LINE
#endif

PRH_OUT_OF_LINE int ReceiveOnTables(NodeState &s, const Telegram &rx, Telegram &tx) {
  return ReceiveOn(s, View(s), rx, tx);
}

PRH_OUT_OF_LINE void PrHandlerOnTables(NodeState &s, Telegram &rx, Telegram &tx) {
  PrHandlerOn(s, View(s), rx, tx);
}

}  // namespace

int Receive(NodeState &s, const Telegram &rx, Telegram &tx) {
  if (!IsBuiltin(s)) return ReceiveOnTables(s, rx, tx);
  return ReceiveOn(s, BuiltinView(s), rx, tx);
}

void PrHandler(NodeState &s, Telegram &rx, Telegram &tx) {
  if (!IsBuiltin(s)) return PrHandlerOnTables(s, rx, tx);
  PrHandlerOn(s, BuiltinView(s), rx, tx);
}

void PrHandlerSetParam(NodeState &s, Telegram &rx, Telegram &tx) {
  OnTables(s, [&](const auto &c) {
    using C = std::decay_t<decltype(c)>;
    LeavingSel<C, PrHRxSetPrm<C>>(c, rx, tx);
  });
}

void PrHandlerReqRstDflt(NodeState &s, PrHDfltValFn dflt, Telegram &rx, Telegram &tx) {
  if (!dflt) return;
  OnTables(s, [&](const auto &c) {
    PrHRxReqRstDflt(c, rx, tx, [dflt](uint8_t node, uint8_t n) { return dflt(node, n); });
    LeaveReplySel(c, rx);
  });
}

}  // namespace prh
