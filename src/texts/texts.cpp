#include "texts/texts.h"

#include <cstddef>

#include "texts/catalogue.h"

namespace prh {

// numMeaning, unit descriptor; the comment says who uses the text.
constexpr TxtRec TxtTbl[kTxtCount] = {
    {0, 0},    /*  0 option of parameter 10 */
    {1, 0},    /*  1 option of parameter 10 */
    {0, 0},    /*  2 name of parameters 1, 2, 4, 5, 6, 7, 22 */
    {0, 0},    /*  3 option of parameters 11, 24 */
    {1, 0},    /*  4 option of parameters 11, 24 */
    {0, 0},    /*  5 option of parameter 12 */
    {50, 0},   /*  6 option of parameter 12 */
    {200, 0},  /*  7 option of parameter 12 */
    {500, 0},  /*  8 option of parameter 12 */
    {1000, 0}, /*  9 option of parameter 12 */
    {2000, 0}, /* 10 option of parameter 12 */
    {0, 0},    /* 11 option of parameter 13 */
    {0, 1},    /* 12 option of parameter 13 */
    {0, 2},    /* 13 option of parameter 13 */
    {0, 4},    /* 14 name of value 0 */
    {0, 1},    /* 15 name of value 2 */
    {0, 0},    /* 16 name of parameter 0 */
    {0, 0},    /* 17 name of parameter 10 */
    {0, 0},    /* 18 name of parameter 11 */
    {0, 0},    /* 19 name of parameter 18 */
    {0, 0},    /* 20 name of parameter 19 */
    {0, 0},    /* 21 name of parameter 20 */
    {0, 0},    /* 22 name of parameter 21 */
    {0, 0},    /* 23 name of parameter 8 */
    {0, 0},    /* 24 name of parameter 9 */
    {0, 0},    /* 25 name of value 1 */
    {0, 0},    /* 26 name of parameter 12 */
    {0, 0},    /* 27 name of parameter 13 */
    {0, 0},    /* 28 name of parameter 14 */
    {0, 0},    /* 29 name of parameter 15 */
    {0, 0},    /* 30 name of parameter 16 */
    {0, 0},    /* 31 name of parameter 17 */
    {0, 3},    /* 32 name of value 3 */
    {0, 3},    /* 33 — */
    {0, 0},    /* 34 name of parameter 23 */
    {0, 0},    /* 35 option of parameter 23 */
    {1, 0},    /* 36 option of parameter 23 */
    {0, 0},    /* 37 name of parameter 24 */
    {0, 0},    /* 38 name of parameter 3 */
    {107, 0},  /* 39 option of parameter 3 */
    {107, 0},  /* 40 option of parameter 3 */
    {107, 0},  /* 41 option of parameter 3 */
};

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

// A slot holds its characters, maybe NUL fill at the end, and a final NUL.
// A literal one character short would shift the German column; this catches it.
constexpr bool SlotOk(const char *slot, unsigned len) {
  bool fill = false;
  for (unsigned k = 0; k < len; ++k) {
    if (slot[k] == 0)
      fill = true;
    else if (fill)
      return false;
  }
  return slot[len] == 0 && slot[0] != 0;
}
constexpr bool CatalogueOk() {
  for (const TxtSlots &s : kShippedTxt.slots) {
    if (!SlotOk(s.shortTxt, 10) || !SlotOk(s.shortTxt + 11, 10) || !SlotOk(s.longTxt, 24) ||
        !SlotOk(s.longTxt + 25, 24))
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
