// What the bus server and its clients share: addresses, sockets, the clock
// and a line reader for a non-blocking connection.
#ifndef PRH_TOOL_BUS_NET_H
#define PRH_TOOL_BUS_NET_H

#include <cstdint>
#include <string>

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

// False with `error` set when `text` names no address. `listen` takes the
// --tcp spelling too: a bare PORT means the loopback address.
bool ParseBusAddress(const std::string &text, bool listen, BusAddress &out, std::string &error);

// Connects (blocking) and returns the descriptor, or -1 with `error` set.
int ConnectBus(const BusAddress &a, std::string &error);

// Connects to the bus at `text` and makes the connection standard input
// and output; a write to a bus that went away is an error, not a signal.
// False with a message on stderr when it cannot.
bool JoinBus(const char *command, const std::string &text);

// The monotonic clock in microseconds (WallNow, in cli.h, is the real-time
// clock as a timestamp).
int64_t MonoMicros();

// Writes all of `data` to a blocking descriptor; false on an error.
bool WriteAll(int fd, const std::string &data);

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
