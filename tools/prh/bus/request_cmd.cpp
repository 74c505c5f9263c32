// prh request: sends requests onto a bus and prints the replies they get,
// waiting for every node a request's DestMask names.
#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus_files.h"
#include "bus_net.h"
#include "cli.h"
#include "decode.h"
#include "line.h"
#include "prh_decode.h"
#include "prh_node.h"
#include "safe_file.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh request ADDRESS [TELEGRAM|FILE|-]... [--timeout MS] [--decode]\n"
    "                   [--json] [--token-file FILE] [--name NAME]\n"
    "\n"
    "Sends each request onto the bus at ADDRESS (unix:PATH, tcp:HOST:PORT,\n"
    "HOST:PORT or a socket path), one after the other, and prints the reply of\n"
    "every node its DestMask names as it comes: a telegram line with the bus's\n"
    "timestamp. Each argument is a telegram line ('00 80 02 93 0A 00') or a file\n"
    "of them ('-': standard input, the default). Every line is checked first:\n"
    "when one is refused nothing is sent. A request that gets no reply (SetDflt,\n"
    "a reply or broadcast, a DestMask naming no node) is said so on stderr and\n"
    "not waited for; the nodes that did not reply in time are named on stderr.\n"
    "\n"
    "      --timeout MS    wait up to MS milliseconds for a request's replies\n"
    "                      (default 1000)\n"
    "  -d, --decode        the decoded reply after '#', as prh dump --decode\n"
    "  -j, --json          one JSON object per reply, as prh dump --json\n"
    "      --token-file FILE  the bus's token (see TOKEN below)\n"
    "      --name NAME     the name on the bus (default request-PID)\n"
    "  -h, --help          this text\n"
    "\n"
    "TOKEN: as for prh send (see prh send --help).\n"
    "\n"
    "exit status: 0 every reply came, 1 a node did not reply in time or a line\n"
    "was refused, 2 usage error, an unreadable file or a bus that cannot be\n"
    "reached or refused the connection\n"
    "\n"
    "examples:\n"
    "  prh request /tmp/desk.sock '00 80 02 93 0A 00' --decode\n"
    "  prh build req-prm --to 7 --prm 12 | prh request /tmp/desk.sock - --json\n";

constexpr long kDefaultTimeoutMs = 1000;

// A request to send: where it came from (for messages) and its telegram.
struct Request {
  std::string where;  // "'00 80 02 93 0A 00'" or "FILE:LINE"
  Telegram tg;
};

// Reads the requests of a file; every line that is no telegram is reported
// (and then nothing is sent). Directives are skipped, each named.
bool LoadFile(const std::string &path, std::vector<Request> &out) {
  std::vector<FileTelegram> tgs;
  if (!LoadTelegrams("request", path, tgs, false, "the bus takes telegrams")) return false;
  const std::string source = Shown(path == "-" ? "stdin" : path);
  for (const FileTelegram &t : tgs) out.push_back({source + ":" + std::to_string(t.line), t.tg});
  return true;
}

// Why a request gets no reply to wait for, or empty when its nodes answer.
std::string NoReplyReason(const Telegram &t) {
  prh_command_info info{};
  if (prh_command_describe(t.bytes[3], &info) != PRH_OK) return "no command has this code";
  if (info.receipt != PRH_RECEIPT_ANSWERED && info.receipt != PRH_RECEIPT_BY_HOST)
    return std::string(info.name) + " gets no reply";
  if (t.bytes[1] == 0) return "its DestMask names no node";
  return "";
}

// The connection and what it has brought so far.
class Requester {
 public:
  Requester(Sock fd, bool decode, bool json) : fd_(fd), decode_(decode), json_(json) {}
  ~Requester() { CloseSock(fd_); }
  Requester(const Requester &) = delete;
  Requester &operator=(const Requester &) = delete;

  bool Refused() const { return refused_; }
  bool Closed() const { return closed_; }

