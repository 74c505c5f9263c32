// prh node: this node emulated, answering request telegrams as a host
// application would hand them to the library.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bus/bus_net.h"
#include "cli.h"
#include "decode.h"
#include "line.h"
#include "node_directives.h"
#include "node_output.h"
#include "pcap_out.h"
#include "platform.h"
#include "prh_node.h"
#include "safe_file.h"
#include "sim.h"
#include "state_file.h"
#include "tables_json.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh node [--decode] [--all] [--state FILE] [--node N] [--pad]\n"
    "                [--promiscuous] [--timestamp] [--pcap FILE] [--tables FILE]\n"
    "                [--sim VAL:KIND[:OPTIONS]]... [--broadcast VAL:MS]...\n"
    "                [--seed N]\n"
    "                [INPUT...]\n"
    "       prh node --bus ADDRESS [OPTIONS]\n"
    "\n"
    "Emulates this node: loads the defaults, then hands every telegram of the\n"
    "inputs (files, or standard input) to the library the way a host does and\n"
    "prints each reply as a telegram line, with the input line's comment and\n"
    "timestamp. Replies leave whenever the node waits for input, so it can be\n"
    "driven one request at a time through a pipe.\n"
    "\n"
    "  -d, --decode      add the decoded reply after '#', and echo each request\n"
    "                    and the input's comments as comment lines\n"
    "      --all         one output line per line that is or tries to be a\n"
    "                    telegram: the reply, '#    (no reply)', '#    (not\n"
    "                    addressed to node N)', '#    (refused: REASON)' or\n"
    "                    '#    (withheld: ...)'\n"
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
    "      --bus ADDRESS join the bus at ADDRESS (see prh bus) instead of reading\n"
    "                    inputs: hear its traffic, answer on it\n"
    "      --sim VAL:KIND[:period=P][:min=A][:max=B]\n"
    "                    simulate value VAL (repeatable, a value once): each\n"
    "                    sample is written to it as '@write VAL SAMPLE' does,\n"
    "                    every MS of its --broadcast, else every 100 ms; KIND\n"
    "                    and the options are those of @sim below\n"
    "      --broadcast VAL:MS  send value VAL's BroadcastVal every MS\n"
    "                    milliseconds (10..3600000), a telegram line like a\n"
    "                    reply (repeatable, a value once)\n"
    "      --seed N      the seed of walk simulators (0..2147483647, default 1):\n"
    "                    the same seed gives the same samples\n"
    "      --token-file FILE  with --bus: the bus's token (else PRH_BUS_TOKEN,\n"
    "                    else the per-user file the bus wrote; see prh send\n"
    "                    --help)\n"
    "      --name NAME   with --bus: the name on the bus (default node-PID); its\n"
    "                    hello declares the node's number, so that the bus\n"
    "                    forwards '@node N DIRECTIVE' lines to it and warns\n"
    "                    when another participant answers as node N too\n"
    "  -h, --help        this text\n"
    "\n"
    "The state file: checked at start (a regular file that can be written, with\n"
    "one name, in a folder that exists; a symlink is followed to its target; a\n"
    "missing file starts from the defaults). While the node runs it holds a lock\n"
    "on FILE.lock: a second node on FILE is refused. Changes are saved whenever\n"
    "the node is about to wait for input and at the end, before the replies\n"
    "that announce them leave: FILE.tmp is created afresh (never through a\n"
    "link), written, flushed to the disk and renamed over FILE, which keeps its\n"
    "owner, group and mode; a crash leaves the old file or the new one. When a\n"
    "save fails, the replies waiting on it are withheld (each named on stderr)\n"
    "and the node goes on with what the file holds; when only the folder could\n"
    "not be flushed after the rename, no reply leaves at all until a save,\n"
    "made again at every wait (and on POSIX at least once a second while idle),\n"
    "succeeds. A capture (--pcap) replaces its file when the run ends.\n"
    "\n"
    "Directives (lines starting with '@'):\n"
    "  @write VAL VALUE [STATUS]  set value VAL (0..3, or the description's) and\n"
    "                    its status\n"
    "  @broadcast VAL             print the host's broadcast of value VAL\n"
    "  @prm                       show the parameter array\n"
    "  @edit                      show the edit record\n"
    "  @values                    show the value array\n"
    "  @sim VAL KIND [period=P] [min=A] [max=B]  start a simulator on value\n"
    "                    VAL (replacing its own): its first sample is written at\n"
    "                    once, and its broadcast's interval starts again\n"
    "  @sim VAL off               stop it; the value keeps its last sample\n"
    "\n"
    "Simulators: KIND is constant (the middle of min..max), ramp (from min up\n"
    "towards max over each period, then min again), sine (from the middle up\n"
    "to max, down to min and back, once a period), square (max for the first\n"
    "half of each period, min for the second) or walk (from the middle, each\n"
    "sample a step of at most (max - min) * interval / period, drawn from the\n"
    "seed). P: milliseconds, Nms, Ns or N.Ds (default 2s); A and B: -32768..\n"
    "65535 (default 0 and 1000). Sample k is due k intervals after the start;\n"
    "what it is depends on k alone, not on the clock, so a run repeats; a node\n"
    "more than a second behind skips to the latest due sample.\n"
    "\n"
    "exit status: 0 every line taken, 1 a line refused, a save or an output\n"
    "write failed, 2 usage error or a file that cannot be used (checked before\n"
    "anything is written)\n"
    "\n"
    "examples:\n"
    "  prh build req-prm --to 7 --prm 12 | prh node --decode\n"
    "  prh node --state node.prm session.txt\n";

