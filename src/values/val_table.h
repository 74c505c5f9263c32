// Values: the descriptors of a node's tables and the live value array.
#ifndef PRH_VALUES_VAL_TABLE_H
#define PRH_VALUES_VAL_TABLE_H

#include <cstdint>

#include "params/core_state.h"
#include "params/params.h"
#include "prh_tables.h"

namespace prh {

// ident, txtNr (name text), attrA, attrB, srcNodePrmNr and srcValPrmNr (the
// parameters holding the node and the value number whose broadcasts count),
// slot (the entry a matching broadcast goes to; 0 = none), unitPrmNr.
using ValDescr = prh_value_descr;

// The descriptor of value v, or nullptr when the node has none.
template <class C>
inline const ValDescr *FindVal(const C &c, unsigned v) {
  return v < c.t->valueCount ? &c.t->values[v] : nullptr;
}
inline const ValDescr *FindVal(unsigned v) { return v < kValCount ? &ValDescrTbl[v] : nullptr; }

// Where a node's values lie.
inline ValEntry *Vals(const Core &c) { return c.val; }
inline ValEntry *Vals(const BuiltinCore &c) { return const_cast<ValEntry *>(c.val.ValAry); }

// A built-in node's values (and parameters), for code that holds them apart.
inline Core ValCore(const PrmState &prm, const ValState &val) {
  Core c = PrmCore(prm);
  c.val = const_cast<ValEntry *>(val.ValAry);
  return c;
}

}  // namespace prh

#endif
