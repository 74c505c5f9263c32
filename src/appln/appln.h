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
#include "telegram/telegram.h"

namespace prh {

constexpr uint8_t kMaxValPflName = 34;  // bytes 16..49
constexpr uint8_t kMaxDatSetData = 37;  // bytes 13..49
constexpr uint8_t kInitDatabaseLen = 29;

// The parts every builder shares, and the ten one-line builders, inline so
// that an export is one function.

// The record of a channel, or nullptr for a channel the node lacks.
inline Telegram *ChannelRecord(uint8_t channel, Telegram *buf) {
  return channel < kChannelCount && buf ? &buf[channel] : nullptr;
}

// Writes DestMask, PayloadLen and CmdNode with the sender taken from the
// channel's parameter 0 now, not from the latched OwnNode.
inline void PutRequestHeader(const Core &prm, uint8_t channel, Telegram &rec, uint8_t destMask,
                             uint8_t code, uint8_t payloadLen) {
  rec.bytes[kDestMask] = destMask;
  rec.bytes[kPayloadLen] = payloadLen;
  rec.bytes[kCmdNode] = CmdNodeByte(code, prm.ary[PrmBaseTbl[channel] + prm.t->nodeNumberPrm]);
}

// A request of one payload byte, of two, or of a byte and a 16-bit word.
inline bool Build1(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t code, uint8_t b4,
                   Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec) return false;
  PutRequestHeader(prm, channel, *rec, destMask, code, 1);
  rec->bytes[4] = b4;
  return true;
}

inline bool Build2(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t code, uint8_t b4,
                   uint8_t b5, Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec) return false;
  PutRequestHeader(prm, channel, *rec, destMask, code, 2);
  rec->bytes[4] = b4;
  rec->bytes[5] = b5;
  return true;
}

inline bool BuildWord(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t code, uint8_t b4,
                      uint16_t word, Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec) return false;
  PutRequestHeader(prm, channel, *rec, destMask, code, 3);
  rec->bytes[4] = b4;
  Put16(*rec, 5, word);
  return true;
}

inline bool TrnsSetPrm(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                       uint16_t value, Telegram *buf) {
  return BuildWord(prm, channel, destMask, kSetPrm, prmNr, value, buf);
}

inline bool TrnsSetDflt(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t group,
                        Telegram *buf) {
  return Build1(prm, channel, destMask, kSetDflt, group, buf);
}

inline bool TrnsReqVal(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                       Telegram *buf) {
  return Build1(prm, channel, destMask, kReqVal, valNr, buf);
}

inline bool TrnsDatSetReq(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t dataSet,
                          uint16_t word, Telegram *buf) {
  return BuildWord(prm, channel, destMask, kDatSetReq, dataSet, word, buf);
}

inline bool TrnsReqValPfl(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                          uint8_t txtSel, Telegram *buf) {
  return Build2(prm, channel, destMask, kReqValPfl, valNr, txtSel, buf);
}

inline bool TrnsReqPrm(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                       uint8_t txtSel, Telegram *buf) {
  return Build2(prm, channel, destMask, kReqPrm, prmNr, txtSel, buf);
}

inline bool TrnsReqPrmPfl(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                          uint8_t txtSel, Telegram *buf) {
  return Build2(prm, channel, destMask, kReqPrmPfl, prmNr, txtSel, buf);
}

inline bool TrnsReqRstDflt(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                           Telegram *buf) {
  return Build1(prm, channel, destMask, kReqRstDflt, prmNr, buf);
}

inline bool TrnsEdtPrm(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                       uint16_t value, Telegram *buf) {
  return BuildWord(prm, channel, destMask, kEdtPrm, prmNr, value, buf);
}

inline bool TrnsEdtDflt(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t prmNr,
                        Telegram *buf) {
  return Build1(prm, channel, destMask, kEdtDflt, prmNr, buf);
}

bool TrnsSetValPfl(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                   uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max, const char *unitTxt,
                   const char *name, Telegram *buf);
// The instance API's SetValPfl: a unit shorter than 5 characters (ending
// at a NUL) and a name shorter than the slot the selector picks are padded
// with blanks, because the receiver stores the whole slot whatever
// PayloadLen says; highFirst lays the bounds as the receiving side reads
// them instead of low byte first.
bool TrnsSetValPflPadded(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                         uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max, const char *unitTxt,
                         const char *name, bool highFirst, Telegram *buf);
bool TxDatSet(const Core &prm, uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
              Telegram *buf);
// The interface test pattern in bytes 0..28 of record 0; its length, or 0
// for a NULL record.
uint8_t InitDatabase(Telegram *buf);

}  // namespace prh

#endif
