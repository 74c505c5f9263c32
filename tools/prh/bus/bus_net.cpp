#include "bus_net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli.h"

namespace prh_tool {

namespace {

bool AllDigits(const std::string &s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return std::stol(s) <= 65535;
}

bool SplitHostPort(const std::string &text, BusAddress &out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (!AllDigits(port) || host.find('/') != std::string::npos) return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  out.tcp = true;
  out.host = host.empty() ? "127.0.0.1" : host;
  out.port = port;
  return true;
}

}  // namespace

std::string BusAddress::Shown() const {
  return tcp ? "tcp:" + host + ":" + port : "unix:" + prh_tool::Shown(path);
}

bool ParseBusAddress(const std::string &text, bool listen, BusAddress &out, std::string &error) {
  out = BusAddress{};
  if (text.compare(0, 5, "unix:") == 0) {
    out.path = text.substr(5);
  } else if (text.compare(0, 4, "tcp:") == 0) {
    if (!SplitHostPort(text.substr(4), out)) {
      error = "'" + prh_tool::Shown(text) + "' is no tcp:HOST:PORT address";
      return false;
    }
    return true;
  } else if (listen && AllDigits(text)) {
    out.tcp = true;
    out.host = "127.0.0.1";
    out.port = text;
    return true;
  } else if (SplitHostPort(text, out)) {
    return true;
  } else {
    out.path = text;
  }
  if (out.path.empty()) {
    error = "an empty socket path";
    return false;
  }
  if (out.path.size() >= sizeof(sockaddr_un{}.sun_path)) {
    error = "socket path '" + prh_tool::Shown(out.path) + "' is longer than " +
            std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes";
    return false;
  }
  return true;
}

int ConnectBus(const BusAddress &a, std::string &error) {
  if (!a.tcp) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, a.path.c_str(), a.path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
      error = a.Shown() + ": cannot connect: " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return -1;
    }
    return fd;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  const int rc = getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &res);
  if (rc != 0) {
    error = a.Shown() + ": " + gai_strerror(rc);
    return -1;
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
    return -1;
  }
  // Telegrams are small and each should leave at once.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool JoinBus(const char *command, const std::string &text) {
  BusAddress a;
  std::string error;
  int fd = -1;
  if (!ParseBusAddress(text, false, a, error) || (fd = ConnectBus(a, error)) < 0) {
    std::fprintf(stderr, "%s: %s\n", command, error.c_str());
    return false;
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (dup2(fd, 0) < 0 || dup2(fd, 1) < 0) {
    std::fprintf(stderr, "%s: %s\n", command, std::strerror(errno));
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

bool WriteAll(int fd, const std::string &data) {
  size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace prh_tool
