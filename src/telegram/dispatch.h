// The receive dispatcher.
#ifndef PRH_TELEGRAM_DISPATCH_H
#define PRH_TELEGRAM_DISPATCH_H

#include "telegram/node_state.h"

namespace prh {

// Latches OwnNode from parameter 0, then hands rx to the handler of its
// command code; codes without a handler leave everything else untouched.
void PrHandler(NodeState &s, Telegram &rx, Telegram &tx);

}  // namespace prh

#endif
