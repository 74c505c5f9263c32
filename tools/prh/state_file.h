// The parameter array of an emulated node kept in a file: its words in the
// host's byte order (25 words, 50 bytes, on the built-in tables).
//
// Rules: the file is checked when the node starts (a regular file that can
// be written, with one name, in a folder that exists; a symlink is followed
// once, to its target); while the node runs it holds an exclusive lock on
// FILE.lock beside the target, so a second node on the same file is
// refused; a save writes FILE.tmp (see safe_file.h), flushes it to the disk
// and renames it over FILE, so a crash leaves the old file or the new one,
// never a mix.
#ifndef PRH_TOOL_STATE_FILE_H
#define PRH_TOOL_STATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "safe_file.h"

namespace prh_tool {

class StateFile {
 public:
  // The parameter words the file holds (25 for the built-in tables); set
  // before Open.
  void SetWords(size_t words) { words_ = words; }

  // Checks, locks and reads the file. False with `error` set when it cannot
  // be used; `found` false when it does not exist yet (the defaults stand),
  // and `note` then says where the first save goes.
  bool Open(const std::string &path, uint16_t words[25], bool &found, std::string &note,
            std::string &error);
  // Replaces the file's content; `error` says why when it is not kDone.
  Replaced Save(const uint16_t words[25], std::string &error);
  // The file written (a symlink resolved).
  const std::string &Target() const { return target_; }
  ~StateFile();

 private:
  std::string shown_;   // the name as the user gave it, escaped for messages
  std::string target_;  // the file written (a symlink resolved)
  std::string tmp_;     // target_ + ".tmp"
  int lockFd_ = -1;
  size_t words_ = 25;
};

// Why a file of `got` bytes is refused where `words` parameter words belong.
inline std::string StateSizeProblem(size_t got, size_t words) {
  const size_t bytes = 2 * words;
  return (got > bytes ? "more than " + std::to_string(bytes) : std::to_string(got)) +
         " bytes; a state file " + (words == 25 ? "" : "of these tables ") + "holds exactly " +
         std::to_string(bytes) + " (" + std::to_string(words) + " parameter words)";
}

}  // namespace prh_tool

#endif
