// The rules of safe_file.h on Windows, and the file calls of
// platform/file_ops.h that the common code is written over. A name is
// taken as it is (links there need privileges the tool does not ask for); the temporary file is
// created exclusively (CREATE_NEW), never through a reparse point, reaches
// the disk (FlushFileBuffers) and replaces the target in one step
// (MoveFileExW, REPLACE_EXISTING | WRITE_THROUGH, which also flushes the
// folder's entry). Ctrl-C, Ctrl-Break and closing the console remove the
// temporary files still open, as SIGINT and SIGTERM do on POSIX.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "cli.h"
#include "platform/file_ops.h"
#include "platform/windows_text.h"
#include "safe_file.h"

namespace prh_tool {

std::string WindowsErrorText(unsigned long code);

namespace {

// Fixed buffers: the console handler runs on a thread of its own, at any
// moment.
wchar_t gTmpPaths[2][MAX_PATH + 32];

}  // namespace

void RemoveTempsNow() {
  for (const wchar_t *p : gTmpPaths)
    if (p[0]) DeleteFileW(p);
}

namespace {

BOOL WINAPI RemoveTempsOnBreak(DWORD) {
  RemoveTempsNow();
  return FALSE;  // the default handler ends the process, as a signal would
}

std::string Why(const std::string &what, unsigned long code) {
  return what + ": " + WindowsErrorText(code);
}

bool Attributes(const std::string &path, DWORD &attr) {
  std::wstring w;
  if (!Wide(path, w)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  attr = GetFileAttributesW(w.c_str());
  return attr != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// The system's message for an error code, in the words the POSIX build
// uses where there is one.
std::string WindowsErrorText(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
      return std::strerror(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::strerror(EEXIST);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_INVALID_NAME:
      return "invalid name (not UTF-8, or not a Windows file name)";
    default:
      return "Windows error " + std::to_string(code);
  }
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    // "C:name" lies in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  if (slash == 0) return path.substr(0, 1);
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, slash);
}

bool ResolveTarget(const std::string &path, std::string &target, std::string &dangling,
                   std::string &) {
  dangling.clear();
  target = path;
  return true;
}

bool CheckFolder(const std::string &folder, std::string &error) {
  DWORD attr;
  if (!Attributes(folder, attr) || !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "folder " + Shown(folder) + " does not exist";
    return false;
  }
  return true;  // whether it takes new files, creating one tells
}

bool RemoveStale(const std::string &tmp, std::string &error) {
  DWORD attr;
  if (!Attributes(tmp, attr)) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return true;
    error = Why("cannot check " + Shown(tmp), e);
    return false;
  }
  if (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) {
    error = Shown(tmp) + " is in the way (not a plain writable file); remove it";
    return false;
  }
  std::wstring w;
  Wide(tmp, w);
  if (!DeleteFileW(w.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    error = Why("cannot remove " + Shown(tmp), GetLastError());
    return false;
  }
  return true;
}

int CreateTemp(const std::string &tmp, std::string &error) {
  std::wstring w;
  if (!Wide(tmp, w)) {
    error = Why("cannot create " + Shown(tmp), ERROR_INVALID_NAME);
    return -1;
  }
  // No sharing while it is written; CREATE_NEW fails on anything already
  // there, a link included.
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = Why("cannot create " + Shown(tmp), GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(w.c_str());
    error = "cannot create " + Shown(tmp) + ": " + std::strerror(errno);
  }
  return fd;
}

// A new file takes its access rights from its folder.
void MatchOwnerAndMode(int, const struct stat *, mode_t) {}

namespace file_ops {

bool WriteAll(int fd, const void *data, size_t n, std::string &error) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const auto *p = static_cast<const unsigned char *>(data);
  while (n > 0) {
    DWORD w = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(n), &w, nullptr) || w == 0) {
      error = WindowsErrorText(GetLastError());
      return false;
    }
    p += w;
    n -= w;
  }
  return true;
}

bool Flush(int fd, std::string &error) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return true;
  error = WindowsErrorText(GetLastError());
  return false;
}

bool Close(int fd, std::string &error) {
  if (_close(fd) == 0) return true;
  error = std::strerror(errno);
  return false;
}

bool Rename(const std::string &from, const std::string &to, std::string &error) {
  std::wstring wfrom, wto;
  Wide(from, wfrom);
  Wide(to, wto);
  // The write-through move reaches the disk with the folder's entry.
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = WindowsErrorText(GetLastError());
  return false;
}

void Remove(const std::string &path) {
  std::wstring w;
  if (Wide(path, w)) DeleteFileW(w.c_str());
}

bool FlushFolder(const std::string &, std::string &) { return true; }  // the move did

// A new file takes its access rights from its folder.
void TakeOwnerAndMode(int, const std::string &, unsigned) {}

}  // namespace file_ops

void CatchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(RemoveTempsOnBreak, TRUE);
}

void RemoveOnSignal(TempSlot slot, const std::string &tmp) {
  CatchSignals();
  wchar_t *buf = gTmpPaths[static_cast<int>(slot)];
  std::wstring w;
  if (!Wide(tmp, w) || w.size() >= sizeof gTmpPaths[0] / sizeof(wchar_t)) return;
  // The console handler runs on a thread of its own and reads the name
  // from its first character on: that one is written last, so the handler
  // sees no name or the whole new one.
  buf[0] = L'\0';
  MemoryBarrier();
  std::memcpy(buf + 1, w.c_str() + 1, w.size() * sizeof(wchar_t));
  MemoryBarrier();
  buf[0] = w[0];
}

void ForgetOnSignal(TempSlot slot) { gTmpPaths[static_cast<int>(slot)][0] = L'\0'; }

FileId IdOf(const std::string &path) {
  FileId id;
  std::wstring w;
  if (path.empty() || !Wide(path, w)) return id;
  HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    id.dev = info.dwVolumeSerialNumber;
    id.ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
  }
  CloseHandle(h);
  return id;
}

bool SameEntry(const std::string &a, const std::string &b) {
  const FileId ia = IdOf(a), ib = IdOf(b);
  if (ia.known || ib.known) return ia == ib;
  const auto base = [](const std::string &p) {
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
  };
  std::wstring wa, wb;
  if (!Wide(base(a), wa) || !Wide(base(b), wb)) return false;
  // Windows names are case-blind.
  return CompareStringOrdinal(wa.c_str(), -1, wb.c_str(), -1, TRUE) == CSTR_EQUAL &&
         IdOf(FolderOf(a)) == IdOf(FolderOf(b));
}

}  // namespace prh_tool
