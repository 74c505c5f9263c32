// Values: the descriptors of a node's tables and the live value array.
#ifndef PRH_VALUES_VAL_TABLE_H
#define PRH_VALUES_VAL_TABLE_H

#include <cstdint>

#include "params/params.h"
#include "prh_tables.h"

namespace prh {

constexpr uint8_t kValCount = 4;  // values of the built-in tables

// ident, txtNr (name text), attrA, attrB, srcNodePrmNr and srcValPrmNr (the
// parameters holding the node and the value number whose broadcasts count),
// slot (the entry a matching broadcast goes to; 0 = none), unitPrmNr.
using ValDescr = prh_value_descr;

extern const ValDescr ValDescrTbl[kValCount];

struct ValEntry {
  uint8_t lo = 0;
  uint8_t hi = 0;
  uint8_t status = 0;
};

// The values of a node whose tables fit in a prh_node.
struct ValState {
  ValEntry ValAry[kValCount] = {};
};

// The descriptor of value v, or nullptr when the node has none.
inline const ValDescr *FindVal(const Core &c, unsigned v) {
  return v < c.t->valueCount ? &c.t->values[v] : nullptr;
}
inline const ValDescr *FindVal(unsigned v) { return v < kValCount ? &ValDescrTbl[v] : nullptr; }

// A built-in node's values (and parameters), for code that holds them apart.
inline Core ValCore(const PrmState &prm, const ValState &val) {
  Core c = PrmCore(prm);
  c.val = const_cast<ValEntry *>(val.ValAry);
  return c;
}

}  // namespace prh

#endif
