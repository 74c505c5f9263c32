#include "node/node_state.h"

namespace prh {

// The described exports' node, as the library loads: parameter array 0
// until InitPrmAry, parameter 0 under edit until InitPrmEditBuf.
NodeState g_node;

Core ExtView(NodeState &s) {
  const ExtLayout l = ExtLayoutOf(*s.tables);
  unsigned char *b = s.ext;
  // The buffer is aligned for words and laid out by ExtLayoutOf, which
  // prh_node_init checked against its size.
  return {s.tables,
          &s.link,
          &s.prm,
          reinterpret_cast<uint16_t *>(b),
          reinterpret_cast<uint16_t *>(b + l.dflt),
          reinterpret_cast<TxtSlots *>(b + l.slots),
          reinterpret_cast<UnitDescr *>(b + l.units),
          reinterpret_cast<ValEntry *>(b + l.val)};
}

}  // namespace prh
