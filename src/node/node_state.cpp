#include "node/node_state.h"

namespace prh {

// The described exports' node, as the library loads: parameter array 0
// until InitPrmAry, parameter 0 under edit until InitPrmEditBuf.
NodeState g_node;

}  // namespace prh
