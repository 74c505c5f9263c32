// Files of telegram lines as the bus's clients send them: read whole and
// checked before anything goes on the bus.
#ifndef PRH_TOOL_BUS_FILES_H
#define PRH_TOOL_BUS_FILES_H

#include <string>
#include <vector>

#include "prh.h"

namespace prh_tool {

// A telegram of an input file.
struct FileTelegram {
  unsigned line;
  Telegram tg;
  std::string timestamp;
  int replyTo = -1;            // index of the request this line is the recorded reply to
  std::vector<int> replies{};  // indices of this request's recorded replies, a node each
  std::string directive;       // an @node line, sent as it is (then tg is unused)
};

// Reads the telegrams of `path` ("-": stdin); every line that is no
// telegram is reported, and then nothing is sent. Directives are skipped,
// each named with `skipped` (what the bus takes instead), but with
// `nodeDirectives` an @node line is kept, to be sent as it is.
bool LoadTelegrams(const char *command, const std::string &path, std::vector<FileTelegram> &out,
                   bool nodeDirectives = false,
                   const char *skipped = "the bus takes telegrams and @node N DIRECTIVE");

}  // namespace prh_tool

#endif
