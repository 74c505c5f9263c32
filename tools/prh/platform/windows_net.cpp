// The bus's sockets on Windows (see bus/bus_net.h): Winsock and WSAPoll,
// stop requests from the console's control handler, and a node on the bus
// fed through pipes, as the C runtime's descriptors cannot be sockets.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <afunix.h>
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bus/bus_net.h"
#include "platform.h"
#include "platform/windows_text.h"
#include "safe_file.h"

namespace prh_tool {

static_assert(sizeof(sockaddr_un{}.sun_path) == kSocketPathBytes, "sun_path");

namespace {

// The first stop request (SIGINT or SIGTERM), set by the console's control
// handler on its own thread.
volatile LONG gStopRequest = 0;
// A run that has not ended this long after a stop request (a write
// blocked on a reader that takes nothing) is ended with its temporary
// files removed, as Ctrl-C ends a program. (The system's way out would
// flush the C runtime's output first, and block on it.) A repeated request
// changes nothing.
constexpr DWORD kGraceMs = 5000;
constexpr UINT kStoppedByCtrlC = 0xC000013A;  // STATUS_CONTROL_C_EXIT

// A wait looks at the stop request this often.
constexpr int kStopSliceMs = 50;

BOOL WINAPI OnConsoleStop(DWORD type) {
  const LONG sig = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
  if (InterlockedCompareExchange(&gStopRequest, sig, 0) != 0) return TRUE;
  // The process ending cuts this wait short (its threads go with it). After
  // a close, logoff or shutdown the system ends the process itself a few
  // seconds on.
  Sleep(kGraceMs);
  RemoveTempsNow();
  TerminateProcess(GetCurrentProcess(), kStoppedByCtrlC);
  return FALSE;
}

// The Winsock failures a user meets, in the words the tool uses on Linux
// (the system's own texts depend on its language, and wine has few).
struct SockErrorText {
  int code;
  const char *text;
};
constexpr SockErrorText kSockErrorTexts[] = {
    {WSAEACCES, "Permission denied"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open files"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAENOTCONN, "Transport endpoint is not connected"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAHOST_NOT_FOUND, "Name or service not known"},
    {WSATRY_AGAIN, "Temporary failure in name resolution"},
    {WSANO_DATA, "No address associated with hostname"},
};

std::string MessageOf(int code) {
  for (const SockErrorText &e : kSockErrorTexts)
    if (e.code == code) return e.text;
  char *text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : "error";
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
    out.pop_back();
  return out + " (" + std::to_string(code) + ")";
}

// A failure of a UNIX-domain socket; a Windows without them says why.
std::string UnixSocketError(int code) {
  return code == WSAEAFNOSUPPORT
             ? "this Windows has no UNIX-domain sockets (Windows 10 1803 and later have "
               "them); use a tcp:HOST:PORT address"
             : MessageOf(code);
}

SOCKET AsSocket(Sock s) { return static_cast<SOCKET>(s); }

// A socket of this process only (child processes do not inherit it).
SOCKET NewSocket(int family, int type, int protocol) {
  const SOCKET s = socket(family, type, protocol);
  if (s != INVALID_SOCKET)
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

void NonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

void NoDelay(SOCKET s) {
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
}

sockaddr_un UnixAddress(const std::string &path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);  // checked by ParseBusAddress
  return sa;
}

// A node on the bus: the connection's bytes go into a pipe that is the
// node's standard input, and what the node writes to its standard output
// comes out of another pipe onto the connection.
struct Relay {
  SOCKET sock = INVALID_SOCKET;
  HANDLE toNode = nullptr;    // the write end of standard input's pipe
  HANDLE fromNode = nullptr;  // the read end of standard output's pipe
  HANDLE outThread = nullptr;
};
Relay gRelay;

bool WriteAllTo(HANDLE h, const char *p, DWORD n) {
  DWORD put = 0;
  for (DWORD off = 0; off < n; off += put)
    if (!WriteFile(h, p + off, n - off, &put, nullptr)) return false;
  return true;
}

DWORD WINAPI BusToNode(void *) {
  char buf[16 * 1024];
  int n = 0;
  while ((n = recv(gRelay.sock, buf, sizeof buf, 0)) > 0)
    if (!WriteAllTo(gRelay.toNode, buf, static_cast<DWORD>(n))) break;
  CloseHandle(gRelay.toNode);  // the node reads to its end
  return 0;
}

DWORD WINAPI NodeToBus(void *) {
  char buf[16 * 1024];
  DWORD got = 0;
  while (ReadFile(gRelay.fromNode, buf, sizeof buf, &got, nullptr) && got > 0)
    if (!WriteAll(static_cast<Sock>(gRelay.sock), std::string(buf, got))) break;
  shutdown(gRelay.sock, SD_SEND);
  CloseHandle(gRelay.fromNode);  // a node that writes on finds the bus gone
  return 0;
}

// At exit the node's last lines still reach the bus.
void DrainRelay() {
  std::fflush(stdout);
  _close(1);
  if (gRelay.outThread) WaitForSingleObject(gRelay.outThread, 10000);
}

// Puts one end of a new pipe at descriptor `fd`; the other end in `keep`.
bool PipeAt(int fd, HANDLE &keep) {
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 64 * 1024)) return false;
  const bool in = fd == 0;
  const int crt = _open_osfhandle(reinterpret_cast<intptr_t>(in ? read : write),
                                  (in ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
  if (crt < 0 || _dup2(crt, fd) != 0) return false;
  _close(crt);
  keep = in ? write : read;
  return true;
}

}  // namespace

bool NetStart(std::string &error) {
  static bool started = false;
  if (started) return true;
  WSADATA data;
  const int rc = WSAStartup(MAKEWORD(2, 2), &data);
  if (rc != 0) {
    error = "cannot start Winsock: " + MessageOf(rc);
    return false;
  }
  started = true;
  return true;
}

Sock ConnectBus(const BusAddress &a, std::string &error) {
  if (!a.tcp) {
    const sockaddr_un sa = UnixAddress(a.path);
    const SOCKET s = NewSocket(AF_UNIX, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET ||
        connect(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == SOCKET_ERROR) {
      error = a.Shown() + ": cannot connect: " + UnixSocketError(WSAGetLastError());
      if (s != INVALID_SOCKET) closesocket(s);
      return kNoSock;
    }
    return static_cast<Sock>(s);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  const int rc = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &res);
  if (rc != 0) {
    error = a.Shown() + ": " + MessageOf(rc);
    return kNoSock;
  }
  SOCKET s = INVALID_SOCKET;
  int err = 0;
  for (addrinfo *r = res; r && s == INVALID_SOCKET; r = r->ai_next) {
    s = NewSocket(r->ai_family, r->ai_socktype, r->ai_protocol);
    if (s != INVALID_SOCKET &&
        connect(s, r->ai_addr, static_cast<int>(r->ai_addrlen)) == SOCKET_ERROR) {
      err = WSAGetLastError();
      closesocket(s);
      s = INVALID_SOCKET;
    } else if (s == INVALID_SOCKET) {
      err = WSAGetLastError();
    }
  }
  freeaddrinfo(res);
  if (s == INVALID_SOCKET) {
    error = a.Shown() + ": cannot connect: " + MessageOf(err);
    return kNoSock;
  }
  NoDelay(s);
  return static_cast<Sock>(s);
}

Sock ListenTcp(const BusAddress &a, std::string &bound, std::string &error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *res = nullptr;
  const int rc = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &res);
  if (rc != 0) {
    error = a.Shown() + ": " + MessageOf(rc);
    return kNoSock;
  }
  const SOCKET s = NewSocket(res->ai_family, SOCK_STREAM, 0);
  // Windows lets a second program bind a port taken with SO_REUSEADDR;
  // the bus's port is its own.
  const BOOL one = TRUE;
  if (s != INVALID_SOCKET)
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one),
               sizeof one);
  if (s == INVALID_SOCKET ||
      bind(s, res->ai_addr, static_cast<int>(res->ai_addrlen)) == SOCKET_ERROR ||
      listen(s, 64) == SOCKET_ERROR) {
    error = a.Shown() + ": cannot listen: " + MessageOf(WSAGetLastError());
    freeaddrinfo(res);
    if (s != INVALID_SOCKET) closesocket(s);
    return kNoSock;
  }
  freeaddrinfo(res);
  NonBlocking(s);
  sockaddr_storage ss{};
  int len = sizeof ss;
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  if (getsockname(s, reinterpret_cast<sockaddr *>(&ss), &len) == 0)
    getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  bound = HostPort(host, port);
  return static_cast<Sock>(s);
}

