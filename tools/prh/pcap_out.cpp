#include "pcap_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "platform.h"
#include "safe_file.h"

namespace prh_tool {

// The classic pcap file format, written directly: a 24-byte file header,
// then a 16-byte header before each packet, all in this machine's byte
// order (the magic number tells readers which). The same bytes on every
// platform, and no capture library needed to write them.

bool PcapLinkWritable(int link) { return link >= 0 && link < kLinkLimit; }

namespace {

constexpr uint32_t kSnapLength = 65535;

void Put32(unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(unsigned char *p, uint16_t v) { std::memcpy(p, &v, 2); }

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
    // A descriptor of its own: closing the capture closes it, and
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
      fd = OpenWriteExisting(target_);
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
      const auto mask = static_cast<mode_t>(umask(0));
      umask(mask);
      MatchOwnerAndMode(fd, exists ? &old : nullptr, static_cast<mode_t>(0666 & ~mask));
    }
  }
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    Abandon();
    return fail(std::strerror(errno));
  }
  unsigned char header[24];
  Put32(header, 0xA1B2C3D4);  // microsecond timestamps
  Put16(header + 4, 2);       // version 2.4
  Put16(header + 6, 4);
  Put32(header + 8, 0);  // time zone: UTC
  Put32(header + 12, 0);
  Put32(header + 16, kSnapLength);
  Put32(header + 20, static_cast<uint32_t>(link));
  std::fwrite(header, 1, sizeof header, f);
  file_ = f;
  return true;
}

bool PcapOut::Finish(std::string &error) {
  if (!file_) return true;
  FILE *f = file_;
  file_ = nullptr;
  const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  const int err = errno;
  // ReplaceWith flushes a descriptor to the disk and closes it; one of our
  // own outlives the FILE.
  const int keep = ok && !tmp_.empty() ? dup(fileno(f)) : -1;
  const int dupErr = errno;
  std::fclose(f);
  if (!ok) {
    error = shown_ + ": write error: " + std::strerror(err ? err : EIO);
    Abandon();
    return false;
  }
  if (tmp_.empty()) return true;
  if (keep < 0) {
    error = shown_ + ": " + std::strerror(dupErr);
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
  if (!file_) return;
  int64_t seconds = 0;
  long micros = 0;
  if (timestamp.empty()) {
    WallTime(seconds, micros);
  } else {
    const char *dot = std::strchr(timestamp.c_str(), '.');
    // PcapTimestampProblem has kept what does not fit out.
    seconds = static_cast<int64_t>(std::strtoull(timestamp.c_str(), nullptr, 10));
    if (dot) {
      std::string digits = std::string(dot + 1).substr(0, 6);
      digits.resize(6, '0');
      micros = std::strtol(digits.c_str(), nullptr, 10);
    }
  }
  unsigned char packet[16 + 1 + sizeof t.bytes];
  unsigned len = 0;
  if (link_ == kLinkDirected) packet[16 + len++] = direction;
  std::memcpy(packet + 16 + len, t.bytes, n);
  len += n;
  Put32(packet, static_cast<uint32_t>(seconds));
  Put32(packet + 4, static_cast<uint32_t>(micros));
  Put32(packet + 8, len);   // captured
  Put32(packet + 12, len);  // on the wire
  std::fwrite(packet, 1, 16 + len, file_);
}

bool PcapOut::Flush() { return file_ == nullptr || std::fflush(file_) == 0; }

PcapOut::~PcapOut() {
  // Without Finish the run did not end well: the capture is dropped.
  if (file_) std::fclose(file_);
  Abandon();
}

}  // namespace prh_tool
