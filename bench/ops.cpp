#include "ops.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "node/node_state.h"
#include "prh_decode.h"
#include "prh_node.h"
#include "texts/texts.h"

namespace prh_bench {

namespace {

constexpr Telegram Tg(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4 = 0, uint8_t b5 = 0,
                      uint8_t b6 = 0) {
  Telegram t{};
  t.bytes[1] = b1;
  t.bytes[2] = b2;
  t.bytes[3] = b3;
  t.bytes[4] = b4;
  t.bytes[5] = b5;
  t.bytes[6] = b6;
  return t;
}

Telegram SetValPflRequest() {
  Telegram t = Tg(0x80, 22, 0x4C, 2, 0x01, 0x02);
  const uint8_t rest[] = {0xFE, 0x70, 0x0C, 0x80, ' ', ' ', ' ', 'm', 'A', 'S',
                          'i',  'g',  'n',  'a',  'l', 't', 'e', 's', 't'};
  std::memcpy(t.bytes + 7, rest, sizeof rest);
  return t;
}

void Handle(Telegram &rx, Telegram &tx, Telegram *) { PrHandler(&rx, &tx); }
void SetParam(Telegram &rx, Telegram &tx, Telegram *) { PrHandlerSetParam(&rx, &tx); }
uint16_t PRH_CALL Default(unsigned, unsigned) { return 1; }
void ReqRstDflt(Telegram &rx, Telegram &tx, Telegram *) { PrHandlerReqRstDflt(Default, &rx, &tx); }
// The host's sequence for the two requests PrHandler leaves to it.
void HostSetParam(Telegram &rx, Telegram &tx, Telegram *) {
  PrHandler(&rx, &tx);
  PrHandlerSetParam(&rx, &tx);
}
void HostReqRstDflt(Telegram &rx, Telegram &tx, Telegram *) {
  PrHandler(&rx, &tx);
  PrHandlerReqRstDflt(Default, &rx, &tx);
}

// The same node behind the instance interface.
prh_node gNode;
uint16_t PRH_CALL NodeDefault(void *, unsigned, unsigned) { return 1; }
void NodeReceive(Telegram &rx, Telegram &tx, Telegram *) { prh_node_receive(&gNode, &rx, &tx); }

void PutTxt(Telegram &, Telegram &tx, Telegram *) {
  prh::PrHPutTxt(prh::g_node.txt, 18, 0x81, tx, 24, 25);
}

// Where the decoder's benchmarks put their result.
prh_decoded gDecoded;

// The reply a freshly started node gives to a request.
Telegram ReplyOf(const Telegram &rx) {
  prh_node node;
  prh_node_init(&node, nullptr);
  Telegram tx{};
  prh_node_receive(&node, &rx, &tx);
  return tx;
}

const DatSetDescr kDataSet = {reinterpret_cast<const uint8_t *>("0123456789"), 10, {1, 2, 3, 4}, 5};

// Ready replies for the floor, one per code.
struct Ready {
  Telegram byCode[32];
};
const Ready kReady = [] {
  Ready r{};
  for (int i = 0; i < 32; ++i) std::memset(r.byCode[i].bytes, i, sizeof(Telegram));
  return r;
}();

// The floor of a dispatch by command code: one function per code, each
// copying a ready reply of the length that code's reply has on the stream
// (0: the code gets none), reached through one indirect call per telegram.
// Distinct functions make the indirect branch as hard to predict as the
// library's own dispatch over the same random order of codes.
template <unsigned kCode, unsigned kLength>
void ReadyReply(Telegram &, Telegram &tx, Telegram *) {
  if (kLength) std::memcpy(tx.bytes, kReady.byCode[kCode].bytes, kLength);
}
using Target = void (*)(Telegram &, Telegram &, Telegram *);
// Index: CmdNode >> 3. Lengths: 4 + PayloadLen of the replies the node gives
// (the longest, where the selector and the text make it vary); BroadcastVal
// and SetDflt are answered by no reply.
const Target kFloorTargets[32] = {
    ReadyReply<0x00, 0>, ReadyReply<0x01, 0>,  ReadyReply<0x02, 0>,  ReadyReply<0x03, 0>,
    ReadyReply<0x04, 0>, ReadyReply<0x05, 0>,  ReadyReply<0x06, 0>,  ReadyReply<0x07, 0>,
    ReadyReply<0x08, 0>, ReadyReply<0x09, 46>, ReadyReply<0x0A, 35>, ReadyReply<0x0B, 0>,
    ReadyReply<0x0C, 0>, ReadyReply<0x0D, 0>,  ReadyReply<0x0E, 0>,  ReadyReply<0x0F, 0>,
    ReadyReply<0x10, 8>, ReadyReply<0x11, 46>, ReadyReply<0x12, 35>, ReadyReply<0x13, 49>,
    ReadyReply<0x14, 0>, ReadyReply<0x15, 0>,  ReadyReply<0x16, 0>,  ReadyReply<0x17, 35>,
    ReadyReply<0x18, 0>, ReadyReply<0x19, 0>,  ReadyReply<0x1A, 35>, ReadyReply<0x1B, 0>,
    ReadyReply<0x1C, 0>, ReadyReply<0x1D, 0>,  ReadyReply<0x1E, 0>,  ReadyReply<0x1F, 35>,
};

}  // namespace

void Floor(Telegram &rx, Telegram &tx, Telegram *) { tx = kReady.byCode[rx.bytes[3] >> 3]; }
void Empty(Telegram &, Telegram &, Telegram *) {}
void FloorDispatch(Telegram &rx, Telegram &tx, Telegram *buf) {
  kFloorTargets[rx.bytes[3] >> 3](rx, tx, buf);
}

const Op kOps[] = {
    {"empty", Tg(0x80, 2, 0x93, 12, 0x00), Empty},
    {"floor", Tg(0x80, 2, 0x93, 12, 0x00), Floor},
    {"rx/ReqPrm short", Tg(0x80, 2, 0x93, 12, 0x00), Handle},
    {"rx/ReqPrm long", Tg(0x80, 2, 0x93, 12, 0x81), Handle},
    {"rx/ReqPrmPfl", Tg(0x80, 2, 0x93 + 8, 14, 0x81), Handle},
    {"rx/EdtPrm", Tg(0x80, 3, 0xD2, 12, 0x00, 9), Handle},
    {"rx/EdtDflt", Tg(0x80, 1, 0xFE, 11), Handle},
    {"rx/SetDflt", Tg(0x80, 1, 0x79, 0x16), Handle},
    {"rx/ReqVal", Tg(0x80, 1, 0x82, 3), Handle},
    {"rx/BroadcastVal stored", Tg(0xFC, 4, 0x07, 1, 0xAB, 0xCD), Handle},
    {"rx/BroadcastVal not stored", Tg(0xFC, 4, 0x06, 1, 0xAB, 0xCD), Handle},
    {"rx/ReqValPfl", Tg(0x80, 2, 0x8A, 0, 0x81), Handle},
    {"rx/SetValPfl", SetValPflRequest(), Handle},
    {"rx/ignored code", Tg(0x80, 0, 0x20), Handle},
    {"rx/PrHandlerSetParam alone", Tg(0x80, 3, 0x55, 12, 0x00, 8), SetParam},
    {"rx/PrHandlerReqRstDflt alone", Tg(0x80, 1, 0xBB, 10), ReqRstDflt},
    {"rx/SetPrm", Tg(0x80, 3, 0x55, 12, 0x00, 8), HostSetParam},
    {"rx/ReqRstDflt", Tg(0x80, 1, 0xBB, 10), HostReqRstDflt},
    {"node/ReqPrm short", Tg(0x80, 2, 0x93, 12, 0x00), NodeReceive},
    {"node/ReqPrm long", Tg(0x80, 2, 0x93, 12, 0x81), NodeReceive},
    {"node/ReqPrmPfl", Tg(0x80, 2, 0x93 + 8, 14, 0x81), NodeReceive},
    {"node/EdtPrm", Tg(0x80, 3, 0xD2, 12, 0x00, 9), NodeReceive},
    {"node/EdtDflt", Tg(0x80, 1, 0xFE, 11), NodeReceive},
    {"node/SetDflt", Tg(0x80, 1, 0x79, 0x16), NodeReceive},
    {"node/ReqVal", Tg(0x80, 1, 0x82, 3), NodeReceive},
    {"node/BroadcastVal stored", Tg(0xFC, 4, 0x07, 1, 0xAB, 0xCD), NodeReceive},
    {"node/BroadcastVal not stored", Tg(0xFC, 4, 0x06, 1, 0xAB, 0xCD), NodeReceive},
    {"node/ReqValPfl", Tg(0x80, 2, 0x8A, 0, 0x81), NodeReceive},
    {"node/SetValPfl", SetValPflRequest(), NodeReceive},
    {"node/ignored code", Tg(0x80, 0, 0x20), NodeReceive},
    {"node/SetPrm", Tg(0x80, 3, 0x55, 12, 0x00, 8), NodeReceive},
    {"node/ReqRstDflt", Tg(0x80, 1, 0xBB, 10), NodeReceive},
    {"text/PrHPutTxt long", Tg(0, 0, 0), PutTxt},
    {"decode/ReqPrm", Tg(0x80, 2, 0x93, 12, 0x81), DecodeTelegram},
    {"decode/SetValPfl", SetValPflRequest(), DecodeTelegram},
    {"decode/PrmRpl long", ReplyOf(Tg(0x80, 2, 0x93, 12, 0x81)), DecodeTelegram},
    {"decode/PrmPflRpl long", ReplyOf(Tg(0x80, 2, 0x9B, 14, 0x81)), DecodeTelegram},
    {"decode/ValPflRpl long", ReplyOf(Tg(0x80, 2, 0x8A, 0, 0x81)), DecodeTelegram},
    {"build/TrnsSetPrm",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsSetPrm(1, 0x08, 12, 8, b); }},
    {"build/TrnsSetDflt",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsSetDflt(1, 0x08, 0x16, b); }},
    {"build/TrnsReqVal",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqVal(1, 0x08, 3, b); }},
    {"build/TrnsDatSetReq",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsDatSetReq(1, 0x08, 9, 0xABCD, b); }},
    {"build/TrnsReqValPfl",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqValPfl(1, 0x08, 3, 0x81, b); }},
    {"build/TrnsReqPrm",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqPrm(1, 0x08, 10, 0x81, b); }},
    {"build/TrnsReqPrmPfl",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqPrmPfl(1, 0x08, 14, 0, b); }},
    {"build/TrnsReqRstDflt",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqRstDflt(1, 0x08, 10, b); }},
    {"build/TrnsEdtPrm",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsEdtPrm(1, 0x08, 12, 9, b); }},
    {"build/TrnsEdtDflt",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsEdtDflt(1, 0x08, 11, b); }},
    {"build/TrnsSetValPfl",
     {},
     [](Telegram &, Telegram &, Telegram *b) {
       PrHApplnTrnsSetValPfl(1, 0x08, 2, 0x80, 0x41, -500, 2000, "    %",
                             "Value Simulator Clocked ", b);
     }},
    {"build/TxDatSet",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTxDatSet(1, 0x33, &kDataSet, b); }},
    {"build/BroadcastVal",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnBroadcastVal(1, 3, b); }},
    {"build/InitDatabase", {}, [](Telegram &, Telegram &, Telegram *b) { InitDatabase(b); }},
};
const unsigned kOpCount = sizeof kOps / sizeof kOps[0];

