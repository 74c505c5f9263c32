// Telegrams into a pcap file through libpcap, one packet each. Link type
// DLT_USER0 (147) for plain captures; DLT_USER1 (148) for the node's own
// traffic, where a one-byte header ahead of the telegram gives the
// direction (kToNode: a request the node received, kFromNode: its reply).
#ifndef PRH_TOOL_PCAP_OUT_H
#define PRH_TOOL_PCAP_OUT_H

#include <string>

#include "prh.h"

namespace prh_tool {

constexpr int kLinkPlain = 147;     // DLT_USER0
constexpr int kLinkDirected = 148;  // DLT_USER1
constexpr unsigned char kToNode = 0x00;
constexpr unsigned char kFromNode = 0x01;

// True when the tool was built with libpcap.
bool PcapAvailable();

class PcapOut {
 public:
  PcapOut() = default;
  PcapOut(const PcapOut &) = delete;
  PcapOut &operator=(const PcapOut &) = delete;
  ~PcapOut();

  // Opens `path` ("-": standard output) for packets of link type `link`.
  // False with `error` set when it cannot.
  bool Open(const std::string &path, int link, std::string &error);
  // Writes one packet: `n` bytes of t, after the direction byte when the
  // link type is kLinkDirected. `timestamp` "seconds.micros", or empty for
  // the time now.
  void Write(const Telegram &t, unsigned n, const std::string &timestamp, unsigned char direction);
  // Flushes; false on a write error.
  bool Flush();
  bool IsOpen() const { return dumper_ != nullptr; }

 private:
  void *pcap_ = nullptr;
  void *dumper_ = nullptr;
  int link_ = kLinkPlain;
};

}  // namespace prh_tool

#endif
