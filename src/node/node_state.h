// Every mutable byte of one node, with its value when the library loads,
// and the receive dispatch that works on it. The described exports work on
// the one process-wide node; the instance API places a NodeState in storage
// the caller owns (prh_node). Internal functions take the state they touch,
// so a test builds a fresh one per case.
#ifndef PRH_NODE_NODE_STATE_H
#define PRH_NODE_NODE_STATE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "params/core_state.h"
#include "prh.h"
#include "values/val_table.h"

namespace prh {

// The host's source of ReqRstDflt values on an instance node.
using ResetDefaultFn = uint16_t(PRH_CALL *)(void *user, unsigned node, unsigned prmNr);

struct NodeState : BuiltinCore {
  const prh_tables *tables = &kBuiltinTables;  // checked by prh_node_init
  // The caller's buffer holding the mutable arrays of tables too large for
  // the arrays above; nullptr: they are in the arrays above.
  unsigned char *ext = nullptr;
  ResetDefaultFn onResetDefault = nullptr;  // none: the parameter's default
  void *user = nullptr;                     // handed to onResetDefault
  uint32_t magic = 0;                       // kNodeReady once prh_node_init ran
  uint32_t seal = 0;                        // SealOf(*this) once prh_node_init ran
  // Take telegrams for other nodes too (1) or not (0). A byte, not a bool:
  // the set-up check reads it from storage that may hold anything.
  uint8_t acceptAll = 0;
};

// An instance node is ready for every call, or busy while its reset
// callback runs (queries only); any other word means storage that
// prh_node_init has not set up.
constexpr uint32_t kNodeReady = 0x70726831;  // "prh1"
constexpr uint32_t kNodeBusy = 0x70726842;   // "prhB"

template <class T>
inline uint64_t WordBits(T v) {
  static_assert(sizeof(T) <= sizeof(uint64_t), "one word per member");
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v);
  return b;
}

constexpr uint64_t Turn(uint64_t w, unsigned k) { return w << k | w >> (64 - k); }

// A 32-bit digest of what a call could crash on or misuse in storage that
// only looks set up: the callback and user pointers, the DestMask switch
// and the configured defaults. Storage with a stale ready mark and garbage
// behind it matches by a chance of 2^-32; it does not depend on the
// node's address, so a byte copy of a node stays a node. Every call on a
// node checks it, so it is two multiply-xorshift rounds over two words.
inline uint32_t SealOf(const NodeState &s) {
  const uint16_t *d = s.prm.PrmDflt.v;
  // Each pointer turned by its own amount, so that equal pointers in two
  // members do not cancel.
  const uint64_t ptrs = WordBits(s.onResetDefault) ^ Turn(WordBits(s.user), 32) ^
                        Turn(WordBits(static_cast<const void *>(s.tables)), 16) ^
                        Turn(WordBits(static_cast<const void *>(s.ext)), 48);
  const uint64_t cfg = (uint64_t{d[kFirstPwPrm]} | uint64_t{d[kFirstPwPrm + 1]} << 16 |
                        uint64_t{d[kFirstPwPrm + 2]} << 32 | uint64_t{d[kFirstPwPrm + 3]} << 48) ^
                       (uint64_t{d[kNodeNrPrm]} << 8 | s.acceptAll);
  uint64_t h = (ptrs ^ 0x7072685365616C31ull) * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ cfg) * 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Where the mutable arrays of a node on large tables lie in its buffer:
// parameter words, defaults, units, values, text slots, in that order.
struct ExtLayout {
  size_t dflt, units, val, slots, size;
};
inline ExtLayout ExtLayoutOf(const prh_tables &t) {
  ExtLayout l{};
  const size_t words = t.paramCount;
  l.dflt = 2 * words;
  l.units = l.dflt + 2 * words;
  l.val = l.units + sizeof(UnitDescr) * size_t{t.unitCount};
  l.slots = l.val + sizeof(ValEntry) * size_t{t.valueCount};
  l.size = l.slots + sizeof(TxtSlots) * size_t{t.textCount};
  return l;
}

Core ExtView(NodeState &s);

// The node as the subsystems see it for one call.
inline Core View(NodeState &s) {
  if (s.ext) return ExtView(s);
  return {s.tables,        &s.link,     &s.prm,      s.prm.PrmAry,
          s.prm.PrmDflt.v, s.txt.slots, s.txt.units, s.val.ValAry};
}
inline Core View(const NodeState &s) { return View(const_cast<NodeState &>(s)); }

// A node on the built-in tables keeps its state in its own arrays.
inline bool IsBuiltin(const NodeState &s) { return s.tables == &kBuiltinTables; }
inline const BuiltinCore &BuiltinView(const NodeState &s) { return s; }

// The node behind the described exports.
extern NodeState g_node;

// The instance receive: every code, SetPrm and ReqRstDflt included; rx is
// only read. A telegram for other nodes is ignored unless the node accepts
// all. Returns 1 when tx holds a reply, 0 when nothing is to be sent.
int Receive(NodeState &s, const Telegram &rx, Telegram &tx);

// The described receive side, byte for byte: PrHandler answers seven codes
// and stores two, leaving SetPrm and ReqRstDflt to the host, which calls
// the other two; the edit, store and reset replies leave their selector in
// rx[5]. The reset callback is not called when dflt is NULL.
void PrHandler(NodeState &s, Telegram &rx, Telegram &tx);
void PrHandlerSetParam(NodeState &s, Telegram &rx, Telegram &tx);
void PrHandlerReqRstDflt(NodeState &s, PrHDfltValFn dflt, Telegram &rx, Telegram &tx);

}  // namespace prh

#endif
