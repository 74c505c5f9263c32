// The tool built without a JSON reader (nlohmann-json was missing when it was
// configured): every use of a node description is refused with one message
// and exit status 2, before the command has read or written anything.
#include <cstdio>
#include <cstdlib>

#include "cli.h"
#include "tables_json.h"

namespace prh_tool {

namespace {

const char kNotBuiltIn[] =
    "prh: JSON node descriptions are not built in (nlohmann-json was missing at build time)\n";

// The readers report the refusal themselves and leave `problems` empty, so
// each caller, which prints the problems and fails with exit status 2, adds
// nothing to the one message.
bool Refuse() {
  std::fputs(kNotBuiltIn, stderr);
  return false;
}

// The writers return text that their callers print: there is nothing to
// return, so the command ends here.
[[noreturn]] void RefuseAndExit(const char *message = kNotBuiltIn) {
  std::fflush(stdout);
  std::fputs(message, stderr);
  std::exit(kExitUsage);
}

}  // namespace

bool ParseDescription(const std::string & /*json*/, Description & /*d*/,
                      std::vector<std::string> & /*problems*/) {
  return Refuse();
}

bool ReadDescription(const std::string & /*path*/, Description & /*d*/,
                     std::vector<std::string> & /*problems*/) {
  return Refuse();
}

// Only a description that was read can be used, and none can be.
void UseDescription(const Description & /*d*/, bool /*numberChosen*/,
                    std::vector<uint64_t> & /*buffer*/, prh_node_config & /*cfg*/) {
  RefuseAndExit();
}

std::string WriteDescription(const prh_tables & /*t*/) { RefuseAndExit(); }

// The C source is written by the same part of the tool as the descriptions.
std::string WriteTablesC(const prh_tables & /*t*/, const std::string & /*name*/) {
  RefuseAndExit(
      "prh: the tables as C source are not built in (they come with the JSON node "
      "descriptions; nlohmann-json was missing at build time)\n");
}

}  // namespace prh_tool