struct Words {
  uint16_t w[PRH_MAX_PARAMS] = {};  // the node's parameter count of them
  bool operator!=(const Words &o) const { return std::memcmp(w, o.w, sizeof w) != 0; }
  bool operator==(const Words &o) const { return !(*this != o); }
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
  bool onBus = false;      // the input is a bus's connection
  SimRun sims;             // --sim, --broadcast, --seed
  std::string bus;         // the bus's address, as given
};

// The parameter array kept in the state file (--state): read at the start,
// saved whenever the node is about to wait once it changed, and the output
// that waited for the save let out or withheld by how the save went.
class KeptState {
 public:
  // Checks, locks and reads the file into `node`; false when it cannot be
  // used (said on stderr).
  bool Open(const std::string &path, prh_node &node) {
    Words words;
    bool found = false;
    std::string error, note;
    file_.SetWords(prh_node_tables(&node)->paramCount);
    if (!file_.Open(path, words.w, found, note, error)) {
      std::fprintf(stderr, "prh: %s\n", error.c_str());
      return false;
    }
    if (found)
      prh_node_load(&node, words.w);
    else
      std::fprintf(stderr, "prh: %s\n", note.c_str());
    saved_ = SavedWords(node);
    return true;
  }

  bool Changed(const prh_node &node) const { return SavedWords(node) != saved_; }

  // Saves the array when it changed (or the last save may not last), then
  // lets out what waited for it; false when the save failed.
  bool Save(prh_node &node, NodeOutput &out) {
    const Words now = SavedWords(node);
    if (now == saved_ && !retry_) {
      out.Release(true, retry_);
      return true;
    }
    std::string error;
    const Replaced r = file_.Save(now.w, error);
    if (r == Replaced::kDone) {
      saved_ = now;
      retry_ = false;
      out.Release(true, retry_);
      return true;
    }
    // A failure that lasts is named once, not at every retry.
    if (!retry_ || error != lastError_) std::fprintf(stderr, "prh: %s\n", error.c_str());
    lastError_ = error;
    if (r == Replaced::kNot) {
      // The node goes on with the array the file holds, so no later reply
      // shows a store that was never kept.
      prh_node_load(&node, saved_.w);
    } else {
      // The file has the new array, but a crash may still undo it: the save
      // is made again at every wait and at least once a second, and until
      // one succeeds every reply waits too (set before the release, so the
      // next block's replies are held).
      saved_ = now;
      retry_ = true;
    }
    out.Release(false, retry_);
    return false;
  }

  // A save failed to last: it is to be made again, idle or not.
  bool Retrying() const { return retry_; }
  // The file written (a symlink resolved).
  const std::string &Target() const { return file_.Target(); }

 private:
  StateFile file_;
  Words saved_{};          // the array as the state file holds it
  bool retry_ = false;     // the last save may not last: make it again
  std::string lastError_;  // why the last save failed
};

class Node {
 public:
  explicit Node(NodeOptions o) : o_(std::move(o)), out_(o_.decode, o_.all) {}