  // Sends `r` and waits up to `ms` for the replies of the nodes of its
  // DestMask; the nodes that did not reply in time, as a mask.
  uint8_t Ask(const Request &r, long ms) {
    owed_ = r.tg.bytes[1];
    request_ = r.tg;
    if (!WriteAll(fd_, FormatTelegram(r.tg) + "\n")) {
      std::fprintf(stderr, "prh request: write error: %s\n", SockError().c_str());
      closed_ = true;
      return owed_;
    }
    const int64_t until = MonoMicros() + static_cast<int64_t>(ms) * 1000;
    while (owed_ != 0 && !closed_ && !refused_ && StopRequest() == 0) {
      const int64_t left = until - MonoMicros();
      if (left <= 0) break;
      Pump(static_cast<int>((left + 999) / 1000));
    }
    const uint8_t missing = owed_;
    owed_ = 0;
    return missing;
  }

  // Sends `r` without waiting for anything.
  bool Tell(const Request &r) { return WriteAll(fd_, FormatTelegram(r.tg) + "\n"); }

  // After the last request: half-closes and waits for the bus's word that
  // it has taken every line ("# end of input: ..."), or for its closing.
  void Finish() {
    ShutdownSend(fd_);
    while (!ended_ && !closed_ && StopRequest() == 0) Pump(-1);
  }

 private:
  void Pump(int ms) {
    SockWait w{fd_, kWantRead, 0};
    if (WaitSockets(&w, 1, ms) <= 0) return;  // a timeout, or a stop request
    char buf[16 * 1024];
    const long got = RecvSome(fd_, buf, sizeof buf);
    if (got == kWouldBlock) return;
    if (got <= 0) {
      closed_ = true;
      return;
    }
    splitter_.Feed(buf, static_cast<size_t>(got), [&](const std::string &l, bool) { Heard(l); });
  }

  void Heard(const std::string &l) {
    if (l.compare(0, 10, "# refused:") == 0) {
      std::fprintf(stderr, "prh request: bus: %s\n", l.c_str() + 2);
      // A refusal of the connection itself, not of one of its lines.
      if (l.compare(0, 16, "# refused: line ") != 0) refused_ = true;
      return;
    }
    if (l.compare(0, 15, "# end of input:") == 0) ended_ = true;
    const ParsedLine p = ParseTelegramLine(l);
    if (p.kind != ParsedLine::kTelegram || owed_ == 0) return;
    if (prh_reply_matches(&request_, &p.tg) != 1) return;
    const auto bit = static_cast<uint8_t>(1u << (p.tg.bytes[3] & 7u));
    if (!(owed_ & bit)) return;  // that node's reply came already
    owed_ = static_cast<uint8_t>(owed_ & ~bit);
    Print(p);
  }

  void Print(const ParsedLine &p) const {
    Decoded d = Decode(p.tg, p.length);  // the bytes received, as the line has them
    if (json_) {
      d.timestamp = p.timestamp;
      std::printf("%s\n", RenderJson(d).c_str());
    } else {
      const std::string text =
          (p.timestamp.empty() ? "" : "(" + p.timestamp + ") ") + FormatBytes(p.tg, p.length);
      if (decode_)
        std::printf("%s  # %s\n", text.c_str(), RenderText(d).c_str());
      else
        std::printf("%s\n", text.c_str());
    }
    FlushOutput();
  }

  Sock fd_;
  bool decode_, json_;
  LineSplitter splitter_;
  Telegram request_{};
  uint8_t owed_ = 0;  // the nodes whose reply the current request still waits for
  bool refused_ = false, closed_ = false, ended_ = false;
};

}  // namespace

