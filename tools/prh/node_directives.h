// The directives of prh node's input (lines starting with '@'): @write,
// @broadcast, @prm, @edit, @values and @sim.
#ifndef PRH_TOOL_NODE_DIRECTIVES_H
#define PRH_TOOL_NODE_DIRECTIVES_H

#include <cstdint>
#include <string>

#include "line.h"
#include "node_output.h"
#include "prh_node.h"
#include "sim.h"

namespace prh_tool {

// Carries out the directive of `parsed` on `node`, its output in `out`
// (`decode`: with a note where it prints nothing else). Returns why it is
// refused; empty when it is taken.
std::string RunDirective(prh_node &node, NodeOutput &out, bool decode, const ParsedLine &parsed);
// The same with the node's simulators (@sim), `now` the monotonic clock in
// microseconds; without them (null) @sim is refused.
std::string RunDirective(prh_node &node, NodeOutput &out, bool decode, const ParsedLine &parsed,
                         SimRun *sims, int64_t now);

}  // namespace prh_tool

#endif
