// The bus's sockets on POSIX (see bus/bus_net.h): descriptors, poll, and
// stop requests as signals that wake a wait through a pipe of its own.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "bus/bus_net.h"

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

Sock ListenUnix(const std::string &path, std::string &error) {
  const sockaddr_un sa = UnixAddress(path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0 ||
      listen(fd, 64) != 0) {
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

bool JoinBus(const char *command, const std::string &text) {
  const Sock s = ConnectTo(command, text);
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

int64_t MonoMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace prh_tool
