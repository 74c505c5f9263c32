// Text catalogue: bilingual texts with numeric meanings and shared unit
// descriptors, read from a node's tables, and the selector rule that picks
// form and language.
#ifndef PRH_TEXTS_TEXTS_H
#define PRH_TEXTS_TEXTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "prh.h"
#include "prh_tables.h"

namespace prh {

constexpr uint8_t kTxtCount = 42;
constexpr uint8_t kUnitCount = 5;
constexpr uint8_t kLangMapSize = 32;
constexpr uint8_t kBlankTxtNr = 2;  // the built-in nameless text: profiles send no name

// Format byte, range and unit text reported with a value. Several texts
// refer to one descriptor, so a change through one text shows through all.
using UnitDescr = prh_unit_descr;

// Both language columns of one text, back to back: the column c slot starts
// c * (len + 1) bytes into the pair and ends with a NUL.
struct TxtSlots {
  char shortTxt[2 * 11];
  char longTxt[2 * 25];
};

// A text record: its slots as a node starts with them, its numeric meaning
// and its unit descriptor. The slots come first, laid out as TxtSlots.
using TxtRec = prh_text_rec;
static_assert(sizeof(TxtSlots) == offsetof(prh_text_rec, numMeaning), "slots first");

// The writable part of the built-in catalogue: SetValPfl changes name slots
// and unit descriptors, and the change lasts while the node lives.
struct TxtState {
  TxtSlots slots[kTxtCount];
  UnitDescr units[kUnitCount];
};

extern const uint8_t LangMap[kLangMapSize];
extern const uint8_t ShortTxtSizeTbl[2];
extern const uint8_t LongTxtSizeTbl[2];

// Reported where a unit is asked of a text number the catalogue lacks.
inline constexpr UnitDescr kBlankUnit = {0, 0, 0, {' ', ' ', ' ', ' ', ' '}};

// Where a selector's text lies in a text's TxtSlots and what its size byte is.
struct TxtPick {
  uint8_t sizeByte;  // as looked up, bit 7 included
  uint8_t len;       // characters to copy
  uint8_t at;        // first character, counted from the start of TxtSlots
};

// Every shipped size gives between kMinTxtLen and kMaxTxtLen characters
// (checked where the tables are defined), which lets CopyTxtBytes move them
// without a branch on the length.
constexpr uint8_t kMinTxtLen = 8;
constexpr uint8_t kMaxTxtLen = 24;

// Language column of a language code; codes beyond LangMap read English.
uint8_t LangColumn(uint8_t langCode);

// Applies a TxtSel: bit 7 long form, the size from bits 0..3 of the language
// code, the column from bits 0..6. One load from a table of all 256.
struct TxtPickTable {
  TxtPick bySel[256];
};
extern const TxtPickTable kTxtPicks;
inline TxtPick PickTxt(uint8_t txtSel) { return kTxtPicks.bySel[txtSel]; }

// The text record of number t in tables tb, or nullptr when they have none.
inline const TxtRec *FindTxt(const prh_tables &tb, unsigned t) {
  return t < tb.textCount ? &tb.texts[t] : nullptr;
}

// Low 16 bits of the numeric meaning of text t; 0 for a text that is absent.
inline uint16_t NumMeaning(const prh_tables &tb, uint16_t t) {
  const TxtRec *r = FindTxt(tb, t);
  return r ? static_cast<uint16_t>(r->numMeaning & 0xFFFF) : 0;
}

// Unit descriptor of text t among a node's writable units, the blank unit
// for a text that is absent. The tables' check keeps every text's unit
// within them.
inline const UnitDescr &TxtUnit(const prh_tables &tb, const UnitDescr *units, uint16_t t) {
  const TxtRec *r = FindTxt(tb, t);
  return r && units ? units[r->unit] : kBlankUnit;
}
inline UnitDescr *TxtUnitMut(const prh_tables &tb, UnitDescr *units, uint16_t t) {
  const TxtRec *r = FindTxt(tb, t);
  return r && units ? &units[r->unit] : nullptr;
}

// Copies n text bytes, kMinTxtLen <= n <= kMaxTxtLen, as three 8-byte moves
// at 0, (n - 8) / 2 and n - 8 that overlap as n needs: no branch on n, which
// a stream of mixed selectors would mispredict. All three loads are taken
// before the first store, so overlapping source and destination are fine.
inline void CopyTxtBytes(void *dst, const void *src, uint8_t n) {
  const unsigned mid = (n - 8u) / 2u, last = n - 8u;
  uint64_t a, b, c;
  std::memcpy(&a, src, 8);
  std::memcpy(&b, static_cast<const char *>(src) + mid, 8);
  std::memcpy(&c, static_cast<const char *>(src) + last, 8);
  std::memcpy(dst, &a, 8);
  std::memcpy(static_cast<char *>(dst) + mid, &b, 8);
  std::memcpy(static_cast<char *>(dst) + last, &c, 8);
}

// The first character a pick names in a text's slots.
inline const char *TxtChars(const TxtSlots &slots, TxtPick p) {
  return reinterpret_cast<const char *>(&slots) + p.at;
}
inline char *TxtChars(TxtSlots &slots, TxtPick p) {
  return reinterpret_cast<char *>(&slots) + p.at;
}

// Copies text t of a node's writable slots as txtSel selects into tx: the
// size byte at sizePos and the characters from txtPos. Returns the number of
// characters. An absent text writes a size byte of 0 and no characters.
inline uint8_t PrHPutTxt(const prh_tables &tb, const TxtSlots *slots, uint16_t t, uint8_t txtSel,
                         Telegram &tx, uint8_t sizePos, uint8_t txtPos) {
  if (t >= tb.textCount) {
    tx.bytes[sizePos] = 0;
    return 0;
  }
  const TxtPick p = PickTxt(txtSel);
  tx.bytes[sizePos] = p.sizeByte;
  CopyTxtBytes(tx.bytes + txtPos, TxtChars(slots[t], p), p.len);
  return p.len;
}

// Whether a text column holds its characters, NUL bytes only as trailing
// fill, and its final NUL.
constexpr bool SlotOk(const char *slot, unsigned len) {
  bool fill = false;
  for (unsigned k = 0; k < len; ++k) {
    if (slot[k] == 0)
      fill = true;
    else if (fill)
      return false;
  }
  return slot[len] == 0;
}

}  // namespace prh

#endif
