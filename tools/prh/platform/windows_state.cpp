// The state file of state_file.h on Windows: the same checks where the
// concepts exist (a folder, a read-only file, a second name), the lock a
// LockFileEx byte lock on FILE.lock beside the target, and saves through
// the exclusive, flushed and atomically moved temporary file of
// windows_files.cpp.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "platform/windows_text.h"
#include "prh_tables.h"
#include "state_file.h"

namespace prh_tool {

std::string WindowsErrorText(unsigned long code);

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool WriteAll(HANDLE h, const void *data, DWORD n, DWORD &error) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (n > 0) {
    DWORD w = 0;
    if (!WriteFile(h, p, n, &w, nullptr) || w == 0) {
      error = GetLastError();
      return false;
    }
    p += w;
    n -= w;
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
  std::wstring wtarget, wlock;
  if (path.empty()) return fail(WindowsErrorText(ERROR_FILE_NOT_FOUND));
  if (!Wide(target_, wtarget) || !Wide(target_ + ".lock", wlock))
    return fail(WindowsErrorText(ERROR_INVALID_NAME));

  const DWORD attr = GetFileAttributesW(wtarget.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES) {
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return fail("is a folder, not a state file");
    if (attr & FILE_ATTRIBUTE_READONLY) return fail("not writable");
    found = true;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return fail(WindowsErrorText(GetLastError()));
  }
  if (!CheckFolder(FolderOf(target_), why)) return fail(why);

  // One node per file: an exclusive byte lock on FILE.lock, which saves
  // never replace. The lock goes with the handle, so a node that dies
  // leaves none behind.
  HANDLE lock = CreateFileW(wlock.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE)
    return fail("cannot open " + Shown(target_ + ".lock") + ": " +
                WindowsErrorText(GetLastError()));
  lockFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(lock), _O_RDONLY);
  if (lockFd_ < 0) {
    CloseHandle(lock);
    return fail(std::string("cannot lock: ") + std::strerror(errno));
  }
  OVERLAPPED whole{};
  if (!LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    const DWORD e = GetLastError();
    return fail(e == ERROR_LOCK_VIOLATION ? "in use by another prh node"
                                          : "cannot lock: " + WindowsErrorText(e));
  }
  if (!RemoveStale(tmp_, why)) return fail(why);  // left by a node that was killed
  CatchSignals();

  if (!found) {
    note = shown_ + ": not found; starting from the defaults";
    return true;
  }
  HANDLE h = CreateFileW(wtarget.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail("cannot read: " + WindowsErrorText(GetLastError()));
  // The lock belongs to a name; a second name (a hard link) would let a
  // second node in.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1) {
    CloseHandle(h);
    return fail("has " + std::to_string(info.nNumberOfLinks) +
                " names (hard links); a state file must have one");
  }
  const size_t bytes = 2 * words_;
  unsigned char buf[2 * PRH_MAX_PARAMS + 1];
  DWORD got = 0;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf + got, static_cast<DWORD>(bytes + 1 - got), &n, nullptr)) {
      const DWORD e = GetLastError();
      CloseHandle(h);
      return fail("cannot read: " + WindowsErrorText(e));
    }
    if (n == 0) break;
    got += n;
    if (got == bytes + 1) break;  // one byte past the words is enough to refuse the file
  }
  CloseHandle(h);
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
  if (!RemoveStale(tmp_, why)) return fail(Replaced::kNot);
  RemoveOnSignal(TempSlot::kState, tmp_);
  struct Forget {
    ~Forget() { ForgetOnSignal(TempSlot::kState); }
  } forget;
  const int fd = CreateTemp(tmp_, why);
  if (fd < 0) return fail(Replaced::kNot);
  DWORD e = 0;
  if (!WriteAll(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), words, static_cast<DWORD>(2 * words_),
                e)) {
    why = "cannot save: " + WindowsErrorText(e);
    _close(fd);
    std::wstring w;
    if (Wide(tmp_, w)) DeleteFileW(w.c_str());
    return fail(Replaced::kNot);
  }
  const Replaced r = ReplaceWith(fd, tmp_, target_, why);
  return r == Replaced::kDone ? r : fail(r);
}

StateFile::~StateFile() {
  if (lockFd_ >= 0) _close(lockFd_);  // closing the handle releases the lock
}

}  // namespace prh_tool