  // Loads defaults and the state file, checks the inputs and starts the
  // capture; false when one of them is refused. Nothing is written before
  // all of them are known to be usable.
  bool Start(const std::vector<std::string> &inputs) {
    // No callback: a reset takes the default. The library screens DestMask
    // unless --promiscuous.
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.node_number = static_cast<uint8_t>(o_.nodeNumber < 0 ? 7 : o_.nodeNumber);
    cfg.accept_all = o_.promiscuous ? 1 : 0;
    if (!o_.tablesPath.empty() && !UseTables(cfg)) return false;
    const int err = prh_node_init(&node_, &cfg);
    if (err != PRH_OK) {
      std::fprintf(stderr, "prh: %s: %s\n", Shown(o_.tablesPath).c_str(), prh_strerror(err));
      return false;
    }
    if (!o_.statePath.empty() && !state_.Open(o_.statePath, node_)) return false;
    std::string bad;
    if (!o_.sims.Check(prh_node_tables(&node_)->valueCount, bad)) {
      std::fprintf(stderr, "prh node: --sim or --broadcast: %s\n", bad.c_str());
      return false;
    }
    o_.sims.Start(MonoMicros());
    std::vector<FileId> ids;
    if (!CheckInputs(inputs, ids)) return false;
    if (o_.pcapPath.empty()) return true;
    const FileId capture = IdOf(o_.pcapPath);
    for (size_t i = 0; i < inputs.size(); ++i)
      if (ids[i] == capture)
        return Refuse(o_.pcapPath, "is also an input; the capture would replace it");
    if (!o_.statePath.empty() && SameEntry(o_.pcapPath, state_.Target()))
      return Refuse(o_.pcapPath, "is the state file; the capture would replace it");
    std::string error;
    if (!out_.Pcap().Open(o_.pcapPath, kLinkDirected, error)) {
      std::fprintf(stderr, "prh: %s\n", error.c_str());
      return false;
    }
    return true;
  }

  void Line(const std::string &source, const InputLine &in) {
    const std::string &text = in.text;
    const unsigned n = in.number;
    if (in.tooLong) return RefuseLine(source, n, kMaxLineBytes + 1, TooLongReason());
    const ParsedLine p = ParseTelegramLine(text);
    if (p.kind == ParsedLine::kError) {
      // '@' is no hex digit: a directive reaches here as a refused telegram.
      if (p.isDirective) return Directive(source, n, p, text.find('@'));
      return RefuseLine(source, n, p.column, p.reason);
    }
    if (p.kind == ParsedLine::kBlank) return Blank(text, p);
    Request(source, n, text, p);
  }

  // Runs when every line read so far is handled and the tool is about to
  // wait for input, and at the end: saves a changed parameter array, then
  // lets the replies out, so that no reply announces a store a crash could
  // still lose. False when standard output fails (nothing more is read).
  bool BeforeWait() {
    o_.sims.RunDue(node_, MonoMicros(), [&](const Telegram &t) { out_.Broadcast(t); });
    if (!o_.statePath.empty() && !state_.Save(node_, out_)) status_ = kExitRefused;
    if (!out_.Send()) return WriteFailed();
    if (!out_.Pcap().Flush()) {
      std::fprintf(stderr, "prh: %s: write error: %s\n", Shown(o_.pcapPath).c_str(),
                   std::strerror(errno));
      return WriteFailed();
    }
    return true;
  }

  // At the end: puts the capture in place.
  void Finish() {
    std::string error;
    if (!out_.Pcap().Finish(error)) {
      std::fprintf(stderr, "prh: %s\n", error.c_str());
      status_ = kExitRefused;
    }
  }

  int Status() const { return status_; }
  int Number() const { return prh_node_number(&node_); }
  // A save failed to last: BeforeWait makes it again, idle or not.
  bool SavePending() const { return state_.Retrying(); }
  // Milliseconds until a simulator's sample or a broadcast is due, -1 for
  // none: BeforeWait takes them.
  int NextDue() const {
    const int64_t us = o_.sims.NextDue(MonoMicros());
    return us < 0 ? -1 : static_cast<int>((us + 999) / 1000);
  }

