#include "node/instance.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "node/errors.h"
#include "texts/texts.h"
#include "values/values.h"

namespace prh {

// The public storage must hold the state, and the public numbers must be
// the ones the tables use.
static_assert(sizeof(NodeState) <= sizeof(prh_node), "prh_node is too small for the state");
static_assert(alignof(NodeState) <= alignof(prh_node), "prh_node is aligned too weakly");
static_assert(std::is_trivially_destructible<NodeState>::value,
              "a node's storage is reused without a destructor call");
static_assert(PRH_PARAM_COUNT == kPrmCount && PRH_VALUE_COUNT == kValCount &&
                  PRH_TEXT_COUNT == kTxtCount && PRH_UNIT_COUNT == kUnitCount &&
                  PRH_NO_PARAM == kNoPrm && PRH_FIRST_PASSWORD_PARAM == kFirstPwPrm,
              "table sizes differ from prh_node.h");
static_assert(PRH_GROUP_MASK == kGroupMask && PRH_GROUP_AND_BELOW == kGroupAndBelow,
              "group bits differ from prh_node.h");
static_assert(PRH_RECEIPT_IGNORED == static_cast<int>(OnReceipt::kIgnored) &&
                  PRH_RECEIPT_STORED == static_cast<int>(OnReceipt::kStored) &&
                  PRH_RECEIPT_ANSWERED == static_cast<int>(OnReceipt::kAnswered) &&
                  PRH_RECEIPT_BY_HOST == static_cast<int>(OnReceipt::kByHost),
              "receipt kinds differ from prh_node.h");

static_assert(sizeof(prh_node_config) >= kConfigSize10, "prh_node_config lost a 1.0 member");

const NodeState *Node(const prh_node *node) {
  if (!node) return nullptr;
  const NodeState *s = State(node);
  return IsReady(*s) || IsBusy(*s) ? s : nullptr;
}

int NodeError(const prh_node *node) { return node ? PRH_ENOTINIT : PRH_EINVAL; }

int NotReadyError(const NodeState &s) { return IsBusy(s) ? PRH_EBUSY : PRH_ENOTINIT; }

NodeState *MutableNode(prh_node *node, int &err) {
  if (!node) {
    err = PRH_EINVAL;
    return nullptr;
  }
  NodeState *s = State(node);
  if (!IsReady(*s)) {
    err = NotReadyError(*s);
    return nullptr;
  }
  return s;
}

const char *StrError(int err) {
  if (err > 0 || err <= -static_cast<int>(kErrorCount)) return "unknown error";
  return kErrors[-err].message;
}

// Whether a caller's struct of `size` bytes holds member M whole.
#define PRH_HOLDS(size, member) \
  ((size) >= offsetof(prh_node_config, member) + sizeof(prh_node_config::member))
// The same for a member that points to a struct: every data pointer has the
// size of void *.
#define PRH_HOLDS_PTR(size, member) ((size) >= offsetof(prh_node_config, member) + sizeof(void *))

void ConfigDefault(prh_node_config *cfg, size_t size) {
  if (!cfg || size < kConfigSize10) return;
  for (unsigned k = 0; k < kPwCount; ++k) cfg->passwords[k] = kDescrDefaults.v[kFirstPwPrm + k];
  cfg->on_reset_default = nullptr;
  cfg->user = nullptr;
  if (PRH_HOLDS(size, node_number))
    cfg->node_number = static_cast<uint8_t>(kDescrDefaults.v[kNodeNrPrm]);
  if (PRH_HOLDS(size, accept_all)) cfg->accept_all = 0;
  if (PRH_HOLDS_PTR(size, tables)) cfg->tables = nullptr;
  if (PRH_HOLDS(size, buffer)) cfg->buffer = nullptr;
  if (PRH_HOLDS(size, buffer_size)) cfg->buffer_size = 0;
}

namespace {

// Where a node on tables t keeps its mutable state: nullptr for the node's
// own arrays, else the caller's buffer; err says why it has none.
unsigned char *StateBuffer(const prh_tables &t, const prh_node_config &c, int &err) {
  err = PRH_OK;
  if (!NeedsBuffer(t)) return nullptr;
  if (!c.buffer || c.buffer_size < BufferSize(t)) {
    err = PRH_ENOSPC;
  } else if (reinterpret_cast<uintptr_t>(c.buffer) % alignof(uint64_t) != 0) {
    err = PRH_EINVAL;
  }
  return static_cast<unsigned char *>(c.buffer);
}

// Loads a node's tables into its state: the defaults with the configured
// node number and passwords, the text slots and units as the tables give
// them, values 0.
void LoadTables(NodeState &s, const prh_node_config &c) {
  const Core v = View(s);
  const prh_tables &t = *s.tables;
  for (unsigned n = 0; n < t.paramCount; ++n) {
    v.ary[n] = 0;
    v.dflt[n] = t.params[n].dflt;
  }
  if (t.firstPasswordPrm != kNoPrm)
    for (unsigned k = 0; k < kPwCount; ++k) v.dflt[t.firstPasswordPrm + k] = c.passwords[k];
  v.dflt[t.nodeNumberPrm] = c.node_number;
  for (unsigned n = 0; n < t.textCount; ++n)
    std::memcpy(&v.slots[n], &t.texts[n], sizeof(TxtSlots));
  for (unsigned u = 0; u < t.unitCount; ++u) v.units[u] = t.units[u];
  for (unsigned k = 0; k < t.valueCount; ++k) v.val[k] = ValEntry{};
}

}  // namespace

int Init(prh_node *node, const prh_node_config *cfg, size_t size) {
  if (!node || size < kConfigSize10) return PRH_EINVAL;
  // The caller's members within size over the defaults, in a whole struct.
  prh_node_config c;
  ConfigDefault(&c, sizeof c);
  // A host built against 1.0 was promised every telegram (it filters
  // itself), so a struct without accept_all keeps hearing everything.
  if (!PRH_HOLDS(size, accept_all)) c.accept_all = 1;
  if (cfg) {
    std::memcpy(c.passwords, cfg->passwords, sizeof c.passwords);
    c.on_reset_default = cfg->on_reset_default;
    c.user = cfg->user;
    if (PRH_HOLDS(size, node_number)) c.node_number = cfg->node_number;
    if (PRH_HOLDS(size, accept_all)) c.accept_all = cfg->accept_all;
    if (PRH_HOLDS_PTR(size, tables)) c.tables = cfg->tables;
    if (PRH_HOLDS(size, buffer)) c.buffer = cfg->buffer;
    if (PRH_HOLDS(size, buffer_size)) c.buffer_size = cfg->buffer_size;
  }
  for (uint16_t pw : c.passwords)
    if (pw > PRH_PASSWORD_MAX) return PRH_ERANGE;
  if (c.node_number > 7) return PRH_ERANGE;
  const prh_tables *tables = c.tables ? c.tables : &kBuiltinTables;
  if (tables != &kBuiltinTables && CheckTables(*tables, nullptr, 0) != PRH_OK) return PRH_ETABLES;
  int err = PRH_OK;
  unsigned char *ext = StateBuffer(*tables, c, err);
  if (err != PRH_OK) return err;
  NodeState *s = new (node) NodeState{};
  s->tables = tables;
  s->ext = ext;
  if (tables == &kBuiltinTables) {
    for (unsigned k = 0; k < kPwCount; ++k) s->prm.PrmDflt.v[kFirstPwPrm + k] = c.passwords[k];
    s->prm.PrmDflt.v[kNodeNrPrm] = c.node_number;
  } else {
    LoadTables(*s, c);
  }
  s->onResetDefault = c.on_reset_default;
  s->user = c.user;
  s->acceptAll = c.accept_all != 0 ? 1 : 0;
  InitPrmAry(View(*s));
  InitPrmEditBuf(s->prm);
  s->seal = SealOf(*s);
  s->magic = kNodeReady;
  return PRH_OK;
}

#undef PRH_HOLDS
#undef PRH_HOLDS_PTR

const prh_tables *NodeTables(const prh_node *node) {
  const NodeState *s = Node(node);
  return s ? s->tables : nullptr;
}

int NodeNumber(const prh_node *node) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  const Core c = View(*s);
  return c.ary[PrmBaseTbl[0] + c.t->nodeNumberPrm] & 0x07;
}

