// Exported entry points of the value service.
#include "values/values.h"

extern "C" {

void PRH_CALL PrHApplnBroadcastVal(uint8_t channel, uint8_t valNr, Telegram *buf) {
  prh::PrHApplnBroadcastVal(prh::g_node, channel, valNr, buf);
}

void PRH_CALL PrHApplnGetValue(uint8_t channel, uint8_t valNr, Telegram *buf) {
  prh::PrHApplnGetValue(prh::g_node, channel, valNr, buf);
}

void PRH_CALL PrHApplnWriteValue(uint8_t channel, uint8_t valNr, uint16_t value, uint8_t status) {
  prh::PrHApplnWriteValue(prh::g_node, channel, valNr, value, status);
}

}  // extern "C"
