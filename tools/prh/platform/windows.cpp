// The platform layer on Windows (see platform.h): names and arguments are
// UTF-8 inside the tool and UTF-16 at the system's interface.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"
#include "platform/windows_text.h"
#include "safe_file.h"

namespace prh_tool {

bool Wide(const std::string &utf8, std::wstring &out) {
  out.clear();
  if (utf8.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                    static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      &out[0], n);
  return true;
}

std::string Narrow(const wchar_t *wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

namespace {

int OpenWide(const std::string &path, int flags) {
  std::wstring w;
  if (path.empty() || !Wide(path, w)) {
    errno = path.empty() ? ENOENT : EINVAL;
    return -1;
  }
  return _wopen(w.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

}  // namespace

int OpenRead(const std::string &path) { return OpenWide(path, _O_RDONLY); }

int OpenWriteExisting(const std::string &path) { return OpenWide(path, _O_WRONLY); }

// Links on Windows need rights a user rarely has; the log is simply opened.
int CreateLogFile(const std::string &path) {
  return OpenWide(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
}

// A pipe (a bus's connection, or a pipe from another program) is watched
// in slices of 10 ms until it holds bytes; a pipe that fails or is closed
// is readable too, for the read to report. Anything else (a file, the
// console) is taken as readable at once, and the read that follows blocks.
bool WaitReadable(int fd, int ms) {
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return true;
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms < 0 ? 0 : ms);
  for (;;) {
    DWORD bytes = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &bytes, nullptr) || bytes > 0) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return false;
    Sleep(static_cast<DWORD>(until - now < 10 ? until - now : 10));
  }
}

void DiscardOutput() {
  const int null = _open("NUL", _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  if (null < 0) return;
  _dup2(null, 1);
  _close(null);
}

FileId IdOfDescriptor(int fd) {
  FileId id;
  BY_HANDLE_FILE_INFORMATION info;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info)) {
    id.dev = info.dwVolumeSerialNumber;
    id.ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
  }
  return id;
}

void WallTime(int64_t &seconds, long &micros) {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  // 100-nanosecond steps since 1601.
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const uint64_t since1970 = ticks - 116444736000000000ULL;
  seconds = static_cast<int64_t>(since1970 / 10000000);
  micros = static_cast<long>(since1970 % 10000000 / 10);
}

void PrepareConsole(int &argc, char **&argv) {
  // The arguments as the system holds them (UTF-16), not as the code page
  // of the moment would spell them.
  static std::vector<std::string> args;
  static std::vector<char *> pointers;
  int n = 0;
  wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide) {
    args.clear();
    for (int i = 0; i < n; ++i) args.push_back(Narrow(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string &a : args) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    argc = n;
    argv = pointers.data();
  }
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The console's code page outlives the process: the user's is put back.
  static UINT before = GetConsoleOutputCP();
  if (before != 0 && SetConsoleOutputCP(CP_UTF8)) std::atexit([] { SetConsoleOutputCP(before); });
}

}  // namespace prh_tool