// A socket file has no mode that keeps other users out here: a
// participant is let in by its token.
Sock ListenUnix(const std::string &path, unsigned, std::string &error) {
  const sockaddr_un sa = UnixAddress(path);
  const SOCKET s = NewSocket(AF_UNIX, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET ||
      bind(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == SOCKET_ERROR ||
      listen(s, 64) == SOCKET_ERROR) {
    error = UnixSocketError(WSAGetLastError());
    if (s != INVALID_SOCKET) closesocket(s);
    return kNoSock;
  }
  NonBlocking(s);
  return static_cast<Sock>(s);
}

PathKind KindOfPath(const std::string &path, FileId &id) {
  std::wstring w;
  if (!Wide(path, w) || GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES)
    return PathKind::kNone;
  // The entry itself, not what a link leads to: a UNIX-domain socket file
  // is a reparse point of its own kind.
  const HANDLE h = CreateFileW(
      w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return PathKind::kOther;
  constexpr DWORD kSocketTag = 0x80000023;  // IO_REPARSE_TAG_AF_UNIX
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION info;
  const bool socket = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      tag.ReparseTag == kSocketTag;
  if (socket && GetFileInformationByHandle(h, &info)) {
    id.dev = info.dwVolumeSerialNumber;
    id.ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
  }
  CloseHandle(h);
  return socket ? PathKind::kSocket : PathKind::kOther;
}

int ProbeUnix(const std::string &path, std::string &error) {
  const sockaddr_un sa = UnixAddress(path);
  const SOCKET s = NewSocket(AF_UNIX, SOCK_STREAM, 0);
  const bool live =
      s != INVALID_SOCKET && connect(s, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
  const int err = WSAGetLastError();
  if (s != INVALID_SOCKET) closesocket(s);
  if (live) return 1;
  if (err == WSAECONNREFUSED) return 0;
  error = UnixSocketError(err);
  return -1;
}

bool RemovePath(const std::string &path, std::string &error) {
  std::wstring w;
  if (Wide(path, w) && DeleteFileW(w.c_str())) return true;
  error = MessageOf(static_cast<int>(GetLastError()));
  return false;
}

Sock AcceptSock(Sock listener, bool &outOfDescriptors) {
  const SOCKET s = accept(AsSocket(listener), nullptr, nullptr);
  const int err = s == INVALID_SOCKET ? WSAGetLastError() : 0;
  outOfDescriptors = err == WSAEMFILE || err == WSAENOBUFS;
  if (s == INVALID_SOCKET) return kNoSock;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  NonBlocking(s);
  NoDelay(s);
  return static_cast<Sock>(s);
}

long RecvSome(Sock s, char *buf, size_t n) {
  const int want = n > 1 << 30 ? 1 << 30 : static_cast<int>(n);
  const int got = recv(AsSocket(s), buf, want, 0);
  if (got >= 0) return got;
  const int err = WSAGetLastError();
  return err == WSAEWOULDBLOCK || err == WSAEINTR ? kWouldBlock : kSockFailed;
}

long SendSome(Sock s, const char *data, size_t n) {
  const int want = n > 1 << 30 ? 1 << 30 : static_cast<int>(n);
  const int put = send(AsSocket(s), data, want, 0);
  if (put >= 0) return put;
  const int err = WSAGetLastError();
  return err == WSAEWOULDBLOCK || err == WSAEINTR ? kWouldBlock : kSockFailed;
}

void ShutdownSend(Sock s) { shutdown(AsSocket(s), SD_SEND); }

void CloseSock(Sock s) {
  if (s != kNoSock) closesocket(AsSocket(s));
}

std::string SockError() { return MessageOf(WSAGetLastError()); }

void CatchStopRequests() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The temporary-file handler goes first in the list, so this one, called
  // before it, keeps a stop request from touching a save in progress.
  CatchSignals();
  SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

int StopRequest() { return static_cast<int>(gStopRequest); }

int WaitSockets(SockWait *w, size_t n, int ms) {
  static std::vector<WSAPOLLFD> fds;
  fds.resize(n);
  // Every socket may be idle (a listener paused): WSAPoll takes none.
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    short events = 0;
    if (w[i].want & kWantRead) events |= POLLRDNORM;
    if (w[i].want & kWantWrite) events |= POLLWRNORM;
    fds[i] = {AsSocket(w[i].sock), events, 0};
    any = any || events != 0;
  }
  // WSAPoll cannot be woken by the console handler: wait in slices.
  const ULONGLONG until = ms < 0 ? 0 : GetTickCount64() + static_cast<ULONGLONG>(ms);
  for (bool first = true;; first = false) {
    if (StopRequest() != 0) return 0;
    int slice = kStopSliceMs;
    if (ms >= 0) {
      const ULONGLONG now = GetTickCount64();
      const ULONGLONG left = now >= until ? 0 : until - now;
      if (left == 0 && !first) return 0;
      if (left < static_cast<ULONGLONG>(slice)) slice = static_cast<int>(left);
    }
    int rc = 0;
    if (any) {
      rc = WSAPoll(fds.data(), static_cast<ULONG>(n), slice);
    } else {
      Sleep(static_cast<DWORD>(slice));
    }
    if (rc < 0) return -1;
    if (rc > 0) {
      for (size_t i = 0; i < n; ++i) {
        const short r = fds[i].revents;
        w[i].got = static_cast<short>(((r & POLLRDNORM) ? kCanRead : 0) |
                                      ((r & POLLWRNORM) ? kCanWrite : 0) |
                                      ((r & (POLLHUP | POLLERR | POLLNVAL)) ? kHungUp : 0));
      }
      return rc;
    }
  }
}

bool JoinBus(const char *command, const std::string &text, const std::string &tokenFile,
             const std::string &name, long node) {
  const Sock s = ConnectTo(command, text, tokenFile, name, node);
  if (s == kNoSock) return false;
  gRelay.sock = AsSocket(s);
  if (!PipeAt(0, gRelay.toNode) || !PipeAt(1, gRelay.fromNode)) {
    std::fprintf(stderr, "%s: cannot set up the connection's pipes: %s\n", command,
                 MessageOf(static_cast<int>(GetLastError())).c_str());
    return false;
  }
  HANDLE in = CreateThread(nullptr, 0, BusToNode, nullptr, 0, nullptr);
  gRelay.outThread = CreateThread(nullptr, 0, NodeToBus, nullptr, 0, nullptr);
  if (!in || !gRelay.outThread) {
    std::fprintf(stderr, "%s: cannot start the connection's threads\n", command);
    return false;
  }
  CloseHandle(in);
  std::atexit(DrainRelay);
  return true;
}

bool NeedsToken(const BusAddress &) { return true; }

bool RandomBytes(unsigned char *p, size_t n) {
  return BCryptGenRandom(nullptr, p, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

bool TokenFolder(bool create, std::string &folder, std::string &error) {
  const wchar_t *base = _wgetenv(L"LOCALAPPDATA");
  if (!base || !*base) {
    error = "LOCALAPPDATA is not set: no folder for the token file";
    return false;
  }
  const std::wstring w = std::wstring(base) + L"\\prh";
  folder = Narrow(w.c_str());
  if (create && !CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    error =
        folder + ": cannot make the token folder: " + MessageOf(static_cast<int>(GetLastError()));
    return false;
  }
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = folder + ": refused as the token folder: not a folder";
    return false;
  }
  folder += '\\';
  return true;
}

std::string TokenFileName(const BusAddress &a, const std::string &port) {
  if (a.tcp) return "tcp-" + port + ".token";
  // A socket is known by its absolute path: the 64-bit FNV-1a hash of it
  // in UTF-8, as the system spells it out.
  std::wstring w;
  if (!Wide(a.path, w)) return std::string();
  std::vector<wchar_t> full(32768);
  const DWORD n =
      GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) return std::string();
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : Narrow(full.data())) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "unix-%016llx.token", static_cast<unsigned long long>(hash));
  return name;
}

