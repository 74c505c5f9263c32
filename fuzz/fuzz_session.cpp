// Session fuzz target: the input is a sequence of operations (telegrams for
// the receive side, host calls, builders, loads) on the process-wide node of
// prh.h and on two interleaved instance nodes of prh_node.h, and after every
// operation the invariants every host relies on are checked. Each instance
// node is shadowed by a state driven through the described receive sequence:
// its replies must be the same bytes, and the other node must not move.
// Every record the library gets is its own exact heap allocation, so a
// one-byte overrun is caught by AddressSanitizer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "node/node_state.h"
#include "prh.h"
#include "prh_node.h"
#include "values/values.h"

namespace {

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
void Check(bool ok, const char *what) {
  if (!ok) Fail(what);
}

class Input {
 public:
  Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}
  bool Empty() const { return n_ == 0; }
  uint8_t Byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() << 8 | Byte()); }

 private:
  const uint8_t *p_;
  size_t n_;
};

// Records of exactly 50 bytes each, one allocation per buffer.
struct Records {
  explicit Records(size_t count, uint8_t fill) : count(count) {
    mem = static_cast<Telegram *>(std::malloc(count * sizeof(Telegram)));
    std::memset(mem, fill, count * sizeof(Telegram));
  }
  ~Records() { std::free(mem); }
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;
  size_t count;
  Telegram *mem;
};

// Everything a request that names nothing must leave alone.
struct Snapshot {
  prh::PrmState prm;
  uint8_t lastSel;
  prh::ValState val;
  prh::TxtState txt;

  static Snapshot Take() {
    return {prh::g_node.prm, prh::g_node.link.LastPrmTxtSel, prh::g_node.val, prh::g_node.txt};
  }
  bool operator==(const Snapshot &o) const {
    if (std::memcmp(prm.PrmAry, o.prm.PrmAry, sizeof prm.PrmAry) != 0) return false;
    if (prm.PrmInitMarker != o.prm.PrmInitMarker || lastSel != o.lastSel) return false;
    const prh::PrmEditBufRec &a = prm.PrmEditBuf, &b = o.prm.PrmEditBuf;
    if (a.value != b.value || a.prmNr != b.prmNr || a.editorMask != b.editorMask) return false;
    for (int i = 0; i < 4; ++i) {
      const prh::ValEntry &x = val.ValAry[i], &y = o.val.ValAry[i];
      if (x.lo != y.lo || x.hi != y.hi || x.status != y.status) return false;
    }
    if (std::memcmp(txt.slots, o.txt.slots, sizeof txt.slots) != 0) return false;
    for (int u = 0; u < prh::kUnitCount; ++u) {
      const prh::UnitDescr &x = txt.units[u], &y = o.txt.units[u];
      if (x.fmt != y.fmt || x.min != y.min || x.max != y.max ||
          std::memcmp(x.unitTxt, y.unitTxt, 5) != 0)
        return false;
    }
    return true;
  }
};

void CheckEditRecord() {
  const uint8_t nr = prh::g_node.prm.PrmEditBuf.prmNr;
  Check(nr < prh::kPrmCount || nr == prh::kNoPrm, "edit record names no parameter");
}

// The number a request names, and whether the node has it.
bool NamesNothing(uint8_t code, const Telegram &rx) {
  const uint8_t n = rx.bytes[4];
  switch (code) {
    case prh::kReqPrm:
    case prh::kReqPrmPfl:
    case prh::kEdtPrm:
    case prh::kEdtDflt:
    case prh::kSetPrm:
    case prh::kReqRstDflt:
      return n >= prh::kPrmCount;
    case prh::kReqVal:
    case prh::kReqValPfl:
    case prh::kSetValPfl:
      return n >= prh::kValCount;
    default:
      return false;
  }
}

