#include "appln/appln.h"

#include <cstring>

#include "telegram/telegram.h"
#include "texts/texts.h"

namespace prh {

bool TrnsSetValPfl(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                   uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max, const char *unitTxt,
                   const char *name, Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec || !unitTxt || !name) return false;
  // Longer names are cut. strnlen reads in words but never past the page
  // that holds the terminator or the last character it may take.
  const auto n = static_cast<uint8_t>(strnlen(name, kMaxValPflName));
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
  CopyPayload(rec->bytes + 16, name, n);
  return true;
}

bool TrnsSetValPflPadded(const Core &prm, uint8_t channel, uint8_t destMask, uint8_t valNr,
                         uint8_t txtSel, uint8_t fmt, int16_t min, int16_t max, const char *unitTxt,
                         const char *name, bool highFirst, Telegram *buf) {
  constexpr size_t kUnitLen = sizeof(UnitDescr::unitTxt);
  static_assert(kMaxTxtLen <= kMaxValPflName, "a padded name fits the request");
  if (!unitTxt || !name) return false;
  char unit[kUnitLen];
  const size_t u = strnlen(unitTxt, kUnitLen);
  std::memset(unit, ' ', sizeof unit);
  std::memcpy(unit, unitTxt, u);
  // One byte beyond the longest name for the terminator the builder reads.
  char padded[kMaxValPflName + 1];
  const size_t n = strnlen(name, kMaxValPflName);
  const size_t width = PickTxt(txtSel).len;
  const size_t len = n < width ? width : n;
  std::memset(padded, ' ', len);
  std::memcpy(padded, name, n);
  padded[len] = '\0';
  if (!TrnsSetValPfl(prm, channel, destMask, valNr, txtSel, fmt, min, max, unit, padded, buf))
    return false;
  if (highFirst) {
    Telegram &rec = buf[channel];
    Put16(rec, 7, static_cast<uint16_t>(min));
    Put16(rec, 9, static_cast<uint16_t>(max));
  }
  return true;
}

bool TxDatSet(const Core &prm, uint8_t channel, uint8_t dataSet, const DatSetDescr *ds,
              Telegram *buf) {
  Telegram *rec = ChannelRecord(channel, buf);
  if (!rec || !ds) return false;
  const uint16_t len = ds->length < kMaxDatSetData ? ds->length : kMaxDatSetData;
  if (len > 0 && !ds->data) return false;
  PutRequestHeader(prm, channel, *rec, 0, kTxDatSet, static_cast<uint8_t>(9 + len));
  // A node number beyond the bus addresses nobody.
  rec->bytes[kDestMask] = ds->destNode <= 7 ? NodeMask(ds->destNode) : 0x00;
  rec->bytes[4] = dataSet;
  rec->bytes[5] = 0x00;
  rec->bytes[6] = 0x00;
  Put16(*rec, 7, len);
  for (uint8_t k = 0; k < 4; ++k) rec->bytes[9 + k] = ds->hdr[k];
  CopyPayload(rec->bytes + 13, ds->data, len);
  return true;
}

uint8_t InitDatabase(Telegram *buf) {
  if (!buf) return 0;
  // Interface test pattern: a fixed header, then the bytes 0 to 24.
  static constexpr uint8_t kPattern[kInitDatabaseLen] = {
      0x00, 0x02, 0x01, 0x03, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
      11,   12,   13,   14,   15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  std::memcpy(buf[0].bytes, kPattern, sizeof kPattern);
  return kInitDatabaseLen;
}

}  // namespace prh
