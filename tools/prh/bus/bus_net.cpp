// Bus addresses and whole writes, the same on every system; the sockets
// themselves are the platform layer's (platform/posix_net.cpp,
// platform/windows_net.cpp).
#include "bus_net.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

std::string HostPort(const std::string &host, const std::string &port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

std::string BusAddress::Shown() const {
  return tcp ? "tcp:" + HostPort(host, port) : "unix:" + prh_tool::Shown(path);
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
  if (out.path.size() >= kSocketPathBytes) {
    error = "socket path '" + prh_tool::Shown(out.path) + "' is longer than " +
            std::to_string(kSocketPathBytes - 1) + " bytes";
    return false;
  }
  return true;
}

bool TokensMatch(const std::string &given, const std::string &expected) {
  // Every byte of the expected token is looked at, whatever was given.
  unsigned diff = given.size() == expected.size() ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    const char g = given.empty() ? '\0' : given[i % given.size()];
    diff |= static_cast<unsigned char>(g ^ expected[i]);
  }
  return diff == 0 && !expected.empty();
}

std::string TrimSpace(const std::string &s) {
  const char *const space = " \t\r\n\f\v";
  const size_t from = s.find_first_not_of(space);
  if (from == std::string::npos) return std::string();
  return s.substr(from, s.find_last_not_of(space) - from + 1);
}

bool FindToken(const BusAddress &a, const std::string &tokenFile, std::string &token,
               std::string &error) {
  token.clear();
  if (!tokenFile.empty()) {
    if (!ReadTokenFile(tokenFile, false, token, error)) return false;
    if (token.empty()) {
      error = Shown(tokenFile) + ": holds no token";
      return false;
    }
    return true;
  }
  const char *env = std::getenv("PRH_BUS_TOKEN");
  if (env != nullptr && !(token = TrimSpace(env)).empty()) return true;
  // The per-user file of the listener, when there is one to read; none
  // found, the client goes on without and the bus says what it needs.
  const std::string name = TokenFileName(a, a.port);
  std::string folder, ignored;
  if (name.empty() || !TokenFolder(false, folder, ignored)) return true;
  if (!ReadTokenFile(folder + name, false, token, ignored)) token.clear();
  return true;
}

bool ValidName(const std::string &name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '_' || c == '-'))
      return false;
  return true;
}

std::string DefaultName(const std::string &command) {
  return command + "-" + std::to_string(static_cast<long>(getpid()));
}

std::string HelloLine(const std::string &name, long node) {
  std::string line = std::string(kHelloDirective) + " " + name;
  if (node >= 0) line += " node " + std::to_string(node);
  return line + "\n";
}

Sock ConnectTo(const char *command, const std::string &text, const std::string &tokenFile,
               const std::string &name, long node) {
  BusAddress a;
  std::string error, token;
  Sock s = kNoSock;
  if (NetStart(error) && ParseBusAddress(text, false, a, error) &&
      (!NeedsToken(a) || FindToken(a, tokenFile, token, error)))
    s = ConnectBus(a, error);
  if (s != kNoSock && !token.empty() &&
      !WriteAll(s, std::string(kTokenDirective) + " " + token + "\n")) {
    error = a.Shown() + ": write error: " + SockError();
    CloseSock(s);
    s = kNoSock;
  }
  if (s != kNoSock && !name.empty() && !WriteAll(s, HelloLine(name, node))) {
    error = a.Shown() + ": write error: " + SockError();
    CloseSock(s);
    s = kNoSock;
  }
  if (s == kNoSock) std::fprintf(stderr, "%s: %s\n", command, error.c_str());
  return s;
}

bool WriteAll(Sock s, const std::string &data) {
  size_t off = 0;
  while (off < data.size()) {
    const long n = SendSome(s, data.data() + off, data.size() - off);
    if (n == kWouldBlock) continue;  // a blocking socket says so only when interrupted
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace prh_tool
