// The replacement of a file (safe_file.h) that every system shares, over
// the file calls of platform/file_ops.h; the rest of safe_file.h is
// platform/posix_files.cpp or platform/windows_files.cpp.
#include "safe_file.h"

#include "platform/file_ops.h"

namespace prh_tool {

Replaced ReplaceWith(int fd, const std::string &tmp, const std::string &target,
                     std::string &error) {
  std::string flushWhy, closeWhy, renameWhy;
  const bool flushed = file_ops::Flush(fd, flushWhy);
  const bool closed = file_ops::Close(fd, closeWhy);
  if (!flushed || !closed || !file_ops::Rename(tmp, target, renameWhy)) {
    error = "cannot save: " + (!flushed ? flushWhy : !closed ? closeWhy : renameWhy);
    file_ops::Remove(tmp);
    return Replaced::kNot;
  }
  // The rename itself reaches the disk with the folder; until it has, a
  // crash may bring the old file back.
  std::string why;
  if (!file_ops::FlushFolder(FolderOf(target), why)) {
    error = "cannot flush the folder: " + why;
    return Replaced::kNotDurable;
  }
  return Replaced::kDone;
}

}  // namespace prh_tool
