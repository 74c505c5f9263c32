// Runs one operation a given number of times inside Measured(), for
// callgrind: bench/instructions.sh counts the instructions of Measured() at
// two repeat counts, so the difference is the cost of the calls alone.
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

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (unsigned i = 0; i < prh_bench::kOpCount; ++i) std::printf("%s\n", prh_bench::kOps[i].name);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: count_ops --list | count_ops NAME REPEATS\n");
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
