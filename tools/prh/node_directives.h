// The directives of prh node's input (lines starting with '@'): @write,
// @broadcast, @prm, @edit and @values.
#ifndef PRH_TOOL_NODE_DIRECTIVES_H
#define PRH_TOOL_NODE_DIRECTIVES_H

#include <string>

#include "line.h"
#include "node_output.h"
#include "prh_node.h"

namespace prh_tool {

// Carries out the directive of `parsed` on `node`, its output in `out`
// (`decode`: with a note where it prints nothing else). Returns why it is
// refused; empty when it is taken.
std::string RunDirective(prh_node &node, NodeOutput &out, bool decode, const ParsedLine &parsed);

}  // namespace prh_tool

#endif
