// The four values: constant descriptors and the live value array.
#ifndef PRH_VALUES_VAL_TABLE_H
#define PRH_VALUES_VAL_TABLE_H

#include <cstdint>

namespace prh {

constexpr uint8_t kValCount = 4;

struct ValDescr {
  uint16_t ident;  // identification number, reported in the profile
  uint16_t txtNr;  // name text
  uint8_t attrA;
  uint8_t attrB;
  uint8_t srcNodePrmNr;  // parameter holding the node whose broadcasts count
  uint8_t srcValPrmNr;   // parameter holding the value number they carry
  uint8_t slot;          // ValAry entry a matching broadcast goes to; 0 = none
  uint8_t unitPrmNr;     // parameter whose value names the unit text, or 0xFF
};

extern const ValDescr ValDescrTbl[kValCount];

struct ValEntry {
  uint8_t lo = 0;
  uint8_t hi = 0;
  uint8_t status = 0;
};

struct ValState {
  ValEntry ValAry[kValCount] = {};
};

// The descriptor of value v, or nullptr when the node has none.
inline const ValDescr *FindVal(unsigned v) { return v < kValCount ? &ValDescrTbl[v] : nullptr; }

}  // namespace prh

#endif
