// Value service: value broadcasts, value requests and the value profile.
#ifndef PRH_VALUES_VALUES_H
#define PRH_VALUES_VALUES_H

#include "params/core_state.h"
#include "prh.h"
#include "values/val_table.h"

namespace prh {

template <class C>
Reply PrHRxBroadcastVal(const C &c, const Telegram &rx);
template <class C>
Reply PrHRxReqVal(const C &c, const Telegram &rx, Telegram &tx);

// Host side. Each returns false, writing and changing nothing, for a channel
// or value number the node does not have or a NULL record.
bool PrHApplnBroadcastVal(const Core &c, uint8_t channel, uint8_t valNr, Telegram *buf);
bool PrHApplnGetValue(const Core &c, uint8_t channel, uint8_t valNr, Telegram *buf);
bool PrHApplnWriteValue(const Core &c, uint8_t channel, uint8_t valNr, uint16_t value,
                        uint8_t status);
// Value valNr of channel 0 as a word and status; false when there is none.
bool ReadValue(const Core &c, unsigned valNr, uint16_t &value, uint8_t &status);

// The same on a built-in node's parameter store and values.
inline bool PrHApplnBroadcastVal(const PrmState &prm, const ValState &val, uint8_t channel,
                                 uint8_t valNr, Telegram *buf) {
  return PrHApplnBroadcastVal(ValCore(prm, val), channel, valNr, buf);
}
inline bool PrHApplnGetValue(const ValState &val, uint8_t channel, uint8_t valNr, Telegram *buf) {
  return PrHApplnGetValue(ValCore(PrmState{}, val), channel, valNr, buf);
}
inline bool PrHApplnWriteValue(ValState &val, uint8_t channel, uint8_t valNr, uint16_t value,
                               uint8_t status) {
  return PrHApplnWriteValue(ValCore(PrmState{}, val), channel, valNr, value, status);
}

template <class C>
Reply PrHBuildValPflReply(const C &c, const Telegram &rx, Telegram &tx);
template <class C>
Reply PrHRxReqValPfl(const C &c, const Telegram &rx, Telegram &tx);
template <class C>
Reply PrHRxSetValPfl(const C &c, const Telegram &rx, Telegram &tx);

}  // namespace prh

#endif
