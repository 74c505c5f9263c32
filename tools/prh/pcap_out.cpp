#include "pcap_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "safe_file.h"

#if defined(PRH_HAVE_PCAP)
#include <pcap/pcap.h>
#endif

namespace prh_tool {

#if defined(PRH_HAVE_PCAP)

bool PcapAvailable() { return true; }

bool PcapLinkWritable(int link) {
  pcap_t *p = pcap_open_dead(link, 65535);
  FILE *f = p ? std::fopen("/dev/null", "wb") : nullptr;
  pcap_dumper_t *d = f ? pcap_dump_fopen(p, f) : nullptr;
  if (d)
    pcap_dump_close(d);  // closes f
  else if (f)
    std::fclose(f);
  if (p) pcap_close(p);
  return d != nullptr;
}

namespace {

// A temporary name beside `target` that no other run uses at the same time.
std::string TempNameFor(const std::string &target) {
  static unsigned count = 0;
  return target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

}  // namespace

bool PcapOut::Open(const std::string &path, int link, std::string &error) {
  link_ = link;
  shown_ = path == "-" ? "standard output" : Shown(path);
  auto fail = [&](const std::string &why) {
    error = shown_ + ": " + why;
    return false;
  };
  int fd = -1;
  if (path == "-") {
    // A descriptor of its own: libpcap closes what it writes to, and
    // standard output stays open for the tool's final check.
    fd = dup(STDOUT_FILENO);
    if (fd < 0) return fail(std::strerror(errno));
  } else {
    std::string why, dangling;
    if (!ResolveTarget(path, target_, dangling, why)) return fail(why);
    struct stat old;
    const bool exists = stat(target_.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return fail("is a folder");
    if (exists && !S_ISREG(old.st_mode)) {
      // A device or a FIFO is written as it is; there is nothing to keep.
      fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return fail(std::strerror(errno));
      target_.clear();
    } else {
      if (exists && access(target_.c_str(), W_OK) != 0) return fail("not writable");
      if (!CheckFolder(FolderOf(target_), why)) return fail(why);
      tmp_ = TempNameFor(target_);
      RemoveOnSignal(TempSlot::kCapture, tmp_);  // before it exists: no moment unguarded
      fd = CreateTemp(tmp_, why);
      if (fd < 0) {
        ForgetOnSignal(TempSlot::kCapture);
        tmp_.clear();
        return fail(why);
      }
      const mode_t mask = umask(0);
      umask(mask);
      MatchOwnerAndMode(fd, exists ? &old : nullptr, 0666 & ~mask);
    }
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    Abandon();
    return fail(std::strerror(errno));
  }
  pcap_t *p = pcap_open_dead(link, 65535);
  pcap_dumper_t *d = p ? pcap_dump_fopen(p, f) : nullptr;
  if (!d) {
    error = "link type " + std::to_string(link) + " cannot be written to a pcap file";
    if (p) pcap_close(p);
    std::fclose(f);
    Abandon();
    return false;
  }
  pcap_ = p;
  dumper_ = d;
  return true;
}

bool PcapOut::Finish(std::string &error) {
  if (!dumper_) return true;
  auto *d = static_cast<pcap_dumper_t *>(dumper_);
  FILE *f = pcap_dump_file(d);
  const bool ok = pcap_dump_flush(d) == 0 && std::ferror(f) == 0;
  const int err = errno;
  // Closing the dumper closes the file; a descriptor of our own keeps it
  // open to be flushed to the disk before the rename.
  const int keep = tmp_.empty() ? -1 : dup(fileno(f));
  pcap_dump_close(d);
  dumper_ = nullptr;
  if (!ok) {
    if (keep >= 0) close(keep);
    error = shown_ + ": write error: " + std::strerror(err ? err : EIO);
    Abandon();
    return false;
  }
  if (tmp_.empty()) return true;
  if (keep < 0) {
    error = shown_ + ": " + std::strerror(errno);
    Abandon();
    return false;
  }
  std::string why;
  const Replaced r = ReplaceWith(keep, tmp_, target_, why);
  ForgetOnSignal(TempSlot::kCapture);
  tmp_.clear();
  if (r == Replaced::kDone) return true;
  error = shown_ + ": " + why;
  return false;
}

void PcapOut::Abandon() {
  if (!tmp_.empty()) {
    unlink(tmp_.c_str());
    ForgetOnSignal(TempSlot::kCapture);
    tmp_.clear();
  }
}

void PcapOut::Write(const Telegram &t, unsigned n, const std::string &timestamp,
                    unsigned char direction) {
  if (!dumper_) return;
  pcap_pkthdr h{};
  if (timestamp.empty()) {
    gettimeofday(&h.ts, nullptr);
  } else {
    const char *dot = std::strchr(timestamp.c_str(), '.');
    // PcapTimestampProblem has kept what does not fit out.
    h.ts.tv_sec = static_cast<time_t>(std::strtoull(timestamp.c_str(), nullptr, 10));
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
  // Without Finish the run did not end well: the capture is dropped.
  if (dumper_) pcap_dump_close(static_cast<pcap_dumper_t *>(dumper_));
  Abandon();
  if (pcap_) pcap_close(static_cast<pcap_t *>(pcap_));
}

#else

bool PcapAvailable() { return false; }
bool PcapLinkWritable(int) { return false; }
bool PcapOut::Open(const std::string &, int, std::string &error) {
  error = "this prh was built without libpcap";
  return false;
}
void PcapOut::Write(const Telegram &, unsigned, const std::string &, unsigned char) {}
bool PcapOut::Flush() { return true; }
bool PcapOut::Finish(std::string &) { return true; }
void PcapOut::Abandon() {}
PcapOut::~PcapOut() {}  // nothing to close

#endif

}  // namespace prh_tool
