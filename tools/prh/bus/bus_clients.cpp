// The bus's clients: prh send (sends and exits), prh dump (prints the
// traffic) and prh replay (sends a file, checking each recorded reply).
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
#include "tables_json.h"

namespace prh_tool {

namespace {

// One connection to a bus, read line by line.
class BusClient {
 public:
  ~BusClient() { CloseSock(fd_); }
  bool Connect(const char *command, const std::string &text, const std::string &tokenFile,
               const std::string &name) {
    return (fd_ = ConnectTo(command, text, tokenFile, name)) != kNoSock;
  }
  Sock Fd() const { return fd_; }
  bool Open() const { return !eof_; }

  // Waits up to `ms` (-1: no limit) for input and hands each complete line
  // to `each`. False once the bus has closed the connection.
  template <class Each>
  bool Pump(int ms, Each each) {
    if (eof_) return false;
    SockWait w{fd_, kWantRead, 0};
    if (WaitSockets(&w, 1, ms) <= 0) return true;  // a timeout, or a stop request
    char buf[16 * 1024];
    const long got = RecvSome(fd_, buf, sizeof buf);
    if (got == kWouldBlock) return true;
    if (got <= 0) {
      eof_ = true;
      return false;
    }
    splitter_.Feed(buf, static_cast<size_t>(got), [&](const std::string &l, bool) { each(l); });
    return true;
  }

  bool Send(const std::string &data) { return WriteAll(fd_, data); }

