// The error codes of the C interface with their names and messages, written
// out once: prh_strerror reads this table, and the bindings' lists and the
// protocol reference are generated from it (gen/).
#ifndef PRH_NODE_ERRORS_H
#define PRH_NODE_ERRORS_H

#include "prh_node.h"

namespace prh {

struct ErrorInfo {
  int code;             // PRH_OK or a PRH_E... value
  const char *name;     // the macro's name without PRH_, e.g. "EINVAL"
  const char *message;  // what prh_strerror returns for it
};

// The name is taken from the macro itself, so the two cannot part.
#define PRH_ERROR_ENTRY(name, message) \
  ::prh::ErrorInfo { PRH_##name, #name, message }

// Every code, in order: entry i is code -i.
inline constexpr ErrorInfo kErrors[] = {
    PRH_ERROR_ENTRY(OK, "success"),
    PRH_ERROR_ENTRY(EINVAL, "invalid argument (a NULL pointer or overlapping records)"),
    PRH_ERROR_ENTRY(ERANGE, "number out of range"),
    PRH_ERROR_ENTRY(EBUSY, "node busy: called from its own reset callback"),
    PRH_ERROR_ENTRY(ENOSPC, "output buffer too small"),
    PRH_ERROR_ENTRY(ENOTINIT, "node not initialised by prh_node_init"),
    PRH_ERROR_ENTRY(ESHORT, "telegram shorter than its 4-byte header"),
    PRH_ERROR_ENTRY(ETRUNC, "telegram shorter than its PayloadLen or its command's fields"),
    PRH_ERROR_ENTRY(ELEN, "PayloadLen above 46"),
    PRH_ERROR_ENTRY(EFIELDS, "PayloadLen shorter than the command's fields"),
    PRH_ERROR_ENTRY(ETABLES, "tables with an entry out of range (prh_tables_check says which)"),
};
#undef PRH_ERROR_ENTRY
constexpr unsigned kErrorCount = sizeof(kErrors) / sizeof(kErrors[0]);

constexpr bool ErrorsInOrder() {
  for (unsigned i = 0; i < kErrorCount; ++i)
    if (kErrors[i].code != -static_cast<int>(i)) return false;
  return true;
}
static_assert(ErrorsInOrder(), "kErrors must list the codes 0, -1, -2, ... in order");

}  // namespace prh

#endif
