// Request builders: the host's own telegrams for other nodes. Each writes
// the record of `channel` in buf (bytes 1..3+PayloadLen) with the sender
// taken from that channel's parameter 0 at the time of the call, and
// returns false, writing nothing, for a channel the node lacks or a NULL
// pointer.
#ifndef PRH_APPLN_APPLN_H
#define PRH_APPLN_APPLN_H

#include <cstdint>

#include "params/params.h"
#include "prh.h"

namespace prh {

constexpr uint8_t kMaxValPflName = 34;  // bytes 16..49
constexpr uint8_t kMaxDatSetData = 37;  // bytes 13..49
constexpr uint8_t kInitDatabaseLen = 29;

bool TrnsSetPrm(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                uint16_t value, Telegram *buf);
bool TrnsSetDflt(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t group,
                 Telegram *buf);
bool TrnsReqVal(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                Telegram *buf);
bool TrnsDatSetReq(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t dataSet,
                   uint16_t word, Telegram *buf);
bool TrnsReqValPfl(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                   uint8_t txtSel, Telegram *buf);
bool TrnsReqPrm(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                uint8_t txtSel, Telegram *buf);
bool TrnsReqPrmPfl(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                   uint8_t txtSel, Telegram *buf);
bool TrnsReqRstDflt(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                    Telegram *buf);
bool TrnsEdtPrm(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                uint16_t value, Telegram *buf);
bool TrnsEdtDflt(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                 Telegram *buf);
bool TrnsSetValPfl(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                   uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max, const char *unitTxt,
                   const char *name, Telegram *buf);
bool TxDatSet(const PrmState &prm, uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
              Telegram *buf);
// The interface test pattern in bytes 0..28 of record 0; its length, or 0
// for a NULL record.
uint8_t InitDatabase(Telegram *buf);

}  // namespace prh

#endif
