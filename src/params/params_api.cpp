// Exported entry points of the parameter store.
#include "params/params.h"
#include "prh.h"
#include "telegram/node_state.h"

extern "C" {

void PRH_CALL InitPrmAry(void) { prh::InitPrmAry(prh::g_node.prm); }

void PRH_CALL PrHApplnInitPrmAry(const uint16_t *src) {
  prh::PrHApplnInitPrmAry(prh::g_node.prm, src);
}

void PRH_CALL PrHApplnSavePrmAry(uint16_t *dst) { prh::PrHApplnSavePrmAry(prh::g_node.prm, dst); }

void PRH_CALL InitPrmEditBuf(void) { prh::InitPrmEditBuf(prh::g_node.prm); }

uint16_t PRH_CALL PrHApplnGetParameterDataMag(uint8_t channel, uint8_t prmNr) {
  return prh::PrHApplnGetParameterDataMag(prh::g_node.prm, channel, prmNr);
}

uint8_t PRH_CALL PrHApplnCheckPrmEdtMode(uint8_t channel, uint8_t prmNr) {
  return prh::PrHApplnCheckPrmEdtMode(prh::g_node.prm, channel, prmNr);
}

uint8_t PRH_CALL PrHApplnGetParamEditNum(uint8_t channel) {
  return prh::PrHApplnGetParamEditNum(prh::g_node.prm, channel);
}

}  // extern "C"
