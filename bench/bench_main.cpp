// Time per call of every operation, each through the same harness: an
// indirect call of the operation on its fixed request. `empty` (no work) and
// `floor` (one lookup and a 50-byte copy) are rows like the others, so the
// harness costs the same in every row. The `mixed/` rows run a stream of
// 4,096 valid requests of every code a host hands over, through each
// interface, beside `empty` and `floor` over the same stream; the
// `latency/` rows run the stream with each call's request depending on the
// previous reply, so the calls cannot overlap; the `replies/` rows decode
// the node's replies to that stream. The `fresh/` rows repeat the `rx/` and
// `node/` rows with the request stored anew before each call, as a host
// that writes each received telegram into the record does: the handlers of
// the described exports write a byte into the request, and a harness that
// hands the same record over again makes the next call's wider load of it
// wait for that store (no store-to-load forwarding from a narrower store).
// bench/report.py turns the
// JSON output into ratios to `empty`.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ops.h"

namespace {

void Run(benchmark::State &state, const prh_bench::Op *op) {
  prh_bench::ResetNode();
  Telegram rx = op->request;
  Telegram tx{};
  Telegram buf[2] = {};
  for (auto _ : state) {
    op->run(rx, tx, buf);
    benchmark::DoNotOptimize(&tx);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}

// The same, with the request written into the record before every call.
void RunFresh(benchmark::State &state, const prh_bench::Op *op) {
  prh_bench::ResetNode();
  Telegram rx{};
  Telegram tx{};
  Telegram buf[2] = {};
  for (auto _ : state) {
    rx = op->request;
    benchmark::DoNotOptimize(&rx);
    op->run(rx, tx, buf);
    benchmark::DoNotOptimize(&tx);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}

std::vector<Telegram> Requests() {
  std::vector<Telegram> s(prh_bench::kStreamSize);
  prh_bench::MakeStream(s.data(), prh_bench::kStreamSize, prh_bench::kStreamSeed);
  return s;
}

std::vector<Telegram> Replies() {
  std::vector<Telegram> s(prh_bench::kStreamSize);
  prh_bench::MakeReplies(s.data(), prh_bench::kStreamSize, prh_bench::kStreamSeed);
  return s;
}

// The stream in order. kSerial false: one call after another, and calls may
// overlap in the processor. kSerial true: the next request's place depends
// on a byte of the last reply (always 0 there, which the compiler cannot
// know), so one call runs at a time.
template <bool kSerial>
void Stream(benchmark::State &state, prh_bench::StreamFn fn, bool replies) {
  prh_bench::ResetNode();
  std::vector<Telegram> s = replies ? Replies() : Requests();
  Telegram tx{};
  Telegram buf[2] = {};
  unsigned i = 0;
  for (auto _ : state) {
    fn(s[i & (prh_bench::kStreamSize - 1)], tx, buf);
    i += kSerial ? 1u + (tx.bytes[2] >> 7) : 1u;
    benchmark::DoNotOptimize(&tx);
    benchmark::ClobberMemory();
  }
  if (!kSerial) state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char **argv) {
  for (unsigned i = 0; i < prh_bench::kOpCount; ++i)
    benchmark::RegisterBenchmark(prh_bench::kOps[i].name, Run, &prh_bench::kOps[i]);
  for (unsigned i = 0; i < prh_bench::kOpCount; ++i) {
    const std::string name = prh_bench::kOps[i].name;
    if (name.rfind("rx/", 0) == 0 || name.rfind("node/", 0) == 0 || name == "empty")
      benchmark::RegisterBenchmark(("fresh/" + name).c_str(), RunFresh, &prh_bench::kOps[i]);
  }
  for (unsigned i = 0; i < prh_bench::kStreamRowCount; ++i) {
    const prh_bench::StreamRow &k = prh_bench::kStreamRows[i];
    benchmark::RegisterBenchmark((std::string("mixed/") + k.name).c_str(), Stream<false>, k.fn,
                                 false);
    benchmark::RegisterBenchmark((std::string("latency/") + k.name).c_str(), Stream<true>, k.fn,
                                 false);
  }
  // The decoder over what the node answers to the same stream.
  for (unsigned i = 0; i < prh_bench::kReplyRowCount; ++i) {
    const prh_bench::StreamRow &k = prh_bench::kReplyRows[i];
    benchmark::RegisterBenchmark((std::string("replies/") + k.name).c_str(), Stream<false>, k.fn,
                                 true);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
