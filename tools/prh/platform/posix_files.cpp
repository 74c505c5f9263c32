// The rules of safe_file.h on POSIX, and the file calls of
// platform/file_ops.h that the common code is written over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "platform/file_ops.h"
#include "safe_file.h"

namespace prh_tool {

namespace {

// The temporary files a signal handler removes: fixed buffers, since a
// handler may only call async-signal-safe functions.
char gTmpPaths[2][PATH_MAX + 32];

extern "C" void RemoveTempsAndDie(int sig) {
  for (const char *p : gTmpPaths)
    if (p[0]) unlink(p);
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string Why(const std::string &what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool ResolveTarget(const std::string &path, std::string &target, std::string &dangling,
                   std::string &error) {
  dangling.clear();
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    target = path;
    return true;
  }
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) {
    target = buf;
    return true;
  }
  // A dangling link: the state goes where it points, once that folder is
  // known to exist; a link to another link that leads nowhere is refused.
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) {
    error = Why("cannot follow the symlink", errno);
    return false;
  }
  buf[n] = '\0';
  const std::string to = buf[0] == '/' ? std::string(buf) : FolderOf(path) + "/" + buf;
  if (lstat(to.c_str(), &st) == 0) {
    error = "a symlink to " + Shown(to) + ", which is a symlink that leads nowhere";
    return false;
  }
  const std::string folder = FolderOf(to);
  if (!realpath(folder.c_str(), buf)) {
    error = "a symlink to " + Shown(to) + " in a folder that does not exist";
    return false;
  }
  const std::string base = to.substr(to.rfind('/') + 1);
  target = std::string(buf) + (std::strcmp(buf, "/") == 0 ? "" : "/") + base;
  dangling = to;
  return true;
}

bool CheckFolder(const std::string &folder, std::string &error) {
  struct stat dir;
  if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
    error = "folder " + Shown(folder) + " does not exist";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "folder " + Shown(folder) + " not writable";
    return false;
  }
  return true;
}

bool RemoveStale(const std::string &tmp, std::string &error) {
  struct stat st;
  if (lstat(tmp.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = Why("cannot check " + Shown(tmp), errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    error = Shown(tmp) + " is in the way (not a regular file of this user); remove it";
    return false;
  }
  if (unlink(tmp.c_str()) != 0 && errno != ENOENT) {
    error = Why("cannot remove " + Shown(tmp), errno);
    return false;
  }
  return true;
}

int CreateTemp(const std::string &tmp, std::string &error) {
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) error = Why("cannot create " + Shown(tmp), errno);
  return fd;
}

void MatchOwnerAndMode(int fd, const struct stat *old, mode_t freshMode) {
  if (!old) {
    fchmod(fd, freshMode);
    return;
  }
  // The owner first: changing it may clear the mode's set-id bits. A user
  // who may not give the file away keeps it, with the old group if allowed,
  // and without set-id bits that were meant for another owner.
  mode_t mode = old->st_mode & 07777;
  if ((old->st_uid != geteuid() || old->st_gid != getegid()) &&
      fchown(fd, old->st_uid, old->st_gid) != 0) {
    mode &= 01777;
    const int groupKept = fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    if (groupKept != 0) mode &= 0777;
  }
  fchmod(fd, mode);
}

namespace file_ops {

bool WriteAll(int fd, const void *data, size_t n, std::string &error) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error = std::strerror(w == 0 ? EIO : errno);
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool Flush(int fd, std::string &error) {
  if (fsync(fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool Close(int fd, std::string &error) {
  if (close(fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool Rename(const std::string &from, const std::string &to, std::string &error) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

void Remove(const std::string &path) { unlink(path.c_str()); }

bool FlushFolder(const std::string &folder, std::string &error) {
  const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool synced = fsync(dfd) == 0;
  const int err = errno;
  close(dfd);
  if (!synced) error = std::strerror(err);
  return synced;
}

void TakeOwnerAndMode(int fd, const std::string &old, unsigned freshMode) {
  struct stat st;
  MatchOwnerAndMode(fd, lstat(old.c_str(), &st) == 0 ? &st : nullptr,
                    static_cast<mode_t>(freshMode));
}

}  // namespace file_ops

void CatchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = RemoveTempsAndDie;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void RemoveOnSignal(TempSlot slot, const std::string &tmp) {
  CatchSignals();
  char *buf = gTmpPaths[static_cast<int>(slot)];
  if (tmp.size() >= sizeof gTmpPaths[0]) return;
  std::memcpy(buf, tmp.c_str(), tmp.size() + 1);
}

void ForgetOnSignal(TempSlot slot) { gTmpPaths[static_cast<int>(slot)][0] = '\0'; }

FileId IdOf(const std::string &path) {
  FileId id;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    id.dev = static_cast<uint64_t>(st.st_dev);
    id.ino = static_cast<uint64_t>(st.st_ino);
    id.known = true;
  }
  return id;
}

bool SameEntry(const std::string &a, const std::string &b) {
  const FileId ia = IdOf(a), ib = IdOf(b);
  if (ia.known || ib.known) return ia == ib;
  std::string ta, tb, error, dangling;
  if (!ResolveTarget(a, ta, dangling, error) || !ResolveTarget(b, tb, dangling, error))
    return false;
  const auto base = [](const std::string &p) { return p.substr(p.rfind('/') + 1); };
  return base(ta) == base(tb) && IdOf(FolderOf(ta)) == IdOf(FolderOf(tb));
}

}  // namespace prh_tool
