// Parameter service: parameter reply and profile reply, and the edit, store
// and reset requests of other nodes.
#ifndef PRH_PRMSERVICE_PRMSERVICE_H
#define PRH_PRMSERVICE_PRMSERVICE_H

#include "prh.h"
#include "telegram/node_state.h"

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
constexpr uint8_t kReqTxtSel = 5;  // ReqPrm, ReqPrmPfl; overwritten by edits

// Builds the PrmRpl for parameter rx[4] (which must exist) around the value
// the caller put into tx[5..6], with the text selector rx[5].
void PrHBuildPrmReply(const NodeState &s, const Telegram &rx, Telegram &tx);
// The PrmRpl for a parameter number the node does not have.
void BuildNullPrmReply(const NodeState &s, const Telegram &rx, Telegram &tx);

void PrHRxReqPrm(NodeState &s, const Telegram &rx, Telegram &tx);
void PrHRxReqPrmPfl(const NodeState &s, const Telegram &rx, Telegram &tx);
void PrHRxEdtPrm(NodeState &s, Telegram &rx, Telegram &tx);
void PrHRxEdtDflt(NodeState &s, Telegram &rx, Telegram &tx);
void PrHRxSetDflt(NodeState &s, const Telegram &rx);
void PrHandlerSetParam(NodeState &s, Telegram &rx, Telegram &tx);
void PrHandlerReqRstDflt(NodeState &s, PrHDfltValFn dflt, Telegram &rx, Telegram &tx);

}  // namespace prh

#endif