void MakeStream(Telegram *out, unsigned n, uint32_t seed) {
  static constexpr uint8_t kCodes[] = {0x48, 0x78, 0x80, 0x88, 0x90, 0x98,
                                       0xD0, 0xF8, 0x00, 0x50, 0xB8};
  static constexpr uint8_t kSels[] = {0x00, 0x01, 0x80, 0x81};
  uint32_t x = seed;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  for (unsigned i = 0; i < n; ++i) {
    const uint8_t code = kCodes[next() % sizeof kCodes];
    const auto sender = static_cast<uint8_t>(next() % 7);  // not node 7 itself
    Telegram t = code == 0x48 ? SetValPflRequest() : Tg(0x80, 3, 0, 0, 0, 0);
    t.bytes[3] = static_cast<uint8_t>(code | sender);
    t.bytes[4] = static_cast<uint8_t>(next() % 25);
    if (code == 0x48 || code == 0x80 || code == 0x88 || code == 0x00)
      t.bytes[4] = static_cast<uint8_t>(next() % 4);
    if (code == 0x78) t.bytes[4] = static_cast<uint8_t>((next() % 8) << 1);
    if (code == 0x48 || code == 0x88 || code == 0x90 || code == 0x98)
      t.bytes[5] = kSels[next() % sizeof kSels];
    if (code == 0xD0 || code == 0x50) {
      t.bytes[5] = 0;
      t.bytes[6] = static_cast<uint8_t>(next() % 4);
    }
    out[i] = t;
  }
}

