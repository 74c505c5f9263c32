#include "texts/texts.h"

#include <cstddef>

#include "texts/catalogue.h"

namespace prh {

constexpr uint8_t LangMap[kLangMapSize] = {0, 1};  // code 1 German, all else English
constexpr uint8_t ShortTxtSizeTbl[2] = {11, 11};
constexpr uint8_t LongTxtSizeTbl[2] = {25, 25};

namespace {

constexpr uint8_t TxtLen(uint8_t sizeByte) {
  // Bit 7 marks two bytes per character; the rest counts the final NUL.
  const auto len = static_cast<uint8_t>((sizeByte & 0x7F) - 1);
  return (sizeByte & 0x80) ? static_cast<uint8_t>(len * 2) : len;
}

// Every size entry must keep both columns inside their pair.
constexpr bool SizesFit(const uint8_t (&tbl)[2], unsigned pairSize) {
  for (uint8_t n : tbl) {
    const unsigned len = TxtLen(n);
    // Column 1 (German) is the last one LangMap names.
    if (len > 24 || (len + 1) + len > pairSize) return false;
  }
  return true;
}
static_assert(SizesFit(ShortTxtSizeTbl, sizeof(TxtSlots{}.shortTxt)), "");
static_assert(SizesFit(LongTxtSizeTbl, sizeof(TxtSlots{}.longTxt)), "");

// A literal one character short would shift the German column; this catches it.
constexpr bool CatalogueOk() {
  for (const TxtRec &r : TxtTbl) {
    if (!SlotOk(r.shortTxt[0], 10) || !SlotOk(r.shortTxt[1], 10) || !SlotOk(r.longTxt[0], 24) ||
        !SlotOk(r.longTxt[1], 24) || r.shortTxt[0][0] == 0)
      return false;
  }
  for (const TxtRec &r : TxtTbl)
    if (r.unit >= kUnitCount) return false;
  return true;
}
static_assert(CatalogueOk(), "a text slot is malformed");

}  // namespace

constexpr uint8_t LangColumnOf(uint8_t langCode) {
  return langCode < kLangMapSize ? LangMap[langCode] : 0;
}

uint8_t LangColumn(uint8_t langCode) { return LangColumnOf(langCode); }

namespace {

constexpr TxtPick MakePick(uint8_t txtSel) {
  TxtPick p{};
  const bool isLong = (txtSel & 0x80) != 0;
  const uint8_t *tbl = isLong ? LongTxtSizeTbl : ShortTxtSizeTbl;
  p.sizeByte = tbl[LangMap[txtSel & 0x0F]];
  p.len = TxtLen(p.sizeByte);
  const unsigned pair = isLong ? offsetof(TxtSlots, longTxt) : offsetof(TxtSlots, shortTxt);
  p.at = static_cast<uint8_t>(pair + LangColumnOf(txtSel & 0x7F) * (p.len + 1));
  return p;
}

constexpr TxtPickTable MakePickTable() {
  TxtPickTable t{};
  for (unsigned sel = 0; sel < 256; ++sel) t.bySel[sel] = MakePick(static_cast<uint8_t>(sel));
  return t;
}

}  // namespace

// Every selector worked out at compile time.
constexpr TxtPickTable kTxtPicks = MakePickTable();

constexpr bool PicksInCopyRange() {
  for (const TxtPick &p : kTxtPicks.bySel)
    if (p.len < kMinTxtLen || p.len > kMaxTxtLen) return false;
  return true;
}
static_assert(PicksInCopyRange(), "CopyTxtBytes moves 8 to 24 characters");

}  // namespace prh
