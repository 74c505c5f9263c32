#include "pcap_out.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>

#if defined(PRH_HAVE_PCAP)
#include <pcap/pcap.h>
#endif

namespace prh_tool {

#if defined(PRH_HAVE_PCAP)

bool PcapAvailable() { return true; }

bool PcapOut::Open(const std::string &path, int link, std::string &error) {
  link_ = link;
  pcap_t *p = pcap_open_dead(link, 65535);
  if (!p) {
    error = "cannot start a pcap file";
    return false;
  }
  pcap_dumper_t *d = pcap_dump_open(p, path.c_str());
  if (!d) {
    error = path + ": " + pcap_geterr(p);
    pcap_close(p);
    return false;
  }
  pcap_ = p;
  dumper_ = d;
  return true;
}

void PcapOut::Write(const Telegram &t, unsigned n, const std::string &timestamp,
                    unsigned char direction) {
  if (!dumper_) return;
  pcap_pkthdr h{};
  if (timestamp.empty()) {
    gettimeofday(&h.ts, nullptr);
  } else {
    const char *dot = std::strchr(timestamp.c_str(), '.');
    h.ts.tv_sec = std::strtol(timestamp.c_str(), nullptr, 10);
    if (dot) {
      std::string micros = std::string(dot + 1).substr(0, 6);
      micros.resize(6, '0');
      h.ts.tv_usec = std::strtol(micros.c_str(), nullptr, 10);
    }
  }
  unsigned char packet[1 + sizeof t.bytes];
  unsigned len = 0;
  if (link_ == kLinkDirected) packet[len++] = direction;
  std::memcpy(packet + len, t.bytes, n);
  len += n;
  h.caplen = h.len = len;
  pcap_dump(static_cast<u_char *>(dumper_), &h, packet);
}

bool PcapOut::Flush() {
  return dumper_ == nullptr || pcap_dump_flush(static_cast<pcap_dumper_t *>(dumper_)) == 0;
}

PcapOut::~PcapOut() {
  if (dumper_) pcap_dump_close(static_cast<pcap_dumper_t *>(dumper_));
  if (pcap_) pcap_close(static_cast<pcap_t *>(pcap_));
}

#else

bool PcapAvailable() { return false; }
bool PcapOut::Open(const std::string &, int, std::string &error) {
  error = "this prh was built without libpcap";
  return false;
}
void PcapOut::Write(const Telegram &, unsigned, const std::string &, unsigned char) {}
bool PcapOut::Flush() { return true; }
PcapOut::~PcapOut() {}  // nothing to close

#endif

}  // namespace prh_tool
