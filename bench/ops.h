// The operations the benchmarks and the instruction counts measure, shared
// by both so that the two tables name and run the same things.
#ifndef PRH_BENCH_OPS_H
#define PRH_BENCH_OPS_H

#include <cstdint>

#include "prh.h"

namespace prh_bench {

struct Op {
  const char *name;
  // Prepares the telegram of the operation (rx for receive-side calls).
  Telegram request;
  // Runs it once.
  void (*run)(Telegram &rx, Telegram &tx, Telegram *buf);
};

extern const Op kOps[];
extern const unsigned kOpCount;

// The least work a reply needs: one table lookup and a 50-byte copy.
void Floor(Telegram &rx, Telegram &tx, Telegram *buf);

// The node as a host has it after start-up, with an edit under way so that
// the edit paths are the ones measured.
void ResetNode();

}  // namespace prh_bench

#endif