int Save(const prh_node *node, uint16_t *words) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  if (!words) return PRH_EINVAL;
  PrHApplnSavePrmAry(View(*s), words);
  return PRH_OK;
}

int Load(prh_node *node, const uint16_t *words) {
  int err = PRH_OK;
  NodeState *s = MutableNode(node, err);
  if (!s) return err;
  if (!words) return PRH_EINVAL;
  PrHApplnInitPrmAry(View(*s), words);
  return PRH_OK;
}

int ParamState(const prh_node *node, unsigned prmNr, prh_param_state *out) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  if (!out) return PRH_EINVAL;
  const Core c = View(*s);
  if (!FindPrm(c, prmNr)) return PRH_ERANGE;
  const auto n = static_cast<uint8_t>(prmNr);
  out->value = c.ary[PrmBaseTbl[0] + n];
  out->effective = PrHGetEffPrmVal(c, n);
  out->magnitude = PrHApplnGetParameterDataMag(c, 0, n);
  out->under_edit = PrHApplnCheckPrmEdtMode(c, 0, n);
  return PRH_OK;
}

int EditState(const prh_node *node, prh_edit_state *out) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  if (!out) return PRH_EINVAL;
  out->prm_nr = s->prm.PrmEditBuf.prmNr;
  out->editor_mask = s->prm.PrmEditBuf.editorMask;
  out->pending = s->prm.PrmEditBuf.value;
  return PRH_OK;
}

