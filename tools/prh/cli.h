// The prh tool's subcommands and what they share.
#ifndef PRH_TOOL_CLI_H
#define PRH_TOOL_CLI_H

#include <cstdio>
#include <functional>
#include <string>

namespace prh_tool {

constexpr int kExitOk = 0;       // every line was taken
constexpr int kExitRefused = 1;  // some input line was refused
constexpr int kExitUsage = 2;    // bad options, or a file that cannot be used

int RunDecode(int argc, char **argv);
int RunNode(int argc, char **argv);
int RunBuild(int argc, char **argv);
int RunTables(int argc, char **argv);
int RunDemo(int argc, char **argv);

// The bundled session, built into the tool.
extern const char kBundledSession[];

// Runs the node emulator over text, as `prh node` does over a file.
int RunNodeOnText(const std::string &text, bool decode);

// Calls `each` with every line of a file ("-" for stdin) and its number.
// False when the file cannot be read.
bool ForEachLine(const std::string &path,
                 const std::function<void(unsigned, const std::string &)> &each);

// Reports a refused input line on stderr.
void ReportLine(const std::string &source, unsigned line, unsigned column,
                const std::string &reason);

// Parses a whole number (decimal, 0x hex, or negative) within [lo, hi].
bool ParseNumber(const char *text, long lo, long hi, long &out);

const char *ProgramVersion();

// For commands that take no arguments: handles --help (prints `help`) and
// refuses anything else. Returns -1 when the command should run, else the
// exit status.
int NoArgumentsCommand(int argc, char **argv, const char *help);

}  // namespace prh_tool

#endif