 private:
  Sock fd_ = kNoSock;
  bool eof_ = false;
  LineSplitter splitter_;
};

double Seconds(const std::string &ts) { return ts.empty() ? -1 : std::atof(ts.c_str()); }

// Whether a line is a directive for a node through the bus, "@node N ...".
bool IsNodeDirective(const ParsedLine &p) { return p.isDirective && p.directive == "node"; }

std::string Line(const Telegram &t) { return FormatTelegram(t) + "\n"; }

// Whether a line of the bus refuses the connection itself (no token, a
// wrong one, a user not let in), not one line of it ("line N, ...").
bool RefusesAccess(const std::string &l) {
  return l.compare(0, 10, "# refused:") == 0 && l.compare(0, 16, "# refused: line ") != 0;
}

// After the last line: half-closes and waits for the bus's word that it
// has taken every line sent ("# end of input: N lines taken"), then the
// caller closes. A bus that closes instead says the same. False when the
// bus refused the connection. With `notes` the bus's other comment lines
// (what a directive printed, warnings) go to standard output.
bool Finish(BusClient &bus, bool notes = false) {
  ShutdownSend(bus.Fd());
  bool ended = false, admitted = true;
  // A stop request ends the wait at once, and so the waiting.
  while (!ended && StopRequest() == 0 && bus.Pump(-1, [&](const std::string &l) {
    if (l.compare(0, 10, "# refused:") == 0) std::fprintf(stderr, "prh: bus: %s\n", l.c_str() + 2);
    if (RefusesAccess(l)) admitted = false;
    if (l.compare(0, 15, "# end of input:") == 0) ended = true;
    if (!notes || l.compare(0, 1, "#") != 0 || ended || l.compare(0, 10, "# refused:") == 0 ||
        l.compare(0, 10, "# welcome ") == 0)
      return;
    // The bus's own notes to stderr; what a directive printed to stdout.
    if (l.compare(0, 11, "# warning: ") == 0 || l.compare(0, 7, "# bus: ") == 0)
      std::fprintf(stderr, "prh: bus: %s\n", l.c_str() + 2);
    else
      std::printf("%s\n", l.c_str());
  })) {
  }
  return admitted;
}

const char kSendUsage[] =
    "usage: prh send ADDRESS [--token-file FILE] [--name NAME] [TELEGRAM|FILE|-]...\n"
    "\n"
    "Sends telegrams onto the bus at ADDRESS (unix:PATH, tcp:HOST:PORT,\n"
    "HOST:PORT or a socket path) and exits once the bus has taken them. Each\n"
    "argument is a telegram line ('00 80 02 93 0A 00'), a directive for a node\n"
    "('@node 7 write 3 291 5') or a file of them ('-': standard input, the\n"
    "default). Every line is checked first: when one is refused nothing is\n"
    "sent. An '@node N DIRECTIVE' line goes to node N on the bus (a node the\n"
    "bus runs, or a 'prh node --bus' that declared N); what the directive\n"
    "prints comes back as comment lines, shown on standard output. Other\n"
    "directives are skipped, each named on stderr.\n"
    "\n"
    "      --token-file FILE  the bus's token (see TOKEN below)\n"
    "      --name NAME        the name on the bus (default send-PID)\n"
    "\n"
    "exit status: 0 sent, 1 a line refused, 2 usage error, an unreadable file\n"
    "or a bus that cannot be reached or refused the connection\n"
    "%s";

// How the clients find a bus's token, shown by each --help.
const char kTokenHelp[] =
    "\n"
    "TOKEN: a TCP bus (on Windows every bus) takes a participant whose first\n"
    "line is its token. It is taken from --token-file FILE, else from the\n"
    "environment variable PRH_BUS_TOKEN, else from the per-user file the bus\n"
    "wrote for its port ($XDG_RUNTIME_DIR/prh/tcp-PORT.token, else\n"
    "/tmp/prh-UID/tcp-PORT.token); with none the bus refuses the connection.\n"
    "\n"
    "NAME: 1..32 letters, digits, '.', '_' or '-'; the bus answers the client's\n"
    "'@hello NAME' with '# welcome NUMBER NAME', a name already taken given a\n"
    "suffix (-2, -3, ...). 'prh bus --for NAME' aims faults at it.\n";

const char kDumpUsage[] =
    "usage: prh dump ADDRESS [--json] [--decode] [--count N] [--from N] [--to N]\n"
    "                [--command NAME] [--prm N] [--time MODE] [--tables N:FILE]...\n"
    "                [--token-file FILE] [--name NAME] [--notes]\n"
    "\n"
    "Prints the traffic of the bus at ADDRESS, one telegram line each, until\n"
    "interrupted (SIGINT, SIGTERM), the bus stops, or N telegrams are shown.\n"
    "Notes of the bus (its welcome, drops, refusals, warnings) go to stderr as\n"
    "'prh dump: bus: # NOTE', so standard output is a recording of telegrams;\n"
    "with --notes they stay comment lines on standard output (not with --json).\n"
    "\n"
    "  -j, --json          one JSON object per telegram, as prh decode --json\n"
    "  -d, --decode        the decoded telegram after '#'\n"
    "  -c, --count N       stop after N telegrams\n"
    "      --from N        only telegrams sent by node N (CmdNode's sender)\n"
    "      --to N          only telegrams whose DestMask names node N\n"
    "      --command NAME  only this command (e.g. ReqPrm, PrmRpl; any spelling:\n"
    "                      req-prm and REQ_PRM name ReqPrm too)\n"
    "      --prm N         only telegrams about parameter N\n"
    "  -t, --time MODE     the timestamp: absolute (a, the bus's clock, the\n"
    "                      default), delta (d, since the telegram shown before)\n"
    "                      or zero (z, since the first shown)\n"
    "      --tables N:FILE  name node N's parameters and values from the JSON\n"
    "                      description in FILE, as prh decode --tables does: a\n"
    "                      reply by its sender's, a request by those of the\n"
    "                      first node its DestMask names that has some; implies\n"
    "                      --decode unless --json is given (repeatable)\n"
    "      --token-file FILE  the bus's token (see TOKEN below)\n"
    "      --name NAME     the name on the bus (default dump-PID)\n"
    "      --notes         the bus's notes on standard output\n"
    "  -h, --help          this text\n"
    "%s";

// What prh dump shows of the bus's telegrams and how; its options fill it.
struct DumpFilter {
  bool json = false, decode = false;
  long from = -1, to = -1, prm = -1;       // -1: any
  std::string command;                     // empty: any
  char mode = 'a';                         // the timestamps: absolute, delta or zero
  std::unique_ptr<Description> tables[8];  // --tables: node N's description, or none
  double first = -1, last = -1;            // the times of the first and the last shown

  // Whether the telegram of `p` is shown. Fills `d` with the decoding of the
  // bytes the line has (never the rest of the record) where the filter or
  // the output needs one (plain lines on a busy bus need none), else with
  // its sender and DestMask only.
  bool Matches(const ParsedLine &p, Decoded &d) const {
    const bool plain = !json && !decode && command.empty() && prm < 0 && !Named();
    if (!plain) d = Decode(p.tg, p.length);  // the bytes received, as the line has them
    d.fields.sender = static_cast<uint8_t>(p.tg.bytes[3] & 7u);
    d.fields.dest_mask = p.tg.bytes[1];
    if (from >= 0 && d.fields.sender != from) return false;
    if (to >= 0 && !(d.fields.dest_mask & (1u << to))) return false;
    if (!command.empty() && (!d.fields.command || command != d.fields.command)) return false;
    if (prm < 0) return true;
    for (unsigned i = 0; i < d.fields.field_count; ++i) {
      const prh_field &f = d.fields.fields[i];
      if (std::strcmp(f.name, "prm") == 0 && f.present != 0 && f.value == prm) return true;
    }
    return false;
  }

