// Time per call of every dispatched command, the host-called handlers, the
// builders and the text copy, beside the floor: one table lookup and a
// 50-byte copy, the least any reply costs. bench/report.py turns the JSON
// output into ratios to the floor.
#include <benchmark/benchmark.h>

#include "ops.h"

namespace {

void Run(benchmark::State &state, const prh_bench::Op *op) {
  prh_bench::ResetNode();
  Telegram rx = op ? op->request : Telegram{};
  rx.bytes[3] = op ? rx.bytes[3] : 0x93;
  Telegram tx{};
  Telegram buf[2] = {};
  for (auto _ : state) {
    if (op)
      op->run(rx, tx, buf);
    else
      prh_bench::Floor(rx, tx, buf);
    benchmark::DoNotOptimize(&tx);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::RegisterBenchmark("floor", Run, nullptr);
  for (unsigned i = 0; i < prh_bench::kOpCount; ++i)
    benchmark::RegisterBenchmark(prh_bench::kOps[i].name, Run, &prh_bench::kOps[i]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
