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

// The least work a reply needs: one table lookup and a 50-byte copy; and
// no work at all. Both are rows of kOps, run through the same harness.
void Floor(Telegram &rx, Telegram &tx, Telegram *buf);
void Empty(Telegram &rx, Telegram &tx, Telegram *buf);
// The floor of a dispatch: one indirect call through a table of one
// function per command code, each copying a ready reply of its code's
// length. Over the mixed stream it pays the mispredictions a random order
// of codes costs any dispatch, which `floor` (one code path) does not.
void FloorDispatch(Telegram &rx, Telegram &tx, Telegram *buf);

// A stream of valid requests as a bus brings them: every answered and
// stored code, SetPrm and ReqRstDflt included, with random parameter and
// value numbers, selectors and senders, addressed to node 7.
constexpr unsigned kStreamSize = 4096;
constexpr uint32_t kStreamSeed = 12345;  // every tool measures the same stream
void MakeStream(Telegram *out, unsigned n, uint32_t seed);

// One telegram as a host hands it over: through the described exports
// (PrHandler, then PrHandlerSetParam or PrHandlerReqRstDflt), or through
// prh_node_receive on the benchmarks' node.
using StreamFn = void (*)(Telegram &rx, Telegram &tx, Telegram *buf);
void HostPrHandler(Telegram &rx, Telegram &tx, Telegram *buf);
void HostNodeReceive(Telegram &rx, Telegram &tx, Telegram *buf);

// prh_decode on a telegram of the stream, its 4 + PayloadLen bytes.
void DecodeTelegram(Telegram &rx, Telegram &tx, Telegram *buf);

// The replies a node gives to the stream of MakeStream, n of them (the
// stream goes round again until there are enough).
void MakeReplies(Telegram *out, unsigned n, uint32_t seed);

// What runs over the stream, by row name: empty, floor and both interfaces.
struct StreamRow {
  const char *name;
  StreamFn fn;
};
extern const StreamRow kStreamRows[];
extern const unsigned kStreamRowCount;
// What runs over the replies of MakeReplies: empty and the decoder.
extern const StreamRow kReplyRows[];
extern const unsigned kReplyRowCount;

// The node as a host has it after start-up, with an edit under way so that
// the edit paths are the ones measured.
void ResetNode();

}  // namespace prh_bench

#endif
