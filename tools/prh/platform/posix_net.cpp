// The bus's sockets on POSIX (see bus/bus_net.h): descriptors, poll, and
// stop requests as signals that wake a wait through a pipe of its own.
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "bus/bus_net.h"
#include "cli.h"

namespace prh_tool {

static_assert(sizeof(sockaddr_un{}.sun_path) == kSocketPathBytes, "sun_path");

namespace {

volatile sig_atomic_t gStopRequest = 0;
// A signal that comes between a wait's look at gStopRequest and its poll
// still ends that poll: the handler writes a byte to this pipe, and every
// wait watches its read end.
int gWake[2] = {-1, -1};

// What SIGINT and SIGTERM did before (the temporary-file handler): the
// action of a stop request the run has not answered within the grace time
// (a write blocked on a reader that takes nothing). A repeated request
// changes nothing: a caller may well signal twice.
struct sigaction gFallback[2];
constexpr unsigned kGraceSeconds = 5;

extern "C" void GiveUp(int) {
  sigaction(SIGINT, &gFallback[0], nullptr);
  sigaction(SIGTERM, &gFallback[1], nullptr);
  raise(gStopRequest);
}

extern "C" void OnStopRequest(int sig) {
  if (gStopRequest != 0) return;
  gStopRequest = sig;
  alarm(kGraceSeconds);
  const int saved = errno;
  const char byte = 1;
  if (gWake[1] >= 0 && write(gWake[1], &byte, 1) < 0) {
    // A full pipe wakes the wait already.
  }
  errno = saved;
}

sockaddr_un UnixAddress(const std::string &path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);  // checked by ParseBusAddress
  return sa;
}

// A file's permission bits as chmod takes them: "0644".
std::string OctalMode(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

void NoDelay(int fd) {
  // Telegrams are small and each should leave at once (fails harmlessly on
  // a UNIX-domain socket).
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

bool NetStart(std::string &) {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

Sock ConnectBus(const BusAddress &a, std::string &error) {
  if (!a.tcp) {
    const sockaddr_un sa = UnixAddress(a.path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
      error = a.Shown() + ": cannot connect: " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return kNoSock;
    }
    return fd;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  const int rc = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &res);
  if (rc != 0) {
    error = a.Shown() + ": " + gai_strerror(rc);
    return kNoSock;
  }
  int fd = -1;
  int err = 0;
  for (addrinfo *r = res; r && fd < 0; r = r->ai_next) {
    fd = socket(r->ai_family, r->ai_socktype | SOCK_CLOEXEC, r->ai_protocol);
    if (fd >= 0 && connect(fd, r->ai_addr, r->ai_addrlen) != 0) {
      err = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd < 0) {
    error = a.Shown() + ": cannot connect: " + std::strerror(err);
    return kNoSock;
  }
  NoDelay(fd);
  return fd;
}

Sock ListenTcp(const BusAddress &a, std::string &bound, std::string &error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *res = nullptr;
  const int rc = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &res);
  if (rc != 0) {
    error = a.Shown() + ": " + gai_strerror(rc);
    return kNoSock;
  }
  const int fd = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, res->ai_addr, res->ai_addrlen) != 0 || listen(fd, 64) != 0) {
    error = a.Shown() + ": cannot listen: " + std::strerror(errno);
    freeaddrinfo(res);
    if (fd >= 0) close(fd);
    return kNoSock;
  }
  freeaddrinfo(res);
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) == 0)
    getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
  bound = HostPort(host, port);
  return fd;
}

Sock ListenUnix(const std::string &path, unsigned mode, std::string &error) {
  const sockaddr_un sa = UnixAddress(path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The file is born with `mode` at most: no moment in which another user
  // could connect through a wider one. (The bus has one thread: the umask
  // changed for the bind is no other thread's.)
  const mode_t before = umask(static_cast<mode_t>(~mode & 0777));
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
  const int err = errno;
  umask(before);
  errno = err;
  if (!bound || listen(fd, 64) != 0) {
    error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return kNoSock;
  }
  return fd;
}

PathKind KindOfPath(const std::string &path, FileId &id) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return PathKind::kNone;
  if (!S_ISSOCK(st.st_mode)) return PathKind::kOther;
  id.dev = static_cast<uint64_t>(st.st_dev);
  id.ino = static_cast<uint64_t>(st.st_ino);
  id.known = true;
  return PathKind::kSocket;
}

