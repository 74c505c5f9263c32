// The state file's system calls on Windows (platform/file_ops.h): the same
// checks where the concepts exist (a folder, a read-only file, a second
// name), and the lock a LockFileEx byte lock on FILE.lock beside the
// target.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/file_ops.h"
#include "platform/windows_text.h"

namespace prh_tool {

std::string WindowsErrorText(unsigned long code);

namespace file_ops {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

bool UsableName(const std::string &path, std::string &error) {
  std::wstring w;
  if (path.empty()) {
    error = WindowsErrorText(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (!Wide(path, w)) {
    error = WindowsErrorText(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

bool Inspect(const std::string &path, Entry &entry, std::string &error) {
  entry = Entry();
  std::wstring w;
  Wide(path, w);
  const DWORD attr = GetFileAttributesW(w.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return true;
    error = WindowsErrorText(e);
    return false;
  }
  entry.exists = true;
  entry.folder = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry.regular = !entry.folder;
  entry.writable = (attr & FILE_ATTRIBUTE_READONLY) == 0;
  // The number of names needs a handle; one that asks for no access.
  HANDLE h =
      CreateFileW(w.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) entry.links = info.nNumberOfLinks;
    CloseHandle(h);
  }
  return true;
}

Lock TakeLock(const std::string &path, int &fd, std::string &error) {
  std::wstring w;
  Wide(path, w);
  HANDLE lock = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    error = WindowsErrorText(GetLastError());
    return Lock::kCannotOpen;
  }
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(lock), _O_RDONLY);
  if (fd < 0) {
    error = std::strerror(errno);
    CloseHandle(lock);
    return Lock::kCannotLock;
  }
  // The lock goes with the handle, so a node that dies leaves none behind.
  OVERLAPPED whole{};
  if (!LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    const DWORD e = GetLastError();
    error = WindowsErrorText(e);
    _close(fd);
    fd = -1;
    return e == ERROR_LOCK_VIOLATION ? Lock::kInUse : Lock::kCannotLock;
  }
  return Lock::kHeld;
}

bool ReadUpTo(const std::string &path, unsigned char *buf, size_t n, size_t &got,
              std::string &error) {
  got = 0;
  std::wstring w;
  Wide(path, w);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = WindowsErrorText(GetLastError());
    return false;
  }
  while (got < n) {
    DWORD r = 0;
    if (!ReadFile(h, buf + got, static_cast<DWORD>(n - got), &r, nullptr)) {
      error = WindowsErrorText(GetLastError());
      CloseHandle(h);
      return false;
    }
    if (r == 0) break;
    got += r;
  }
  CloseHandle(h);
  return true;
}

}  // namespace file_ops
}  // namespace prh_tool