bool ReadTokenFile(const std::string &path, bool, std::string &token, std::string &error) {
  const int fd = OpenRead(path);
  if (fd < 0) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[512];
  int n;
  while (text.size() < 4096 && (n = _read(fd, buf, sizeof buf)) > 0)
    text.append(buf, static_cast<size_t>(n));
  const int err = errno;
  _close(fd);
  if (n < 0) {
    error = path + ": cannot read: " + std::strerror(err);
    return false;
  }
  token = TrimSpace(text);
  return true;
}

bool WriteTokenFile(const std::string &path, const std::string &token, FileId &id,
                    std::string &error) {
  std::wstring wPath, wTmp;
  const std::string tmp = path + ".tmp" + std::to_string(GetCurrentProcessId());
  if (!Wide(path, wPath) || !Wide(tmp, wTmp)) {
    error = path + ": not a name the system takes";
    return false;
  }
  DeleteFileW(wTmp.c_str());  // a file of an earlier bus of this number
  const HANDLE h = CreateFileW(wTmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = tmp + ": cannot write: " + MessageOf(static_cast<int>(GetLastError()));
    return false;
  }
  const std::string text = token + "\n";
  DWORD put = 0;
  const bool written = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                       put == text.size();
  BY_HANDLE_FILE_INFORMATION info;
  id = FileId{};
  if (GetFileInformationByHandle(h, &info)) {
    id.dev = info.dwVolumeSerialNumber;
    id.ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
  }
  CloseHandle(h);
  if (!written || !MoveFileExW(wTmp.c_str(), wPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = path + ": cannot write: " + MessageOf(static_cast<int>(GetLastError()));
    DeleteFileW(wTmp.c_str());
    return false;
  }
  return true;
}

void RemoveTokenFile(const std::string &path, const FileId &id) {
  std::wstring w;
  if (IdOf(path) == id && Wide(path, w)) DeleteFileW(w.c_str());
}

// The socket's owner is not asked here: every participant has the token.
PeerCred PeerOf(Sock) { return PeerCred{}; }

std::string PeerAddress(Sock s) {
  sockaddr_storage ss{};
  int len = sizeof ss;
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  if (getpeername(AsSocket(s), reinterpret_cast<sockaddr *>(&ss), &len) != 0) return "?";
  if (ss.ss_family == AF_UNIX) return "a local process";
  if (getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return HostPort(host, port);
}

bool LookUpUser(const std::string &, long &, std::string &, std::string &error) {
  error = "not on Windows: its bus lets in whoever has the token";
  return false;
}

bool LookUpGroup(const std::string &, long &, std::string &, std::string &error) {
  error = "not on Windows: its bus lets in whoever has the token";
  return false;
}

long OwnUser(std::string &shown) {
  shown.clear();
  return -1;
}

int64_t MonoMicros() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<int64_t>(now.QuadPart / frequency.QuadPart * 1000000 +
                              now.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

}  // namespace prh_tool