int ProbeUnix(const std::string &path, std::string &error) {
  const sockaddr_un sa = UnixAddress(path);
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool live =
      probe >= 0 && connect(probe, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
  const int err = errno;
  if (probe >= 0) close(probe);
  if (live) return 1;
  if (err == ECONNREFUSED) return 0;
  error = std::strerror(err);
  return -1;
}

bool RemovePath(const std::string &path, std::string &error) {
  if (unlink(path.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

Sock AcceptSock(Sock listener, bool &outOfDescriptors) {
  const int fd =
      accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  outOfDescriptors =
      fd < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
  if (fd < 0) return kNoSock;  // EAGAIN, a connection gone already, or out of descriptors
  NoDelay(fd);
  return fd;
}

long RecvSome(Sock s, char *buf, size_t n) {
  const ssize_t got = recv(static_cast<int>(s), buf, n, 0);
  if (got >= 0) return static_cast<long>(got);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kSockFailed;
}

long SendSome(Sock s, const char *data, size_t n) {
  const ssize_t put = send(static_cast<int>(s), data, n, MSG_NOSIGNAL);
  if (put >= 0) return static_cast<long>(put);
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kSockFailed;
}

void ShutdownSend(Sock s) { shutdown(static_cast<int>(s), SHUT_WR); }

void CloseSock(Sock s) {
  if (s != kNoSock) close(static_cast<int>(s));
}

std::string SockError() { return std::strerror(errno); }

void CatchStopRequests() {
  if (gWake[0] >= 0 || pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The temporary-file handler is set first and replaced here for good (a
  // later save keeps this one): a stop request ends the wait, and the
  // loop's clean stop puts every file in place. A write blocked on a full
  // pipe returns (no SA_RESTART) and reports it; a run that has not ended
  // kGraceSeconds later ends as the signal would have ended it, its
  // temporary files removed.
  CatchSignals();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopRequest;
  sigaction(SIGINT, &sa, &gFallback[0]);
  sigaction(SIGTERM, &sa, &gFallback[1]);
  sa.sa_handler = GiveUp;
  sigaction(SIGALRM, &sa, nullptr);
}

int StopRequest() { return gStopRequest; }

int WaitSockets(SockWait *w, size_t n, int ms) {
  if (StopRequest() != 0) return 0;
  static std::vector<pollfd> fds;
  fds.resize(n + 1);
  for (size_t i = 0; i < n; ++i) {
    short events = 0;
    if (w[i].want & kWantRead) events |= POLLIN;
    if (w[i].want & kWantWrite) events |= POLLOUT;
    fds[i] = {static_cast<int>(w[i].sock), events, 0};
  }
  fds[n] = {gWake[0], POLLIN, 0};  // -1 (no stop requests caught) is skipped
  const int rc = poll(fds.data(), n + 1, ms);
  if (rc < 0) return errno == EINTR ? 0 : -1;
  if (StopRequest() != 0) return 0;
  for (size_t i = 0; i < n; ++i) {
    const short r = fds[i].revents;
    w[i].got = static_cast<short>(((r & POLLIN) ? kCanRead : 0) | ((r & POLLOUT) ? kCanWrite : 0) |
                                  ((r & (POLLHUP | POLLERR | POLLNVAL)) ? kHungUp : 0));
  }
  return rc;
}

bool JoinBus(const char *command, const std::string &text, const std::string &tokenFile,
             const std::string &name, long node) {
  const Sock s = ConnectTo(command, text, tokenFile, name, node);
  if (s == kNoSock) return false;
  const int fd = static_cast<int>(s);
  if (dup2(fd, 0) < 0 || dup2(fd, 1) < 0) {
    std::fprintf(stderr, "%s: %s\n", command, std::strerror(errno));
    close(fd);
    return false;
  }
  close(fd);
  return true;
}

bool NeedsToken(const BusAddress &a) { return a.tcp; }

bool RandomBytes(unsigned char *p, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(p + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got == n) return true;
  // A kernel without getrandom: the device.
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  got = 0;
  while (got < n) {
    const ssize_t r = read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  return got == n;
}

bool TokenFolder(bool create, std::string &folder, std::string &error) {
  const char *run = std::getenv("XDG_RUNTIME_DIR");
  if (run != nullptr && run[0] == '/')
    folder = std::string(run) + "/prh";
  else
    folder = "/tmp/prh-" + std::to_string(geteuid());
  if (create && mkdir(folder.c_str(), 0700) == 0) {
    chmod(folder.c_str(), 0700);  // the umask may have taken the owner's bits too
  } else if (create && errno != EEXIST) {
    error = Shown(folder) + ": cannot make the token folder: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) {
    error = Shown(folder) + ": " + std::strerror(errno);
    return false;
  }
  // Anyone may make a folder of that name in /tmp first: it is used only
  // when it is this user's own and closed to everyone else.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    error = Shown(folder) + ": refused as the token folder: " +
            (!S_ISDIR(st.st_mode) ? std::string("not a folder")
             : st.st_uid != geteuid()
                 ? "owned by uid " + std::to_string(st.st_uid)
                 : std::string("open to group or others (mode ") + OctalMode(st.st_mode) + ")");
    return false;
  }
  folder += '/';
  return true;
}

std::string TokenFileName(const BusAddress &a, const std::string &port) {
  return a.tcp ? "tcp-" + port + ".token" : std::string();
}

bool ReadTokenFile(const std::string &path, bool mustBePrivate, std::string &token,
                   std::string &error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = Shown(path) + ": cannot read: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || (mustBePrivate && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)) {
    error = Shown(path) + (S_ISREG(st.st_mode)
                               ? ": is readable by group or others (mode " + OctalMode(st.st_mode) +
                                     "); a token file must be " + "private (chmod 600)"
                               : std::string(": is not a file"));
    close(fd);
    return false;
  }
  std::string text;
  char buf[512];
  ssize_t n;
  while (text.size() < 4096 && (n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Shown(path) + ": cannot read: " + std::strerror(errno);
      close(fd);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  token = TrimSpace(text);
  return true;
}

bool WriteTokenFile(const std::string &path, const std::string &token, FileId &id,
                    std::string &error) {
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  unlink(tmp.c_str());  // a file of an earlier bus of this number, in a folder of our own
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = Shown(tmp) + ": cannot write: " + std::strerror(errno);
    return false;
  }
  const std::string text = token + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       fchmod(fd, 0600) == 0;
  const int err = errno;
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if (close(fd) != 0 || !written || rename(tmp.c_str(), path.c_str()) != 0) {
    error = Shown(path) + ": cannot write: " + std::strerror(written ? errno : err);
    unlink(tmp.c_str());
    return false;
  }
  id = FileId{};
  if (known) {
    id.dev = static_cast<uint64_t>(st.st_dev);
    id.ino = static_cast<uint64_t>(st.st_ino);
    id.known = true;
  }
  return true;
}

void RemoveTokenFile(const std::string &path, const FileId &id) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  FileId now;
  now.dev = static_cast<uint64_t>(st.st_dev);
  now.ino = static_cast<uint64_t>(st.st_ino);
  now.known = true;
  if (now == id) unlink(path.c_str());
}

PeerCred PeerOf(Sock s) {
  PeerCred c;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(s), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return c;
  c.known = true;
  c.uid = static_cast<long>(cred.uid);
  c.gid = static_cast<long>(cred.gid);
  c.pid = static_cast<long>(cred.pid);
#ifdef SO_PEERGROUPS
  // The peer's supplementary groups as they were when it connected.
  gid_t groups[sizeof c.groups / sizeof c.groups[0]];
  socklen_t glen = sizeof groups;
  if (getsockopt(static_cast<int>(s), SOL_SOCKET, SO_PEERGROUPS, groups, &glen) == 0) {
    c.groupCount = glen / sizeof groups[0];
    for (size_t i = 0; i < c.groupCount; ++i) c.groups[i] = static_cast<long>(groups[i]);
  }
#endif
  return c;
}

std::string PeerAddress(Sock s) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
  if (getpeername(static_cast<int>(s), reinterpret_cast<sockaddr *>(&ss), &len) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr *>(&ss), len, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return HostPort(host, port);
}

namespace {

bool AllDigits(const std::string &s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool LookUpUser(const std::string &text, long &id, std::string &shown, std::string &error) {
  const passwd *pw =
      AllDigits(text) ? getpwuid(static_cast<uid_t>(std::stol(text))) : getpwnam(text.c_str());
  if (pw) {
    id = static_cast<long>(pw->pw_uid);
    shown = std::string(pw->pw_name) + "(" + std::to_string(id) + ")";
    return true;
  }
  if (!AllDigits(text)) {
    error = "no user named '" + Shown(text) + "'";
    return false;
  }
  id = std::stol(text);  // a number with no account is a user all the same
  shown = text;
  return true;
}

bool LookUpGroup(const std::string &text, long &id, std::string &shown, std::string &error) {
  const group *gr =
      AllDigits(text) ? getgrgid(static_cast<gid_t>(std::stol(text))) : getgrnam(text.c_str());
  if (gr) {
    id = static_cast<long>(gr->gr_gid);
    shown = std::string(gr->gr_name) + "(" + std::to_string(id) + ")";
    return true;
  }
  if (!AllDigits(text)) {
    error = "no group named '" + Shown(text) + "'";
    return false;
  }
  id = std::stol(text);
  shown = text;
  return true;
}

long OwnUser(std::string &shown) {
  long id = 0;
  std::string error;
  LookUpUser(std::to_string(geteuid()), id, shown, error);
  return id;
}

int64_t MonoMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace prh_tool