 private:
  // A line with no telegram: a comment, or nothing.
  void Blank(const std::string &text, const ParsedLine &p) {
    // The bus's welcome names the connection: said on stderr.
    if (o_.onBus && text.compare(0, 10, "# welcome ") == 0) {
      const std::string rest = text.substr(10);
      const size_t space = rest.find(' ');
      std::fprintf(stderr, "prh node: node %d joined the bus %s as connection %s, named %s\n",
                   prh_node_number(&node_), Shown(o_.bus).c_str(),
                   Shown(rest.substr(0, space)).c_str(),
                   space == std::string::npos ? "?" : Shown(rest.substr(space + 1)).c_str());
      return;
    }
    // A bus that does not let the node in says why, then closes.
    if (o_.onBus && text.compare(0, 10, "# refused:") == 0 &&
        text.compare(0, 16, "# refused: line ") != 0) {
      std::fprintf(stderr, "prh node: bus: %s\n", text.c_str() + 2);
      status_ = kExitUsage;
      return;
    }
    // Comments and spacing make a decoded transcript read like the input.
    if (o_.decode)
      out_.Out(text.find('#') == std::string::npos ? "" : "#" + EscapeComment(p.comment));
  }

  // A telegram line: refused when the node cannot take it, skipped when it
  // is addressed to another node, else handed to the library.
  void Request(const std::string &source, unsigned n, const std::string &text,
               const ParsedLine &p) {
    if (!o_.pad && p.length < 4u + p.tg.bytes[2])
      return RefuseLine(source, n, 1, ShortTelegramReason(p) + " (--pad fills them with 0)");
    if (out_.Pcap().IsOpen()) {
      const std::string late = PcapTimestampProblem(p.timestamp);
      if (!late.empty()) return RefuseLine(source, n, 1, late);
    }
    const Telegram rx = p.tg;
    const std::string comment = p.comment.empty() ? "" : "  #" + EscapeComment(p.comment);
    if (o_.decode)
      out_.Out("# <- " + FormatBytes(rx, p.length) + "  " + RenderText(Decode(rx, p.length)));
    // A node on the bus takes only what is addressed to it (the library
    // ignores the rest; this says so in the transcript, and keeps it out of
    // the capture). Without either, the library's own screening is enough.
    if (!o_.promiscuous && (o_.decode || o_.all || out_.Pcap().IsOpen())) {
      const int own = prh_node_number(&node_);
      if (!(rx.bytes[1] & (1u << own))) {
        if (o_.decode || o_.all)
          out_.Out("#    (not addressed to node " + std::to_string(own) + ")" + comment);
        return;
      }
    }
    Answer(source, n, text, p, rx, comment);
  }

  // Hands request `rx` to the library and prints its reply, if any.
  void Answer(const std::string &source, unsigned n, const std::string &text, const ParsedLine &p,
              const Telegram &rx, const std::string &comment) {
    Telegram tx{};
    // A request without a timestamp is stamped when it is read, ahead of the
    // reply it gets (a --timestamp reply is stamped when it is made).
    if (out_.Pcap().IsOpen())
      out_.Capture(rx, p.timestamp.empty() ? WallNow() : p.timestamp, kToNode);
    const bool replied = prh_node_receive(&node_, &rx, &tx) == 1;
    // From the first change of the array on, what is written waits for the
    // save that keeps it.
    if (!o_.statePath.empty() && !out_.Holding() && state_.Changed(node_)) out_.Hold();
    if (replied) {
      const std::string now = o_.timestamp ? WallNow() : std::string();
      const std::string &when = o_.timestamp ? now : p.timestamp;
      out_.Capture(tx, when, kFromNode);
      out_.Reply(tx, comment, when, source, text, n);
    } else if (o_.decode || o_.all) {
      out_.Out("#    (no reply)" + comment);
    }
  }

  void Directive(const std::string &source, unsigned n, const ParsedLine &parsed, size_t at) {
    if (o_.onBus && parsed.directive == "node") return Forwarded(parsed);
    const std::string why = RunDirective(node_, out_, o_.decode, parsed, &o_.sims, MonoMicros());
    if (why.empty()) return;
    ReportLine(source, n, static_cast<unsigned>(at + 1), why);
    status_ = kExitRefused;
  }

