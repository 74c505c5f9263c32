#include "state_file.h"

#include "prh_tables.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace prh_tool {

namespace {

// The temporary file a signal handler removes: a fixed buffer, since a
// handler may only call async-signal-safe functions.
char gTmpPath[PATH_MAX + 8];

extern "C" void RemoveTmpAndDie(int sig) {
  if (gTmpPath[0]) unlink(gTmpPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const void *data, size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Follows a symlink to the file it names, once, so that saves go to the
// target; a name that is no symlink stays as it is.
bool ResolveTarget(const std::string &path, std::string &target, std::string &error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    target = path;
    return true;
  }
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) {
    // A dangling link: the target may still be created where it points.
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) {
      error = "cannot follow the symlink: " + std::string(std::strerror(errno));
      return false;
    }
    buf[n] = '\0';
    target = buf[0] == '/' ? std::string(buf) : FolderOf(path) + "/" + buf;
    return true;
  }
  target = buf;
  return true;
}

}  // namespace

bool StateFile::Open(const std::string &path, uint16_t words[25], bool &found, std::string &error) {
  shown_ = path;
  found = false;
  auto fail = [&](const std::string &why) {
    error = path + ": " + why;
    return false;
  };
  if (!ResolveTarget(path, target_, error)) return fail(error);
  if (target_.size() + 8 > sizeof gTmpPath) return fail("name too long");
  tmp_ = target_ + ".tmp";

  struct stat st;
  const std::string folder = FolderOf(target_);
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail("is a folder, not a state file");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // The mode bits decide, for root too: a file made read-only stays so.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target_.c_str(), W_OK) != 0)
      return fail("not writable");
    found = true;
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
    return fail("folder " + folder + " does not exist");
  if (access(folder.c_str(), W_OK | X_OK) != 0) return fail("folder " + folder + " not writable");

  // One node per file: the lock lives on a file of its own, which saves
  // never replace.
  const std::string lockPath = target_ + ".lock";
  lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) return fail("cannot create " + lockPath + ": " + std::strerror(errno));
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    close(lockFd_);
    lockFd_ = -1;
    return fail(errno == EWOULDBLOCK ? "in use by another prh node"
                                     : std::string("cannot lock: ") + std::strerror(errno));
  }
  unlink(tmp_.c_str());  // left by a node that was killed
  std::memcpy(gTmpPath, tmp_.c_str(), tmp_.size() + 1);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = RemoveTmpAndDie;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  if (!found) return true;
  const int fd = open(target_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot read: ") + std::strerror(errno));
  const size_t bytes = 2 * words_;
  unsigned char buf[2 * PRH_MAX_PARAMS + 1];
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, buf + got, bytes + 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      return fail(std::string("cannot read: ") + std::strerror(e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == bytes + 1) break;  // one byte past the words is enough to refuse the file
  }
  close(fd);
  if (got != bytes)
    return fail((got > bytes ? "more than " + std::to_string(bytes) : std::to_string(got)) +
                " bytes; a state file " + (words_ == 25 ? "" : "of these tables ") +
                "holds exactly " + std::to_string(bytes) + " (" + std::to_string(words_) +
                " parameter words)");
  std::memcpy(words, buf, bytes);
  return true;
}

bool StateFile::Save(const uint16_t words[25], std::string &error) {
  const int fd = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = shown_ + ": cannot create " + tmp_ + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, words, 2 * words_) && fsync(fd) == 0;
  const int saved = errno;
  if (close(fd) != 0 || !ok || rename(tmp_.c_str(), target_.c_str()) != 0) {
    error = shown_ + ": cannot save: " + std::strerror(ok ? errno : saved);
    unlink(tmp_.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dfd = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

StateFile::~StateFile() {
  if (lockFd_ >= 0) close(lockFd_);
}

}  // namespace prh_tool
