// The part of a node that the parameter service answers from: the bytes
// latched on the receive side, the parameter store and the writable
// catalogue. The value service and the node add the values on top.
#ifndef PRH_PARAMS_CORE_STATE_H
#define PRH_PARAMS_CORE_STATE_H

#include "params/params.h"
#include "telegram/telegram.h"
#include "texts/catalogue.h"

namespace prh {

struct CoreState {
  LinkState link;              // OwnNode 0, LastPrmTxtSel 0
  PrmState prm;                // PrmAry all 0, marker 0xFFFF, edit record all 0
  TxtState txt = kShippedTxt;  // text slots and unit descriptors as shipped
};

}  // namespace prh

#endif
