// prh node: this node emulated, answering request telegrams as a host
// application would hand them to the library.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "decode.h"
#include "line.h"
#include "prh_node.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh node [--decode] [--state FILE] [INPUT...]\n"
    "\n"
    "Emulates this node: loads the defaults, then hands every telegram of the\n"
    "inputs (files, or standard input) to the library the way a host does and\n"
    "prints each reply as a telegram line.\n"
    "\n"
    "  -d, --decode      add the decoded reply after '#', and echo each request\n"
    "                    and the input's comments as comment lines\n"
    "  -s, --state FILE  keep the parameter array in FILE (25 words, host byte\n"
    "                    order): loaded at start, saved after every change\n"
    "  -h, --help        this text\n"
    "\n"
    "Directives (lines starting with '@'):\n"
    "  @write VAL VALUE [STATUS]  set value VAL (0..3) and its status\n"
    "  @broadcast VAL             print the host's broadcast of value VAL\n"
    "  @prm                       show the parameter array\n"
    "  @edit                      show the edit record\n"
    "  @values                    show the value array\n"
    "\n"
    "examples:\n"
    "  prh build req-prm --to 7 --prm 12 | prh node --decode\n"
    "  prh node --state node.prm session.txt\n";

constexpr size_t kStateBytes = sizeof(uint16_t) * PRH_PARAM_COUNT;

struct Words {
  uint16_t w[PRH_PARAM_COUNT];
  bool operator!=(const Words &o) const { return std::memcmp(w, o.w, sizeof w) != 0; }
};

Words SavedWords(const prh_node &node) {
  Words s;
  prh_node_save(&node, s.w);
  return s;
}

// Reads a state file. Missing is fine (defaults stand); anything else that
// is not exactly 25 words is refused and left as it is.
bool LoadState(prh_node &node, const std::string &path, std::string &error) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  unsigned char buf[kStateBytes + 1];
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot read: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof buf) break;  // one byte past 50 is enough to refuse the file
  }
  close(fd);
  if (got != kStateBytes) {
    error = path + ": " + (got > kStateBytes ? "more than 50" : std::to_string(got)) +
            " bytes; a state file holds exactly 50 (25 parameter words)";
    return false;
  }
  Words words;
  std::memcpy(words.w, buf, kStateBytes);
  prh_node_load(&node, words.w);
  return true;
}

bool WriteAll(int fd, const void *data, size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Replaces the state file in one step: a reader or a crash sees the old
// file or the new one, never a mix.
bool SaveState(const std::string &path, const Words &words, std::string &error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string tmp = path + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());  // created with mode 0600
  if (fd < 0) {
    error = path + ": cannot create a temporary file: " + std::strerror(errno);
    return false;
  }
  const bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, words.w, kStateBytes) && fsync(fd) == 0;
  const int saved = errno;
  if (close(fd) != 0 || !ok || rename(name.data(), path.c_str()) != 0) {
    error = path + ": cannot save: " + std::strerror(ok ? errno : saved);
    unlink(name.data());
    return false;
  }
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

class Node {
 public:
  Node(bool decode, std::string statePath) : decode_(decode), statePath_(std::move(statePath)) {}

  // Loads defaults and the state file; false when the file is refused.
  bool Start() {
    prh_node_init(&node_, nullptr);  // no callback: a reset takes the default
    if (statePath_.empty()) return true;
    std::string error;
    if (!LoadState(node_, statePath_, error)) {
      std::fprintf(stderr, "prh: %s\n", error.c_str());
      return false;
    }
    return true;
  }

  void Line(const std::string &source, unsigned n, const std::string &text) {
    const ParsedLine p = ParseTelegramLine(text);
    if (p.kind == ParsedLine::kError) {
      // '@' is no hex digit: a directive reaches here as a refused telegram.
      const size_t first = text.find_first_not_of(" \t");
      if (first != std::string::npos && text[first] == '@')
        return Directive(source, n, text, first);
      ReportLine(source, n, p.column, p.reason);
      status_ = kExitRefused;
      return;
    }
    if (p.kind == ParsedLine::kBlank) {
      // Comments and spacing make a decoded transcript read like the input.
      if (decode_) Out(text.find('#') == std::string::npos ? "" : "#" + p.comment);
      return;
    }
    Telegram rx = p.tg;
    if (decode_) Out("# <- " + FormatBytes(rx, p.length) + "  " + RenderText(Decode(rx, p.length)));
    const bool keepState = !statePath_.empty();
    const Words before = keepState ? SavedWords(node_) : Words{};
    Telegram tx{};
    if (prh_node_receive(&node_, &rx, &tx) == 1)
      PrintTelegram(tx);
    else if (decode_)
      Out("#    (no reply)");
    if (!keepState) return;
    const Words after = SavedWords(node_);
    if (after != before) {
      std::string error;
      if (!SaveState(statePath_, after, error)) {
        std::fprintf(stderr, "prh: %s\n", error.c_str());
        status_ = kExitRefused;
      }
    }
  }