  bool Named() const {
    for (const auto &t : tables)
      if (t) return true;
    return false;
  }

  // The tables that name the numbers of a decoded telegram: a reply's (a
  // command nobody answers) are its sender's, any other's those of the
  // first node its DestMask names that has tables; null for none.
  const prh_tables *TablesOf(const Decoded &d) const {
    prh_command_info info{};
    if (!d.fields.command || prh_command_describe(d.fields.code, &info) != PRH_OK) return nullptr;
    if (info.receipt == PRH_RECEIPT_IGNORED)
      return tables[d.fields.sender] ? &tables[d.fields.sender]->tables : nullptr;
    for (unsigned n = 0; n < 8; ++n)
      if ((d.fields.dest_mask & (1u << n)) && tables[n]) return &tables[n]->tables;
    return nullptr;
  }

  // Prints a telegram that matched, its timestamp as --time asks.
  void Print(const ParsedLine &p, Decoded &d) {
    const double t = Seconds(p.timestamp);
    std::string ts = p.timestamp;
    if (mode != 'a' && t >= 0) {
      const double base = mode == 'z' ? (first < 0 ? t : first) : (last < 0 ? t : last);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.6f", t - base);
      ts = buf;
    }
    if (first < 0) first = t;
    last = t;
    const prh_tables *names = TablesOf(d);
    if (json) {
      d.timestamp = ts;
      std::string out = RenderJson(d);
      if (names) AppendNames(out, d, *names, true);
      std::printf("%s\n", out.c_str());
      return;
    }
    const std::string text = (ts.empty() ? "" : "(" + ts + ") ") + FormatBytes(p.tg, p.length);
    if (decode || Named()) {
      std::string out = RenderText(d);
      if (names) AppendNames(out, d, *names, false);
      std::printf("%s  # %s\n", text.c_str(), out.c_str());
    } else
      std::printf("%s\n", text.c_str());
  }
};

const char kReplayUsage[] =
    "usage: prh replay ADDRESS FILE [--timing] [--wait-reply MS] [--loop N]\n"
    "                  [--token-file FILE] [--name NAME]\n"
    "\n"
    "Sends the telegrams of FILE onto the bus at ADDRESS, in order. A line that\n"
    "answers an earlier line of FILE (the reply that request gets, from a node\n"
    "it addressed, to its sender) is the recorded reply: it is not sent, it is\n"
    "what the bus should answer. A request to several nodes has one recorded\n"
    "reply from each.\n"
    "\n"
    "  -w, --wait-reply MS  after each request with a recorded reply wait up to\n"
    "                       MS milliseconds for its reply; report each missing,\n"
    "                       late or unexpected reply (one that differs from the\n"
    "                       recording, answers a request recorded without one,\n"
    "                       or comes twice) with its line on stderr. A reply\n"
    "                       not come within MS is reported once: late, with its\n"
    "                       delay, when it comes after all, else missing at the\n"
    "                       end (after a last wait of MS) or once 256 newer\n"
    "                       requests have been sent\n"
    "  -t, --timing         keep FILE's gaps between timestamps\n"
    "  -l, --loop N         send FILE N times (0: until interrupted)\n"
    "      --token-file FILE  the bus's token (see TOKEN below)\n"
    "      --name NAME        the name on the bus (default replay-PID)\n"
    "  -h, --help           this text\n"
    "\n"
    "At the end, also when a stop request (SIGINT, SIGTERM) ends it, one line on\n"
    "stderr sums the replay up: 'N requests, N replies as recorded, N missing,\n"
    "N late, N unexpected, N loops' (the requests sent, the times FILE was sent\n"
    "in full).\n"
    "\n"
    "exit status: 0 every reply as recorded, 1 a reply missing, late or\n"
    "unexpected, or a line of FILE refused (then nothing is sent), 2 usage\n"
    "error, an unreadable file or a bus that cannot be reached\n"
    "%s";

// --name NAME: false with a message when NAME is no name.
bool SetName(const char *command, const char *arg, std::string &name) {
  if (ValidName(arg)) {
    name = arg;
    return true;
  }
  std::fprintf(stderr,
               "prh %s: bad value '%s' for --name: 1..32 letters, digits, '.', '_' or '-'\n",
               command, Shown(arg).c_str());
  return false;
}

int Usage(const char *command, char **argv, const char *shortopts) {
  ReportBadOption(argv, shortopts);
  std::fprintf(stderr, "(see prh %s --help)\n", command);
  return kExitUsage;
}

// The names of the commands, as the decoder gives them.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (unsigned code = 0; code < 32; ++code) {
    Telegram t{};
    t.bytes[3] = static_cast<uint8_t>(code << 3);
    // A bare header is short of most commands' fields, but the name is
    // written all the same.
    prh_decoded d{};
    prh_decode(&t, 4, &d);
    if (d.command) names.emplace_back(d.command);
  }
  return names;
}

}  // namespace