// The exact reply to a request that names nothing: the number echoed, every
// other field zero, unit text blank, value-profile source bytes 0xFF.
std::vector<uint8_t> NullReply(uint8_t code, uint8_t n) {
  switch (code) {
    case prh::kReqVal:
      return {4, 0x00, n, 0, 0, 0};
    case prh::kReqPrmPfl: {
      std::vector<uint8_t> r = {21, 0x18, n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      r.insert(r.end(), 5, ' ');
      r.insert(r.end(), {0, 0, 0});
      return r;
    }
    case prh::kReqValPfl:
    case prh::kSetValPfl: {
      std::vector<uint8_t> r = {18, 0x08, n, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0};
      r.insert(r.end(), 5, ' ');
      r.insert(r.end(), {0, 0, 0});
      return r;
    }
    default:
      return {7, 0x10, n, 0, 0, 0, 0, 0, 0};
  }
}

unsigned gCallbackCalls = 0;
uint16_t gCallbackValue = 0;
uint16_t PRH_CALL Callback(unsigned node, unsigned prmNr) {
  Check(node < 8 && prmNr < prh::kPrmCount, "callback got a node or parameter it cannot have");
  ++gCallbackCalls;
  return gCallbackValue;
}

// One telegram through the receive side.
void ReceiveOp(Input &in, int entry) {
  Records rx(1, 0), tx(1, in.Byte());
  for (int i = 0; i < 50; ++i) rx.mem->bytes[i] = in.Byte();
  gCallbackValue = in.Word();
  const Telegram rxBefore = *rx.mem, txBefore = *tx.mem;
  uint8_t code = prh::CmdCode(*rx.mem);
  if (entry == 1) code = prh::kSetPrm;
  if (entry == 2) code = prh::kReqRstDflt;
  const bool nothing = NamesNothing(code, *rx.mem);
  const Snapshot before = Snapshot::Take();
  const uint8_t ownBefore = prh::g_node.link.OwnNode;
  gCallbackCalls = 0;

  if (entry == 0)
    PrHandler(rx.mem, tx.mem);
  else if (entry == 1)
    PrHandlerSetParam(rx.mem, tx.mem);
  else
    PrHandlerReqRstDflt(Callback, rx.mem, tx.mem);

  CheckEditRecord();
  const prh::CmdInfo *cmd = prh::FindCmd(code);
  const bool answers = entry != 0 || (cmd && cmd->onReceipt == prh::OnReceipt::kAnswered);
  if (!answers) {
    Check(std::memcmp(tx.mem, &txBefore, 50) == 0, "tx written for a code without reply");
    return;
  }
  const Telegram &t = *tx.mem;
  const uint8_t len = t.bytes[2];
  const uint8_t own = entry == 0 ? prh::g_node.link.OwnNode : ownBefore;
  Check(len <= 46, "PayloadLen above 46");
  Check(t.bytes[0] == txBefore.bytes[0], "tx byte 0 written");
  for (unsigned i = 4u + len; i < 50; ++i)
    Check(t.bytes[i] == txBefore.bytes[i], "tx written behind the payload");
  Check(t.bytes[1] == (1u << (rxBefore.bytes[3] & 7)), "reply not to the requester alone");
  Check((t.bytes[3] & 0xF8) == cmd->replyCode, "reply carries the wrong code");
  Check((t.bytes[3] & 7) == (own & 7), "reply carries the wrong sender");
  if (entry == 2) Check(gCallbackCalls == (nothing ? 0u : 1u), "callback not called exactly once");
  if (nothing) {
    Check(Snapshot::Take() == before, "a request that names nothing changed state");
    Check(std::memcmp(rx.mem, &rxBefore, 50) == 0, "a request that names nothing was rewritten");
    const std::vector<uint8_t> want = NullReply(code, rxBefore.bytes[4]);
    Check(t.bytes[2] == want[0] && (t.bytes[3] & 0xF8) == want[1], "null reply header");
    for (size_t i = 2; i < want.size(); ++i)
      Check(t.bytes[2 + i] == want[i], "null reply has a field that is not zero");
  }
}

// A builder call: only bytes 1..3+PayloadLen of its own record change.
void BuilderOp(Input &in) {
  const uint8_t which = in.Byte() % 15;
  const uint8_t ch = in.Byte();
  const uint8_t mask = in.Byte(), a = in.Byte(), b = in.Byte();
  const uint16_t w = in.Word();
  const size_t records = ch < 8 ? ch + 1u : 1u;
  Records buf(records, in.Byte());
  std::vector<uint8_t> before(reinterpret_cast<uint8_t *>(buf.mem),
                              reinterpret_cast<uint8_t *>(buf.mem) + records * 50);
  char unit[5];
  for (char &c : unit) c = static_cast<char>(in.Byte());
  const size_t nameLen = in.Byte() % 61;
  std::vector<char> name(nameLen + 1, 0);
  for (size_t i = 0; i < nameLen; ++i) name[i] = static_cast<char>(in.Byte() | 1);
  const size_t dataLen = in.Byte() % 61;
  uint8_t *data = static_cast<uint8_t *>(std::malloc(dataLen ? dataLen : 1));
  for (size_t i = 0; i < dataLen; ++i) data[i] = in.Byte();
  DatSetDescr ds{data, static_cast<uint16_t>(dataLen), {a, b, mask, 0}, in.Byte()};
  const uint16_t wordLen = in.Word();
  if (wordLen > 60) ds.length = wordLen;  // a length beyond the data: must be cut at 37
  if (ds.length > dataLen && ds.length > 37) {
    std::free(data);
    data = static_cast<uint8_t *>(std::malloc(ds.length));
    std::memset(data, 0x5A, ds.length);
    ds.data = data;
  }

  switch (which) {
    case 0:
      PrHApplnTrnsSetPrm(ch, mask, a, w, buf.mem);
      break;
    case 1:
      PrHApplnTrnsSetDflt(ch, mask, a, buf.mem);
      break;
    case 2:
      PrHApplnTrnsReqVal(ch, mask, a, buf.mem);
      break;
    case 3:
      PrHApplnTrnsDatSetReq(ch, mask, a, w, buf.mem);
      break;
    case 4:
      PrHApplnTrnsReqValPfl(ch, mask, a, b, buf.mem);
      break;
    case 5:
      PrHApplnTrnsReqPrm(ch, mask, a, b, buf.mem);
      break;
    case 6:
      PrHApplnTrnsReqPrmPfl(ch, mask, a, b, buf.mem);
      break;
    case 7:
      PrHApplnTrnsReqRstDflt(ch, mask, a, buf.mem);
      break;
    case 8:
      PrHApplnTrnsReqRstPrm(ch, mask, a, buf.mem);
      break;
    case 9:
      PrHApplnTrnsEdtPrm(ch, mask, a, w, buf.mem);
      break;
    case 10:
      PrHApplnTrnsEdtDflt(ch, mask, a, buf.mem);
      break;
    case 11:
      PrHApplnTrnsSetValPfl(ch, mask, a, b, mask, static_cast<int16_t>(w), static_cast<int16_t>(~w),
                            unit, name.data(), buf.mem);
      break;
    case 12:
      PrHApplnTxDatSet(ch, a, &ds, buf.mem);
      break;
    case 13:
      PrHApplnBroadcastVal(ch, a, buf.mem);
      break;
    default:
      PrHApplnGetValue(ch, a, buf.mem);
      break;
  }
  std::free(data);

  const uint8_t *after = reinterpret_cast<uint8_t *>(buf.mem);
  for (size_t r = 0; r < records; ++r) {
    // Value calls for a value the node lacks write nothing at all.
    const bool own = ch < 8 && r == ch && (which <= 12 || a < 4);
    size_t lo = 50, hi = 0;  // the bytes this call may write in record r
    if (own && which == 14) {
      lo = 0;
      hi = 2;
    } else if (own) {
      lo = 1;
      hi = 3u + after[r * 50 + 2];
      Check(after[r * 50 + 2] <= 46, "builder PayloadLen above 46");
    }
    for (size_t i = 0; i < 50; ++i)
      if (i < lo || i > hi)
        Check(after[r * 50 + i] == before[r * 50 + i], "builder wrote outside its bytes");
  }
  if (which == 11 && ch < 8)
    Check(after[ch * 50 + 2] == 12 + (nameLen < 34 ? nameLen : 34), "name");
  if (which == 12 && ch < 8) {
    const unsigned want = ds.length < 37 ? ds.length : 37;
    Check(after[ch * 50 + 2] == 9 + want, "data-set PayloadLen");
    Check(after[ch * 50 + 1] == (ds.destNode < 8 ? 1u << ds.destNode : 0u), "data-set mask");
  }
}

void HostOp(Input &in, uint8_t op) {
  const uint8_t ch = in.Byte(), n = in.Byte();
  const Snapshot before = Snapshot::Take();
  switch (op) {
    case 0: {
      const uint16_t v = in.Word();
      PrHApplnWriteValue(ch, n, v, in.Byte());
      if (ch >= 8 || n >= 4) Check(Snapshot::Take() == before, "value write outside the tables");
      break;
    }
    case 1:
      InitPrmAry();
      break;
    case 2: {
      uint16_t *words = static_cast<uint16_t *>(std::malloc(25 * sizeof(uint16_t)));
      for (int i = 0; i < 25; ++i) words[i] = in.Word();
      PrHApplnInitPrmAry(words);
      std::free(words);
      break;
    }
    case 3:
      InitPrmEditBuf();
      break;
    case 4: {
      uint16_t *words = static_cast<uint16_t *>(std::malloc(25 * sizeof(uint16_t)));
      PrHApplnSavePrmAry(words);
      Check(std::memcmp(words, prh::g_node.prm.PrmAry, 50) == 0, "saved array differs");
      std::free(words);
      break;
    }
    default: {
      const uint16_t mag = PrHApplnGetParameterDataMag(ch, n);
      const uint8_t edt = PrHApplnCheckPrmEdtMode(ch, n);
      const uint8_t num = PrHApplnGetParamEditNum(ch);
      Check(edt <= 1, "edit mode not 0 or 1");
      if (ch >= 8 || n >= 25) Check(mag == 0 && edt == 0, "query outside the tables");
      if (ch >= 1) Check(num == 0xFF && edt == 0, "edit record on another channel");
      Check(Snapshot::Take() == before, "a query changed state");
      break;
    }
  }
  CheckEditRecord();
}

// ---- The instance nodes ----------------------------------------------------

struct Instance {
  prh_node *node = nullptr;  // its own exact allocation
  prh::NodeState shadow;     // the same node through the described sequence
};
Instance gNodes[2];

uint16_t PRH_CALL NodeCallback(void *user, unsigned node, unsigned prmNr) {
  Check(user == &gNodes[0] || user == &gNodes[1], "callback got another user pointer");
  return Callback(node, prmNr);
}

// Sets one node up with a configuration, and its shadow the same way.
void SetUp(Instance &k, const prh_node_config &cfg) {
  Check(prh_node_init(k.node, &cfg) == PRH_OK, "prh_node_init refused a good configuration");
  k.shadow = prh::NodeState{};
  for (int i = 0; i < 4; ++i) k.shadow.prm.PrmDflt.v[18 + i] = cfg.passwords[i];
  k.shadow.prm.PrmDflt.v[0] = cfg.node_number;
  k.shadow.onResetDefault = cfg.on_reset_default;
  k.shadow.user = cfg.user;
  k.shadow.acceptAll = cfg.accept_all != 0 ? 1 : 0;
  prh::InitPrmAry(k.shadow.prm);
  prh::InitPrmEditBuf(k.shadow.prm);
}

// Both nodes with the build's passwords, the first with a reset callback.
void StartNodes() {
  for (Instance &k : gNodes) {
    if (!k.node) k.node = static_cast<prh_node *>(std::malloc(sizeof(prh_node)));
    std::memset(k.node, 0xEE, sizeof(prh_node));
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.on_reset_default = &k == &gNodes[0] ? NodeCallback : nullptr;
    cfg.user = &k;
    cfg.accept_all = &k == &gNodes[0] ? 1 : 0;  // one hears everything, one screens
    SetUp(k, cfg);
  }
}

// Sets one node up again with passwords and callback from the input; a
// password above 9999 must be refused and leave the node as it was.
void NodeInitOp(Input &in) {
  Instance &k = gNodes[in.Byte() & 1];
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  bool bad = false;
  for (uint16_t &pw : cfg.passwords) {
    pw = static_cast<uint16_t>(in.Word() % 10050);
    bad = bad || pw > 9999;
  }
  cfg.on_reset_default = in.Byte() & 1 ? NodeCallback : nullptr;
  cfg.user = &k;
  const uint8_t id = in.Byte();
  cfg.node_number = static_cast<uint8_t>(id % 9);  // 8 is refused
  cfg.accept_all = id & 0x80 ? 1 : 0;
  bad = bad || cfg.node_number > 7;
  if (bad) {
    uint16_t before[25], after[25];
    prh_node_save(k.node, before);
    Check(prh_node_init(k.node, &cfg) == PRH_ERANGE,
          "a password above 9999 or a node number above 7 was taken");
    prh_node_save(k.node, after);
    Check(std::memcmp(before, after, sizeof before) == 0, "a refused set-up changed the node");
    return;
  }
  SetUp(k, cfg);
}

uint16_t PRH_CALL ShadowDefault(unsigned node, unsigned n) { return Callback(node, n); }
Instance *gShadowOwner = nullptr;
uint16_t PRH_CALL ShadowDescrDefault(unsigned, unsigned n) {
  return prh::PrmDefault(gShadowOwner->shadow.prm, static_cast<uint8_t>(n));
}

struct Words {
  uint16_t w[25];
  prh_edit_state e;
  bool operator==(const Words &o) const {
    return std::memcmp(w, o.w, sizeof w) == 0 && e.prm_nr == o.e.prm_nr &&
           e.editor_mask == o.e.editor_mask && e.pending == o.e.pending;
  }
};
Words Observe(const prh_node *node) {
  Words x;
  Check(prh_node_save(node, x.w) == PRH_OK && prh_node_edit(node, &x.e) == PRH_OK,
        "a set-up node refused a query");
  return x;
}

// One telegram to one instance node: the shadow's bytes, rx untouched, the
// other node unmoved, 1 exactly for the codes that are answered.
void NodeReceiveOp(Input &in) {
  Instance &k = gNodes[in.Byte() & 1];
  const Instance &other = &k == &gNodes[0] ? gNodes[1] : gNodes[0];
  Records rx(1, 0), tx(1, in.Byte());
  for (int i = 0; i < 50; ++i) rx.mem->bytes[i] = in.Byte();
  gCallbackValue = in.Word();
  Telegram shadowRx = *rx.mem, shadowTx = *tx.mem;
  const Telegram rxBefore = *rx.mem;
  const Words otherBefore = Observe(other.node);

  const int r = prh_node_receive(k.node, rx.mem, tx.mem);
  // A screening node ignores what is not addressed to it: nothing moves.
  const uint8_t own = k.shadow.prm.PrmAry[0] & 7;
  if (k.shadow.acceptAll == 0 && !(rxBefore.bytes[1] & (1u << own))) {
    Check(r == 0, "a telegram for another node was answered");
    Check(std::memcmp(tx.mem, &shadowTx, 50) == 0, "a telegram for another node wrote tx");
    uint16_t shadowWords[25];
    prh::PrHApplnSavePrmAry(k.shadow.prm, shadowWords);
    Check(std::memcmp(Observe(k.node).w, shadowWords, 50) == 0,
          "a telegram for another node changed the node");
    return;
  }
  prh::PrHandler(k.shadow, shadowRx, shadowTx);
  const uint8_t code = prh::CmdCode(rxBefore);
  gShadowOwner = &k;
  if (code == prh::kSetPrm) prh::PrHandlerSetParam(k.shadow, shadowRx, shadowTx);
  if (code == prh::kReqRstDflt)
    prh::PrHandlerReqRstDflt(k.shadow, k.shadow.onResetDefault ? ShadowDefault : ShadowDescrDefault,
                             shadowRx, shadowTx);

  const prh::CmdInfo *cmd = prh::FindCmd(code);
  const bool answers = cmd && (cmd->onReceipt == prh::OnReceipt::kAnswered ||
                               cmd->onReceipt == prh::OnReceipt::kByHost);
  Check(r == (answers ? 1 : 0), "prh_node_receive said the wrong thing about tx");
  Check(std::memcmp(tx.mem, &shadowTx, 50) == 0,
        "an instance reply differs from the described one");
  Check(std::memcmp(rx.mem, &rxBefore, 50) == 0, "prh_node_receive wrote rx");
  Check(Observe(other.node) == otherBefore, "a telegram to one node changed the other");
  uint16_t shadowWords[25];
  prh::PrHApplnSavePrmAry(k.shadow.prm, shadowWords);
  Check(std::memcmp(Observe(k.node).w, shadowWords, 50) == 0, "node and shadow drifted apart");
}

// Host calls on one instance node, mirrored on its shadow.
void NodeHostOp(Input &in) {
  Instance &k = gNodes[in.Byte() & 1];
  const uint8_t op = in.Byte() % 4;
  const uint8_t n = in.Byte();
  if (op == 0) {
    uint16_t *words = static_cast<uint16_t *>(std::malloc(25 * sizeof(uint16_t)));
    for (int i = 0; i < 25; ++i) words[i] = in.Word();
    Check(prh_node_load(k.node, words) == PRH_OK, "load refused");
    prh::PrHApplnInitPrmAry(k.shadow.prm, words);
    std::free(words);
  } else if (op == 1) {
    Check(prh_node_end_edit(k.node) == PRH_OK, "end_edit refused");
    prh::InitPrmEditBuf(k.shadow.prm);
  } else if (op == 2) {
    const uint16_t v = in.Word();
    const uint8_t st = in.Byte();
    Check(prh_node_value_write(k.node, n, v, st) == (n < 4 ? PRH_OK : PRH_ERANGE), "value write");
    prh::PrHApplnWriteValue(k.shadow.val, 0, n, v, st);
  } else {
    prh_param_state ps;
    const int r = prh_node_param(k.node, n, &ps);
    Check(r == (n < 25 ? PRH_OK : PRH_ERANGE), "param query");
    if (r == PRH_OK) {
      Check(ps.magnitude == prh::PrHApplnGetParameterDataMag(k.shadow.prm, 0, n), "magnitude");
      Check(ps.under_edit == prh::PrHApplnCheckPrmEdtMode(k.shadow.prm, 0, n), "edit mode");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  prh::g_node = prh::NodeState{};
  StartNodes();
  Input in(data, size);
  while (!in.Empty()) {
    const uint8_t op = in.Byte();
    // Operation bytes 0xF0 and up drive the instance nodes; the others the
    // process-wide node, as the committed seeds expect.
    if (op >= 0xF0) {
      if (op <= 0xF9)
        NodeReceiveOp(in);
      else if (op <= 0xFD)
        NodeHostOp(in);
      else
        NodeInitOp(in);
      continue;
    }
    switch (op % 12) {
      case 0:
      case 1:
      case 2:
      case 3:
        ReceiveOp(in, 0);
        break;
      case 4:
        ReceiveOp(in, 1);
        break;
      case 5:
        ReceiveOp(in, 2);
        break;
      case 6:
      case 7:
        BuilderOp(in);
        break;
      default:
        HostOp(in, static_cast<uint8_t>(op / 12 % 6));
        break;
    }
  }
  return 0;
}
