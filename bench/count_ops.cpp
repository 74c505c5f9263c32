// Runs one operation a given number of times inside Measured(), for
// callgrind: bench/instructions.sh counts the instructions of Measured() at
// two repeat counts, so the difference is the cost of the calls alone.
// With --stream it runs the benchmarks' mixed stream instead, for
// cachegrind's branch simulation (bench/mispredicts.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ops.h"

extern "C" __attribute__((noinline)) void Measured(const prh_bench::Op *op, Telegram *rx,
                                                   Telegram *tx, Telegram *buf, long n) {
  for (long i = 0; i < n; ++i) {
    op->run(*rx, *tx, buf);
    __asm__ volatile("" ::: "memory");
  }
}

extern "C" __attribute__((noinline)) void MeasuredStream(prh_bench::StreamFn fn, Telegram *stream,
                                                         Telegram *tx, Telegram *buf, long n) {
  for (long i = 0; i < n; ++i) {
    fn(stream[i & (prh_bench::kStreamSize - 1)], *tx, buf);
    __asm__ volatile("" ::: "memory");
  }
}

namespace {

int RunStream(const char *name, long n) {
  for (unsigned i = 0; i < prh_bench::kStreamRowCount; ++i) {
    const prh_bench::StreamRow &k = prh_bench::kStreamRows[i];
    if (std::strcmp(name, k.name) != 0) continue;
    static Telegram stream[prh_bench::kStreamSize];
    prh_bench::MakeStream(stream, prh_bench::kStreamSize, prh_bench::kStreamSeed);
    prh_bench::ResetNode();
    Telegram tx{};
    Telegram buf[2] = {};
    MeasuredStream(k.fn, stream, &tx, buf, n);
    return 0;
  }
  std::fprintf(stderr, "no stream '%s'\n", name);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "--stream") == 0)
    return RunStream(argv[2], std::atol(argv[3]));
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (unsigned i = 0; i < prh_bench::kOpCount; ++i) std::printf("%s\n", prh_bench::kOps[i].name);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: count_ops --list | count_ops NAME REPEATS | count_ops --stream FN REPEATS\n");
    return 2;
  }
  const prh_bench::Op *op = nullptr;
  for (unsigned i = 0; i < prh_bench::kOpCount; ++i)
    if (std::strcmp(argv[1], prh_bench::kOps[i].name) == 0) op = &prh_bench::kOps[i];
  if (!op) {
    std::fprintf(stderr, "no operation '%s'\n", argv[1]);
    return 2;
  }
  prh_bench::ResetNode();
  Telegram rx = op->request;
  Telegram tx{};
  Telegram buf[2] = {};
  Measured(op, &rx, &tx, buf, std::atol(argv[2]));
  return 0;
}
