#include "appln/appln.h"

#include <cstring>

#include "telegram/node_state.h"
#include "telegram/telegram.h"

namespace prh {

Telegram *ChannelRecord(uint8_t channel, Telegram *buf) {
  return channel < kChannelCount && buf ? &buf[channel] : nullptr;
}

void PutRequestHeader(const PrmState &prm, uint8_t channel, Telegram &rec, uint8_t destMask,
                      uint8_t code, uint8_t payloadLen) {
  rec.bytes[kDestMask] = destMask;
  rec.bytes[kPayloadLen] = payloadLen;
  rec.bytes[kCmdNode] = CmdNodeByte(code, prm.PrmAry[PrmBaseTbl[channel] + kNodeNrPrm]);
}

namespace {

// A request of one payload byte, of two, or of a byte and a 16-bit word.
void Build1(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t code, uint8_t b4,
            Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec) return;
  PutRequestHeader(prm, channel, *rec, destMask, code, 1);
  rec->bytes[4] = b4;
}

void Build2(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t code, uint8_t b4,
            uint8_t b5, Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec) return;
  PutRequestHeader(prm, channel, *rec, destMask, code, 2);
  rec->bytes[4] = b4;
  rec->bytes[5] = b5;
}

void BuildWord(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t code, uint8_t b4,
               uint16_t word, Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec) return;
  PutRequestHeader(prm, channel, *rec, destMask, code, 3);
  rec->bytes[4] = b4;
  Put16(*rec, 5, word);
}

}  // namespace

void TrnsSetValPfl(const PrmState &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                   uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max, const char *unitTxt,
                   const char *name, Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec || !unitTxt || !name) return;
  uint8_t n = 0;
  while (n < kMaxValPflName && name[n] != '\0') ++n;  // longer names are cut
  PutRequestHeader(prm, channel, *rec, destMask, kSetValPfl, static_cast<uint8_t>(12 + n));
  rec->bytes[4] = valNr;
  rec->bytes[5] = txtSel;
  rec->bytes[6] = fmt;
  // The bounds go low byte first: peers take them so from this builder,
  // although the receiving side reads them high byte first.
  const auto lo = static_cast<uint16_t>(min);
  const auto hi = static_cast<uint16_t>(max);
  rec->bytes[7] = static_cast<uint8_t>(lo & 0xFF);
  rec->bytes[8] = static_cast<uint8_t>(lo >> 8);
  rec->bytes[9] = static_cast<uint8_t>(hi & 0xFF);
  rec->bytes[10] = static_cast<uint8_t>(hi >> 8);
  std::memcpy(rec->bytes + 11, unitTxt, 5);
  std::memcpy(rec->bytes + 16, name, n);
}

void TxDatSet(const PrmState &prm, uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
              Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec || !ds) return;
  const uint16_t len = ds->length < kMaxDatSetData ? ds->length : kMaxDatSetData;
  if (len > 0 && !ds->data) return;
  PutRequestHeader(prm, channel, *rec, 0, kTxDatSet, static_cast<uint8_t>(9 + len));
  // A node number beyond the bus addresses nobody.
  rec->bytes[kDestMask] = ds->destNode <= 7 ? NodeMask(ds->destNode) : 0x00;
  rec->bytes[4] = dataSet;
  rec->bytes[5] = 0x00;
  rec->bytes[6] = 0x00;
  Put16(*rec, 7, len);
  for (uint8_t k = 0; k < 4; ++k) rec->bytes[9 + k] = ds->hdr[k];
  if (len > 0) std::memcpy(rec->bytes + 13, ds->data, len);
}

}  // namespace prh

using prh::Build1;
using prh::Build2;
using prh::BuildWord;

extern "C" {

void PRH_CALL PrHApplnTrnsSetPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, uint16_t value,
                                 Telegram *buf) {
  BuildWord(prh::g_node.prm, channel, destMask, prh::kSetPrm, prmNr, value, buf);
}

