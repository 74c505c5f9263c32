// The node instance API behind prh_node.h: argument checks, the caller's
// storage turned into a NodeState, and the introspection queries.
#ifndef PRH_NODE_INSTANCE_H
#define PRH_NODE_INSTANCE_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "node/node_state.h"
#include "prh_node.h"
#include "prh_tables.h"

namespace prh {

// The caller's storage holds a NodeState from prh_node_init on.
inline NodeState *State(prh_node *node) {
  return std::launder(reinterpret_cast<NodeState *>(node));
}
inline const NodeState *State(const prh_node *node) {
  return std::launder(reinterpret_cast<const NodeState *>(node));
}

// Storage that prh_node_init set up: its mark and its seal. Busy while the
// node's own reset callback runs.
inline bool IsReady(const NodeState &s) { return s.magic == kNodeReady && s.seal == SealOf(s); }
inline bool IsBusy(const NodeState &s) { return s.magic == kNodeBusy && s.seal == SealOf(s); }

// The node in a caller's storage, or nullptr for NULL or storage that
// prh_node_init has not set up.
const NodeState *Node(const prh_node *node);
// The same for a call that changes the node; also nullptr while the node's
// own reset callback runs (err tells which).
NodeState *MutableNode(prh_node *node, int &err);
// The error for a node that Node() refused.
int NodeError(const prh_node *node);
// The error for a node that is not ready for a change.
int NotReadyError(const NodeState &s);

// True when two records share a byte: their addresses lie less than one
// record apart (one unsigned comparison).
inline bool Overlap(const Telegram *a, const Telegram *b) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(a) - reinterpret_cast<uintptr_t>(b);
  return d + (sizeof(Telegram) - 1) < 2 * sizeof(Telegram) - 1;
}

// prh_node_receive, inline in its export: the checks cost a few compares
// on the way to the same dispatch as PrHandler.
inline int NodeReceive(prh_node *node, const Telegram *rx, Telegram *tx) {
  if (!node || !rx || !tx) return PRH_EINVAL;
  NodeState &s = *State(node);
  if (!IsReady(s)) return NotReadyError(s);
  if (Overlap(rx, tx)) return PRH_EINVAL;
  return Receive(s, *rx, *tx);
}

// prh_node_receive_many: every check once, then the same receive per
// telegram.
int NodeReceiveMany(prh_node *node, const Telegram *rx, size_t count, Telegram *tx,
                    uint8_t *replied);

const char *StrError(int err);
// The 1.0 struct: what the 1.0 entry points read and write, and the least
// size the _sized ones take.
constexpr size_t kConfigSize10 = offsetof(prh_node_config, user) + sizeof(void *);
void ConfigDefault(prh_node_config *cfg, size_t size);
int Init(prh_node *node, const prh_node_config *cfg, size_t size);
int NodeNumber(const prh_node *node);
const prh_tables *NodeTables(const prh_node *node);

// The tables' check behind prh_tables_check and prh_node_init; why may be
// nullptr.
int CheckTables(const prh_tables &t, char *why, size_t size);
// Every problem to fn; returns their number.
int CheckTablesAll(const prh_tables &t, prh_tables_problem_fn fn, void *user);
// The review of tables that pass the check: every finding to fn; returns
// their number, or PRH_ETABLES for tables the check refuses.
int ReviewTables(const prh_tables &t, prh_tables_problem_fn fn, void *user);
// Whether a node on tables t needs a caller buffer, and of what size.
bool NeedsBuffer(const prh_tables &t);
size_t BufferSize(const prh_tables &t);
int Save(const prh_node *node, uint16_t *words);
int Load(prh_node *node, const uint16_t *words);
int ParamState(const prh_node *node, unsigned prmNr, prh_param_state *out);
int EditState(const prh_node *node, prh_edit_state *out);
int EndEdit(prh_node *node);
int ValueWrite(prh_node *node, unsigned valNr, uint16_t value, uint8_t status);
int ValueRead(const prh_node *node, unsigned valNr, uint16_t *value, uint8_t *status);
int ValueBroadcast(const prh_node *node, unsigned valNr, Telegram *out);

int ParamDescribe(const prh_node *node, unsigned prmNr, prh_param_info *out);
int ValueDescribe(unsigned valNr, prh_value_info *out);
int TextDescribe(unsigned txtNr, prh_text_info *out);
int NodeText(const prh_node *node, unsigned txtNr, uint8_t txtSel, char *out, size_t size);
int NodeUnit(const prh_node *node, unsigned unitNr, prh_unit_info *out);
int TextLanguage(uint8_t txtSel);
int CommandDescribe(unsigned code, prh_command_info *out);

// Runs a builder of src/appln on channel 0 of the node, writing into *out.
template <class Builder>
int Build(const prh_node *node, Telegram *out, Builder &&build) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  return out && build(View(*s), out) ? PRH_OK : PRH_EINVAL;
}

}  // namespace prh

#endif
