#include "telegram/dispatch.h"

#include "prmservice/prmservice.h"
#include "values/values.h"

namespace prh {

namespace {

using Handler = void (*)(NodeState &, Telegram &rx, Telegram &tx);

struct Route {
  uint8_t code;
  Handler handler;
};

// The nine codes PrHandler answers or stores. SetPrm and ReqRstDflt are
// left to the host, which calls their exported handlers itself.
constexpr Route kRoutes[] = {
    {kBroadcastVal, [](NodeState &s, Telegram &rx, Telegram &) { PrHRxBroadcastVal(s, rx); }},
    {kSetValPfl, [](NodeState &s, Telegram &rx, Telegram &tx) { PrHRxSetValPfl(s, rx, tx); }},
    {kSetDflt, [](NodeState &s, Telegram &rx, Telegram &) { PrHRxSetDflt(s, rx); }},
    {kReqVal, [](NodeState &s, Telegram &rx, Telegram &tx) { PrHRxReqVal(s, rx, tx); }},
    {kReqValPfl, [](NodeState &s, Telegram &rx, Telegram &tx) { PrHRxReqValPfl(s, rx, tx); }},
    {kReqPrm, [](NodeState &s, Telegram &rx, Telegram &tx) { PrHRxReqPrm(s, rx, tx); }},
    {kReqPrmPfl, [](NodeState &s, Telegram &rx, Telegram &tx) { PrHRxReqPrmPfl(s, rx, tx); }},
    {kEdtPrm, [](NodeState &s, Telegram &rx, Telegram &tx) { PrHRxEdtPrm(s, rx, tx); }},
    {kEdtDflt, [](NodeState &s, Telegram &rx, Telegram &tx) { PrHRxEdtDflt(s, rx, tx); }},
};

// One slot per possible code (code >> 3), so dispatch is a single load.
struct HandlerTable {
  Handler byCode[32];
};

constexpr HandlerTable MakeHandlerTable() {
  HandlerTable t{};
  for (const Route &r : kRoutes) t.byCode[r.code >> 3] = r.handler;
  return t;
}

constexpr HandlerTable kHandlers = MakeHandlerTable();

}  // namespace

void PrHandler(NodeState &s, Telegram &rx, Telegram &tx) {
  s.link.OwnNode = static_cast<uint8_t>(s.prm.PrmAry[PrmBaseTbl[0] + kNodeNrPrm]);
  const Handler h = kHandlers.byCode[CmdCode(rx) >> 3];
  if (h) h(s, rx, tx);
}

}  // namespace prh

extern "C" void PRH_CALL PrHandler(Telegram *rx, Telegram *tx) {
  if (rx && tx) prh::PrHandler(prh::g_node, *rx, *tx);
}
