// Request builders: the host's own telegrams for other nodes.
#ifndef PRH_APPLN_APPLN_H
#define PRH_APPLN_APPLN_H

#include <cstdint>

#include "params/params.h"
#include "prh.h"

namespace prh {

constexpr uint8_t kMaxValPflName = 34;  // bytes 16..49
constexpr uint8_t kMaxDatSetData = 37;  // bytes 13..49
constexpr uint8_t kInitDatabaseLen = 29;

// The record of a channel, or nullptr for a channel the node lacks.
Telegram *ChannelRecord(uint8_t channel, Telegram *buf);

// Writes DestMask, PayloadLen and CmdNode with the sender taken from the
// channel's parameter 0 now, not from the latched OwnNode.
void PutRequestHeader(const PrmState &prm, uint8_t channel, Telegram &rec, uint8_t destMask,
                      uint8_t code, uint8_t payloadLen);

void TrnsSetValPfl(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                   uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max, const char *unitTxt,
                   const char *name, Telegram *buf);
void TxDatSet(const PrmState &prm, uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
              Telegram *buf);

}  // namespace prh

#endif
