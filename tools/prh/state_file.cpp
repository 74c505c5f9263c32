#include "state_file.h"

#include "prh_tables.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli.h"

namespace prh_tool {

namespace {

bool WriteAll(int fd, const void *data, size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool StateFile::Open(const std::string &path, uint16_t words[25], bool &found, std::string &note,
                     std::string &error) {
  shown_ = Shown(path);
  found = false;
  auto fail = [&](const std::string &why) {
    error = shown_ + ": " + why;
    return false;
  };
  std::string why, dangling;
  if (!ResolveTarget(path, target_, dangling, why)) return fail(why);
  tmp_ = target_ + ".tmp";

  struct stat st;
  const std::string folder = FolderOf(target_);
  if (lstat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail("is a folder, not a state file");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // The mode bits decide, for root too: a file made read-only stays so.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target_.c_str(), W_OK) != 0)
      return fail("not writable");
    // The lock belongs to a name in a folder; a second name (a hard link)
    // would let a second node in, and the first save would split the two.
    if (st.st_nlink > 1)
      return fail("has " + std::to_string(st.st_nlink) +
                  " names (hard links); a state file must have one");
    found = true;
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  if (!CheckFolder(folder, why)) return fail(why);

  // One node per file: the lock lives on a file of its own beside the
  // target, which saves never replace, opened without following a link.
  // Read access is all flock needs, so whoever may read the lock file
  // (the state file's owner after a root run too) can take it.
  const std::string lockPath = target_ + ".lock";
  lockFd_ = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (lockFd_ < 0) return fail("cannot open " + Shown(lockPath) + ": " + std::strerror(errno));
  struct stat lockSt;
  if (fstat(lockFd_, &lockSt) != 0 || !S_ISREG(lockSt.st_mode))
    return fail(Shown(lockPath) + " is not a regular file");
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
    return fail(errno == EWOULDBLOCK ? "in use by another prh node"
                                     : std::string("cannot lock: ") + std::strerror(errno));
  if (!RemoveStale(tmp_, why)) return fail(why);  // left by a node that was killed
  CatchSignals();

  if (!found) {
    if (!dangling.empty())
      note = shown_ + ": a symlink to " + Shown(dangling) +
             ", which does not exist; starting from the defaults, the first save creates it";
    else
      note = shown_ + ": not found; starting from the defaults";
    return true;
  }
  const int fd = open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
  if (got != bytes) return fail(StateSizeProblem(got, words_));
  std::memcpy(words, buf, bytes);
  return true;
}

Replaced StateFile::Save(const uint16_t words[25], std::string &error) {
  std::string why;
  auto fail = [&](Replaced r) {
    error = shown_ + ": " + why;
    return r;
  };
  // A FILE.tmp planted since the start (a link to another file, say) is
  // never written through: only this user's own regular file is removed.
  if (!RemoveStale(tmp_, why)) return fail(Replaced::kNot);
  // A signal removes FILE.tmp only while a save makes it, so it never
  // removes what someone else puts there between saves.
  RemoveOnSignal(TempSlot::kState, tmp_);
  struct Forget {
    ~Forget() { ForgetOnSignal(TempSlot::kState); }
  } forget;
  const int fd = CreateTemp(tmp_, why);
  if (fd < 0) return fail(Replaced::kNot);
  struct stat old;
  MatchOwnerAndMode(fd, lstat(target_.c_str(), &old) == 0 ? &old : nullptr, 0600);
  if (!WriteAll(fd, words, 2 * words_)) {
    why = std::string("cannot save: ") + std::strerror(errno);
    close(fd);
    unlink(tmp_.c_str());
    return fail(Replaced::kNot);
  }
  const Replaced r = ReplaceWith(fd, tmp_, target_, why);
  return r == Replaced::kDone ? r : fail(r);
}

StateFile::~StateFile() {
  if (lockFd_ >= 0) close(lockFd_);
}

}  // namespace prh_tool
