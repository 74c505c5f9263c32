// The system's file calls that the common code of safe_file.cpp and
// state_file.cpp is written over: one implementation per system
// (posix_files.cpp and posix_state.cpp, windows_files.cpp and
// windows_state.cpp). Each says what went wrong in the system's own words
// (`error`), and the common code puts those words in its messages.
#ifndef PRH_TOOL_PLATFORM_FILE_OPS_H
#define PRH_TOOL_PLATFORM_FILE_OPS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace prh_tool {
namespace file_ops {

// Writes all `n` bytes to `fd`.
bool WriteAll(int fd, const void *data, size_t n, std::string &error);
// Sends what was written to `fd` to the disk.
bool Flush(int fd, std::string &error);
bool Close(int fd, std::string &error);
// Moves `from` over `to` in one step.
bool Rename(const std::string &from, const std::string &to, std::string &error);
// Removes a file, quietly: used where a failure is already being reported.
void Remove(const std::string &path);
// Sends a folder's entries (a rename in it) to the disk; true at once where
// the rename did so itself.
bool FlushFolder(const std::string &folder, std::string &error);
// Gives the new file `fd` the owner, group and mode of the file at
// `old` when there is one (see MatchOwnerAndMode), else `freshMode`.
void TakeOwnerAndMode(int fd, const std::string &old, unsigned freshMode);

// False with `error` set when the system cannot take `path` as a file name
// at all (Windows: an empty name, or one that is not UTF-8).
bool UsableName(const std::string &path, std::string &error);

// What is at a name, a symlink not followed.
struct Entry {
  bool exists = false;
  bool folder = false;
  bool regular = false;   // a plain file (not a device, a FIFO, a link...)
  bool writable = false;  // its mode or attributes allow writing, for this user
  uint64_t links = 0;     // the number of its names; 0 when not known
};
// False with `error` set when the system cannot tell (other than by the
// name not existing).
bool Inspect(const std::string &path, Entry &entry, std::string &error);

// Takes the lock of one node per file on `path` (created when missing),
// held until `fd` is closed.
enum class Lock { kHeld, kCannotOpen, kNotRegular, kInUse, kCannotLock };
Lock TakeLock(const std::string &path, int &fd, std::string &error);

// Reads from the start of `path` until `n` bytes or the end of the file;
// `got` is how many came.
bool ReadUpTo(const std::string &path, unsigned char *buf, size_t n, size_t &got,
              std::string &error);

}  // namespace file_ops
}  // namespace prh_tool

#endif
