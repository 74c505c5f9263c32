// The rules for every file the tool writes in place of another: the name is
// resolved once (a symlink followed to its target), the new content goes to
// a temporary file beside the target that is created afresh (never through
// a link, never over a file that is not this user's own), takes the owner,
// group and mode of the file it replaces, reaches the disk, and is renamed
// over the target; the folder is flushed after the rename. SIGINT and
// SIGTERM remove the temporary files still open.
#ifndef PRH_TOOL_SAFE_FILE_H
#define PRH_TOOL_SAFE_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace prh_tool {

std::string FolderOf(const std::string &path);

// Where a name leads. `target` is the file to write: `path` itself, or the
// target of a symlink (made absolute). For a symlink whose target does not
// exist yet (its folder must), `dangling` gets that target as the link
// names it, relative to the link's folder; else it is left empty. False
// with `error` set when the name cannot be followed.
bool ResolveTarget(const std::string &path, std::string &target, std::string &dangling,
                   std::string &error);

// Checks that `folder` exists and that this user may create files in it.
bool CheckFolder(const std::string &folder, std::string &error);

// Removes a temporary file left behind by an earlier run: only a regular
// file owned by this user goes; anything else (a link, a folder, another
// user's file) is refused. True when nothing is left at `tmp`.
bool RemoveStale(const std::string &tmp, std::string &error);

// Creates `tmp` for writing: exclusively, never through a symlink. Returns
// the descriptor, or -1 with `error` set.
int CreateTemp(const std::string &tmp, std::string &error);

// Gives the new file `fd` the owner, group and mode of `old` as far as this
// process may (an owner other than this user needs root), or `freshMode`
// when there is no old file.
void MatchOwnerAndMode(int fd, const struct stat *old, mode_t freshMode);

// How a replacement ended.
enum class Replaced {
  kDone,        // renamed into place and the folder flushed
  kNot,         // the target is as it was
  kNotDurable,  // renamed, but the folder could not be flushed: a crash may undo it
};

// Flushes and closes `fd` (the temporary file), renames it over `target`
// and flushes the folder. The temporary file is removed when the rename
// does not happen. `error` says why on failure.
Replaced ReplaceWith(int fd, const std::string &tmp, const std::string &target, std::string &error);

// Temporary files a signal removes: a slot per kind of file. CatchSignals
// sets up the SIGINT and SIGTERM handler (once), so that a signal that
// comes before a temporary file is registered still finds it in place.
enum class TempSlot { kState, kCapture };
void CatchSignals();
void RemoveOnSignal(TempSlot slot, const std::string &tmp);
void ForgetOnSignal(TempSlot slot);

// The same file: device and inode (on Windows: volume and file index).
struct FileId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool known = false;
  bool operator==(const FileId &o) const {
    return known && o.known && dev == o.dev && ino == o.ino;
  }
};
FileId IdOf(const std::string &path);

// True when two names lead to the same file, or, for files that do not
// exist yet, to the same name in the same folder.
bool SameEntry(const std::string &a, const std::string &b);

}  // namespace prh_tool

#endif
