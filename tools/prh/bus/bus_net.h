// What the bus server and its clients share: addresses, sockets, the clock
// and a line reader for a non-blocking connection.
#ifndef PRH_TOOL_BUS_NET_H
#define PRH_TOOL_BUS_NET_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "safe_file.h"

namespace prh_tool {

// A bus address as the user writes it: "unix:PATH", "tcp:HOST:PORT",
// "HOST:PORT" (a numeric port and no '/'), or a socket path.
struct BusAddress {
  bool tcp = false;
  std::string path;  // the socket file
  std::string host;  // "127.0.0.1" unless given
  std::string port;
  std::string Shown() const;  // "unix:PATH" or "tcp:HOST:PORT"
};

// "HOST:PORT", an IPv6 host in brackets ("[::1]:5555").
std::string HostPort(const std::string &host, const std::string &port);

// The longest socket path and its NUL (sun_path on Linux and Windows).
constexpr size_t kSocketPathBytes = 108;

// False with `error` set when `text` names no address. `listen` takes the
// --tcp spelling too: a bare PORT means the loopback address.
bool ParseBusAddress(const std::string &text, bool listen, BusAddress &out, std::string &error);

// The bus's sockets, one small layer over the system's (BSD sockets and
// poll on POSIX, Winsock and WSAPoll on Windows). A Sock holds a
// descriptor or a SOCKET; kNoSock is none.
using Sock = intptr_t;
constexpr Sock kNoSock = -1;

// Makes sockets usable in this process (Winsock started; on POSIX a write
// to a peer that left is an error, not SIGPIPE). False with `error` set.
bool NetStart(std::string &error);

// Connects (blocking), or kNoSock with `error` set.
Sock ConnectBus(const BusAddress &a, std::string &error);

// A listening, non-blocking socket, or kNoSock with `error` set. ListenTcp
// puts the address it took ("HOST:PORT", the port picked for port 0) in
// `bound`. ListenUnix binds PATH, which must not exist.
Sock ListenTcp(const BusAddress &a, std::string &bound, std::string &error);
Sock ListenUnix(const std::string &path, std::string &error);

// What is at a socket path: nothing, a socket file (its identity in `id`),
// or something else.
enum class PathKind { kNone, kSocket, kOther };
PathKind KindOfPath(const std::string &path, FileId &id);
// Whether a bus listens on the socket file at `path`: 1 yes, 0 nobody
// (a stale file), -1 cannot tell (`error` says why).
int ProbeUnix(const std::string &path, std::string &error);
// Removes a file by name; false with `error` set.
bool RemovePath(const std::string &path, std::string &error);

// A waiting connection, non-blocking, or kNoSock: none waits, or it failed
// (`outOfDescriptors` tells the failure worth waiting out; SockError()
// says what it was).
Sock AcceptSock(Sock listener, bool &outOfDescriptors);

// Moves bytes on a non-blocking socket: the count moved, 0 when the peer
// has closed (receiving), kWouldBlock, or kSockFailed (SockError() says
// why).
constexpr long kWouldBlock = -1;
constexpr long kSockFailed = -2;
long RecvSome(Sock s, char *buf, size_t n);
long SendSome(Sock s, const char *data, size_t n);
void ShutdownSend(Sock s);
void CloseSock(Sock s);
// The last socket call's failure, in words.
std::string SockError();

// One socket of a wait: what it waits for and what it got.
constexpr short kWantRead = 1, kWantWrite = 2;
constexpr short kCanRead = 1, kCanWrite = 2, kHungUp = 4;
struct SockWait {
  Sock sock;
  short want;
  short got;
};

// From here on a stop request (SIGINT or SIGTERM; on Windows Ctrl-C,
// Ctrl-Break or the console closing) ends the wait in progress instead of
// the process, and never interrupts anything else.
void CatchStopRequests();
// 0, or the first stop request: SIGINT or SIGTERM.
int StopRequest();

// Waits up to `ms` milliseconds (-1: no limit) until a socket is ready:
// the count ready, 0 on a timeout or a stop request, -1 on an error
// (SockError() says which).
int WaitSockets(SockWait *w, size_t n, int ms);

// Starts the sockets and connects (blocking) to the bus at `text`, or
// says why not on stderr ("COMMAND: ...") and returns kNoSock.
Sock ConnectTo(const char *command, const std::string &text);

// Connects to the bus at `text` and makes the connection standard input
// and output; a write to a bus that went away is an error, not a signal.
// False with a message on stderr when it cannot.
bool JoinBus(const char *command, const std::string &text);

// The monotonic clock in microseconds (WallNow, in cli.h, is the real-time
// clock as a timestamp).
int64_t MonoMicros();

// Writes all of `data` to a blocking socket; false on an error.
bool WriteAll(Sock s, const std::string &data);

// Splits what arrives on a connection into lines (LF, CR or CRLF). A line
// longer than the tool's limit is cut and flagged; `partial` tells whether
// bytes of an unfinished line are held.
class LineSplitter {
 public:
  template <class Each>
  void Feed(const char *p, size_t n, Each each) {
    for (size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (afterCr_ && c == '\n') {
        afterCr_ = false;
        continue;
      }
      afterCr_ = false;
      if (c == '\n' || c == '\r') {
        afterCr_ = c == '\r';
        each(line_, tooLong_);
        line_.clear();
        tooLong_ = false;
        continue;
      }
      if (line_.size() < kLimit)
        line_ += c;
      else
        tooLong_ = true;
    }
  }
  bool Partial() const { return !line_.empty() || tooLong_; }
  size_t Held() const { return line_.size(); }

 private:
  static constexpr size_t kLimit = size_t{64} * 1024;
  std::string line_;
  bool tooLong_ = false;
  bool afterCr_ = false;
};

}  // namespace prh_tool

#endif
