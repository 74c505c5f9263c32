// Parameter store: the descriptor table, the parameter array, group resets,
// the single edit record and the effective value of a parameter.
#ifndef PRH_PARAMS_PARAMS_H
#define PRH_PARAMS_PARAMS_H

#include <cstdint>

#include "prh_config.h"
#include "prh_tables.h"
#include "telegram/telegram.h"
#include "texts/catalogue.h"
#include "texts/texts.h"

namespace prh {

constexpr uint8_t kPrmCount = 25;  // parameters of the built-in tables
constexpr uint8_t kNoPrm = 0xFF;   // "no parameter" in every parameter field

// Flag bits of PrmDescr::flags that change replies.
constexpr uint8_t kFlagNumMeaning = PRH_FLAG_NUM_MEANING;  // value is a text; report its number
constexpr uint8_t kFlagOptionTxt = PRH_FLAG_OPTION_TXT;    // value is a text; send the text
constexpr uint8_t kGroupMask = 0x0E;                       // reset group bits of attrB
constexpr uint8_t kGroupAndBelow = 0x10;                   // group byte: include lower groups

constexpr uint16_t kMarkerAtLoad = 0xFFFF;
constexpr uint16_t kMarkerLoaded = 0xA55A;

// ident, txtNr (the blank text: hidden), min, max (bounds, only reported;
// options: first and last text), dflt, attrA, attrB (bits 1..3: reset group),
// flags, unitPrmNr (parameter whose value names the unit text, or kNoPrm).
using PrmDescr = prh_param_descr;

// The built-in descriptors: ident, txtNr, min, max, dflt, attrA, attrB, flags, unitPrmNr
inline constexpr PrmDescr PrmDescrTbl[kPrmCount] = {
    {0, 16, 5, 7, 7, 0x00, 0x39, 0x02, kNoPrm},             // 0 node number
    {0, 2, 0, 255, 3, 0x00, 0x0A, 0x00, kNoPrm},            // 1
    {0, 2, 7, 254, 24, 0x00, 0x0A, 0x00, kNoPrm},           // 2
    {0, 38, 39, 41, 39, 0x00, 0x28, 0x0C, kNoPrm},          // 3 SW version
    {0, 2, 8, 263, 50, 0x00, 0x0A, 0x00, kNoPrm},           // 4
    {0, 2, 0, 0xFFFF, 0x8201, 0x00, 0x0A, 0x00, kNoPrm},    // 5
    {0, 2, 0, 0xFFFF, 0, 0x00, 0x0A, 0x00, kNoPrm},         // 6
    {0, 2, 0, 255, 252, 0x00, 0x0A, 0x00, kNoPrm},          // 7 broadcast mask
    {0, 23, 0, 256, 0, 0x00, 0x77, 0x02, kNoPrm},           // 8 USB port
    {0, 24, 0, 9999, 0, 0x00, 0x37, 0x02, kNoPrm},          // 9 FTDI serial
    {52110, 17, 0, 1, 0, 0x00, 0x72, 0x0E, kNoPrm},         // 10 language
    {52120, 18, 3, 4, 4, 0x00, 0x32, 0x0C, kNoPrm},         // 11 confirm
    {52320, 26, 5, 10, 5, 0x01, 0x36, 0x0C, kNoPrm},        // 12 clock period
    {10, 27, 11, 13, 12, 0x02, 0x36, 0x0A, kNoPrm},         // 13 unit
    {0, 28, 0x8000, 0xFFFF, 0xC001, 0x02, 0x37, 0x02, 13},  // 14 overrange
    {0, 29, 0, 32767, 16383, 0x02, 0x37, 0x02, 13},         // 15 underrange
    {0, 30, 0x8000, 0xFFFF, 0xCCCD, 0x02, 0x37, 0x02, 13},  // 16 overflow
    {0, 31, 0, 32767, 13107, 0x02, 0x37, 0x02, 13},         // 17 underflow
    {50100, 19, 0, 9999, PRH_PW_ADJUST_DEFAULT, 0x00, 0x35, 0x00, kNoPrm},
    {50101, 20, 0, 9999, PRH_PW_SETUP_DEFAULT, 0x00, 0x37, 0x00, kNoPrm},
    {50102, 21, 0, 9999, PRH_PW_CALIBR_DEFAULT, 0x00, 0x37, 0x00, kNoPrm},
    {50103, 22, 0, 9999, PRH_PW_SYSTEM_DEFAULT, 0x00, 0x39, 0x00, kNoPrm},
    {0, 2, 1, 255, 1, 0x03, 0x0A, 0x00, kNoPrm},        // 22 source value
    {52200, 34, 35, 36, 36, 0x00, 0x32, 0x0E, kNoPrm},  // 23 power supply
    {0, 37, 3, 4, 4, 0x00, 0x39, 0x0E, kNoPrm},         // 24 long texts
};

// The defaults of one node's parameters: the descriptors' own, with the
// node's configured passwords in 18..21.
struct PrmDefaults {
  uint16_t v[kPrmCount];
};
constexpr PrmDefaults MakeDescrDefaults() {
  PrmDefaults d{};
  for (unsigned n = 0; n < kPrmCount; ++n) d.v[n] = PrmDescrTbl[n].dflt;
  return d;
}
inline constexpr PrmDefaults kDescrDefaults = MakeDescrDefaults();

// The built-in roles: the parameter that is the node's own number, and the
// hidden parameter whose default is the mask of the host's value broadcasts.
constexpr uint8_t kNodeNrPrm = 0;
constexpr uint8_t kBroadcastMaskPrm = 7;

// The one edit record. An edit runs while prmNr names a parameter; value and
// editorMask keep their last contents after it ends.
struct PrmEditBufRec {
  uint16_t value = 0;      // pending value
  uint8_t prmNr = 0;       // parameter under edit, kNoPrm for none
  uint8_t editorMask = 0;  // mask of the node that started the edit
};

// The four password parameters take their defaults from the node's
// configuration rather than from the descriptors.
constexpr uint8_t kFirstPwPrm = 18;
constexpr uint8_t kPwCount = 4;

// The parameter store of a node whose tables fit in a prh_node (at most
// kPrmCount parameters); a node on larger tables keeps PrmAry and PrmDflt in
// the caller's buffer and the marker and edit record here.
struct PrmState {
  uint16_t PrmAry[kPrmCount] = {};
  uint16_t PrmInitMarker = kMarkerAtLoad;
  // All zero at load: parameter 0 counts as under edit, by no node, until
  // the host calls InitPrmEditBuf.
  PrmEditBufRec PrmEditBuf = {};
  // Every default this node takes: loading, group resets, EdtDflt. An
  // instance node puts its own passwords into 18..21.
  PrmDefaults PrmDflt = kDescrDefaults;
};

struct ValEntry;  // the value service's entry; values live beside the parameters

// The built-in value descriptors, defined by the value service.
extern const prh_value_descr ValDescrTbl[4];

// The built-in tables, one instance of prh_tables.
inline constexpr prh_tables kBuiltinTables = {
    PrmDescrTbl, kPrmCount,  ValDescrTbl,       4,           TxtTbl,      kTxtCount, kUnitTbl,
    kUnitCount,  kNodeNrPrm, kBroadcastMaskPrm, kBlankTxtNr, kFirstPwPrm,
};

// One node as the subsystems see it during a call: its tables and where its
// mutable state lies (in the prh_node, or in the caller's buffer for large
// tables). Built afresh for every call, so that a byte copy of a node is a
// node of its own.
struct Core {
  const prh_tables *t;
  LinkState *link;
  PrmState *prm;     // marker and edit record
  uint16_t *ary;     // PrmAry, t->paramCount words
  uint16_t *dflt;    // the defaults the node takes, t->paramCount words
  TxtSlots *slots;   // t->textCount
  UnitDescr *units;  // t->unitCount
  ValEntry *val;     // t->valueCount
};

// Where a node's mutable state lies, for Core and for BuiltinCore
// (params/core_state.h), the node on the built-in tables.
inline LinkState &Link(const Core &c) { return *c.link; }
inline PrmState &Prm(const Core &c) { return *c.prm; }
inline uint16_t *Ary(const Core &c) { return c.ary; }
inline uint16_t *Dflt(const Core &c) { return c.dflt; }
inline TxtSlots *Slots(const Core &c) { return c.slots; }
inline UnitDescr *Units(const Core &c) { return c.units; }
struct BuiltinCore;

// A built-in node's parameter store alone, for code that holds a PrmState.
inline Core PrmCore(const PrmState &prm) {
  auto &p = const_cast<PrmState &>(prm);
  return {&kBuiltinTables, nullptr, &p, p.PrmAry, p.PrmDflt.v, nullptr, nullptr, nullptr};
}

// The descriptor of parameter n, or nullptr when the node has none.
template <class C>
inline const PrmDescr *FindPrm(const C &c, unsigned n) {
  return n < c.t->paramCount ? &c.t->params[n] : nullptr;
}
inline const PrmDescr *FindPrm(unsigned n) { return n < kPrmCount ? &PrmDescrTbl[n] : nullptr; }

// The default of an existing parameter n on this node.
template <class C>
inline uint16_t PrmDefault(const C &c, uint8_t n) {
  return Dflt(c)[n];
}
inline uint16_t PrmDefault(const PrmState &prm, uint8_t n) { return prm.PrmDflt.v[n]; }

void InitPrmAry(const Core &c);
void PrHApplnInitPrmAry(const Core &c, const uint16_t *src);
void PrHApplnSavePrmAry(const Core &c, uint16_t *dst);
void PrmSetDfltGroup(const Core &c, uint8_t groupByte);
void PrmSetDfltGroup(const BuiltinCore &c, uint8_t groupByte);

void InitPrmEditBuf(PrmState &prm);
template <class C>
inline bool IsUnderEdit(const C &c, uint8_t n) {
  return n < c.t->paramCount && Prm(c).PrmEditBuf.prmNr == n;
}

// Effective value of an existing parameter n (n < paramCount): the pending
// value while n is under edit, else the stored one.
template <class C>
inline uint16_t PrHGetEffPrmVal(const C &c, uint8_t n) {
  return Prm(c).PrmEditBuf.prmNr == n ? Prm(c).PrmEditBuf.value : Ary(c)[PrmBaseTbl[0] + n];
}
uint16_t PrHApplnGetParameterDataMag(const Core &c, uint8_t channel, uint8_t prmNr);
uint8_t PrHApplnCheckPrmEdtMode(const Core &c, uint8_t channel, uint8_t prmNr);
uint8_t PrHApplnGetParamEditNum(const PrmState &prm, uint8_t channel);

// The same on a built-in node's PrmState.
inline void InitPrmAry(PrmState &prm) { InitPrmAry(PrmCore(prm)); }
inline void PrHApplnInitPrmAry(PrmState &prm, const uint16_t *src) {
  PrHApplnInitPrmAry(PrmCore(prm), src);
}
inline void PrHApplnSavePrmAry(const PrmState &prm, uint16_t *dst) {
  PrHApplnSavePrmAry(PrmCore(prm), dst);
}
inline void PrmSetDfltGroup(PrmState &prm, uint8_t groupByte) {
  PrmSetDfltGroup(PrmCore(prm), groupByte);
}
inline bool IsUnderEdit(const PrmState &prm, uint8_t n) { return IsUnderEdit(PrmCore(prm), n); }
inline uint16_t PrHGetEffPrmVal(const PrmState &prm, uint8_t n) {
  return PrHGetEffPrmVal(PrmCore(prm), n);
}
inline uint16_t PrHApplnGetParameterDataMag(const PrmState &prm, uint8_t channel, uint8_t prmNr) {
  return PrHApplnGetParameterDataMag(PrmCore(prm), channel, prmNr);
}
inline uint8_t PrHApplnCheckPrmEdtMode(const PrmState &prm, uint8_t channel, uint8_t prmNr) {
  return PrHApplnCheckPrmEdtMode(PrmCore(prm), channel, prmNr);
}

}  // namespace prh

#endif
