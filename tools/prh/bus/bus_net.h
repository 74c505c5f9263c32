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
// `bound`. ListenUnix binds PATH, which must not exist, creating the
// socket file with `mode` under a umask that allows no more (never
// widened by the umask, never chmod-ed after the bind).
Sock ListenTcp(const BusAddress &a, std::string &bound, std::string &error);
Sock ListenUnix(const std::string &path, unsigned mode, std::string &error);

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

// Who may join. A UNIX-domain socket on POSIX is guarded by its file mode
// and the peer's user and group; every TCP listener (and on Windows every
// listener) by a token the participant sends as its first line,
// "@token TOKEN". A made token is 64 lowercase hex digits.
constexpr size_t kTokenBytes = 32;
const char *const kTokenDirective = "@token";

// Whether a connection to `a` needs the token line.
bool NeedsToken(const BusAddress &a);

// Fills `p` with bytes from the system's generator; false when it gives
// none.
bool RandomBytes(unsigned char *p, size_t n);

// The folder of this user's token files, with a separator at its end,
// made (mode 0700) when `create`; false with `error` set when it cannot be
// used (not a folder of this user's own, or open to others).
bool TokenFolder(bool create, std::string &folder, std::string &error);
// The per-user token file's name in that folder for the listener at `a`
// (`port`: the port as bound), or "" when `a` needs no token.
std::string TokenFileName(const BusAddress &a, const std::string &port);

// Reads a token from `path`, surrounding whitespace stripped. With
// `mustBePrivate`, a file that group or others may read is refused (on
// POSIX). False with `error` set.
bool ReadTokenFile(const std::string &path, bool mustBePrivate, std::string &token,
                   std::string &error);
// Writes `token` and a newline to `path` (mode 0600, through a temporary
// file beside it renamed into place); `id` is the file written.
bool WriteTokenFile(const std::string &path, const std::string &token, FileId &id,
                    std::string &error);
// Removes the token file at `path` when it is still the file `id`.
void RemoveTokenFile(const std::string &path, const FileId &id);

// `s` without the whitespace around it.
std::string TrimSpace(const std::string &s);

// Compares a token given with the bus's own in time that does not depend
// on where they differ.
bool TokensMatch(const std::string &given, const std::string &expected);

// The token a client sends to `a`: from `tokenFile` when given, else the
// environment's PRH_BUS_TOKEN, else the per-user token file of the
// listener. False with `error` set only when `tokenFile` cannot be read;
// `token` empty when none is found.
bool FindToken(const BusAddress &a, const std::string &tokenFile, std::string &token,
               std::string &error);

// Who is at the other end of a UNIX-domain connection (POSIX): user,
// group, the supplementary groups when the system says, and the process.
struct PeerCred {
  bool known = false;
  long uid = -1, gid = -1, pid = -1;
  long groups[64];
  size_t groupCount = 0;
};
PeerCred PeerOf(Sock s);
// The peer's address of a TCP connection, "HOST:PORT", or "?".
std::string PeerAddress(Sock s);

// Users and groups by name or number (POSIX): false with `error` set when
// there is none of that name. `shown` is "NAME(ID)" or "ID".
bool LookUpUser(const std::string &text, long &id, std::string &shown, std::string &error);
bool LookUpGroup(const std::string &text, long &id, std::string &shown, std::string &error);
// This process's user, as LookUpUser gives it.
long OwnUser(std::string &shown);

// A participant's name: 1..32 bytes of [A-Za-z0-9._-].
constexpr size_t kMaxNameBytes = 32;
bool ValidName(const std::string &name);
// The name a client takes without --name: its command and its process's
// number ("dump-4711").
std::string DefaultName(const std::string &command);
// The hello a participant sends after the token line: "@hello NAME", and
// " node N" for one that answers as node N (`node` 0..7; -1: none).
constexpr const char *kHelloDirective = "@hello";
std::string HelloLine(const std::string &name, long node);

// Starts the sockets and connects (blocking) to the bus at `text`, and
// sends the token line when the bus needs one (see FindToken), then the
// hello when `name` is given; or says why not on stderr ("COMMAND: ...")
// and returns kNoSock.
Sock ConnectTo(const char *command, const std::string &text, const std::string &tokenFile,
               const std::string &name = std::string(), long node = -1);

// Connects to the bus at `text` as ConnectTo does and makes the connection
// standard input and output; a write to a bus that went away is an error,
// not a signal. False with a message on stderr when it cannot.
bool JoinBus(const char *command, const std::string &text, const std::string &tokenFile,
             const std::string &name = std::string(), long node = -1);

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