int EndEdit(prh_node *node) {
  int err = PRH_OK;
  NodeState *s = MutableNode(node, err);
  if (!s) return err;
  InitPrmEditBuf(s->prm);
  return PRH_OK;
}

int ValueWrite(prh_node *node, unsigned valNr, uint16_t value, uint8_t status) {
  int err = PRH_OK;
  NodeState *s = MutableNode(node, err);
  if (!s) return err;
  const Core c = View(*s);
  if (!FindVal(c, valNr)) return PRH_ERANGE;
  PrHApplnWriteValue(c, 0, static_cast<uint8_t>(valNr), value, status);
  return PRH_OK;
}

int ValueRead(const prh_node *node, unsigned valNr, uint16_t *value, uint8_t *status) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  uint16_t v = 0;
  uint8_t st = 0;
  if (!ReadValue(View(*s), valNr, v, st)) return PRH_ERANGE;
  if (value) *value = v;
  if (status) *status = st;
  return PRH_OK;
}

int ValueBroadcast(const prh_node *node, unsigned valNr, Telegram *out) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  if (!out) return PRH_EINVAL;
  const Core c = View(*s);
  if (!FindVal(c, valNr)) return PRH_ERANGE;
  PrHApplnBroadcastVal(c, 0, static_cast<uint8_t>(valNr), out);
  return PRH_OK;
}

int ParamDescribe(const prh_node *node, unsigned prmNr, prh_param_info *out) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  if (!out) return PRH_EINVAL;
  const Core c = View(*s);
  const PrmDescr *d = FindPrm(c, prmNr);
  if (!d) return PRH_ERANGE;
  out->ident = d->ident;
  out->txt_nr = d->txtNr;
  out->min = d->min;
  out->max = d->max;
  out->dflt = PrmDefault(c, static_cast<uint8_t>(prmNr));
  out->attr_a = d->attrA;
  out->attr_b = d->attrB;
  out->flags = d->flags;
  out->unit_prm = d->unitPrmNr;
  out->group = d->attrB & kGroupMask;
  return PRH_OK;
}