bool LoadTelegrams(const char *command, const std::string &path, std::vector<FileTelegram> &out,
                   bool nodeDirectives, const char *skipped) {
  const std::string source = path == "-" ? "stdin" : path;
  bool ok = true;
  const bool read = ForEachLine(path, [&](const InputLine &in) {
    if (in.tooLong) {
      ReportLine(source, in.number, kMaxLineBytes + 1, TooLongReason());
      ok = false;
      return;
    }
    const ParsedLine p = ParseTelegramLine(in.text);
    if (p.kind == ParsedLine::kBlank) return;
    if (p.kind == ParsedLine::kError) {
      if (nodeDirectives && IsNodeDirective(p)) {
        out.push_back({in.number, Telegram{}, std::string(), -1, {}, TrimSpace(in.text)});
        return;
      }
      if (IsDirective(in.text)) {
        std::fprintf(stderr, "prh %s: %s:%u: a directive, skipped: %s\n", command,
                     Shown(source).c_str(), in.number, skipped);
        return;
      }
      ReportLine(source, in.number, p.column, p.reason);
      ok = false;
      return;
    }
    const std::string shortBy = ShortTelegramReason(p);
    if (!shortBy.empty()) {
      ReportLine(source, in.number, 1, shortBy);
      ok = false;
      return;
    }
    out.push_back({in.number, p.tg, p.timestamp, -1, {}, std::string()});
  });
  if (!read) {
    std::fprintf(stderr, "prh: %s: cannot read: %s\n", Shown(source).c_str(), std::strerror(errno));
    return false;
  }
  return ok;
}

