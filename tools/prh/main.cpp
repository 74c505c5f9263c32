// prh: decoder, node emulator and request builder for the parameter
// handler's telegrams.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "platform.h"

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
    "  pcap     write telegrams into a pcap file\n"
    "  bus      run a local bus that programs join, with emulated nodes and faults\n"
    "  send     send telegrams onto a bus\n"
    "  dump     print a bus's traffic\n"
    "  replay   send a file's telegrams onto a bus, checking the replies\n"
    "  request  send requests onto a bus and print the replies they get\n"
    "  help     this text, or 'prh help COMMAND' for a command's options\n"
    "Run 'prh COMMAND --help' for a command's options.\n"
    "\n"
    "Telegram lines, read and written by every command:\n"
    "  one telegram per line, its bytes in hex (spaces optional), 4 to 50 bytes\n"
    "  from byte 0: byte 0 (the host's own), DestMask, PayloadLen, CmdNode, then\n"
    "  the payload. An optional timestamp '(seconds.micros)' may lead; '#'\n"
    "  starts a comment; blank lines are skipped. LF, CR and CRLF end a line; a\n"
    "  UTF-8 byte-order mark is skipped; a line longer than 64 KiB is refused.\n"
    "  e.g. 00 80 02 93 0A 00   # node 3 asks node 7 for parameter 10\n"
    "Numbers in options and directives: decimal (leading zeros allowed) or 0x\n"
    "hex.\n"
    "\n"
    "exit status: 0 all lines taken, 1 some input line refused or output\n"
    "  failed, 2 usage error or an unusable file\n"
    "\n"
    "examples:\n"
    "  prh demo\n"
    "  prh build req-prm --to 7 --prm 12 --long | prh node --decode\n"
    "  prh decode --json < capture.txt\n";

struct Command {
  const char *name;
  int (*run)(int, char **);
};
constexpr Command kCommands[] = {{"decode", prh_tool::RunDecode},  {"node", prh_tool::RunNode},
                                 {"build", prh_tool::RunBuild},    {"tables", prh_tool::RunTables},
                                 {"demo", prh_tool::RunDemo},      {"pcap", prh_tool::RunPcap},
                                 {"bus", prh_tool::RunBus},        {"send", prh_tool::RunSend},
                                 {"dump", prh_tool::RunDump},      {"replay", prh_tool::RunReplay},
                                 {"request", prh_tool::RunRequest}};

const Command *FindCommand(const std::string &name) {
  for (const Command &cmd : kCommands)
    if (name == cmd.name) return &cmd;
  return nullptr;
}

int Unknown(const std::string &name) {
  std::vector<std::string> names;
  for (const Command &cmd : kCommands) names.emplace_back(cmd.name);
  names.emplace_back("help");
  std::fprintf(stderr, "prh: unknown command '%s'%s (see prh --help)\n",
               prh_tool::Shown(name).c_str(), prh_tool::Suggestion(name, names).c_str());
  return prh_tool::kExitUsage;
}

// Runs a command with getopt restarted on its own arguments; its messages
// name the program as "prh COMMAND".
int Run(const Command &cmd, int argc, char **argv) {
  static std::string fullName;
  fullName = std::string("prh ") + cmd.name;
  argv[0] = &fullName[0];
  optind = 0;
  return cmd.run(argc, argv);
}

}  // namespace

int main(int argc, char **argv) {
  prh_tool::PrepareConsole(argc, argv);
  // getopt names the program after argv[0]: "prh", wherever it lives.
  static char programName[] = "prh";
  argv[0] = programName;
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {}};
  int c;
  // '+': stop at the command name; the command parses the rest.
  while ((c = prh_tool::GetOption(argc, argv, "+hV", kOptions)) != -1) {
    if (c == 'h') {
      std::fputs(kUsage, stdout);
      return prh_tool::FlushOutput() ? prh_tool::kExitOk : prh_tool::kExitRefused;
    }
    if (c == 'V') {
      std::printf("prh %s\n", prh_tool::ProgramVersion());
      return prh_tool::FlushOutput() ? prh_tool::kExitOk : prh_tool::kExitRefused;
    }
    prh_tool::ReportBadOption(argv, "+hV");
    std::fputs(kUsage, stderr);
    return prh_tool::kExitUsage;
  }
  if (optind >= argc) {
    std::fputs(kUsage, stderr);
    return prh_tool::kExitUsage;
  }
  const std::string name = argv[optind];
  int status;
  if (name == "help") {
    if (optind + 1 >= argc || std::strcmp(argv[optind + 1], "help") == 0) {
      std::fputs(kUsage, stdout);
      status = prh_tool::kExitOk;
    } else if (const Command *cmd = FindCommand(argv[optind + 1])) {
      static char helpFlag[] = "--help";
      char *helpArgv[] = {argv[optind + 1], helpFlag, nullptr};
      status = Run(*cmd, 2, helpArgv);
    } else {
      return Unknown(argv[optind + 1]);
    }
  } else if (const Command *cmd = FindCommand(name)) {
    status = Run(*cmd, argc - optind, argv + optind);
  } else {
    return Unknown(name);
  }
  // Whatever is still buffered must reach its reader, or the run failed.
  if (!prh_tool::FlushOutput()) return prh_tool::kExitRefused;
  if (std::fclose(stdout) != 0) {
    std::fprintf(stderr, "prh: write error: %s\n", std::strerror(errno));
    return prh_tool::kExitRefused;
  }
  return status;
}
