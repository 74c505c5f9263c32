// The state file's system calls on POSIX (platform/file_ops.h): lstat and
// access for what is there, an flock on FILE.lock for one node per file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_ops.h"

namespace prh_tool {
namespace file_ops {

bool UsableName(const std::string &, std::string &) { return true; }

bool Inspect(const std::string &path, Entry &entry, std::string &error) {
  entry = Entry();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
  }
  entry.exists = true;
  entry.folder = S_ISDIR(st.st_mode);
  entry.regular = S_ISREG(st.st_mode);
  // The mode bits decide, for root too: a file made read-only stays so.
  entry.writable =
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(path.c_str(), W_OK) == 0;
  entry.links = static_cast<uint64_t>(st.st_nlink);
  return true;
}

Lock TakeLock(const std::string &path, int &fd, std::string &error) {
  // Opened without following a link. Read access is all flock needs, so
  // whoever may read the lock file (the state file's owner after a root
  // run too) can take it.
  fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return Lock::kCannotOpen;
  }
  Lock result = Lock::kHeld;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = Lock::kNotRegular;
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    error = std::strerror(err);
    result = err == EWOULDBLOCK ? Lock::kInUse : Lock::kCannotLock;
  }
  if (result != Lock::kHeld) {
    close(fd);
    fd = -1;
  }
  return result;
}

bool ReadUpTo(const std::string &path, unsigned char *buf, size_t n, size_t &got,
              std::string &error) {
  got = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  while (got < n) {
    const ssize_t r = read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  return true;
}

}  // namespace file_ops
}  // namespace prh_tool
