// Parameter store: the descriptor table, the parameter array, group resets,
// the single edit record and the effective value of a parameter.
#ifndef PRH_PARAMS_PARAMS_H
#define PRH_PARAMS_PARAMS_H

#include <cstdint>

#include "prh_config.h"
#include "telegram/telegram.h"

namespace prh {

constexpr uint8_t kPrmCount = 25;
constexpr uint8_t kNoPrm = 0xFF;  // "no parameter" in every parameter field

// Flag bits of PrmDescr::flags that change replies.
constexpr uint8_t kFlagNumMeaning = 0x04;  // value is a text; report its number
constexpr uint8_t kFlagOptionTxt = 0x08;   // value is a text; send the text
constexpr uint8_t kGroupMask = 0x0E;       // reset group bits of attrB
constexpr uint8_t kGroupAndBelow = 0x10;   // group byte: include lower groups

constexpr uint16_t kMarkerAtLoad = 0xFFFF;
constexpr uint16_t kMarkerLoaded = 0xA55A;

struct PrmDescr {
  uint16_t ident;  // identification number reported in the profile, 0 = none
  uint16_t txtNr;  // name text; 2 = hidden parameter
  uint16_t min;    // bounds, only reported (options: first and last text)
  uint16_t max;
  uint16_t dflt;
  uint8_t attrA;
  uint8_t attrB;      // bits 1..3: reset group
  uint8_t flags;      // kFlagNumMeaning, kFlagOptionTxt, others reported only
  uint8_t unitPrmNr;  // parameter whose value names the unit text, or kNoPrm
};

// ident, txtNr, min, max, dflt, attrA, attrB, flags, unitPrmNr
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

// The parameter this node uses as its own node number, and the hidden
// parameter whose default is the mask of the host's value broadcasts.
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

// The descriptor of parameter n, or nullptr when the node has none.
inline const PrmDescr *FindPrm(unsigned n) { return n < kPrmCount ? &PrmDescrTbl[n] : nullptr; }

// The default of an existing parameter n on this node.
inline uint16_t PrmDefault(const PrmState &prm, uint8_t n) { return prm.PrmDflt.v[n]; }

void InitPrmAry(PrmState &prm);
void PrHApplnInitPrmAry(PrmState &prm, const uint16_t *src);
void PrHApplnSavePrmAry(const PrmState &prm, uint16_t *dst);
void PrmSetDfltGroup(PrmState &prm, uint8_t groupByte);

void InitPrmEditBuf(PrmState &prm);
inline bool IsUnderEdit(const PrmState &prm, uint8_t n) {
  return n < kPrmCount && prm.PrmEditBuf.prmNr == n;
}

// Effective value of an existing parameter n (n < kPrmCount): the pending
// value while n is under edit, else the stored one.
inline uint16_t PrHGetEffPrmVal(const PrmState &prm, uint8_t n) {
  return prm.PrmEditBuf.prmNr == n ? prm.PrmEditBuf.value : prm.PrmAry[PrmBaseTbl[0] + n];
}
uint16_t PrHApplnGetParameterDataMag(const PrmState &prm, uint8_t channel, uint8_t prmNr);
uint8_t PrHApplnCheckPrmEdtMode(const PrmState &prm, uint8_t channel, uint8_t prmNr);
uint8_t PrHApplnGetParamEditNum(const PrmState &prm, uint8_t channel);

}  // namespace prh

#endif
