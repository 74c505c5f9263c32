// The state file of state_file.h, the same on every system: the checks,
// the lock, the read and the save, over the file calls of
// platform/file_ops.h.
#include "state_file.h"

#include "prh_tables.h"

#include <cstring>

#include "cli.h"
#include "platform/file_ops.h"

namespace prh_tool {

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
  const std::string lockPath = target_ + ".lock";
  if (!file_ops::UsableName(target_, why) || !file_ops::UsableName(lockPath, why)) return fail(why);

  file_ops::Entry entry;
  if (!file_ops::Inspect(target_, entry, why)) return fail(why);
  if (entry.exists) {
    if (entry.folder) return fail("is a folder, not a state file");
    if (!entry.regular) return fail("not a regular file");
    if (!entry.writable) return fail("not writable");
    // The lock belongs to a name in a folder; a second name (a hard link)
    // would let a second node in, and the first save would split the two.
    if (entry.links > 1)
      return fail("has " + std::to_string(entry.links) +
                  " names (hard links); a state file must have one");
    found = true;
  }
  if (!CheckFolder(FolderOf(target_), why)) return fail(why);

  // One node per file: the lock lives on a file of its own beside the
  // target, which saves never replace.
  switch (file_ops::TakeLock(lockPath, lockFd_, why)) {
    case file_ops::Lock::kHeld:
      break;
    case file_ops::Lock::kCannotOpen:
      return fail("cannot open " + Shown(lockPath) + ": " + why);
    case file_ops::Lock::kNotRegular:
      return fail(Shown(lockPath) + " is not a regular file");
    case file_ops::Lock::kInUse:
      return fail("in use by another prh node");
    case file_ops::Lock::kCannotLock:
      return fail("cannot lock: " + why);
  }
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
  // One byte past the words is enough to refuse the file.
  const size_t bytes = 2 * words_;
  unsigned char buf[2 * PRH_MAX_PARAMS + 1];
  size_t got = 0;
  if (!file_ops::ReadUpTo(target_, buf, bytes + 1, got, why)) return fail("cannot read: " + why);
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
  file_ops::TakeOwnerAndMode(fd, target_, 0600);
  if (!file_ops::WriteAll(fd, words, 2 * words_, why)) {
    why = "cannot save: " + why;
    std::string ignored;
    file_ops::Close(fd, ignored);
    file_ops::Remove(tmp_);
    return fail(Replaced::kNot);
  }
  const Replaced r = ReplaceWith(fd, tmp_, target_, why);
  return r == Replaced::kDone ? r : fail(r);
}

StateFile::~StateFile() {
  if (lockFd_ >= 0) {
    std::string ignored;
    file_ops::Close(lockFd_, ignored);  // closing it releases the lock
  }
}

}  // namespace prh_tool