  // "@node N DIRECTIVE [ARGS] #from NUMBER", a participant's directive the
  // bus forwards: run as a directive of the input, what it prints sent back
  // as "# to NUMBER: TEXT", the telegrams it makes sent onto the bus.
  void Forwarded(const ParsedLine &parsed) {
    const std::string &c = parsed.comment;
    const size_t from = c.find("from ");
    long who = 0;
    if (from == std::string::npos ||
        !ParseNumber(TrimSpace(c.substr(from + 5)).c_str(), 1, 0x7FFFFFFF, who))
      return;  // nobody to answer
    const std::string to = "# to " + std::to_string(who) + ": ";
    const std::string me = "node " + std::to_string(prh_node_number(&node_));
    long number = -1;
    if (parsed.args.size() < 2 || !ParseNumber(parsed.args[0].c_str(), 0, 7, number) ||
        number != prh_node_number(&node_))
      return out_.Out(to + me + ": the directive is not for this node");
    ParsedLine inner;
    inner.kind = ParsedLine::kError;
    inner.isDirective = true;
    inner.directive = parsed.args[1];
    inner.args.assign(parsed.args.begin() + 2, parsed.args.end());
    NodeOutput printed(false, false);
    const std::string why = RunDirective(node_, printed, true, inner, &o_.sims, MonoMicros());
    if (!why.empty()) return out_.Out(to + me + ": " + why);
    const std::string text = printed.TakeText();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const ParsedLine l = ParseTelegramLine(line);
      if (l.kind == ParsedLine::kTelegram)
        out_.Broadcast(l.tg);
      else if (!line.empty())
        out_.Out(to + (line.compare(0, 2, "# ") == 0 ? line.substr(2) : line));
    }
  }

  bool Refuse(const std::string &name, const std::string &why) {
    std::fprintf(stderr, "prh: %s: %s\n", Shown(name).c_str(), why.c_str());
    return false;
  }

  // A line that is no telegram the node can take. With --all it still gets
  // its line of output.
  void RefuseLine(const std::string &source, unsigned n, size_t column, const std::string &why) {
    ReportLine(source, n, static_cast<unsigned>(column), why);
    status_ = kExitRefused;
    if (o_.all) out_.Out("#    (refused: " + why + ")");
  }

  bool WriteFailed() {
    status_ = kExitRefused;
    return false;
  }

  // The description's tables for cfg: the node-number parameter's default
  // unless --node, its password parameters' defaults, and a buffer when
  // the tables need one.
  bool UseTables(prh_node_config &cfg) {
    std::vector<std::string> problems;
    if (!ReadDescription(o_.tablesPath, desc_, problems)) {
      for (const std::string &p : problems)
        std::fprintf(stderr, "prh: %s: %s\n", Shown(o_.tablesPath).c_str(), p.c_str());
      return false;
    }
    UseDescription(desc_, o_.nodeNumber >= 0, buffer_, cfg);
    return true;
  }

  NodeOptions o_;
  int status_ = kExitOk;
  Description desc_;              // --tables: the node's tables
  std::vector<uint64_t> buffer_;  // their state, when a prh_node cannot hold it
  prh_node node_;
  KeptState state_;
  NodeOutput out_;
};

// Hands every line of the inputs to `node`, in order, and lets the output
// out whenever the node is about to wait for input; stops at the first
// input that cannot be read or when the output fails. The exit status.
int ReadInputs(Node &node, const std::vector<std::string> &inputs) {
  bool stopped = false;
  for (const std::string &path : inputs) {
    const std::string source = path == "-" ? "stdin" : path;
    const bool ok = ForEachLine(
        path, [&](const InputLine &l) { node.Line(source, l); },
        [&] { return !(stopped = !node.BeforeWait()); }, [&] { return node.SavePending(); },
        [&] { return node.NextDue(); });
    if (!ok) {
      std::fprintf(stderr, "prh: %s: cannot read: %s\n", Shown(source).c_str(),
                   std::strerror(errno));
      node.BeforeWait();
      node.Finish();
      return kExitUsage;
    }
    if (stopped) break;
  }
  node.Finish();
  return node.Status();
}

}  // namespace

int RunNodeOnText(const std::string &text, bool decode) {
  NodeOptions o;
  o.decode = decode;
  Node node(o);
  node.Start({});
  ForEachLineOfText(text, [&](const InputLine &l) { node.Line("session", l); });
  node.BeforeWait();
  return node.Status();
}

