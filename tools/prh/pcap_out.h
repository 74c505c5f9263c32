// Telegrams into a pcap file (the classic format), one packet each. Link type
// DLT_USER0 (147) for plain captures; DLT_USER1 (148) for the node's own
// traffic, where a one-byte header ahead of the telegram gives the
// direction (kToNode: a request the node received, kFromNode: its reply).
#ifndef PRH_TOOL_PCAP_OUT_H
#define PRH_TOOL_PCAP_OUT_H

#include <cstdio>
#include <string>

#include "prh.h"

namespace prh_tool {

constexpr int kLinkPlain = 147;     // DLT_USER0
constexpr int kLinkDirected = 148;  // DLT_USER1
constexpr unsigned char kToNode = 0x00;
constexpr unsigned char kFromNode = 0x01;

// Link types below this are written; the registered pcap link types lie
// there, and a larger number would make a file no reader knows.
constexpr int kLinkLimit = 300;
bool PcapLinkWritable(int link);

class PcapOut {
 public:
  PcapOut() = default;
  PcapOut(const PcapOut &) = delete;
  PcapOut &operator=(const PcapOut &) = delete;
  ~PcapOut();

  // Opens `path` ("-": standard output) for packets of link type `link`.
  // A regular file (or a new one) is written as a temporary file beside it
  // and replaces it only at Finish, so a refused, failed or killed run
  // leaves it as it was; anything else (a device, a FIFO) is written in
  // place. False with `error` set when it cannot.
  bool Open(const std::string &path, int link, std::string &error);
  // Flushes the last packets and puts the capture in place. False with
  // `error` set when it could not: the file named is then as it was.
  bool Finish(std::string &error);
  // Writes one packet: `n` bytes of t, after the direction byte when the
  // link type is kLinkDirected. `timestamp` "seconds.micros", or empty for
  // the time now.
  void Write(const Telegram &t, unsigned n, const std::string &timestamp, unsigned char direction);
  // Flushes; false on a write error.
  bool Flush();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  void Abandon();

  std::FILE *file_ = nullptr;
  std::string target_;  // the file replaced at Finish (a symlink resolved)
  std::string tmp_;     // the capture until then; empty when written in place
  std::string shown_;   // the name as given, escaped for messages
  int link_ = kLinkPlain;
};

}  // namespace prh_tool

#endif
