// The part of a node that the parameter service answers from: the bytes
// latched on the receive side, the parameter store and the writable
// catalogue. The value service and the node add the values on top.
#ifndef PRH_PARAMS_CORE_STATE_H
#define PRH_PARAMS_CORE_STATE_H

#include "params/params.h"
#include "telegram/telegram.h"
#include "texts/catalogue.h"

namespace prh {

struct CoreState {
  LinkState link;              // OwnNode 0, LastPrmTxtSel 0
  PrmState prm;                // PrmAry all 0, marker 0xFFFF, edit record all 0
  TxtState txt = kShippedTxt;  // text slots and unit descriptors as shipped
};

// A value: low byte, high byte, status. The value service reads and writes
// them; they are part of a node's state.
struct ValEntry {
  uint8_t lo = 0;
  uint8_t hi = 0;
  uint8_t status = 0;
};

// The values of a node whose tables fit in a prh_node.
constexpr uint8_t kValCount = 4;  // values of the built-in tables
struct ValState {
  ValEntry ValAry[kValCount] = {};
};

// A node on the built-in tables as its receive side sees it: the tables are
// known when the library is built, so it answers from constants, and its
// state lies at fixed places. The handlers take it as it lies in the node,
// so that every access is one offset from the node.
struct BuiltinCore : CoreState {
  static constexpr const prh_tables *t = &kBuiltinTables;
  ValState val;  // ValAry all 0
};
// The handlers take their node as const and change it through these: the
// node itself is never a const object.
inline LinkState &Link(const BuiltinCore &c) { return const_cast<LinkState &>(c.link); }
inline PrmState &Prm(const BuiltinCore &c) { return const_cast<PrmState &>(c.prm); }
inline uint16_t *Ary(const BuiltinCore &c) { return const_cast<uint16_t *>(c.prm.PrmAry); }
inline uint16_t *Dflt(const BuiltinCore &c) { return const_cast<uint16_t *>(c.prm.PrmDflt.v); }
inline TxtSlots *Slots(const BuiltinCore &c) { return const_cast<TxtSlots *>(c.txt.slots); }
inline UnitDescr *Units(const BuiltinCore &c) { return const_cast<UnitDescr *>(c.txt.units); }

}  // namespace prh

#endif
