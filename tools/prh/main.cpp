// prh: decoder, node emulator and request builder for the parameter
// handler's telegrams.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli.h"

namespace {

const char kUsage[] =
    "usage: prh [--help] [--version] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  decode   show telegrams field by field (text or --json)\n"
    "  node     emulate this node: answer request telegrams\n"
    "  build    compose a request telegram\n"
    "  tables   print the node's parameters, values, texts and units\n"
    "  demo     run the bundled session through the node, decoded\n"
    "Run 'prh COMMAND --help' for a command's options.\n"
    "\n"
    "Telegram lines, read and written by every command:\n"
    "  one telegram per line, its bytes in hex (spaces optional), 4 to 50 bytes\n"
    "  from byte 0: byte 0 (the host's own), DestMask, PayloadLen, CmdNode, then\n"
    "  the payload. '#' starts a comment; blank lines are skipped.\n"
    "  e.g. 00 80 02 93 0A 00   # node 3 asks node 7 for parameter 10\n"
    "\n"
    "exit status: 0 all lines taken, 1 some input line refused, 2 usage error\n"
    "\n"
    "examples:\n"
    "  prh demo\n"
    "  prh build req-prm --to 7 --prm 12 --long | prh node --decode\n"
    "  prh decode --json < capture.txt\n";

}  // namespace

int main(int argc, char **argv) {
  // Input comes through iostreams, output through stdio: the two need no
  // synchronising, and reading is several times faster without it.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {}};
  int c;
  // '+': stop at the command name; the command parses the rest.
  while ((c = getopt_long(argc, argv, "+hV", kOptions, nullptr)) != -1) {
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      return prh_tool::kExitOk;
    }
    if (c == 'V') {
      std::printf("prh %s\n", prh_tool::ProgramVersion());
      return prh_tool::kExitOk;
    }
    std::fputs(kUsage, stderr);
    return prh_tool::kExitUsage;
  }
  if (optind >= argc) {
    std::fputs(kUsage, stderr);
    return prh_tool::kExitUsage;
  }
  struct Command {
    const char *name;
    int (*run)(int, char **);
  };
  static const Command kCommands[] = {{"decode", prh_tool::RunDecode},
                                      {"node", prh_tool::RunNode},
                                      {"build", prh_tool::RunBuild},
                                      {"tables", prh_tool::RunTables},
                                      {"demo", prh_tool::RunDemo}};
  const char *name = argv[optind];
  for (const Command &cmd : kCommands) {
    if (std::strcmp(name, cmd.name) != 0) continue;
    const int subArgc = argc - optind;
    char **subArgv = argv + optind;
    // getopt names the program in its messages: "prh node", not "node".
    static std::string fullName;
    fullName = std::string("prh ") + cmd.name;
    subArgv[0] = &fullName[0];
    optind = 0;  // restart getopt for the command's own options
    return cmd.run(subArgc, subArgv);
  }
  std::fprintf(stderr, "prh: unknown command '%s' (see prh --help)\n", name);
  return prh_tool::kExitUsage;
}