int ValueDescribe(unsigned valNr, prh_value_info *out) {
  if (!out) return PRH_EINVAL;
  const ValDescr *d = FindVal(valNr);
  if (!d) return PRH_ERANGE;
  out->ident = d->ident;
  out->txt_nr = d->txtNr;
  out->attr_a = d->attrA;
  out->attr_b = d->attrB;
  out->src_node_prm = d->srcNodePrmNr;
  out->src_val_prm = d->srcValPrmNr;
  out->slot = d->slot;
  out->unit_prm = d->unitPrmNr;
  return PRH_OK;
}

int TextDescribe(unsigned txtNr, prh_text_info *out) {
  if (!out) return PRH_EINVAL;
  const TxtRec *r = FindTxt(txtNr);
  if (!r) return PRH_ERANGE;
  out->num_meaning = r->numMeaning;
  out->unit = r->unit;
  return PRH_OK;
}

int NodeText(const prh_node *node, unsigned txtNr, uint8_t txtSel, char *out, size_t size) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  if (!out) return PRH_EINVAL;
  const Core c = View(*s);
  if (txtNr >= c.t->textCount) return PRH_ERANGE;
  const TxtPick p = PickTxt(txtSel);
  if (size <= p.len) return PRH_ENOSPC;
  const TxtSlots &slots = c.slots[txtNr];
  CopyTxtBytes(out, TxtChars(slots, p), p.len);
  out[p.len] = '\0';
  return p.len;
}

int NodeUnit(const prh_node *node, unsigned unitNr, prh_unit_info *out) {
  const NodeState *s = Node(node);
  if (!s) return NodeError(node);
  if (!out) return PRH_EINVAL;
  const Core c = View(*s);
  if (unitNr >= c.t->unitCount) return PRH_ERANGE;
  const UnitDescr &u = c.units[unitNr];
  out->fmt = u.fmt;
  out->min = u.min;
  out->max = u.max;
  std::memcpy(out->text, u.unitTxt, sizeof u.unitTxt);
  out->text[sizeof u.unitTxt] = '\0';
  return PRH_OK;
}

int TextLanguage(uint8_t txtSel) {
  return LangColumn(txtSel & 0x7F) == 1 ? PRH_LANG_GERMAN : PRH_LANG_ENGLISH;
}

int CommandDescribe(unsigned code, prh_command_info *out) {
  if (!out) return PRH_EINVAL;
  // A CmdNode byte: a wider number is no code, not one to be masked.
  if (code > 0xFF) return PRH_ERANGE;
  const CmdInfo *c = FindCmd(static_cast<uint8_t>(code & 0xF8));
  if (!c) return PRH_ERANGE;
  out->name = c->name;
  out->code = c->code;
  out->receipt = static_cast<uint8_t>(c->onReceipt);
  out->reply_code = c->replyCode;
  out->min_payload = c->minPayload;
  return PRH_OK;
}

namespace {

// Whether [a, a + na) and [b, b + nb) share a byte (sizes in bytes, both
// ranges inside the address space as the caller's arrays are).
bool RangesOverlap(const void *a, size_t na, const void *b, size_t nb) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x < y + nb && y < x + na;
}

}  // namespace

int NodeReceiveMany(prh_node *node, const Telegram *rx, size_t count, Telegram *tx,
                    uint8_t *replied) {
  // A batch of at most 65535 keeps the reply count an int on every target
  // and the arrays' byte sizes far from overflowing.
  constexpr size_t kMostPerCall = 65535;
  if (!node) return PRH_EINVAL;
  NodeState &s = *State(node);
  if (!IsReady(s)) return NotReadyError(s);
  if (count == 0) return 0;
  if (!rx || !tx || !replied) return PRH_EINVAL;
  if (count > kMostPerCall) return PRH_ERANGE;
  const size_t records = count * sizeof(Telegram);
  if (RangesOverlap(rx, records, tx, records) || RangesOverlap(replied, count, rx, records) ||
      RangesOverlap(replied, count, tx, records))
    return PRH_EINVAL;
  int replies = 0;
  for (size_t i = 0; i < count; ++i) {
    const int r = Receive(s, rx[i], tx[i]);
    replied[i] = r == 1 ? 1 : 0;
    replies += replied[i];
  }
  return replies;
}

}  // namespace prh
