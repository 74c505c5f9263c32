// prh node: this node emulated, answering request telegrams as a host
// application would hand them to the library.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "decode.h"
#include "line.h"
#include "pcap_out.h"
#include "prh_node.h"
#include "state_file.h"
#include "tables_json.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh node [--decode] [--all] [--state FILE] [--node N] [--pad]\n"
    "                [--promiscuous] [--timestamp] [--pcap FILE] [--tables FILE]\n"
    "                [INPUT...]\n"
    "\n"
    "Emulates this node: loads the defaults, then hands every telegram of the\n"
    "inputs (files, or standard input) to the library the way a host does and\n"
    "prints each reply as a telegram line, with the input line's comment and\n"
    "timestamp. Replies leave whenever the node waits for input, so it can be\n"
    "driven one request at a time through a pipe.\n"
    "\n"
    "  -d, --decode      add the decoded reply after '#', and echo each request\n"
    "                    and the input's comments as comment lines\n"
    "      --all         one output line per input telegram: '#    (no reply)'\n"
    "                    where there is none\n"
    "  -s, --state FILE  keep the parameter array in FILE (25 words, host byte\n"
    "                    order, 50 bytes); see below\n"
    "  -n, --node N      be node N (0..7, default 7): parameter 0's default; a\n"
    "                    state file's parameter 0 still wins\n"
    "      --pad         take telegrams shorter than their PayloadLen, the\n"
    "                    missing bytes 0 (refused otherwise)\n"
    "      --promiscuous answer telegrams whose DestMask lacks this node (skipped\n"
    "                    otherwise)\n"
    "      --timestamp   put the time of each reply ahead of it: (seconds.micros)\n"
    "      --pcap FILE   also write requests and replies into the pcap FILE:\n"
    "                    link type DLT_USER1 (148), a direction byte ahead of\n"
    "                    each telegram (00 to this node, 01 from it)\n"
    "      --tables FILE be the node that the JSON description in FILE describes\n"
    "                    (see prh tables --json); the state file then holds its\n"
    "                    parameter count of words, and --node defaults to its\n"
    "                    node-number parameter's default\n"
    "  -h, --help        this text\n"
    "\n"
    "The state file: checked at start (a regular file that can be written, in a\n"
    "folder that exists; a symlink is followed to its target; a missing file\n"
    "starts from the defaults). While the node runs it holds a lock on\n"
    "FILE.lock: a second node on FILE is refused. Changes are saved whenever\n"
    "the node is about to wait for input and at the end, before the replies\n"
    "that announce them leave: FILE.tmp is written, flushed to the disk and\n"
    "renamed over FILE, so a crash leaves the old file or the new one; a\n"
    "FILE.tmp left by a killed node is removed at the next start.\n"
    "\n"
    "Directives (lines starting with '@'):\n"
    "  @write VAL VALUE [STATUS]  set value VAL (0..3) and its status\n"
    "  @broadcast VAL             print the host's broadcast of value VAL\n"
    "  @prm                       show the parameter array\n"
    "  @edit                      show the edit record\n"
    "  @values                    show the value array\n"
    "\n"
    "exit status: 0 every line taken, 1 a line refused, a save or an output\n"
    "write failed, 2 usage error or a state file that cannot be used\n"
    "\n"
    "examples:\n"
    "  prh build req-prm --to 7 --prm 12 | prh node --decode\n"
    "  prh node --state node.prm session.txt\n";

struct Words {
  uint16_t w[PRH_MAX_PARAMS] = {};  // the node's parameter count of them
  bool operator!=(const Words &o) const { return std::memcmp(w, o.w, sizeof w) != 0; }
};

Words SavedWords(const prh_node &node) {
  Words s{};
  prh_node_save(&node, s.w);
  return s;
}