void PRH_CALL PrHApplnTrnsSetDflt(uint8_t channel, uint8_t destMask, uint8_t group, Telegram *buf) {
  Build1(prh::g_node.prm, channel, destMask, prh::kSetDflt, group, buf);
}

void PRH_CALL PrHApplnTrnsReqVal(uint8_t channel, uint8_t destMask, uint8_t valNr, Telegram *buf) {
  Build1(prh::g_node.prm, channel, destMask, prh::kReqVal, valNr, buf);
}

void PRH_CALL PrHApplnTrnsDatSetReq(uint8_t channel, uint8_t destMask, uint8_t dataSet,
                                    uint16_t word, Telegram *buf) {
  BuildWord(prh::g_node.prm, channel, destMask, prh::kDatSetReq, dataSet, word, buf);
}

void PRH_CALL PrHApplnTrnsReqValPfl(uint8_t channel, uint8_t destMask, uint8_t valNr,
                                    uint8_t txtSel, Telegram *buf) {
  Build2(prh::g_node.prm, channel, destMask, prh::kReqValPfl, valNr, txtSel, buf);
}

void PRH_CALL PrHApplnTrnsReqPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, uint8_t txtSel,
                                 Telegram *buf) {
  Build2(prh::g_node.prm, channel, destMask, prh::kReqPrm, prmNr, txtSel, buf);
}

void PRH_CALL PrHApplnTrnsReqPrmPfl(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                    uint8_t txtSel, Telegram *buf) {
  Build2(prh::g_node.prm, channel, destMask, prh::kReqPrmPfl, prmNr, txtSel, buf);
}

void PRH_CALL PrHApplnTrnsReqRstDflt(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                     Telegram *buf) {
  Build1(prh::g_node.prm, channel, destMask, prh::kReqRstDflt, prmNr, buf);
}

// The second name of the ReqRstDflt builder. On ELF it is an alias of the
// same code; elsewhere a forwarder (the Windows DLL's .def file maps both
// export names to one function).
#if defined(__ELF__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-attributes"  // the alias needs none of them
#endif
void PRH_CALL PrHApplnTrnsReqRstPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, Telegram *buf)
    __attribute__((alias("PrHApplnTrnsReqRstDflt")));
#else
void PRH_CALL PrHApplnTrnsReqRstPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr,
                                    Telegram *buf) {
  PrHApplnTrnsReqRstDflt(channel, destMask, prmNr, buf);
}
#endif

void PRH_CALL PrHApplnTrnsEdtPrm(uint8_t channel, uint8_t destMask, uint8_t prmNr, uint16_t value,
                                 Telegram *buf) {
  BuildWord(prh::g_node.prm, channel, destMask, prh::kEdtPrm, prmNr, value, buf);
}

void PRH_CALL PrHApplnTrnsEdtDflt(uint8_t channel, uint8_t destMask, uint8_t prmNr, Telegram *buf) {
  Build1(prh::g_node.prm, channel, destMask, prh::kEdtDflt, prmNr, buf);
}

void PRH_CALL PrHApplnTrnsSetValPfl(uint8_t channel, uint8_t destMask, uint8_t valNr,
                                    uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max,
                                    const char *unitTxt, const char *name, Telegram *buf) {
  prh::TrnsSetValPfl(prh::g_node.prm, channel, destMask, valNr, txtSel, fmt, min, max, unitTxt,
                     name, buf);
}

void PRH_CALL PrHApplnTxDatSet(uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
                               Telegram *buf) {
  prh::TxDatSet(prh::g_node.prm, channel, dataSet, ds, buf);
}

uint8_t PRH_CALL InitDatabase(Telegram *buf) {
  if (!buf) return 0;
  // Interface test pattern: a fixed header, then the bytes 0 to 24.
  static constexpr uint8_t kPattern[prh::kInitDatabaseLen] = {
      0x00, 0x02, 0x01, 0x03, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
      11,   12,   13,   14,   15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  std::memcpy(buf[0].bytes, kPattern, sizeof kPattern);
  return prh::kInitDatabaseLen;
}

}  // extern "C"
