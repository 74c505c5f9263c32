// Exported entry points of the parameter service.
#include "prmservice/prmservice.h"

extern "C" {

void PRH_CALL PrHandlerSetParam(Telegram *rx, Telegram *tx) {
  if (rx && tx) prh::PrHandlerSetParam(prh::g_node, *rx, *tx);
}

void PRH_CALL PrHandlerReqRstDflt(PrHDfltValFn dflt, Telegram *rx, Telegram *tx) {
  if (dflt && rx && tx) prh::PrHandlerReqRstDflt(prh::g_node, dflt, *rx, *tx);
}

}  // extern "C"