struct NodeOptions {
  bool decode = false;
  bool pad = false;          // zero-fill telegrams shorter than their PayloadLen
  bool promiscuous = false;  // answer telegrams addressed to other nodes too
  bool all = false;          // one output line per input telegram
  bool timestamp = false;    // put the time of each reply ahead of it
  long nodeNumber = -1;      // this node's number, parameter 0's default (-1: 7)
  std::string statePath;
  std::string tablesPath;  // a description; empty: the built-in tables
  std::string pcapPath;    // requests and replies as a capture
};

class Node {
 public:
  explicit Node(NodeOptions o) : o_(std::move(o)) {}

  // Loads defaults and the state file; false when the file is refused.
  bool Start() {
    // No callback: a reset takes the default. The library screens DestMask
    // unless --promiscuous.
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.node_number = static_cast<uint8_t>(o_.nodeNumber < 0 ? 7 : o_.nodeNumber);
    cfg.accept_all = o_.promiscuous ? 1 : 0;
    if (!o_.tablesPath.empty() && !UseTables(cfg)) return false;
    const int err = prh_node_init(&node_, &cfg);
    if (err != PRH_OK) {
      std::fprintf(stderr, "prh: %s: %s\n", o_.tablesPath.c_str(), prh_strerror(err));
      return false;
    }
    if (!o_.pcapPath.empty()) {
      std::string error;
      if (!pcap_.Open(o_.pcapPath, kLinkDirected, error)) {
        std::fprintf(stderr, "prh: %s\n", error.c_str());
        return false;
      }
    }
    if (o_.statePath.empty()) return true;
    Words words;
    bool found = false;
    std::string error;
    state_.SetWords(prh_node_tables(&node_)->paramCount);
    if (!state_.Open(o_.statePath, words.w, found, error)) {
      std::fprintf(stderr, "prh: %s\n", error.c_str());
      return false;
    }
    if (found)
      prh_node_load(&node_, words.w);
    else
      std::fprintf(stderr, "prh: %s: not found; starting from the defaults\n",
                   o_.statePath.c_str());
    saved_ = SavedWords(node_);
    return true;
  }

  void Line(const std::string &source, const InputLine &in) {
    const std::string &text = in.text;
    const unsigned n = in.number;
    if (in.tooLong) {
      ReportLine(source, n, static_cast<unsigned>(kMaxLineBytes + 1), TooLongReason());
      status_ = kExitRefused;
      return;
    }
    const ParsedLine p = ParseTelegramLine(text);
    if (p.kind == ParsedLine::kError) {
      // '@' is no hex digit: a directive reaches here as a refused telegram.
      if (IsDirective(text)) return Directive(source, n, text, text.find('@'));
      ReportLine(source, n, p.column, p.reason);
      status_ = kExitRefused;
      return;
    }
    if (p.kind == ParsedLine::kBlank) {
      // Comments and spacing make a decoded transcript read like the input.
      if (o_.decode) Out(text.find('#') == std::string::npos ? "" : "#" + EscapeComment(p.comment));
      return;
    }
    const std::string shortBy = ShortTelegramReason(p);
    if (!shortBy.empty() && !o_.pad) {
      ReportLine(source, n, 1, shortBy + " (--pad fills them with 0)");
      status_ = kExitRefused;
      return;
    }
    const Telegram rx = p.tg;
    const std::string comment = p.comment.empty() ? "" : "  #" + EscapeComment(p.comment);
    if (o_.decode)
      Out("# <- " + FormatBytes(rx, p.length) + "  " + RenderText(Decode(rx, p.length)));
    // A node on the bus takes only what is addressed to it (the library
    // ignores the rest; this says so in the transcript).
    const int own = prh_node_number(&node_);
    if (!o_.promiscuous && !(rx.bytes[1] & (1u << own))) {
      if (o_.decode || o_.all)
        Out("#    (not addressed to node " + std::to_string(own) + ")" + comment);
      return;
    }
    Telegram tx{};
    pcap_.Write(rx, RecordLength(rx), p.timestamp, kToNode);
    if (prh_node_receive(&node_, &rx, &tx) == 1) {
      pcap_.Write(tx, RecordLength(tx), o_.timestamp ? Now() : p.timestamp, kFromNode);
      PrintTelegram(tx, comment, o_.timestamp ? Now() : p.timestamp);
    } else if (o_.decode || o_.all)
      Out("#    (no reply)" + comment);
  }

