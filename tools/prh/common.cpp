#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <algorithm>

#include "cli.h"
#include "platform.h"
#include "prh.h"
#include "safe_file.h"
#include "text1252.h"

namespace prh_tool {

namespace {

// Cuts an input's bytes into lines, as they arrive: LF, CR and CRLF end a
// line, a leading byte-order mark is skipped, and a line longer than
// kMaxLineBytes keeps only its start.
class LineCutter {
 public:
  explicit LineCutter(const std::function<void(const InputLine &)> &each) : each_(each) {}

  void Feed(const char *p, size_t n) {
    bom_.Feed(p, n, [this](const char *q, size_t k) { Cut(q, k); });
  }

  // At the end of the input: a last line without its end.
  void End() {
    bom_.End([this](const char *q, size_t k) { Cut(q, k); });
    if (!line_.empty() || tooLong_) Emit();
  }

 private:
  void Cut(const char *p, size_t n) {
    const char *const to = p + n;
    while (p < to) {
      const char c = *p;
      if (afterCr_ && c == '\n') {  // the LF of a CRLF
        afterCr_ = false;
        ++p;
        continue;
      }
      afterCr_ = false;
      if (c == '\n' || c == '\r') {
        afterCr_ = c == '\r';
        Emit();
        ++p;
        continue;
      }
      // Find the run up to the next line end and take it in one piece
      // (memchr scans many bytes a step; a CR is rare).
      const auto *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(to - p)));
      const char *end = nl ? nl : to;
      const auto *cr =
          static_cast<const char *>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      if (cr) end = cr;
      Append(p, static_cast<size_t>(end - p));
      p = end;
    }
  }

  void Append(const char *p, size_t n) {
    if (tooLong_) return;
    if (line_.size() + n > kMaxLineBytes) {
      line_.append(p, kMaxLineBytes - line_.size());
      tooLong_ = true;
      return;
    }
    line_.append(p, n);
  }

  void Emit() {
    each_(InputLine{++number_, line_, tooLong_});
    line_.clear();
    tooLong_ = false;
  }

  const std::function<void(const InputLine &)> &each_;
  LeadingBom bom_;
  std::string line_;
  unsigned number_ = 0;
  bool tooLong_ = false;
  bool afterCr_ = false;
};

// Reads lines from a file descriptor in blocks, so that a long input costs
// one system call per block and an interactive one a call per line.
class LineReader {
 public:
  LineReader(int fd, const std::function<void(const InputLine &)> &each,
             const std::function<bool()> &beforeWait, const std::function<bool()> &pending,
             const std::function<int()> &wake)
      : fd_(fd), cutter_(each), beforeWait_(beforeWait), pending_(pending), wake_(wake) {}

  bool Run() {
    for (;;) {
      if (beforeWait_ && !beforeWait_()) return true;
      for (int ms; beforeWait_ && (ms = WaitMs()) >= 0 && !WaitReadable(fd_, ms);)
        if (!beforeWait_()) return true;
      ssize_t n;
      do n = read(fd_, buf_, sizeof buf_);
      while (n < 0 && errno == EINTR);
      if (n < 0) return false;
      if (n == 0) break;
      cutter_.Feed(buf_, static_cast<size_t>(n));
    }
    cutter_.End();
    if (beforeWait_) beforeWait_();
    return true;
  }

 private:
  // How long to wait for input before beforeWait runs again: a second
  // while a save is pending, less when timed work is due sooner; -1 for no
  // limit.
  int WaitMs() const {
    int ms = pending_ && pending_() ? 1000 : -1;
    const int due = wake_ ? wake_() : -1;
    if (due >= 0 && (ms < 0 || due < ms)) ms = due;
    return ms;
  }

  int fd_;
  LineCutter cutter_;
  const std::function<bool()> &beforeWait_;
  const std::function<bool()> &pending_;
  const std::function<int()> &wake_;
  char buf_[64 * 1024];
};

}  // namespace

bool ForEachLine(const std::string &path, const std::function<void(const InputLine &)> &each,
                 const std::function<bool()> &beforeWait, const std::function<bool()> &pending,
                 const std::function<int()> &wake) {
  int fd = 0;
  if (path != "-") {
    fd = OpenRead(path);
    if (fd < 0) return false;
  }
  auto reader = std::make_unique<LineReader>(fd, each, beforeWait, pending, wake);
  const bool ok = reader->Run();
  const int saved = errno;
  if (fd != 0) close(fd);
  errno = saved;
  return ok;
}

void ForEachLineOfText(const std::string &text,
                       const std::function<void(const InputLine &)> &each) {
  LineCutter cutter(each);
  cutter.Feed(text.data(), text.size());
  cutter.End();
}

std::string TooLongReason() {
  return "line longer than " + std::to_string(kMaxLineBytes) + " bytes; skipped";
}

bool FlushOutput() {
  static bool reported = false;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (!reported) {
    reported = true;
    std::fprintf(stderr, "prh: write error: %s\n", std::strerror(errno ? errno : EIO));
    DiscardOutput();
  }
  return false;
}

std::string EscapeComment(const std::string &comment) {
  std::string out;
  for (char ch : comment) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != 0x09) || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

void ReportLine(const std::string &source, unsigned line, unsigned column,
                const std::string &reason) {
  std::fprintf(stderr, "prh: %s:%u:%u: %s\n", Shown(source).c_str(), line, column, reason.c_str());
}