  int Status() const { return status_; }

 private:
  void Out(const std::string &s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
  }

  void PrintTelegram(const Telegram &t) {
    if (!decode_) return WriteTelegramLine(stdout, t);
    Out(FormatTelegram(t) + "  # " + RenderText(Decode(t, RecordLength(t))));
  }

  void Directive(const std::string &source, unsigned n, const std::string &text, size_t at) {
    std::istringstream in(text.substr(at + 1));
    std::string name;
    in >> name;
    std::vector<std::string> args;
    for (std::string a; in >> a;) args.push_back(a);
    auto refuse = [&](const std::string &why) {
      ReportLine(source, n, static_cast<unsigned>(at + 1), why);
      status_ = kExitRefused;
    };
    long v = 0, value = 0, st = 0;
    if (name == "write") {
      if (args.size() < 2 || args.size() > 3 || !ParseNumber(args[0].c_str(), 0, 3, v) ||
          !ParseNumber(args[1].c_str(), -32768, 65535, value) ||
          (args.size() == 3 && !ParseNumber(args[2].c_str(), 0, 255, st)))
        return refuse("@write takes VAL (0..3), VALUE (16 bits) and an optional STATUS (0..255)");
      prh_node_value_write(&node_, static_cast<unsigned>(v), static_cast<uint16_t>(value),
                           static_cast<uint8_t>(st));
      if (decode_) Out("# value " + args[0] + " written");
    } else if (name == "broadcast") {
      if (args.size() != 1 || !ParseNumber(args[0].c_str(), 0, 3, v))
        return refuse("@broadcast takes VAL (0..3)");
      Telegram buf{};
      prh_node_value_broadcast(&node_, static_cast<unsigned>(v), &buf);
      PrintTelegram(buf);
    } else if (name == "prm" && args.empty()) {
      const Words w = SavedWords(node_);
      std::string line = "# prm";
      for (unsigned i = 0; i < PRH_PARAM_COUNT; ++i)
        line += ' ' + std::to_string(i) + '=' + std::to_string(w.w[i]);
      Out(line);
    } else if (name == "edit" && args.empty()) {
      prh_edit_state e;
      prh_param_state p;
      prh_node_edit(&node_, &e);
      if (e.prm_nr == PRH_NO_PARAM || prh_node_param(&node_, e.prm_nr, &p) != PRH_OK)
        Out("# edit none");
      else
        Out("# edit prm=" + std::to_string(e.prm_nr) + " value=" + std::to_string(p.magnitude) +
            " (numeric meaning applied)");
    } else if (name == "values" && args.empty()) {
      std::string line = "# values";
      for (unsigned i = 0; i < PRH_VALUE_COUNT; ++i) {
        uint16_t word = 0;
        uint8_t status = 0;
        prh_node_value_read(&node_, i, &word, &status);
        line += ' ' + std::to_string(i) + '=' + std::to_string(word) + "/status " +
                std::to_string(status);
      }
      Out(line);
    } else {
      refuse("unknown directive '@" + name + "' (see prh node --help)");
    }
  }

  bool decode_;
  std::string statePath_;
  int status_ = kExitOk;
  prh_node node_;
};

}  // namespace

int RunNodeOnText(const std::string &text, bool decode) {
  Node node(decode, "");
  node.Start();
  std::istringstream in(text);
  std::string line;
  unsigned n = 0;
  while (std::getline(in, line)) node.Line("session", ++n, line);
  return node.Status();
}

int RunNode(int argc, char **argv) {
  static const option kOptions[] = {{"decode", no_argument, nullptr, 'd'},
                                    {"state", required_argument, nullptr, 's'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  bool decode = false;
  std::string state;
  int c;
  while ((c = getopt_long(argc, argv, "ds:h", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'd':
        decode = true;
        break;
      case 's':
        state = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return kExitOk;
      default:
        std::fputs("(see prh node --help)\n", stderr);
        return kExitUsage;
    }
  }
  Node node(decode, state);
  if (!node.Start()) return kExitUsage;
  std::vector<std::string> inputs(argv + optind, argv + argc);
  if (inputs.empty()) inputs.push_back("-");
  for (const std::string &path : inputs) {
    const std::string source = path == "-" ? "stdin" : path;
    const bool ok =
        ForEachLine(path, [&](unsigned n, const std::string &l) { node.Line(source, n, l); });
    if (!ok) {
      std::fprintf(stderr, "prh: %s: cannot read: %s\n", source.c_str(), std::strerror(errno));
      return kExitUsage;
    }
  }
  return node.Status();
}

int RunDemo(int argc, char **argv) {
  const int status = NoArgumentsCommand(
      argc, argv,
      "usage: prh demo\n\nRuns the bundled session through the node emulator, decoded\n"
      "(the same as 'prh node --decode' on the installed session file).\n");
  return status >= 0 ? status : RunNodeOnText(kBundledSession, true);
}

}  // namespace prh_tool
