// Parameter service: parameter reply and profile reply, and the edit, store
// and reset requests of other nodes. Requests are only read; the reply goes
// into tx.
#ifndef PRH_PRMSERVICE_PRMSERVICE_H
#define PRH_PRMSERVICE_PRMSERVICE_H

#include "params/core_state.h"
#include "prh.h"

namespace prh {

// PrmRpl payload positions.
constexpr uint8_t kPrmRplValue = 5;     // [5..6] effective value
constexpr uint8_t kPrmRplSecond = 7;    // [7..8] numeric meaning or pending value
constexpr uint8_t kPrmRplEditMark = 9;  // 0x80 while under edit
constexpr uint8_t kPrmRplTxtSize = 10;
constexpr uint8_t kPrmRplTxt = 11;
constexpr uint8_t kPrmRplFixedLen = 7;
constexpr uint8_t kUnderEdit = 0x80;

// Positions shared by every request that names a parameter.
constexpr uint8_t kReqPrmNr = 4;
constexpr uint8_t kReqTxtSel = 5;  // ReqPrm, ReqPrmPfl

// Builds the PrmRpl for parameter rx[4] (which must exist) around the value
// the caller put into tx[5..6], with texts as txtSel selects.
template <class C>
Reply PrHBuildPrmReply(const C &c, const Telegram &rx, uint8_t txtSel, Telegram &tx);
// The PrmRpl for a parameter number the node does not have.
template <class C>
Reply BuildNullPrmReply(const C &c, const Telegram &rx, Telegram &tx);

template <class C>
Reply PrHRxReqPrm(const C &c, const Telegram &rx, Telegram &tx);
template <class C>
Reply PrHRxReqPrmPfl(const C &c, const Telegram &rx, Telegram &tx);
template <class C>
Reply PrHRxEdtPrm(const C &c, const Telegram &rx, Telegram &tx);
template <class C>
Reply PrHRxEdtDflt(const C &c, const Telegram &rx, Telegram &tx);
template <class C>
Reply PrHRxSetDflt(const C &c, const Telegram &rx);
template <class C>
Reply PrHRxSetPrm(const C &c, const Telegram &rx, Telegram &tx);

// Starts an edit of existing parameter n by the sender of rx at `value` and
// replies with it: the second half of a ReqRstDflt.
template <class C>
Reply StartResetEdit(const C &c, const Telegram &rx, uint8_t n, uint16_t value, Telegram &tx);

// Answers a ReqRstDflt. `dflt(node, prmNr)` supplies the value; it is called
// once, for a parameter the node has, before anything changes, so that the
// host's code sees the node as the request found it.
template <class C, class DefaultFn>
Reply PrHRxReqRstDflt(const C &c, const Telegram &rx, Telegram &tx, DefaultFn &&dflt) {
  const uint8_t n = rx.bytes[kReqPrmNr];
  if (!FindPrm(c, n)) return BuildNullPrmReply(c, rx, tx);
  const uint16_t value = dflt(SenderNode(rx), n);
  return StartResetEdit(c, rx, n, value, tx);
}

// The described handlers of edits, stores and resets leave the selector of
// their reply in request byte 5, where hosts of the described interface may
// read it. Does so for the edit, store and reset requests that named a
// parameter the node has; other requests keep their bytes.
template <class C>
inline void LeaveReplySel(const C &c, Telegram &rx) {
  if (FindPrm(c, rx.bytes[kReqPrmNr])) rx.bytes[kReqTxtSel] = Link(c).LastPrmTxtSel;
}

}  // namespace prh

#endif