int RunNode(int argc, char **argv) {
  enum {
    kPad = 256,
    kPromiscuous,
    kAll,
    kTimestamp,
    kPcap,
    kBus,
    kTables,
    kTokenFile,
    kSim,
    kBroadcast,
    kSeed,
    kName
  };
  static const option kOptions[] = {{"decode", no_argument, nullptr, 'd'},
                                    {"node", required_argument, nullptr, 'n'},
                                    {"state", required_argument, nullptr, 's'},
                                    {"all", no_argument, nullptr, kAll},
                                    {"pad", no_argument, nullptr, kPad},
                                    {"promiscuous", no_argument, nullptr, kPromiscuous},
                                    {"timestamp", no_argument, nullptr, kTimestamp},
                                    {"pcap", required_argument, nullptr, kPcap},
                                    {"bus", required_argument, nullptr, kBus},
                                    {"token-file", required_argument, nullptr, kTokenFile},
                                    {"tables", required_argument, nullptr, kTables},
                                    {"sim", required_argument, nullptr, kSim},
                                    {"broadcast", required_argument, nullptr, kBroadcast},
                                    {"seed", required_argument, nullptr, kSeed},
                                    {"name", required_argument, nullptr, kName},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  NodeOptions o;
  std::vector<std::string> inputs;
  std::string bus, tokenFile, name = DefaultName("node");
  int c;
  // '-': inputs come back in order as code 1, whatever POSIXLY_CORRECT says.
  while ((c = GetOption(argc, argv, "-dn:s:h", kOptions)) != -1) {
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
      case kTokenFile:
        tokenFile = optarg;
        break;
      case kBus:
        bus = optarg;
        break;
      case kTables:
        o.tablesPath = optarg;
        break;
      case kSim:
      case kBroadcast: {
        // The value numbers are checked against the node's tables at start.
        std::string error;
        SimSetup setup;
        unsigned val = 0;
        long ms = 0;
        if (c == kSim ? !ParseSimSetup(optarg, 255, setup, error) || !o.sims.AddSim(setup, error)
                      : !ParseBroadcastSetup(optarg, 255, val, ms, error) ||
                            !o.sims.AddBroadcast(val, ms, error)) {
          std::fprintf(stderr, "prh node: --%s: %s\n", c == kSim ? "sim" : "broadcast",
                       error.c_str());
          return kExitUsage;
        }
        break;
      }
      case kSeed: {
        long seed = 0;
        if (!ParseNumber(optarg, 0, 0x7FFFFFFF, seed)) {
          std::fprintf(stderr, "prh node: bad value '%s' for --seed: 0..2147483647\n",
                       Shown(optarg).c_str());
          return kExitUsage;
        }
        o.sims.SetSeed(static_cast<uint64_t>(seed));
        break;
      }
      case kName:
        if (!ValidName(optarg)) {
          std::fprintf(stderr,
                       "prh node: bad value '%s' for --name: 1..32 letters, digits, '.', '_' or "
                       "'-'\n",
                       Shown(optarg).c_str());
          return kExitUsage;
        }
        name = optarg;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return kExitOk;
      default:
        ReportBadOption(argv, "-ds:h");
        std::fputs("(see prh node --help)\n", stderr);
        return kExitUsage;
    }
  }
  for (; optind < argc; ++optind) inputs.emplace_back(argv[optind]);  // after "--"
  // On a bus the connection is the input and the output.
  if (!bus.empty() && !inputs.empty()) {
    std::fputs("prh node: --bus takes no INPUT (see prh node --help)\n", stderr);
    return kExitUsage;
  }
  o.onBus = !bus.empty();
  o.bus = bus;
  if (inputs.empty()) inputs.push_back("-");
  Node node(o);
  if (!node.Start(inputs)) return kExitUsage;
  // The node joins once it knows its number, which its hello declares.
  if (o.onBus && !JoinBus("prh node", bus, tokenFile, name, node.Number())) return kExitUsage;
  return ReadInputs(node, inputs);
}

int RunDemo(int argc, char **argv) {
  const int status = NoArgumentsCommand(
      argc, argv,
      "usage: prh demo\n\nRuns the bundled session through the node emulator, decoded\n"
      "(the same as 'prh node --decode' on the installed session file).\n");
  return status >= 0 ? status : RunNodeOnText(kBundledSession, true);
}

}  // namespace prh_tool
