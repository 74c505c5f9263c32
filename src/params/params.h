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

extern const PrmDescr PrmDescrTbl[kPrmCount];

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
  // Defaults of parameters 18..21; a node instance may set its own.
  uint16_t PwDflt[kPwCount] = {PRH_PW_ADJUST_DEFAULT, PRH_PW_SETUP_DEFAULT, PRH_PW_CALIBR_DEFAULT,
                               PRH_PW_SYSTEM_DEFAULT};
};

// The descriptor of parameter n, or nullptr when the node has none.
inline const PrmDescr *FindPrm(unsigned n) { return n < kPrmCount ? &PrmDescrTbl[n] : nullptr; }

// The default of an existing parameter n on this node.
inline uint16_t PrmDefault(const PrmState &prm, uint8_t n) {
  const unsigned pw = static_cast<unsigned>(n) - kFirstPwPrm;
  return pw < kPwCount ? prm.PwDflt[pw] : PrmDescrTbl[n].dflt;
}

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
