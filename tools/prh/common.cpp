#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli.h"
#include "prh.h"

namespace prh_tool {

bool ForEachLine(const std::string &path,
                 const std::function<void(unsigned, const std::string &)> &each) {
  std::ifstream file;
  std::istream *in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) return false;
    in = &file;
  }
  std::string line;
  unsigned n = 0;
  while (std::getline(*in, line)) each(++n, line);
  return !in->bad();
}

void ReportLine(const std::string &source, unsigned line, unsigned column,
                const std::string &reason) {
  std::fprintf(stderr, "prh: %s:%u:%u: %s\n", source.c_str(), line, column, reason.c_str());
}

bool ParseNumber(const char *text, long lo, long hi, long &out) {
  if (!text || !*text) return false;
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

const char *ProgramVersion() { return PRH_VERSION_STRING; }

int NoArgumentsCommand(int argc, char **argv, const char *help) {
  if (argc <= 1) return -1;
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(help, stdout);
    return kExitOk;
  }
  std::fprintf(stderr, "%s: takes no arguments (see %s --help)\n", argv[0], argv[0]);
  return kExitUsage;
}

}  // namespace prh_tool
