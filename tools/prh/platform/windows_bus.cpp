// The bus commands in the Windows build: not there yet (their sockets,
// poll loop and signal handling are POSIX's). Each says so and exits with
// the usage status, so a script learns it at once.
#include <cstdio>
#include <string>

#include "bus/bus_net.h"
#include "cli.h"

namespace prh_tool {

namespace {

int NotInThisBuild(const char *command) {
  std::fprintf(stderr, "%s: not available in the Windows build of prh\n", command);
  return kExitUsage;
}

}  // namespace

int RunBus(int, char **) { return NotInThisBuild("prh bus"); }
int RunSend(int, char **) { return NotInThisBuild("prh send"); }
int RunDump(int, char **) { return NotInThisBuild("prh dump"); }
int RunReplay(int, char **) { return NotInThisBuild("prh replay"); }

bool JoinBus(const char *command, const std::string &) {
  std::fprintf(stderr, "%s: --bus is not available in the Windows build of prh\n", command);
  return false;
}

}  // namespace prh_tool
