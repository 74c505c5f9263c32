// The tool's throughput baseline: reads telegram lines and prints each one
// back in the line grammar, as `prh node` does with its replies, but hands
// nothing to a node.
#include <cstdio>
#include <iostream>
#include <string>

#include "line.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::string line;
  while (std::getline(std::cin, line)) {
    const prh_tool::ParsedLine p = prh_tool::ParseTelegramLine(line);
    if (p.kind != prh_tool::ParsedLine::kTelegram) continue;
    prh_tool::WriteTelegramLine(stdout, p.tg);
  }
  return 0;
}