std::string Shown(const std::string &name) {
  std::string out;
  const auto *p = reinterpret_cast<const unsigned char *>(name.data());
  for (size_t i = 0; i < name.size();) {
    const size_t n = Utf8Length(p + i, name.size() - i);
    if (n == 1 && p[i] >= 0x20 && p[i] != 0x7F) {
      out += name[i];
    } else if (n > 1 && !(n == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0)) {  // C1 controls too
      out.append(name, i, n);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", p[i]);
      out += buf;
      i += 1;
      continue;
    }
    i += n;
  }
  return out;
}

// Edit distance of two short words.
size_t Distance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::string Suggestion(const std::string &name, const std::vector<std::string> &candidates) {
  std::string hint;
  size_t best = 3;  // suggest only close matches
  for (const std::string &c : candidates) {
    size_t d = Distance(name, c);
    if (!name.empty() && c.rfind(name, 0) == 0 && d > 1) d = 1;  // a start counts as close
    if (d < best) {
      best = d;
      hint = c;
    }
  }
  return hint.empty() ? "" : " - did you mean '" + hint + "'?";
}

std::vector<std::string> CommandSpellings(const std::string &name) {
  std::string kebab, upper;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool capital = c >= 'A' && c <= 'Z';
    if (capital && i > 0) {
      kebab += '-';
      upper += '_';
    }
    kebab += capital ? static_cast<char>(c - 'A' + 'a') : c;
    upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return {name, kebab, upper};
}

bool CheckInputs(const std::vector<std::string> &inputs, std::vector<FileId> &ids) {
  ids.clear();
  for (const std::string &path : inputs) {
    FileId id;
    if (path == "-") {
      // Standard input redirected from a file is that file: a capture must
      // not replace it either. (A pipe or a console never matches a file.)
      id = IdOfDescriptor(0);
    } else {
      const int fd = OpenRead(path);
      if (fd >= 0) id = IdOfDescriptor(fd);
      if (fd < 0 || !id.known) {
        std::fprintf(stderr, "prh: %s: cannot read: %s\n", Shown(path).c_str(),
                     std::strerror(fd < 0 ? errno : EIO));
        if (fd >= 0) close(fd);
        return false;
      }
      close(fd);
    }
    ids.push_back(id);
  }
  return true;
}

// The long options of the command parsing now, for ReportBadOption.
const struct option *gLongOptions = nullptr;

int GetOption(int argc, char **argv, const char *shortopts, const struct option *longopts) {
  opterr = 0;
  gLongOptions = longopts;
  return getopt_long(argc, argv, shortopts, longopts, nullptr);
}

void ReportBadOption(char **argv, const char *shortopts) {
  const char *prog = argv[0];
  const char *arg = optind > 0 ? argv[optind - 1] : "";
  const bool isLong = arg != nullptr && std::strncmp(arg, "--", 2) == 0;
  if (isLong) {
    std::string name = arg;
    const size_t eq = name.find('=');
    // An abbreviation is named in full, as getopt names it.
    for (const struct option *o = gLongOptions; optopt != 0 && o && o->name; ++o)
      if (o->val == optopt && std::string(o->name).rfind(name.substr(2, eq - 2), 0) == 0) {
        name = std::string("--") + o->name + (eq == std::string::npos ? "" : name.substr(eq));
        break;
      }
    const size_t eqFull = name.find('=');
    if (optopt == 0)
      std::fprintf(stderr, "%s: unrecognized option '%s'\n", prog, Shown(name).c_str());
    else if (eqFull != std::string::npos)
      std::fprintf(stderr, "%s: option '%s' doesn't allow an argument\n", prog,
                   Shown(name.substr(0, eqFull)).c_str());
    else
      std::fprintf(stderr, "%s: option '%s' requires an argument\n", prog, Shown(name).c_str());
    return;
  }
  const std::string shown = Shown(std::string(1, static_cast<char>(optopt)));
  const char *known = optopt > 0 && optopt < 256 && optopt != ':' && optopt != '-' && optopt != '+'
                          ? std::strchr(shortopts, optopt)
                          : nullptr;
  if (known)
    std::fprintf(stderr, "%s: option requires an argument -- '%s'\n", prog, shown.c_str());
  else
    std::fprintf(stderr, "%s: invalid option -- '%s'\n", prog, shown.c_str());
}

bool ParseNumber(const char *text, long lo, long hi, long &out) {
  if (!text || !*text) return false;
  // Decimal (leading zeros allowed, never octal) or 0x hex, with an
  // optional minus sign.
  const char *p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (!*p) return false;
  long long v = 0;
  for (; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      return false;
    if (v > (1LL << 40)) return false;  // far beyond any range the tool takes
    v = v * base + d;
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = static_cast<long>(v);
  return true;
}

const char *ProgramVersion() { return PRH_VERSION_STRING; }

int NoArgumentsCommand(int argc, char **argv, const char *help) {
  if (argc <= 1) return -1;
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(help, stdout);
    return kExitOk;
  }
  std::fprintf(stderr, "%s: takes no arguments (see %s --help)\n", argv[0], argv[0]);
  return kExitUsage;
}

std::string WallNow() {
  int64_t seconds;
  long micros;
  WallTime(seconds, micros);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%06ld", static_cast<long long>(seconds), micros);
  return buf;
}

}  // namespace prh_tool