  // Runs when every line read so far is handled and the tool is about to
  // wait for input, and at the end: saves a changed parameter array, then
  // lets the replies out, so that no reply announces a store a crash could
  // still lose. False when standard output fails (nothing more is read).
  bool BeforeWait() {
    if (!o_.statePath.empty()) {
      const Words now = SavedWords(node_);
      if (now != saved_) {
        std::string error;
        if (state_.Save(now.w, error)) {
          saved_ = now;
        } else {
          std::fprintf(stderr, "prh: %s\n", error.c_str());
          status_ = kExitRefused;
        }
      }
    }
    if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), stdout) == 0) {
      pending_.clear();
      return WriteFailed();
    }
    pending_.clear();
    if (!FlushOutput()) return WriteFailed();
    if (!pcap_.Flush()) {
      std::fprintf(stderr, "prh: %s: write error: %s\n", o_.pcapPath.c_str(), std::strerror(errno));
      return WriteFailed();
    }
    return true;
  }

  int Status() const { return status_; }

 private:
  // Output waits in pending_ until BeforeWait lets it out.
  void Out(const std::string &s) {
    pending_ += s;
    pending_ += '\n';
  }

  // "seconds.micros" of the clock now.
  static std::string Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%06ld", static_cast<long long>(ts.tv_sec),
                  ts.tv_nsec / 1000);
    return buf;
  }

  void PrintTelegram(const Telegram &t, const std::string &comment = "",
                     const std::string &timestamp = "") {
    if (!timestamp.empty()) pending_ += "(" + timestamp + ") ";
    if (!o_.decode) {
      char buf[kLineBufSize];
      pending_.append(buf, FormatBytesTo(buf, t, RecordLength(t)));
      pending_ += comment;
      pending_ += '\n';
      return;
    }
    Out(FormatTelegram(t) + "  # " + RenderText(Decode(t, RecordLength(t))) + comment);
  }

  bool WriteFailed() {
    status_ = kExitRefused;
    return false;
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
      if (o_.decode) Out("# value " + args[0] + " written");
    } else if (name == "broadcast") {
      if (args.size() != 1 || !ParseNumber(args[0].c_str(), 0, 3, v))
        return refuse("@broadcast takes VAL (0..3)");
      Telegram buf{};
      prh_node_value_broadcast(&node_, static_cast<unsigned>(v), &buf);
      PrintTelegram(buf);
    } else if (name == "prm" && args.empty()) {
      const Words w = SavedWords(node_);
      std::string line = "# prm";
      for (unsigned i = 0; i < prh_node_tables(&node_)->paramCount; ++i)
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
      for (unsigned i = 0; i < prh_node_tables(&node_)->valueCount; ++i) {
        uint16_t word = 0;
        uint8_t status = 0;
        prh_node_value_read(&node_, i, &word, &status);
        line += ' ' + std::to_string(i) + '=' + std::to_string(word) + "/status " +
                std::to_string(status);
      }
      Out(line);
    } else if (name == "prm" || name == "edit" || name == "values") {
      refuse("@" + name + " takes no arguments");
    } else {
      refuse("unknown directive '@" + name + "' (see prh node --help)");
    }
  }

  // The description's tables for cfg: the node-number parameter's default
  // unless --node, its password parameters' defaults, and a buffer when
  // the tables need one.
  bool UseTables(prh_node_config &cfg) {
    std::vector<std::string> problems;
    if (!ReadDescription(o_.tablesPath, desc_, problems)) {
      for (const std::string &p : problems)
        std::fprintf(stderr, "prh: %s: %s\n", o_.tablesPath.c_str(), p.c_str());
      return false;
    }
    const prh_tables &t = desc_.tables;
    if (o_.nodeNumber < 0)
      cfg.node_number = static_cast<uint8_t>(t.params[t.nodeNumberPrm].dflt & 7);
    if (t.firstPasswordPrm != PRH_NO_PARAM)
      for (unsigned k = 0; k < 4; ++k) {
        const uint16_t pw = t.params[t.firstPasswordPrm + k].dflt;
        cfg.passwords[k] = pw <= PRH_PASSWORD_MAX ? pw : 0;
      }
    buffer_.assign(prh_tables_buffer_size(&t) / 8, 0);
    cfg.tables = &t;
    cfg.buffer = buffer_.data();
    cfg.buffer_size = buffer_.size() * 8;
    return true;
  }

  NodeOptions o_;
  int status_ = kExitOk;
  Description desc_;              // --tables: the node's tables
  std::vector<uint64_t> buffer_;  // their state, when a prh_node cannot hold it
  prh_node node_;
  StateFile state_;
  PcapOut pcap_;
  Words saved_{};        // the array as the state file holds it
  std::string pending_;  // output not yet written
};

}  // namespace

