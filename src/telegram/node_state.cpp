#include "telegram/node_state.h"

namespace prh {

NodeState g_node;

}  // namespace prh
