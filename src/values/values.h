// Value service: value broadcasts, value requests and the value profile.
#ifndef PRH_VALUES_VALUES_H
#define PRH_VALUES_VALUES_H

#include "prh.h"
#include "telegram/node_state.h"

namespace prh {

void PrHRxBroadcastVal(NodeState &s, const Telegram &rx);
void PrHRxReqVal(const NodeState &s, const Telegram &rx, Telegram &tx);
void PrHApplnBroadcastVal(const NodeState &s, uint8_t channel, uint8_t valNr, Telegram *buf);
void PrHApplnGetValue(const NodeState &s, uint8_t channel, uint8_t valNr, Telegram *buf);
void PrHApplnWriteValue(NodeState &s, uint8_t channel, uint8_t valNr, uint16_t value,
                        uint8_t status);

void PrHBuildValPflReply(const NodeState &s, const Telegram &rx, Telegram &tx);
void PrHRxReqValPfl(const NodeState &s, const Telegram &rx, Telegram &tx);
void PrHRxSetValPfl(NodeState &s, const Telegram &rx, Telegram &tx);

}  // namespace prh

#endif