int RunNodeOnText(const std::string &text, bool decode) {
  NodeOptions o;
  o.decode = decode;
  Node node(o);
  node.Start();
  std::istringstream in(text);
  std::string line;
  unsigned n = 0;
  while (std::getline(in, line)) node.Line("session", InputLine{++n, line, false});
  node.BeforeWait();
  return node.Status();
}

int RunNode(int argc, char **argv) {
  enum { kPad = 256, kPromiscuous, kAll, kTimestamp, kPcap, kTables };
  static const option kOptions[] = {{"decode", no_argument, nullptr, 'd'},
                                    {"node", required_argument, nullptr, 'n'},
                                    {"state", required_argument, nullptr, 's'},
                                    {"all", no_argument, nullptr, kAll},
                                    {"pad", no_argument, nullptr, kPad},
                                    {"promiscuous", no_argument, nullptr, kPromiscuous},
                                    {"timestamp", no_argument, nullptr, kTimestamp},
                                    {"pcap", required_argument, nullptr, kPcap},
                                    {"tables", required_argument, nullptr, kTables},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  NodeOptions o;
  std::vector<std::string> inputs;
  int c;
  // '-': inputs come back in order as code 1, whatever POSIXLY_CORRECT says.
  while ((c = getopt_long(argc, argv, "-dn:s:h", kOptions, nullptr)) != -1) {
    switch (c) {
      case 1:
        inputs.emplace_back(optarg);
        break;
      case 'd':
        o.decode = true;
        break;
      case 'n':
        if (!ParseNumber(optarg, 0, 7, o.nodeNumber)) {
          std::fprintf(stderr, "prh node: bad value '%s' for --node: a node number 0..7\n", optarg);
          return kExitUsage;
        }
        break;
      case 's':
        if (!*optarg) {
          std::fputs("prh node: --state needs a file name (see prh node --help)\n", stderr);
          return kExitUsage;
        }
        o.statePath = optarg;
        break;
      case kAll:
        o.all = true;
        break;
      case kPad:
        o.pad = true;
        break;
      case kPromiscuous:
        o.promiscuous = true;
        break;
      case kTimestamp:
        o.timestamp = true;
        break;
      case kPcap:
        o.pcapPath = optarg;
        break;
      case kTables:
        o.tablesPath = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return kExitOk;
      default:
        std::fputs("(see prh node --help)\n", stderr);
        return kExitUsage;
    }
  }
  Node node(o);
  if (!node.Start()) return kExitUsage;
  if (inputs.empty()) inputs.push_back("-");
  bool stopped = false;
  for (const std::string &path : inputs) {
    const std::string source = path == "-" ? "stdin" : path;
    const bool ok = ForEachLine(
        path, [&](const InputLine &l) { node.Line(source, l); },
        [&] { return !(stopped = !node.BeforeWait()); });
    if (!ok) {
      std::fprintf(stderr, "prh: %s: cannot read: %s\n", source.c_str(), std::strerror(errno));
      node.BeforeWait();
      return kExitUsage;
    }
    if (stopped) break;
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