void HostPrHandler(Telegram &rx, Telegram &tx, Telegram *) {
  PrHandler(&rx, &tx);
  const uint8_t code = rx.bytes[3] & 0xF8;
  if (code == 0x50)
    PrHandlerSetParam(&rx, &tx);
  else if (code == 0xB8)
    PrHandlerReqRstDflt(Default, &rx, &tx);
}

void HostNodeReceive(Telegram &rx, Telegram &tx, Telegram *) { prh_node_receive(&gNode, &rx, &tx); }

void DecodeTelegram(Telegram &rx, Telegram &, Telegram *) {
  const unsigned payload = rx.bytes[2] < 46 ? rx.bytes[2] : 46;
  prh_decode(&rx, 4 + payload, &gDecoded);
}

void MakeReplies(Telegram *out, unsigned n, uint32_t seed) {
  static Telegram requests[kStreamSize];
  MakeStream(requests, kStreamSize, seed);
  prh_node node;
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.on_reset_default = NodeDefault;
  cfg.accept_all = 1;  // the stream's SetPrm to parameter 0 renumbers the node
  prh_node_init(&node, &cfg);
  // Bounded: a stream the node stops answering ends the run, not a hang.
  for (unsigned i = 0, k = 0, tries = 0; i < n; k = (k + 1) % kStreamSize) {
    if (++tries > 64u * kStreamSize) {
      std::fprintf(stderr, "prh_bench: the node answers too little of the stream\n");
      std::abort();
    }
    Telegram tx{};
    if (prh_node_receive(&node, &requests[k], &tx) == 1) out[i++] = tx;
  }
}

const StreamRow kStreamRows[] = {{"empty", Empty},
                                 {"floor", Floor},
                                 {"floor-dispatch", FloorDispatch},
                                 {"PrHandler", HostPrHandler},
                                 {"prh_node_receive", HostNodeReceive},
                                 {"prh_decode", DecodeTelegram}};
const unsigned kStreamRowCount = sizeof kStreamRows / sizeof kStreamRows[0];

const StreamRow kReplyRows[] = {{"empty", Empty}, {"prh_decode", DecodeTelegram}};
const unsigned kReplyRowCount = sizeof kReplyRows / sizeof kReplyRows[0];

void ResetNode() {
  prh::g_node = prh::NodeState{};
  InitPrmAry();
  InitPrmEditBuf();
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.on_reset_default = NodeDefault;
  // The stream's SetPrm to parameter 0 renumbers the node; PrHandler's node
  // hears every telegram whatever its number, and so must this one, or the
  // instance rows would time a node ignoring the stream after its first
  // renumbering.
  cfg.accept_all = 1;
  prh_node_init(&gNode, &cfg);
}

}  // namespace prh_bench
