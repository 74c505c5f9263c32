// Every mutable byte of this node, with its value when the library loads.
// The exported functions work on the one process-wide instance; internal
// functions take the state they touch, so a test builds a fresh one per case.
#ifndef PRH_TELEGRAM_NODE_STATE_H
#define PRH_TELEGRAM_NODE_STATE_H

#include "params/params.h"
#include "telegram/telegram.h"
#include "texts/catalogue.h"
#include "values/val_table.h"

namespace prh {

struct NodeState {
  LinkState link;              // OwnNode 0, LastPrmTxtSel 0
  PrmState prm;                // PrmAry all 0, marker 0xFFFF, edit record all 0
  ValState val;                // ValAry all 0
  TxtState txt = kShippedTxt;  // text slots and unit descriptors as shipped
};

extern NodeState g_node;

}  // namespace prh

#endif
