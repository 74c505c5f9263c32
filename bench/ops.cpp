#include "ops.h"

#include <cstring>

#include "node/node_state.h"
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

}  // namespace

void Floor(Telegram &rx, Telegram &tx, Telegram *) { tx = kReady.byCode[rx.bytes[3] >> 3]; }

const Op kOps[] = {
    {"ReqPrm short", Tg(0x80, 2, 0x93, 12, 0x00), Handle},
    {"ReqPrm long", Tg(0x80, 2, 0x93, 12, 0x81), Handle},
    {"ReqPrmPfl", Tg(0x80, 2, 0x93 + 8, 14, 0x81), Handle},
    {"EdtPrm", Tg(0x80, 3, 0xD2, 12, 0x00, 9), Handle},
    {"EdtDflt", Tg(0x80, 1, 0xFE, 11), Handle},
    {"SetDflt", Tg(0x80, 1, 0x79, 0x16), Handle},
    {"ReqVal", Tg(0x80, 1, 0x82, 3), Handle},
    {"BroadcastVal stored", Tg(0xFC, 4, 0x07, 1, 0xAB, 0xCD), Handle},
    {"BroadcastVal not stored", Tg(0xFC, 4, 0x06, 1, 0xAB, 0xCD), Handle},
    {"ReqValPfl", Tg(0x80, 2, 0x8A, 0, 0x81), Handle},
    {"SetValPfl", SetValPflRequest(), Handle},
    {"ignored code", Tg(0x80, 0, 0x20), Handle},
    {"PrHandlerSetParam", Tg(0x80, 3, 0x55, 12, 0x00, 8), SetParam},
    {"PrHandlerReqRstDflt", Tg(0x80, 1, 0xBB, 10), ReqRstDflt},
    {"PrHandler+PrHandlerSetParam", Tg(0x80, 3, 0x55, 12, 0x00, 8), HostSetParam},
    {"PrHandler+PrHandlerReqRstDflt", Tg(0x80, 1, 0xBB, 10), HostReqRstDflt},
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
    {"PrHPutTxt long", Tg(0, 0, 0), PutTxt},
    {"TrnsSetPrm",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsSetPrm(1, 0x08, 12, 8, b); }},
    {"TrnsSetDflt",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsSetDflt(1, 0x08, 0x16, b); }},
    {"TrnsReqVal",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqVal(1, 0x08, 3, b); }},
    {"TrnsDatSetReq",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsDatSetReq(1, 0x08, 9, 0xABCD, b); }},
    {"TrnsReqValPfl",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqValPfl(1, 0x08, 3, 0x81, b); }},
    {"TrnsReqPrm",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqPrm(1, 0x08, 10, 0x81, b); }},
    {"TrnsReqPrmPfl",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqPrmPfl(1, 0x08, 14, 0, b); }},
    {"TrnsReqRstDflt",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsReqRstDflt(1, 0x08, 10, b); }},
    {"TrnsEdtPrm",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsEdtPrm(1, 0x08, 12, 9, b); }},
    {"TrnsEdtDflt",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTrnsEdtDflt(1, 0x08, 11, b); }},
    {"TrnsSetValPfl",
     {},
     [](Telegram &, Telegram &, Telegram *b) {
       PrHApplnTrnsSetValPfl(1, 0x08, 2, 0x80, 0x41, -500, 2000, "    %",
                             "Value Simulator Clocked ", b);
     }},
    {"TxDatSet",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnTxDatSet(1, 0x33, &kDataSet, b); }},
    {"BroadcastVal (host)",
     {},
     [](Telegram &, Telegram &, Telegram *b) { PrHApplnBroadcastVal(1, 3, b); }},
    {"InitDatabase", {}, [](Telegram &, Telegram &, Telegram *b) { InitDatabase(b); }},
};
const unsigned kOpCount = sizeof kOps / sizeof kOps[0];

void ResetNode() {
  prh::g_node = prh::NodeState{};
  InitPrmAry();
  InitPrmEditBuf();
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.on_reset_default = NodeDefault;
  prh_node_init(&gNode, &cfg);
}

}  // namespace prh_bench
