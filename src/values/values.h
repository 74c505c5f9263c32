// Value service: value broadcasts, value requests and the value profile.
#ifndef PRH_VALUES_VALUES_H
#define PRH_VALUES_VALUES_H

#include "params/core_state.h"
#include "prh.h"
#include "values/val_table.h"

namespace prh {

Reply PrHRxBroadcastVal(const PrmState &prm, ValState &val, const Telegram &rx);
Reply PrHRxReqVal(const LinkState &link, const ValState &val, const Telegram &rx, Telegram &tx);

// Host side. Each returns false, writing and changing nothing, for a channel
// or value number the node does not have or a NULL record.
bool PrHApplnBroadcastVal(const PrmState &prm, const ValState &val, uint8_t channel, uint8_t valNr,
                          Telegram *buf);
bool PrHApplnGetValue(const ValState &val, uint8_t channel, uint8_t valNr, Telegram *buf);
bool PrHApplnWriteValue(ValState &val, uint8_t channel, uint8_t valNr, uint16_t value,
                        uint8_t status);
// Value valNr of channel 0 as a word and status; false when there is none.
bool ReadValue(const ValState &val, unsigned valNr, uint16_t &value, uint8_t &status);

Reply PrHBuildValPflReply(const CoreState &c, const Telegram &rx, Telegram &tx);
Reply PrHRxReqValPfl(const CoreState &c, const Telegram &rx, Telegram &tx);
Reply PrHRxSetValPfl(CoreState &c, const Telegram &rx, Telegram &tx);

}  // namespace prh

#endif