int RunSend(int argc, char **argv) {
  enum { kTokenFile = 256, kName };
  static const option kOptions[] = {{"token-file", required_argument, nullptr, kTokenFile},
                                    {"name", required_argument, nullptr, kName},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  std::vector<std::string> args;
  std::string tokenFile, name = DefaultName("send");
  int c;
  while ((c = GetOption(argc, argv, "-h", kOptions)) != -1) {
    if (c == 1) {
      args.emplace_back(optarg);
    } else if (c == kTokenFile) {
      tokenFile = optarg;
    } else if (c == kName) {
      if (!SetName("send", optarg, name)) return kExitUsage;
    } else if (c == 'h') {
      std::printf(kSendUsage, kTokenHelp);
      return kExitOk;
    } else {
      return Usage("send", argv, "-h");
    }
  }
  for (; optind < argc; ++optind) args.emplace_back(argv[optind]);
  if (args.empty()) {
    std::fputs("prh send: give the bus's ADDRESS (see prh send --help)\n", stderr);
    return kExitUsage;
  }
  const std::string address = args.front();
  args.erase(args.begin());
  if (args.empty()) args.push_back("-");
  std::string data;
  for (const std::string &a : args) {
    const ParsedLine p = ParseTelegramLine(a);
    if (p.kind == ParsedLine::kTelegram && IdOf(a).known == false) {
      const std::string shortBy = ShortTelegramReason(p);
      if (!shortBy.empty()) {
        std::fprintf(stderr, "prh send: '%s': %s\n", Shown(a).c_str(), shortBy.c_str());
        return kExitRefused;
      }
      data += Line(p.tg);
      continue;
    }
    if (IsNodeDirective(p)) {
      data += TrimSpace(a) + "\n";
      continue;
    }
    if (p.isDirective) {
      std::fprintf(stderr,
                   "prh send: '%s': a directive, skipped: the bus takes telegrams and @node N "
                   "DIRECTIVE\n",
                   Shown(a).c_str());
      continue;
    }
    std::vector<FileId> ids;
    if (!CheckInputs({a}, ids)) return kExitUsage;
    std::vector<FileTelegram> tgs;
    if (!LoadTelegrams("send", a, tgs, true)) return kExitRefused;
    for (const FileTelegram &t : tgs) data += t.directive.empty() ? Line(t.tg) : t.directive + "\n";
  }
  BusClient bus;
  if (!bus.Connect("prh send", address, tokenFile, name)) return kExitUsage;
  if (!bus.Send(data)) {
    std::fprintf(stderr, "prh send: %s: write error: %s\n", Shown(address).c_str(),
                 SockError().c_str());
    return kExitRefused;
  }
  const bool admitted = Finish(bus, true);
  if (!FlushOutput()) return kExitRefused;
  return admitted ? kExitOk : kExitUsage;
}

int RunDump(int argc, char **argv) {
  enum { kFrom = 256, kTo, kCommand, kPrm, kTables, kTokenFile, kName, kNotes };
  static const option kOptions[] = {{"json", no_argument, nullptr, 'j'},
                                    {"decode", no_argument, nullptr, 'd'},
                                    {"count", required_argument, nullptr, 'c'},
                                    {"from", required_argument, nullptr, kFrom},
                                    {"to", required_argument, nullptr, kTo},
                                    {"command", required_argument, nullptr, kCommand},
                                    {"prm", required_argument, nullptr, kPrm},
                                    {"time", required_argument, nullptr, 't'},
                                    {"tables", required_argument, nullptr, kTables},
                                    {"token-file", required_argument, nullptr, kTokenFile},
                                    {"name", required_argument, nullptr, kName},
                                    {"notes", no_argument, nullptr, kNotes},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  DumpFilter f;
  std::string tokenFile, name = DefaultName("dump");
  bool notes = false;
  long count = -1;
  std::vector<std::string> args;
  int c;
  auto bad = [](const char *opt, const char *value, const char *what) {
    std::fprintf(stderr, "prh dump: bad value '%s' for %s: %s\n", Shown(value).c_str(), opt, what);
    return kExitUsage;
  };
  while ((c = GetOption(argc, argv, "-jdc:t:h", kOptions)) != -1) {
    switch (c) {
      case 1:
        args.emplace_back(optarg);
        break;
      case 'j':
        f.json = true;
        break;
      case 'd':
        f.decode = true;
        break;
      case 'c':
        if (!ParseNumber(optarg, 1, 0x7FFFFFFF, count)) return bad("--count", optarg, "1 or more");
        break;
      case kFrom:
        if (!ParseNumber(optarg, 0, 7, f.from)) return bad("--from", optarg, "a node number 0..7");
        break;
      case kTo:
        if (!ParseNumber(optarg, 0, 7, f.to)) return bad("--to", optarg, "a node number 0..7");
        break;
      case kPrm:
        if (!ParseNumber(optarg, 0, 255, f.prm)) return bad("--prm", optarg, "a parameter 0..255");
        break;
      case kCommand: {
        // Any spelling of the name; the filter compares the decoder's.
        const int code = prh_command_by_name(optarg, std::strlen(optarg));
        prh_command_info info{};
        if (code < 0 || prh_command_describe(static_cast<unsigned>(code), &info) != PRH_OK) {
          std::vector<std::string> names;
          for (const std::string &n : CommandNames())
            for (const std::string &s : CommandSpellings(n)) names.push_back(s);
          std::fprintf(stderr, "prh dump: unknown command '%s'%s\n", Shown(optarg).c_str(),
                       Suggestion(optarg, names).c_str());
          return kExitUsage;
        }
        f.command = info.name;
        break;
      }
      case 't': {
        const std::string m = optarg;
        if (m == "a" || m == "absolute")
          f.mode = 'a';
        else if (m == "d" || m == "delta")
          f.mode = 'd';
        else if (m == "z" || m == "zero")
          f.mode = 'z';
        else
          return bad("--time", optarg, "absolute, delta or zero (a, d, z)");
        break;
      }
      case kTables: {
        // N:FILE; the file name may hold colons of its own.
        const std::string arg = optarg;
        const size_t colon = arg.find(':');
        long node = -1;
        if (colon == std::string::npos || colon + 1 == arg.size() ||
            !ParseNumber(arg.substr(0, colon).c_str(), 0, 7, node))
          return bad("--tables", optarg, "N:FILE, a node number 0..7 and a description");
        const std::string file = arg.substr(colon + 1);
        auto d = std::make_unique<Description>();
        std::vector<std::string> problems;
        if (!ReadDescription(file, *d, problems)) {
          for (const std::string &p : problems)
            std::fprintf(stderr, "prh: %s: %s\n", Shown(file).c_str(), p.c_str());
          return kExitUsage;
        }
        f.tables[node] = std::move(d);
        break;
      }
      case kTokenFile:
        tokenFile = optarg;
        break;
      case kName:
        if (!SetName("dump", optarg, name)) return kExitUsage;
        break;
      case kNotes:
        notes = true;
        break;
      case 'h':
        std::printf(kDumpUsage, kTokenHelp);
        return kExitOk;
      default:
        return Usage("dump", argv, "-jdc:t:h");
    }
  }
  for (; optind < argc; ++optind) args.emplace_back(argv[optind]);
  if (args.size() != 1) {
    std::fputs("prh dump: give one bus ADDRESS (see prh dump --help)\n", stderr);
    return kExitUsage;
  }
  BusClient bus;
  if (!bus.Connect("prh dump", args[0], tokenFile, name)) return kExitUsage;
  CatchStopRequests();
  long shown = 0;
  bool failed = false, refused = false;
  auto each = [&](const std::string &l) {
    if (RefusesAccess(l)) {
      std::fprintf(stderr, "prh dump: bus: %s\n", l.c_str() + 2);
      refused = true;
      return;
    }
    if (count >= 0 && shown >= count) return;
    const ParsedLine p = ParseTelegramLine(l);
    if (p.kind != ParsedLine::kTelegram) {
      if (l.empty()) return;
      if (f.json || !notes)
        std::fprintf(stderr, "prh dump: bus: %s\n", l.c_str());
      else
        std::printf("%s\n", l.c_str());
      return;
    }
    Decoded d;
    if (!f.Matches(p, d)) return;
    ++shown;
    f.Print(p, d);
  };
  while (StopRequest() == 0 && (count < 0 || shown < count)) {
    if (!bus.Pump(-1, each)) break;
    if (!FlushOutput()) {
      failed = true;
      break;
    }
  }
  if (refused) return kExitUsage;
  if (!bus.Open() && StopRequest() == 0 && (count < 0 || shown < count))
    std::fputs("prh dump: the bus closed the connection\n", stderr);
  return failed ? kExitRefused : kExitOk;
}

namespace {

// A reply replay waits for: a request it has sent and one node's recorded
// reply (a request to several nodes has one for each), or a request
// recorded without a reply. A reply that has
// not come within --wait-reply is overdue: it is reported late, once, with
// its delay, when it comes after all, and missing only once it is known to
// be missing: at the end of the replay (after a last wait for replies on
// their way) or when so many newer requests have been sent that it is no
// longer followed.
struct Sent {
  unsigned line;
  Telegram tg;
  const FileTelegram *recorded;  // the recorded reply, or null
  int64_t sentAt;                // MonoMicros() when it was sent
  enum { kWaiting, kAnswered, kOverdue, kMissing, kNone } state;
};

// What a replay found, for its summary line.
struct ReplayCounts {
  long requests = 0, asRecorded = 0, missing = 0, late = 0, unexpected = 0, loops = 0;
};

class Replayer {
 public:
  Replayer(BusClient &bus, std::string source, long waitMs)
      : bus_(bus), source_(std::move(source)), waitMs_(waitMs) {}

  // Waits up to `ms` for input, checking every reply that comes.
  bool Wait(int64_t ms) {
    const int64_t until = MonoMicros() + ms * 1000;
    for (;;) {
      const int64_t left = until - MonoMicros();
      if (left <= 0 || StopRequest() != 0) return true;
      if (!bus_.Pump(static_cast<int>((left + 999) / 1000),
                     [&](const std::string &l) { Heard(l); }))
        return false;
      if (waiting_ && !StillWaiting()) return true;
    }
  }

  // Sends a request and, when it has recorded replies, waits for them.
  bool Request(const FileTelegram &t, const std::vector<FileTelegram> &all) {
    const size_t entries = t.replies.empty() ? 1 : t.replies.size();
    while (!sent_.empty() && sent_.size() + entries > kFollowed) {
      if (sent_.front().state == Sent::kOverdue) ReportMissing(sent_.front());
      sent_.erase(sent_.begin());
    }
    const size_t first = sent_.size();
    const int64_t now = MonoMicros();
    if (t.replies.empty()) sent_.push_back({t.line, t.tg, nullptr, now, Sent::kNone});
    for (int r : t.replies)
      sent_.push_back({t.line, t.tg, &all[static_cast<size_t>(r)], now, Sent::kWaiting});
    if (!bus_.Send(Line(t.tg))) return false;
    ++counts_.requests;
    if (waitMs_ < 0 || t.replies.empty()) return true;
    waiting_ = true;
    waitFrom_ = first;
    const bool open = Wait(waitMs_);
    waiting_ = false;
    // A wait a stop request cut short says nothing about the replies.
    for (size_t i = first; i < sent_.size() && StopRequest() == 0; ++i)
      if (sent_[i].state == Sent::kWaiting) sent_[i].state = Sent::kOverdue;
    return open;
  }

  // The end of the replay: every reply still overdue is missing.
  void End() {
    for (Sent &s : sent_)
      if (s.state == Sent::kOverdue) ReportMissing(s);
  }

  void LoopDone() { ++counts_.loops; }
  int Problems() const { return problems_; }
  bool Refused() const { return refused_; }

  // "N requests, N replies as recorded, N missing, N late, N unexpected,
  // N loops" on stderr.
  void Summary() const {
    std::fprintf(stderr,
                 "prh replay: %ld requests, %ld replies as recorded, %ld missing, %ld late, %ld "
                 "unexpected, %ld loops%s\n",
                 counts_.requests, counts_.asRecorded, counts_.missing, counts_.late,
                 counts_.unexpected, counts_.loops,
                 waitMs_ < 0 ? " (replies not checked without --wait-reply)" : "");
  }

 private:
  static constexpr size_t kFollowed = 256;  // requests whose replies are followed

  // Whether a reply of the request waited for has still not come.
  bool StillWaiting() const {
    for (size_t i = waitFrom_; i < sent_.size(); ++i)
      if (sent_[i].state == Sent::kWaiting) return true;
    return false;
  }

  static unsigned SenderOf(const Telegram &t) { return t.bytes[3] & 7u; }

  static std::string Recorded(const FileTelegram &r) {
    return FormatTelegram(r.tg) + " (line " + std::to_string(r.line) + ")";
  }

  void ReportMissing(Sent &s) {
    s.state = Sent::kMissing;
    ++counts_.missing;
    Report(s.line, "missing reply: none within " + std::to_string(waitMs_) +
                       " ms; recorded: " + Recorded(*s.recorded));
  }

  void Unexpected(unsigned line, const std::string &what) {
    ++counts_.unexpected;
    Report(line, "unexpected reply: " + what);
  }

  void Heard(const std::string &l) {
    if (RefusesAccess(l)) {
      std::fprintf(stderr, "prh replay: bus: %s\n", l.c_str() + 2);
      refused_ = true;
      return;
    }
    if (waitMs_ < 0) return;  // nothing is checked without --wait-reply
    const ParsedLine p = ParseTelegramLine(l);
    if (p.kind != ParsedLine::kTelegram) return;
    // The newest request it answers, by the node whose reply it recorded.
    const unsigned sender = SenderOf(p.tg);
    const Sent *fromOther = nullptr;  // a request it answers, recorded from other nodes
    bool again = false;               // this node's reply came already
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (prh_reply_matches(&it->tg, &p.tg) != 1) continue;
      if (it->recorded && SenderOf(it->recorded->tg) != sender) {
        if (!fromOther) fromOther = &*it;
        continue;
      }
      const std::string got = FormatTelegram(p.tg);
      const bool asRecorded = it->recorded != nullptr && got == FormatTelegram(it->recorded->tg);
      switch (it->state) {
        case Sent::kWaiting:
          it->state = Sent::kAnswered;
          if (asRecorded)
            ++counts_.asRecorded;
          else
            Unexpected(it->line, got + "; recorded: " + Recorded(*it->recorded));
          return;
        case Sent::kOverdue: {
          it->state = Sent::kAnswered;
          ++counts_.late;
          const int64_t ms = (MonoMicros() - it->sentAt) / 1000;
          Report(it->line, "late reply: " + got + " came after " + std::to_string(ms) +
                               " ms (waited " + std::to_string(waitMs_) + " ms)" +
                               (asRecorded ? "" : "; recorded: " + Recorded(*it->recorded)));
          return;
        }
        case Sent::kNone:  // stays so: every reply to it is unexpected
          Unexpected(it->line, got + "; none recorded");
          return;
        case Sent::kMissing:  // reported missing already: a reply now is one too many
        case Sent::kAnswered:
          again = true;
          continue;  // an earlier request of the same kind may still wait
      }
    }
    if (again)
      Unexpected(0, FormatTelegram(p.tg) + ", a second one");
    else if (fromOther)
      Unexpected(fromOther->line,
                 FormatTelegram(p.tg) + "; none recorded from node " + std::to_string(sender));
  }

  void Report(unsigned line, const std::string &what) {
    ++problems_;
    if (line)
      std::fprintf(stderr, "prh replay: %s:%u: %s\n", Shown(source_).c_str(), line, what.c_str());
    else
      std::fprintf(stderr, "prh replay: %s: %s\n", Shown(source_).c_str(), what.c_str());
  }

  BusClient &bus_;
  std::string source_;
  long waitMs_;
  std::vector<Sent> sent_;
  bool waiting_ = false;  // for the replies of sent_[waitFrom_] onwards
  size_t waitFrom_ = 0;
  ReplayCounts counts_;
  int problems_ = 0;
  bool refused_ = false;
};

// Marks each line that answers an earlier line of the file, one its sender
// has not answered yet, as that line's recorded reply: a request to
// several nodes has one from each.
void PairReplies(std::vector<FileTelegram> &tgs) {
  for (size_t i = 0; i < tgs.size(); ++i)
    for (size_t j = i; j-- > 0;) {
      if (tgs[j].replyTo >= 0 || prh_reply_matches(&tgs[j].tg, &tgs[i].tg) != 1) continue;
      bool answered = false;
      for (int r : tgs[j].replies)
        answered =
            answered || (tgs[static_cast<size_t>(r)].tg.bytes[3] & 7u) == (tgs[i].tg.bytes[3] & 7u);
      if (answered) continue;
      tgs[j].replies.push_back(static_cast<int>(i));
      tgs[i].replyTo = static_cast<int>(j);
      break;
    }
}

}  // namespace

int RunReplay(int argc, char **argv) {
  enum { kTokenFile = 256, kName };
  static const option kOptions[] = {{"timing", no_argument, nullptr, 't'},
                                    {"wait-reply", required_argument, nullptr, 'w'},
                                    {"loop", required_argument, nullptr, 'l'},
                                    {"token-file", required_argument, nullptr, kTokenFile},
                                    {"name", required_argument, nullptr, kName},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  bool timing = false;
  std::string tokenFile, name = DefaultName("replay");
  long waitMs = -1, loops = 1;
  std::vector<std::string> args;
  int c;
  while ((c = GetOption(argc, argv, "-tw:l:h", kOptions)) != -1) {
    switch (c) {
      case 1:
        args.emplace_back(optarg);
        break;
      case 't':
        timing = true;
        break;
      case 'w':
        if (!ParseNumber(optarg, 0, 3600000, waitMs)) {
          std::fprintf(stderr, "prh replay: bad value '%s' for --wait-reply: milliseconds\n",
                       Shown(optarg).c_str());
          return kExitUsage;
        }
        break;
      case 'l':
        if (!ParseNumber(optarg, 0, 0x7FFFFFFF, loops)) {
          std::fprintf(stderr, "prh replay: bad value '%s' for --loop: 0 or more\n",
                       Shown(optarg).c_str());
          return kExitUsage;
        }
        break;
      case kTokenFile:
        tokenFile = optarg;
        break;
      case kName:
        if (!SetName("replay", optarg, name)) return kExitUsage;
        break;
      case 'h':
        std::printf(kReplayUsage, kTokenHelp);
        return kExitOk;
      default:
        return Usage("replay", argv, "-tw:l:h");
    }
  }
  for (; optind < argc; ++optind) args.emplace_back(argv[optind]);
  if (args.size() != 2) {
    std::fputs("prh replay: give the bus's ADDRESS and a FILE (see prh replay --help)\n", stderr);
    return kExitUsage;
  }
  std::vector<FileId> ids;
  if (!CheckInputs({args[1]}, ids)) return kExitUsage;
  std::vector<FileTelegram> tgs;
  if (!LoadTelegrams("replay", args[1], tgs)) return kExitRefused;
  PairReplies(tgs);
  BusClient bus;
  if (!bus.Connect("prh replay", args[0], tokenFile, name)) return kExitUsage;
  CatchStopRequests();
  Replayer r(bus, args[1] == "-" ? "stdin" : args[1], waitMs);
  bool open = true;
  for (long round = 0; open && StopRequest() == 0 && (loops == 0 || round < loops); ++round) {
    double lastTs = -1;
    int64_t lastSent = 0;
    bool whole = true;  // every request of FILE sent in this round
    for (const FileTelegram &t : tgs) {
      if (t.replyTo >= 0) continue;
      const double ts = Seconds(t.timestamp);
      if (timing && ts >= 0 && lastTs >= 0 && ts > lastTs) {
        const int64_t due = lastSent + static_cast<int64_t>((ts - lastTs) * 1e6);
        const int64_t left = due - MonoMicros();
        if (left > 0 && !(open = r.Wait((left + 999) / 1000))) {
          whole = false;
          break;
        }
      }
      if (StopRequest() != 0) {
        whole = false;
        break;
      }
      lastTs = ts;
      lastSent = MonoMicros();
      if (!(open = r.Request(t, tgs))) {
        whole = false;
        break;
      }
    }
    if (whole) r.LoopDone();
  }
  if (r.Refused()) return kExitUsage;
  if (!open) {
    r.End();
    r.Summary();
    std::fprintf(stderr, "prh replay: %s: the bus closed the connection\n", Shown(args[0]).c_str());
    return kExitRefused;
  }
  // Replies still on their way are heard out before the end, and only then
  // is a reply that has not come missing.
  if (waitMs >= 0) r.Wait(waitMs);
  r.End();
  const bool admitted = Finish(bus);
  if (r.Refused() || !admitted) return kExitUsage;
  r.Summary();
  return r.Problems() ? kExitRefused : kExitOk;
}

}  // namespace prh_tool