int RunRequest(int argc, char **argv) {
  enum { kTimeout = 256, kTokenFile, kName };
  static const option kOptions[] = {{"timeout", required_argument, nullptr, kTimeout},
                                    {"decode", no_argument, nullptr, 'd'},
                                    {"json", no_argument, nullptr, 'j'},
                                    {"token-file", required_argument, nullptr, kTokenFile},
                                    {"name", required_argument, nullptr, kName},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  std::vector<std::string> args;
  std::string tokenFile;
  std::string name = DefaultName("request");  // the name this client goes by on the bus
  long timeoutMs = kDefaultTimeoutMs;
  bool decode = false, json = false;
  int c;
  while ((c = GetOption(argc, argv, "-djh", kOptions)) != -1) {
    switch (c) {
      case 1:
        args.emplace_back(optarg);
        break;
      case kTimeout:
        if (!ParseNumber(optarg, 0, 3600000, timeoutMs)) {
          std::fprintf(stderr,
                       "prh request: bad value '%s' for --timeout: milliseconds 0..3600000\n",
                       Shown(optarg).c_str());
          return kExitUsage;
        }
        break;
      case 'd':
        decode = true;
        break;
      case 'j':
        json = true;
        break;
      case kTokenFile:
        tokenFile = optarg;
        break;
      case kName:
        if (!ValidName(optarg)) {
          std::fprintf(stderr,
                       "prh request: bad value '%s' for --name: 1..32 letters, digits, '.', '_' "
                       "or '-'\n",
                       Shown(optarg).c_str());
          return kExitUsage;
        }
        name = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return kExitOk;
      default:
        ReportBadOption(argv, "-djh");
        std::fputs("(see prh request --help)\n", stderr);
        return kExitUsage;
    }
  }
  for (; optind < argc; ++optind) args.emplace_back(argv[optind]);
  if (args.empty()) {
    std::fputs("prh request: give the bus's ADDRESS (see prh request --help)\n", stderr);
    return kExitUsage;
  }
  const std::string address = args.front();
  args.erase(args.begin());
  if (args.empty()) args.push_back("-");
  std::vector<Request> requests;
  for (const std::string &a : args) {
    const ParsedLine p = ParseTelegramLine(a);
    if (p.kind == ParsedLine::kTelegram && !IdOf(a).known) {
      const std::string shortBy = ShortTelegramReason(p);
      if (!shortBy.empty()) {
        std::fprintf(stderr, "prh request: '%s': %s\n", Shown(a).c_str(), shortBy.c_str());
        return kExitRefused;
      }
      requests.push_back({"'" + Shown(a) + "'", p.tg});
      continue;
    }
    std::vector<FileId> ids;
    if (!CheckInputs({a}, ids)) return kExitUsage;
    if (!LoadFile(a, requests)) return kExitRefused;
  }
  const Sock fd = ConnectTo("prh request", address, tokenFile, name);
  if (fd == kNoSock) return kExitUsage;
  CatchStopRequests();
  Requester bus(fd, decode, json);
  int status = kExitOk;
  size_t asked = 0;
  for (const Request &r : requests) {
    if (bus.Refused() || bus.Closed() || StopRequest() != 0) break;
    ++asked;
    const std::string none = NoReplyReason(r.tg);
    if (!none.empty()) {
      std::fprintf(stderr, "prh request: %s: %s; sent without waiting\n", r.where.c_str(),
                   none.c_str());
      if (!bus.Tell(r)) {
        std::fprintf(stderr, "prh request: write error: %s\n", SockError().c_str());
        return kExitRefused;
      }
      continue;
    }
    const uint8_t missing = bus.Ask(r, timeoutMs);
    if (bus.Refused()) break;
    if (missing == 0) continue;
    status = kExitRefused;
    const bool several = (missing & (missing - 1)) != 0;
    if (StopRequest() != 0)
      std::fprintf(stderr, "prh request: %s: stopped before the reply of node%s %s came\n",
                   r.where.c_str(), several ? "s" : "", NodeList(missing).c_str());
    else
      std::fprintf(stderr, "prh request: %s: no reply from node%s %s within %ld ms\n",
                   r.where.c_str(), several ? "s" : "", NodeList(missing).c_str(), timeoutMs);
  }
  const bool cutShort = bus.Closed() && asked < requests.size();
  if (!bus.Refused()) bus.Finish();
  if (bus.Refused()) return kExitUsage;
  if (cutShort) {
    std::fprintf(stderr, "prh request: %s: the bus closed the connection\n",
                 Shown(address).c_str());
    return kExitRefused;
  }
  return status;
}

}  // namespace prh_tool
