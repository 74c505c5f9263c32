// prh bus: a local bus. Every connection is a participant; each telegram a
// participant sends goes, in the order the bus takes it, to every other
// participant, stamped with the bus's clock. Emulated nodes run inside the
// server as participants of their own. One thread, one poll loop: a slow
// reader only fills its own bounded queue.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bus_faults.h"
#include "bus_net.h"
#include "cli.h"
#include "line.h"
#include "node_directives.h"
#include "node_output.h"
#include "pcap_out.h"
#include "platform.h"
#include "prh_decode.h"
#include "prh_node.h"
#include "safe_file.h"
#include "sim.h"
#include "state_file.h"
#include "tables_json.h"

namespace prh_tool {

namespace {

// The help before the options and after them; the options' entries come
// from kBusOptions.
const char kUsageHead[] =
    "usage: prh bus [--socket PATH] [--tcp [HOST:]PORT]\n"
    "               [--node N[:TABLES][,ITEM]...]...\n"
    "               [--socket-mode MODE] [--allow-user USER]... [--allow-group GROUP]...\n"
    "               [--token-file FILE]\n"
    "               [--seed N] [--drop P] [--duplicate P] [--corrupt P]\n"
    "               [--delay MS[:JITTER]] [--reorder P] [--for WHO] [--queue N]\n"
    "               [--max-connections N] [--log FILE] [--pcap FILE]\n"
    "\n"
    "Runs a bus that programs join: every connection is a participant that\n"
    "writes and reads telegram lines. Each telegram a participant sends goes,\n"
    "in the order the bus takes it, to every other participant, as\n"
    "'(seconds.micros) BYTES' with the bus's time of delivery; receivers pick\n"
    "what their DestMask names. A line that is no telegram is refused to its\n"
    "sender alone, as a comment line '# refused: ...'; comments and the line's\n"
    "own timestamp are not passed on. Runs until SIGTERM or SIGINT.\n"
    "\n"
    "A client names itself first ('@hello NAME', a node '@hello NAME node N')\n"
    "and is answered '# welcome NUMBER NAME' (a name taken gets -2, -3, ...);\n"
    "two participants answering as one node are warned of. A line '@node N\n"
    "DIRECTIVE [ARGS]' runs a prh node directive (write, broadcast, prm, edit,\n"
    "values) on node N, emulated here or a participant that declared it; what\n"
    "it prints comes back to the sender as comment lines. At start the bus\n"
    "names its nodes; at a stop it sums up what it carried, dropped and\n"
    "refused, and for whom.\n"
    "\n"
    "A participant that shuts its write side has its lines handled, then gets\n"
    "'# end of input: N lines taken' once, and the traffic goes on reaching it\n"
    "(what was queued for it first) until it closes the connection.\n"
    "\n";

const char kUsageTail[] =
    "\n"
    "The bus says 'prh bus: listening on ADDRESS (WHO MAY JOIN)' on stderr\n"
    "once it takes connections; each refused peer is named there and in the\n"
    "log. Addresses for clients: unix:PATH, tcp:HOST:PORT, HOST:PORT\n"
    "or a socket path.\n"
    "\n"
    "exit status: 0 stopped by a signal, 1 a save or a log write failed, 2\n"
    "usage error or an address or file that cannot be used\n"
    "\n"
    "examples:\n"
    "  prh bus --socket /tmp/desk.sock --node 7 --node 5,state=n5.prm &\n"
    "  prh dump /tmp/desk.sock --decode\n";

constexpr size_t kDefaultQueue = 1024;
constexpr int64_t kReorderHoldMicros = 100000;
constexpr int64_t kAcceptPauseMicros = 100000;
constexpr int64_t kSecondMicros = 1000000;  // drops summed up, saves retried at least this often
constexpr long kDefaultMaxConnections = 256;
// The faults' draws name a receiver or a sender by a key: a connection's
// number, or for an emulated node N this bit and N, so that no connection
// number ever draws a node's faults.
constexpr uint64_t kNodeFaultKey = uint64_t{1} << 63;

// A copy of a telegram on the bus: the record and how many of its bytes
// were received, 4 + PayloadLen as the bus took it (at most 50). A fault
// may change the bytes, never the length: a copy whose PayloadLen was
// corrupted still carries the bytes received, no more and no fewer.
struct BusCopy {
  Telegram t;
  unsigned length;
};

struct Words {
  uint16_t w[PRH_MAX_PARAMS];  // the node's parameter count of them
  bool operator!=(const Words &o) const { return std::memcmp(w, o.w, sizeof w) != 0; }
};

struct EmulatedNode {
  long number = 7;
  std::string statePath;
  std::string tablesPath;        // N:TABLES: a node of that description
  Description desc;              // its tables
  std::vector<uint64_t> buffer;  // their state, when a prh_node cannot hold it
  prh_node node;
  StateFile state;
  Words saved{};          // what the state file holds
  bool unsaved = false;   // a save failed: the file may not last until one succeeds
  int64_t lastSave = 0;   // when a save was last tried (the monotonic clock)
  std::string lastError;  // why the last save failed
  SimRun sims;            // its simulators and broadcasts (sim=, broadcast=)
};

// Who a copy is for: a connection by its number, or an emulated node.
struct MemberRef {
  bool node = false;
  uint64_t number = 0;  // the connection's number (1, 2, ...) or the node's (0..7)
};

struct Participant {
  MemberRef ref;
  uint64_t faultKey = 0;  // its key in the faults' draws
  std::string name;       // "1", "node5", or the name its hello gave
  bool named = false;     // its hello was taken
  long declared = -1;     // the node number its hello declared (-1: none)
  unsigned answered = 0;  // the node numbers it sent replies as, a bit each
  uint64_t refusedLines = 0;
  uint64_t faultDrops = 0;  // copies for it the faults dropped
  Sock fd = kNoSock;        // none: an emulated node
  std::unique_ptr<EmulatedNode> node;
  LineSplitter in;
  unsigned lineNo = 0;
  bool ended = false;  // it shut its write side: nothing more is read from it
  size_t delayed = 0;  // copies for it waiting in the delay queue
  std::string out;     // lines waiting to be written, from `sent` on
  size_t sent = 0;
  size_t queued = 0;  // lines in out
  uint64_t dropped = 0, reported = 0;
  uint64_t unlogged = 0;   // drops not yet summed up in the log
  int64_t dropsSince = 0;  // when the first of them happened
  uint64_t count = 0;      // telegrams this participant sent
  // "NAME (NUMBER)" once named, else the name alone: the log's word for it.
  std::string Label() const {
    return named ? name + " (" + std::to_string(ref.number) + ")" : name;
  }
  bool closed = false;
  bool admitted = true;  // false until its token line is taken; what reaches
                         // it before is held, written only once it is
  bool refused = false;  // refused: closed once its refusal is written
  int64_t closeAt = 0;   // refused and written: closed when it leaves, or then
  size_t via = 0;        // the listener it came through
  std::string peer;      // who connected, for the log: "uid 1000 pid 42" or an address
  bool holding = false;  // a copy held back (reorder)
  BusCopy held{};
  int64_t heldSince = 0;
};

struct Delayed {
  int64_t due;
  uint64_t order;  // ties keep the order they were made in
  MemberRef to;    // the receiver
  BusCopy copy;
  bool operator>(const Delayed &o) const { return due != o.due ? due > o.due : order > o.order; }
};

struct BusOptions {
  std::vector<BusAddress> listen;
  std::map<std::string, FaultSettings> faults;  // "" for everyone
  uint64_t seed = 1;
  size_t queue = kDefaultQueue;
  size_t maxConnections = kDefaultMaxConnections;
  std::string logPath, pcapPath;
  unsigned socketMode = 0600;
  std::vector<std::pair<long, std::string>> users, groups;  // id and "name(id)"
  std::string tokenFile;
};

// A refused participant's connection stays open, its input discarded,
// this long at most once its refusal is written (closed at once, unread
// input would reset the connection and the line might be lost).
constexpr int64_t kRefusedLingerMicros = 2000000;

// What a listener asks of those who join through it.
struct ListenInfo {
  std::string shown;  // "unix:PATH", "tcp:HOST:PORT"
  bool token;         // its participants send the token first
  bool peerCheck;     // its peers' users and groups are checked
};

class Bus {
 public:
  explicit Bus(BusOptions o) : o_(std::move(o)) {}
  ~Bus() {
    for (Sock l : listeners_) CloseSock(l);
    for (auto &kv : conns_) CloseSock(kv.second->fd);
    if (log_) std::fclose(log_);
    RemoveSocketFiles();
    RemoveTokenFiles();
  }

  // Opens the files, starts the nodes and the listeners; false with a
  // message on stderr when one cannot be used. Nothing listens before all
  // of them are ready.
  bool Start(std::vector<std::unique_ptr<EmulatedNode>> &nodes) {
    for (auto &n : nodes)
      if (!StartNode(std::move(n))) return false;
    if (!o_.logPath.empty() && !OpenLog()) return false;
    SayNodes();
    FlushLog();
    if (!o_.pcapPath.empty()) {
      std::string error;
      if (!pcap_.Open(o_.pcapPath, kLinkPlain, error)) return Fail(error);
    }
    // A stop request ends the loop's wait, never a save or a write.
    CatchStopRequests();
    std::string error;
    if (!NetStart(error)) return Fail(error);
    if (!PrepareToken()) return false;
    for (const BusAddress &a : o_.listen)
      if (!Listen(a)) return false;
    const int64_t now = MonoMicros();
    for (auto &m : nodes_)
      if (m) m->node->sims.Start(now);
    return true;
  }

  int Run() {
    std::vector<SockWait> waits;
    std::vector<Participant *> who;
    while (StopRequest() == 0) {
      waits.clear();
      who.clear();
      // Out of descriptors, a pending connection keeps the listener
      // readable: it is left alone for a moment instead of spinning.
      const bool listening = MonoMicros() >= acceptPausedUntil_;
      for (Sock l : listeners_) waits.push_back({l, listening ? kWantRead : short{0}, 0});
      const size_t first = waits.size();
      for (auto &kv : conns_) {
        Participant &p = *kv.second;
        if (p.closed) continue;
        // After its end of input a participant is only written to; a wait
        // still reports it hung up once it has closed.
        const bool writable = p.out.size() > p.sent && (p.admitted || p.refused);
        const short write = writable ? kWantWrite : short{0};
        waits.push_back({p.fd, static_cast<short>(write | (p.ended ? 0 : kWantRead)), 0});
        who.push_back(&p);
      }
      const int n = WaitSockets(waits.data(), waits.size(), Timeout());
      if (n < 0) {
        std::fprintf(stderr, "prh bus: waiting for connections: %s\n", SockError().c_str());
        status_ = kExitRefused;
        break;
      }
      if (n > 0) {
        for (size_t i = 0; i < first; ++i)
          if (waits[i].got & kCanRead) Accept(i);
        for (size_t i = first; i < waits.size(); ++i) {
          Participant &p = *who[i - first];
          if (p.closed) continue;
          if (p.ended && (waits[i].got & kHungUp)) {
            // Gone for good: what it has not taken yet is tried once more.
            Write(p);
            if (!p.closed) Left(p, "left");
            continue;
          }
          if (!p.ended && (waits[i].got & (kCanRead | kHungUp))) Read(p);
          if (!p.closed && (waits[i].got & kCanWrite)) Write(p);
        }
      }
      DueWork();
      RetrySaves();
      LogDrops(false);
      Sweep();
      FlushLog();
    }
    Stop();
    return status_;
  }

 private:
  bool Fail(const std::string &why) {
    std::fprintf(stderr, "prh bus: %s\n", why.c_str());
    return false;
  }

  bool StartNode(std::unique_ptr<EmulatedNode> n) {
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.node_number = static_cast<uint8_t>(n->number);
    cfg.accept_all = 0;  // a node on the bus takes what is addressed to it
    if (!n->tablesPath.empty()) {
      std::vector<std::string> problems;
      if (!ReadDescription(n->tablesPath, n->desc, problems)) {
        for (const std::string &p : problems)
          std::fprintf(stderr, "prh bus: %s: %s\n", Shown(n->tablesPath).c_str(), p.c_str());
        return false;
      }
      UseDescription(n->desc, true, n->buffer, cfg);
    }
    const int err = prh_node_init(&n->node, &cfg);
    if (err != PRH_OK) return Fail(Shown(n->tablesPath) + ": " + prh_strerror(err));
    std::string bad;
    if (!n->sims.Check(prh_node_tables(&n->node)->valueCount, bad))
      return Fail("node " + std::to_string(n->number) + ": sim= or broadcast=: " + bad);
    n->sims.SetSeed(o_.seed);
    if (!n->statePath.empty()) {
      bool found = false;
      std::string error, note;
      n->state.SetWords(prh_node_tables(&n->node)->paramCount);
      if (!n->state.Open(n->statePath, n->saved.w, found, note, error)) return Fail(error);
      if (found)
        prh_node_load(&n->node, n->saved.w);
      else
        std::fprintf(stderr, "prh bus: %s\n", note.c_str());
      for (const auto &m : nodes_)
        if (m && !m->node->statePath.empty() &&
            SameEntry(m->node->state.Target(), n->state.Target()))
          return Fail(Shown(n->statePath) + ": the state file of two nodes");
    }
    prh_node_save(&n->node, n->saved.w);
    auto p = std::make_unique<Participant>();
    p->ref = {true, static_cast<uint64_t>(n->number)};
    p->faultKey = kNodeFaultKey | p->ref.number;
    p->name = "node" + std::to_string(n->number);
    p->node = std::move(n);
    nodes_[p->ref.number] = std::move(p);
    return true;
  }

  bool OpenLog() {
    for (const auto &m : nodes_)
      if (m && !m->node->statePath.empty() && SameEntry(o_.logPath, m->node->state.Target()))
        return Fail(Shown(o_.logPath) + ": is a state file; the log would replace it");
    if (!o_.pcapPath.empty() && SameEntry(o_.logPath, o_.pcapPath))
      return Fail(Shown(o_.logPath) + ": is also the capture");
    // Written as it goes, so a bus that dies leaves the log up to then;
    // never through a link.
    const int fd = CreateLogFile(o_.logPath);
    if (fd < 0) return Fail(Shown(o_.logPath) + ": cannot write: " + std::strerror(errno));
    log_ = fdopen(fd, "w");
    return log_ != nullptr || Fail(Shown(o_.logPath) + ": " + std::strerror(errno));
  }

  bool Listen(const BusAddress &a) { return a.tcp ? ListenTcp(a) : ListenUnix(a); }

  bool ListenUnix(const BusAddress &a) {
    FileId old;
    const PathKind kind = KindOfPath(a.path, old);
    std::string error;
    if (kind == PathKind::kOther)
      return Fail(a.Shown() + ": exists and is not a socket; left alone");
    if (kind == PathKind::kSocket) {
      // A socket file: replaced only when nobody answers on it.
      const int live = ProbeUnix(a.path, error);
      if (live > 0) return Fail(a.Shown() + ": in use: another bus listens on it");
      if (live < 0) return Fail(a.Shown() + ": cannot tell whether it is in use: " + error);
      if (!RemovePath(a.path, error))
        return Fail(a.Shown() + ": cannot remove the stale socket: " + error);
      std::fprintf(stderr, "prh bus: %s: replaced a stale socket nobody listened on\n",
                   a.Shown().c_str());
    }
    const Sock l = prh_tool::ListenUnix(a.path, o_.socketMode, error);
    if (l == kNoSock) return Fail(a.Shown() + ": cannot listen: " + error);
    FileId mine;
    if (KindOfPath(a.path, mine) == PathKind::kSocket) sockets_.push_back({a.path, mine});
    listeners_.push_back(l);
    const bool token = NeedsToken(a);
    listenInfo_.push_back({a.Shown(), token, !token});
    if (!token) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", o_.socketMode);
      std::string who;
      for (const auto &u : o_.users) who += (who.empty() ? "" : ", ") + u.second;
      std::string groups;
      for (const auto &g : o_.groups) groups += (groups.empty() ? "" : ", ") + g.second;
      std::fprintf(stderr, "prh bus: listening on %s (mode %s; users: %s%s%s)\n", a.Shown().c_str(),
                   mode, who.c_str(), groups.empty() ? "" : "; groups: ", groups.c_str());
      return true;
    }
    if (!TokenFor(a, a.port)) return false;
    Listening(a.Shown(), TokenFileName(a, a.port));
    return true;
  }

  bool ListenTcp(const BusAddress &a) {
    std::string bound, error;
    const Sock l = prh_tool::ListenTcp(a, bound, error);
    if (l == kNoSock) return Fail(error);
    listeners_.push_back(l);
    listenInfo_.push_back({"tcp:" + bound, true, false});
    const std::string port = bound.substr(bound.rfind(':') + 1);
    BusAddress as = a;
    as.port = port;
    if (!TokenFor(as, port)) return false;
    Listening("tcp:" + bound, TokenFileName(as, port));
    // Any address but the loopback's lets other machines in.
    const std::string host = bound.substr(0, bound.rfind(':'));
    if (host.compare(0, 4, "127.") != 0 && host != "[::1]" &&
        host.compare(0, 12, "[::ffff:127.") != 0)
      std::fprintf(stderr,
                   "prh bus: warning: tcp:%s is reachable from other machines, guarded by its "
                   "token only\n",
                   bound.c_str());
    return true;
  }

  void Listening(const std::string &shown, const std::string &name) {
    const std::string where = o_.tokenFile.empty() ? tokenFolder_ + name : o_.tokenFile;
    std::fprintf(stderr, "prh bus: listening on %s (token in %s)\n", shown.c_str(),
                 Shown(where).c_str());
  }

  // The bus's token: read from --token-file, or made at random when a
  // listener needs one (its per-user files are written by TokenFor).
  bool PrepareToken() {
    bool any = false;
    for (const BusAddress &a : o_.listen) any = any || NeedsToken(a);
    if (!any) return true;
    std::string error;
    if (!o_.tokenFile.empty()) {
      if (!ReadTokenFile(o_.tokenFile, true, token_, error)) return Fail(error);
      if (token_.empty()) return Fail(Shown(o_.tokenFile) + ": holds no token");
      if (token_.find_first_of(" \t") != std::string::npos)
        return Fail(Shown(o_.tokenFile) + ": a token is one word");
      return true;
    }
    unsigned char bytes[kTokenBytes];
    if (!RandomBytes(bytes, sizeof bytes))
      return Fail("cannot make a token: the system's random generator gives nothing");
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      token_ += kHex[b >> 4];
      token_ += kHex[b & 15];
    }
    if (!TokenFolder(true, tokenFolder_, error)) return Fail(error);
    return true;
  }

  // Writes the made token to the per-user file of the listener at `a`.
  bool TokenFor(const BusAddress &a, const std::string &port) {
    if (!o_.tokenFile.empty()) return true;
    const std::string path = tokenFolder_ + TokenFileName(a, port);
    FileId id;
    std::string error;
    if (!WriteTokenFile(path, token_, id, error)) return Fail(error);
    tokenFiles_.push_back({path, id});
    return true;
  }

  void Accept(size_t which) {
    const Sock listener = listeners_[which];
    const ListenInfo &info = listenInfo_[which];
    for (;;) {
      bool outOfDescriptors = false;
      const Sock fd = AcceptSock(listener, outOfDescriptors);
      if (fd == kNoSock) {
        if (outOfDescriptors) {
          if (!acceptPaused_) std::fprintf(stderr, "prh bus: accept: %s\n", SockError().c_str());
          acceptPaused_ = true;
          acceptPausedUntil_ = MonoMicros() + kAcceptPauseMicros;
        }
        return;  // none waiting, or a connection that went away already
      }
      acceptPaused_ = false;
      if (conns_.size() >= o_.maxConnections) {
        RefuseConnection(fd);
        continue;
      }
      auto p = std::make_unique<Participant>();
      p->ref = {false, ++connections_};
      p->faultKey = p->ref.number;
      p->name = std::to_string(p->ref.number);
      p->fd = fd;
      p->via = which;
      Participant &in = *p;
      conns_[p->ref.number] = std::move(p);
      if (info.peerCheck) {
        const PeerCred c = PeerOf(fd);
        in.peer = c.known ? "uid " + std::to_string(c.uid) + " pid " + std::to_string(c.pid)
                          : "an unknown peer";
        Log("# " + in.name + " joined");
        if (!c.known)
          RefuseAccess(in, info, "the bus cannot tell who you are");
        else if (!MayJoin(c))
          RefuseAccess(in, info, "uid " + std::to_string(c.uid) + " may not join this bus");
      } else if (info.token) {
        in.peer = PeerAddress(fd);
        in.admitted = false;
        Log("# " + in.name + " joined (" + in.peer + ")");
      } else {
        Log("# " + in.name + " joined");
      }
    }
  }

  bool MayJoin(const PeerCred &c) const {
    if (c.uid == 0) return true;
    for (const auto &u : o_.users)
      if (u.first == c.uid) return true;
    for (const auto &g : o_.groups) {
      if (g.first == c.gid) return true;
      for (size_t i = 0; i < c.groupCount; ++i)
        if (g.first == c.groups[i]) return true;
    }
    return false;
  }

  // Tells a participant why it may not join, once; nothing else reaches
  // it, nothing it sends is taken, and it is closed once the line is out.
  void RefuseAccess(Participant &p, const ListenInfo &info, const std::string &why) {
    p.admitted = false;
    p.refused = true;
    // What was held for it while its token was awaited is not its to read.
    p.out = "# refused: " + why + "\n";
    p.sent = 0;
    p.queued = 1;
    p.dropped = p.reported = p.unlogged = 0;
    Log("# " + p.Label() + " refused (" + p.peer + "): " + why);
    std::fprintf(stderr, "prh bus: %s: refused connection %s from %s: %s\n", info.shown.c_str(),
                 p.name.c_str(), p.peer.c_str(), why.c_str());
    Write(p);
  }

  // The first line of a participant that needs the token.
  void Admit(Participant &p, const std::string &text) {
    // The token line is the connection's first: a byte-order mark ahead of
    // it is skipped as ahead of any first line.
    const std::string line = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    const ListenInfo *info = &listenInfo_[p.via];
    const size_t n = std::strlen(kTokenDirective);
    const bool directive = line.compare(0, n, kTokenDirective) == 0 &&
                           (line.size() == n || line[n] == ' ' || line[n] == '\t');
    if (!directive) return RefuseAccess(p, *info, "a token is needed: send '@token TOKEN' first");
    if (!TokensMatch(TrimSpace(line.substr(n)), token_))
      return RefuseAccess(p, *info, "wrong token");
    p.admitted = true;
    Write(p);  // what was held for it meanwhile
  }

  // One connection beyond --max-connections: told why (as far as its
  // socket takes the line at once) and closed.
  void RefuseConnection(Sock fd) {
    const std::string why =
        "the bus takes at most " + std::to_string(o_.maxConnections) + " connections";
    const std::string line = "# refused: " + why + "\n";
    SendSome(fd, line.data(), line.size());
    ShutdownSend(fd);
    CloseSock(fd);
    ++refusedConnections_;
    Log("# a connection refused: " + why + " (" + std::to_string(refusedConnections_) +
        " refused so far)");
  }

  void Read(Participant &p) {
    char buf[16 * 1024];
    const long n = RecvSome(p.fd, buf, sizeof buf);
    if (n == kWouldBlock) return;
    if (n <= 0) {
      // The end of its input, or a connection that failed: an unfinished
      // line is nobody's.
      if (p.in.Partial())
        Log("# " + p.Label() + " ended mid-line; " + std::to_string(p.in.Held()) +
            " bytes not taken");
      if (n < 0) return Left(p, "left (" + SockError() + ")");
      if (!p.admitted && !p.refused) {
        // Its input ended before it sent a token.
        p.ended = true;
        return RefuseAccess(p, listenInfo_[p.via], "a token is needed: send '@token TOKEN' first");
      }
      // Its lines are handled: it hears so once, and keeps hearing the
      // traffic until it closes.
      p.ended = true;
      const std::string taken = std::to_string(p.lineNo) + " lines taken";
      Log("# " + p.Label() + " ended its input: " + taken);
      Queue(p, "# end of input: " + taken + "\n", kNote);
      return;
    }
    // Before its token, a line is the token or nothing; after a refusal,
    // nothing at all.
    p.in.Feed(buf, static_cast<size_t>(n), [&](const std::string &line, bool tooLong) {
      if (p.refused) return;
      if (!p.admitted) return Admit(p, line);
      Line(p, line, tooLong);
    });
  }

  void Line(Participant &p, const std::string &text, bool tooLong) {
    // A byte-order mark ahead of a connection's first line is no part of it.
    const bool bom = p.lineNo == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::string &line = bom ? bomless_.assign(text, 3, std::string::npos) : text;
    ++p.lineNo;
    if (tooLong) return Refuse(p, 1, TooLongReason());
    const ParsedLine parsed = ParseTelegramLine(line);
    if (parsed.kind == ParsedLine::kBlank) {
      if (p.declared >= 0) PassOutput(p, line);
      return;
    }
    if (parsed.kind == ParsedLine::kError) {
      if (parsed.isDirective) {
        const unsigned at = static_cast<unsigned>(line.find('@') + 1);
        if (parsed.directive == "hello") {
          // The hello is no line of the client's own: its lines count
          // from the one after it (a refused hello is line 1 all the same).
          Hello(p, parsed, at);
          if (p.lineNo == 1) p.lineNo = 0;
          return;
        }
        if (parsed.directive == "node") return NodeDirective(p, parsed, at);
        return Refuse(p, at,
                      "a directive is for prh node; the bus takes telegrams, @hello and @node "
                      "N DIRECTIVE");
      }
      return Refuse(p, parsed.column, parsed.reason);
    }
    const std::string shortBy = ShortTelegramReason(parsed);
    if (!shortBy.empty()) return Refuse(p, 1, shortBy);
    Take(p, parsed.tg);
    RunNodes();
  }

  // "@hello NAME [node N]": the participant's name, and the node it
  // answers as. A name already on the bus gets a suffix; a bad hello is
  // refused and the participant keeps its number for a name.
  void Hello(Participant &p, const ParsedLine &d, unsigned column) {
    const std::vector<std::string> &a = d.args;
    long node = -1;
    if (p.named) return Refuse(p, column, "@hello: this connection is named already");
    if (a.empty() || !ValidName(a[0]))
      return Refuse(p, column,
                    "@hello takes a NAME of 1..32 letters, digits, '.', '_' or '-', and an "
                    "optional 'node N'");
    if (a.size() != 1 &&
        (a.size() != 3 || a[1] != "node" || !ParseNumber(a[2].c_str(), 0, 7, node)))
      return Refuse(p, column, "@hello NAME takes nothing after it but 'node N' (0..7)");
    std::string name = a[0];
    // The suffix keeps the name within its 32 bytes, so --for can name it.
    for (unsigned k = 2; NameTaken(p, name); ++k) {
      const std::string suffix = "-" + std::to_string(k);
      name = a[0].substr(0, kMaxNameBytes - suffix.size()) + suffix;
    }
    p.name = name;
    p.named = true;
    p.declared = node;
    Log("# " + std::to_string(p.ref.number) + " is " + p.name +
        (node >= 0 ? ", node " + std::to_string(node) : std::string()));
    Queue(p, "# welcome " + std::to_string(p.ref.number) + " " + p.name + "\n", kNote);
    if (node < 0) return;
    if (nodes_[node]) return Warn(node, *nodes_[node], p);
    for (auto &kv : conns_) {
      Participant &o = *kv.second;
      if (&o != &p && !o.closed && (o.declared == node || (o.answered & (1u << node))))
        return Warn(node, o, p);
    }
  }

  bool NameTaken(const Participant &p, const std::string &name) const {
    for (const auto &kv : conns_)
      if (kv.second.get() != &p && !kv.second->closed && kv.second->name == name) return true;
    for (const auto &n : nodes_)
      if (n && n->name == name) return true;
    return false;
  }

  // Two participants answer as node N: said once for each pair, on stderr,
  // in the log, and to both.
  void Warn(long node, Participant &a, Participant &b) {
    const std::string key = a.Label() + "\n" + b.Label();
    if (!warned_.insert(key).second || !warned_.insert(b.Label() + "\n" + a.Label()).second) return;
    const std::string text = "warning: node " + std::to_string(node) + " is answered by " +
                             a.Label() + " and " + b.Label();
    std::fprintf(stderr, "prh bus: %s\n", text.c_str());
    Log("# " + text);
    Queue(a, "# " + text + "\n", kNote);
    Queue(b, "# " + text + "\n", kNote);
  }

  // Whether a telegram is one that only a node sends: a reply, or a
  // value's broadcast.
  static bool IsNodesTelegram(const Telegram &t) {
    static const std::vector<bool> kByCode = [] {
      std::vector<bool> v(32, false);
      for (unsigned code = 0; code < 32; ++code) {
        Telegram h{};
        h.bytes[3] = static_cast<uint8_t>(code << 3);
        prh_decoded d{};
        prh_decode(&h, 4, &d);
        const std::string name = d.command ? d.command : "";
        v[code] = name == "BroadcastVal" ||
                  (name.size() > 3 && name.compare(name.size() - 3, 3, "Rpl") == 0);
      }
      return v;
    }();
    return kByCode[t.bytes[3] >> 3];
  }

  // A connection that sends a node's telegram answers as that node: a
  // second voice for a node already on the bus is warned of.
  void CheckAnswer(Participant &from, const Telegram &t) {
    if (!IsNodesTelegram(t)) return;
    const unsigned node = t.bytes[3] & 7u;
    if ((from.answered & (1u << node)) != 0) return;
    from.answered |= 1u << node;
    if (nodes_[node]) return Warn(node, *nodes_[node], from);
    for (auto &kv : conns_) {
      Participant &o = *kv.second;
      if (&o != &from && !o.closed &&
          (o.declared == static_cast<long>(node) || (o.answered & (1u << node))))
        return Warn(node, o, from);
    }
  }

  // "@node N DIRECTIVE [ARGS]": the directive for node N, run on the
  // emulated node or forwarded to the participant that declared it.
  void NodeDirective(Participant &p, const ParsedLine &d, unsigned column) {
    const std::vector<std::string> &a = d.args;
    long number = 0;
    if (a.size() < 2 || !ParseNumber(a[0].c_str(), 0, 7, number))
      return Refuse(p, column, "@node takes a node number 0..7 and a directive");
    if (nodes_[number]) return RunOnNode(p, *nodes_[number], d, column);
    for (auto &kv : conns_) {
      Participant &o = *kv.second;
      if (o.closed || o.refused || o.declared != number) continue;
      std::string line = "@node";
      for (const std::string &w : a) line += " " + w;
      Queue(o, line + " #from " + std::to_string(p.ref.number) + "\n", kNote);
      Log("# " + p.Label() + ": " + line.substr(1) + ", to " + o.Label());
      return;
    }
    Refuse(p, 1, "no node " + std::to_string(number) + " on this bus");
  }

  // The directive run as prh node runs it: what it prints goes back to
  // `from` as comment lines, the telegrams it makes go on the bus.
  void RunOnNode(Participant &from, Participant &np, const ParsedLine &d, unsigned column) {
    ParsedLine inner;
    inner.kind = ParsedLine::kError;
    inner.isDirective = true;
    inner.directive = d.args[1];
    inner.args.assign(d.args.begin() + 2, d.args.end());
    NodeOutput out(false, false);
    const std::string why =
        RunDirective(np.node->node, out, true, inner, &np.node->sims, MonoMicros());
    Log("# " + from.Label() + ": node " + d.args[0] + " " + inner.directive +
        (why.empty() ? "" : ", refused"));
    if (!why.empty()) return Refuse(from, column, why);
    const std::string text = out.TakeText();
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const ParsedLine l = ParseTelegramLine(line);
      if (l.kind == ParsedLine::kTelegram)
        Take(np, l.tg);
      else if (!line.empty())
        Queue(from, line + "\n", kNote);
    }
    RunNodes();
  }

  // A node participant's "# to NUMBER: TEXT": a directive's output for
  // participant NUMBER alone, as "# TEXT".
  void PassOutput(Participant &p, const std::string &line) {
    if (line.compare(0, 5, "# to ") != 0) return;
    const size_t colon = line.find(':', 5);
    long number = 0;
    if (colon == std::string::npos ||
        !ParseNumber(line.substr(5, colon - 5).c_str(), 1, 0x7FFFFFFF, number))
      return;
    auto it = conns_.find(static_cast<uint64_t>(number));
    if (it == conns_.end() || it->second.get() == &p) return;
    const size_t text = line.find_first_not_of(' ', colon + 1);
    Queue(*it->second, "# " + (text == std::string::npos ? "" : line.substr(text)) + "\n", kNote);
  }

  void Refuse(Participant &p, unsigned column, const std::string &why) {
    ++p.refusedLines;
    Queue(p,
          "# refused: line " + std::to_string(p.lineNo) + ", column " + std::to_string(column) +
              ": " + why + "\n",
          kRefusal);
  }

  void Left(Participant &p, const std::string &how) {
    Log("# " + p.Label() + " " + how);
    p.closed = true;
  }

  // A telegram on the bus: logged and captured once, then a copy for each
  // of the others, through the faults set for it.
  void Take(Participant &from, const Telegram &t) {
    const uint64_t seq = ++from.count;
    ++carried_;
    if (!from.ref.node) CheckAnswer(from, t);
    const unsigned length = RecordLength(t);
    const std::string now = WallNow();
    if (log_) Log("(" + now + ") " + FormatBytes(t, length) + "  # from " + from.Label());
    if (pcap_.IsOpen()) pcap_.Write(t, length, now, 0);
    ForEachMember([&](Participant &to) { Copy(from, seq, {t, length}, now, to); });
  }

  // Connections first, then the nodes in the order of their numbers.
  template <class Each>
  void ForEachMember(Each each) {
    for (auto &kv : conns_) each(*kv.second);
    for (auto &n : nodes_)
      if (n) each(*n);
  }

  Participant *Find(const MemberRef &r) {
    if (r.node) return r.number < 8 ? nodes_[r.number].get() : nullptr;
    auto it = conns_.find(r.number);
    return it == conns_.end() ? nullptr : it->second.get();
  }

  // One copy of `from`'s telegram number `seq` for `to`.
  void Copy(Participant &from, uint64_t seq, const BusCopy &t, const std::string &now,
            Participant &to) {
    if (&to == &from || to.closed || to.refused) return;
    const FaultSettings &f = FaultsFor(to);
    if (!f.Any()) {
      Deliver(to, t, false, now);
      return;
    }
    const FaultDraw d = DrawFaults(f, o_.seed, from.faultKey, seq, to.faultKey, t.length);
    const std::string copy =
        "copy of " + from.Label() + "'s #" + std::to_string(seq) + " to " + to.Label();
    if (d.drop) {
      ++to.faultDrops;
      Log("# fault: dropped " + copy);
      return;
    }
    BusCopy c = t;
    if (d.corruptBit >= 0) {
      c.t.bytes[d.corruptBit / 8] ^= static_cast<uint8_t>(1u << (d.corruptBit % 8));
      Log("# fault: corrupted " + copy + ": bit " + std::to_string(d.corruptBit % 8) + " of byte " +
          std::to_string(d.corruptBit / 8));
    }
    const int times = d.duplicate ? 2 : 1;
    if (d.duplicate) Log("# fault: duplicated " + copy);
    if (d.reorder) Log("# fault: held back " + copy);
    for (int i = 0; i < times; ++i) {
      if (d.delayMs > 0) {
        if (i == 0) Log("# fault: delayed " + copy + " by " + std::to_string(d.delayMs) + " ms");
        // Copies held back count against the receiver's bound too.
        if (to.delayed >= o_.queue) {
          Dropped(to);
          continue;
        }
        ++to.delayed;
        delayed_.push_back({MonoMicros() + d.delayMs * 1000, ++delayOrder_, to.ref, c});
        std::push_heap(delayed_.begin(), delayed_.end(), std::greater<Delayed>());
      } else {
        Deliver(to, c, d.reorder && i == 0, now);
      }
    }
  }

  const FaultSettings &FaultsFor(const Participant &p) const {
    // By its name, its number, the node it declared, else everyone's.
    auto it = o_.faults.find(p.name);
    if (it == o_.faults.end() && !p.ref.node) it = o_.faults.find(std::to_string(p.ref.number));
    if (it == o_.faults.end() && p.declared >= 0)
      it = o_.faults.find("node" + std::to_string(p.declared));
    if (it == o_.faults.end()) it = o_.faults.find("");
    static const FaultSettings kNone;
    return it == o_.faults.end() ? kNone : it->second;
  }

  // `stamp`: the time of delivery, the bus's clock.
  void Deliver(Participant &to, const BusCopy &t, bool holdBack, const std::string &stamp) {
    if (holdBack && !to.holding) {
      to.holding = true;
      to.held = t;
      to.heldSince = MonoMicros();
      return;
    }
    Emit(to, t, stamp);
    ReleaseHeld(to, stamp);
  }

  void ReleaseHeld(Participant &to, const std::string &stamp) {
    if (!to.holding) return;
    to.holding = false;
    Emit(to, to.held, stamp);
  }

  // The line has the copy's bytes, as many as were received.
  void Emit(Participant &to, const BusCopy &t, const std::string &stamp) {
    if (to.node) {
      nodeWork_.push_back({to.ref.number, t});
      return;
    }
    char buf[kLineBufSize];
    line_.assign(1, '(');
    line_ += stamp;
    line_ += ") ";
    line_.append(buf, FormatBytesTo(buf, t.t, t.length));
    line_ += '\n';
    Queue(to, line_, kDelivery);
  }

  // Appends a line for a participant, within its bound: past it a
  // delivery or refusal is dropped and counted (the bus's own notes, of
  // drops and of the end of input, may pass the bound by a line each).
  enum LineKind { kDelivery, kRefusal, kNote };
  void Queue(Participant &p, const std::string &line, LineKind kind) {
    if (p.fd == kNoSock || p.closed || p.refused) return;
    // A full queue first hands what it can to the kernel: only a reader
    // that really falls behind loses deliveries.
    if (p.queued >= o_.queue) Write(p);
    if (p.closed) return;
    if (p.queued >= o_.queue && kind != kNote) return Dropped(p);
    p.out += line;
    ++p.queued;
  }

  // A line dropped for `p`: counted at once, summed up in the log once a
  // second (LogDrops), so a flood of drops cannot flood the log.
  void Dropped(Participant &p) {
    ++p.dropped;
    if (p.unlogged++ == 0) p.dropsSince = MonoMicros();
  }

  // Writes the sums of drops a second old, or all of them (`all`, and for
  // a participant that leaves).
  void LogDrops(bool all) {
    const int64_t now = MonoMicros();
    ForEachMember([&](Participant &p) {
      if (p.unlogged == 0 || !(all || p.closed || now - p.dropsSince >= kSecondMicros)) return;
      Log("# dropped " + std::to_string(p.unlogged) + " copies for " + p.Label() +
          " in the last second, its queue full (" + std::to_string(p.dropped) + " in all)");
      p.unlogged = 0;
    });
  }

  // Emulated nodes answer the copies they got, in order; their replies go
  // on the bus like anyone's.
  void RunNodes() {
    while (!nodeWork_.empty()) {
      const auto work = nodeWork_.front();
      nodeWork_.pop_front();
      Participant &p = *nodes_[work.first];
      EmulatedNode &n = *p.node;
      Telegram rx = work.second.t;
      Telegram tx{};
      const bool replied = prh_node_receive(&n.node, &rx, &tx) == 1;
      // A reply never shows a store a crash could still undo.
      if (!SaveNode(n, false)) {
        if (replied) {
          const std::string why = std::string("reply withheld, the store ") +
                                  (n.unsaved ? "is not yet saved: " : "was not saved: ") +
                                  FormatBytes(rx, work.second.length);
          std::fprintf(stderr, "prh bus: node %ld: %s\n", n.number, why.c_str());
          Log("# node" + std::to_string(n.number) + ": " + why);
        }
        continue;
      }
      if (replied) Take(p, tx);
    }
  }

  // Saves a changed parameter array before the reply that shows it leaves;
  // true once the file holds the node's array for sure. A save that did
  // not replace the file sends the node back to what the file holds (its
  // reply is withheld). One that replaced it without flushing the folder
  // leaves the node unsaved: a crash may still bring the old file back.
  // While unsaved the node sends no reply, and the save is made again only
  // at a wait (`atWait`: RetrySaves, at every wait and at least once a
  // second), not for every request.
  bool SaveNode(EmulatedNode &n, bool atWait) {
    if (n.statePath.empty()) return true;
    Words now{};
    prh_node_save(&n.node, now.w);
    if (n.unsaved ? !atWait : !(now != n.saved)) return !n.unsaved;
    n.lastSave = MonoMicros();
    std::string error;
    const Replaced r = n.state.Save(now.w, error);
    if (r == Replaced::kDone) {
      if (n.unsaved) {
        std::fprintf(stderr, "prh bus: node %ld: saved; it replies again\n", n.number);
        Log("# node" + std::to_string(n.number) + ": saved; it replies again");
      }
      n.saved = now;
      n.unsaved = false;
      return true;
    }
    // The first failure of a run is named; the retries of a failure that
    // lasts are not, but each reply they hold back is.
    if (!n.unsaved || error != n.lastError) {
      std::fprintf(stderr, "prh bus: node %ld: %s\n", n.number, error.c_str());
      Log("# node" + std::to_string(n.number) + ": save failed: " + error);
    }
    n.lastError = error;
    status_ = kExitRefused;
    if (r == Replaced::kNot) {
      prh_node_load(&n.node, n.saved.w);
    } else {
      n.saved = now;
      n.unsaved = true;
    }
    return false;
  }

  void RetrySaves() {
    for (auto &m : nodes_)
      if (m && m->node->unsaved) SaveNode(*m->node, true);
  }

  void Write(Participant &p) {
    if (!p.admitted && !p.refused) return;  // held until its token is taken
    while (p.out.size() > p.sent) {
      const long n = SendSome(p.fd, p.out.data() + p.sent, p.out.size() - p.sent);
      if (n == kWouldBlock) break;
      if (n <= 0) return Left(p, "left (" + SockError() + ")");
      const size_t from = p.sent;
      p.sent += static_cast<size_t>(n);
      p.queued -= static_cast<size_t>(std::count(p.out.begin() + static_cast<long>(from),
                                                 p.out.begin() + static_cast<long>(p.sent), '\n'));
    }
    if (p.sent == p.out.size()) {
      p.out.clear();
      p.sent = 0;
      if (p.refused && p.closeAt == 0) {
        // Written: the bus's side ends; what the peer still sends is
        // read and dropped until it leaves.
        ShutdownSend(p.fd);
        p.closeAt = MonoMicros() + kRefusedLingerMicros;
      }
    } else if (p.sent > size_t{64} * 1024) {
      p.out.erase(0, p.sent);
      p.sent = 0;
    }
    // Once its queue has room again, a participant hears what it missed.
    if (p.dropped > p.reported && p.queued < o_.queue / 2 + 1) {
      const uint64_t missed = p.dropped - p.reported;
      p.reported = p.dropped;
      p.out += "# bus: " + std::to_string(missed) +
               " deliveries to you dropped, your queue was full (" + std::to_string(p.dropped) +
               " in all)\n";
      ++p.queued;
    }
  }

  int Timeout() {
    int64_t next = -1;
    const int64_t now = MonoMicros();
    if (now < acceptPausedUntil_) next = acceptPausedUntil_ - now;
    if (!delayed_.empty()) {
      const int64_t left = std::max<int64_t>(0, delayed_.front().due - now);
      next = next < 0 ? left : std::min(next, left);
    }
    auto within = [&](int64_t due) {
      const int64_t left = std::max<int64_t>(0, due - now);
      next = next < 0 ? left : std::min(next, left);
    };
    ForEachMember([&](const Participant &p) {
      if (p.holding) within(p.heldSince + kReorderHoldMicros);
      if (p.closeAt != 0) within(p.closeAt);
      if (p.unlogged) within(p.dropsSince + kSecondMicros);
      if (p.node && p.node->unsaved) within(p.node->lastSave + kSecondMicros);
      if (p.node && !p.node->sims.Empty()) {
        const int64_t left = p.node->sims.NextDue(now);
        if (left >= 0) within(now + left);
      }
    });
    return next < 0 ? -1 : static_cast<int>((next + 999) / 1000);
  }

  void DueWork() {
    const int64_t now = MonoMicros();
    while (!delayed_.empty() && delayed_.front().due <= now) {
      std::pop_heap(delayed_.begin(), delayed_.end(), std::greater<Delayed>());
      const Delayed d = delayed_.back();
      delayed_.pop_back();
      Participant *to = Find(d.to);
      if (!to) continue;
      --to->delayed;
      if (!to->closed) Deliver(*to, d.copy, false, WallNow());
    }
    ForEachMember([&](Participant &p) {
      if (p.holding && now - p.heldSince >= kReorderHoldMicros) ReleaseHeld(p, WallNow());
      if (p.closeAt != 0 && now >= p.closeAt) p.closed = true;
    });
    // The nodes' simulators: their samples, and their broadcasts on the bus.
    for (auto &m : nodes_)
      if (m) m->node->sims.RunDue(m->node->node, now, [&](const Telegram &t) { Take(*m, t); });
    RunNodes();
  }

  // Only connections leave; an emulated node stays as long as the bus.
  void Sweep() {
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (it->second->closed) {
        Remember(*it->second);
        CloseSock(it->second->fd);
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Remember(const Participant &p) {
    gone_.push_back({p.Label(), p.count, p.refusedLines, p.dropped + p.faultDrops});
  }

  // Says which nodes the bus runs, on stderr and in the log.
  void SayNodes() {
    for (const auto &m : nodes_) {
      if (!m) continue;
      const EmulatedNode &n = *m->node;
      const std::string text =
          "node " + std::to_string(n.number) + ": " +
          (n.tablesPath.empty() ? std::string("the built-in tables")
                                : "tables " + Shown(n.tablesPath)) +
          ", " +
          (n.statePath.empty() ? std::string("no state file") : "state " + Shown(n.statePath));
      std::fprintf(stderr, "prh bus: %s\n", text.c_str());
      Log("# " + text);
    }
  }

  // At the stop: how many telegrams the bus carried, dropped and refused,
  // and for whom (everyone who sent, was refused or lost a copy), on
  // stderr and in the log.
  void Summary() {
    std::vector<Gone> all = gone_;
    ForEachMember([&](Participant &p) {
      all.push_back({p.Label(), p.count, p.refusedLines, p.dropped + p.faultDrops});
    });
    uint64_t dropped = 0, refused = 0;
    for (const Gone &g : all) {
      dropped += g.dropped;
      refused += g.refused;
    }
    std::vector<std::string> lines;
    lines.push_back("carried " + std::to_string(carried_) + " telegrams, dropped " +
                    std::to_string(dropped) + " copies, refused " + std::to_string(refused) +
                    " lines, " + std::to_string(connections_) + " connections");
    constexpr size_t kShown = 32;  // participants named at most; the rest summed up
    size_t quiet = 0, more = 0;
    for (const Gone &g : all) {
      if (g.sent == 0 && g.refused == 0 && g.dropped == 0) {
        ++quiet;
        continue;
      }
      if (lines.size() > kShown) {
        ++more;
        continue;
      }
      lines.push_back("  " + g.label + ": sent " + std::to_string(g.sent) + ", refused " +
                      std::to_string(g.refused) + ", dropped for it " + std::to_string(g.dropped));
    }
    if (more) lines.push_back("  and " + std::to_string(more) + " more");
    if (quiet)
      lines.push_back("  " + std::to_string(quiet) +
                      " more: none sent, was refused or lost a copy");
    for (const std::string &l : lines) {
      std::fprintf(stderr, "prh bus: %s\n", l.c_str());
      Log("# " + l);
    }
  }

  void Log(const std::string &line) {
    if (!log_) return;
    if (std::fputs(line.c_str(), log_) < 0 || std::fputc('\n', log_) < 0) LogFailed();
  }

  void FlushLog() {
    if (log_ && std::fflush(log_) != 0) LogFailed();
    if (pcap_.IsOpen() && !pcap_.Flush() && !pcapFailed_) {
      pcapFailed_ = true;
      std::fprintf(stderr, "prh bus: %s: write error: %s\n", Shown(o_.pcapPath).c_str(),
                   std::strerror(errno));
      status_ = kExitRefused;
    }
  }

  void LogFailed() {
    if (logFailed_) return;
    logFailed_ = true;
    std::fprintf(stderr, "prh bus: %s: write error: %s\n", Shown(o_.logPath).c_str(),
                 std::strerror(errno));
    status_ = kExitRefused;
  }

  // A clean stop: what is queued goes out as far as the readers take it
  // without waiting, the nodes' arrays are saved, the capture put in place
  // and the socket files removed.
  void Stop() {
    ForEachMember([&](Participant &p) {
      if (p.fd != kNoSock && !p.closed) Write(p);
      if (p.node) SaveNode(*p.node, true);
    });
    LogDrops(true);
    Summary();
    Log("# bus stopped");
    FlushLog();
    std::string error;
    if (!pcap_.Finish(error)) {
      std::fprintf(stderr, "prh bus: %s\n", error.c_str());
      status_ = kExitRefused;
    }
    RemoveSocketFiles();
    RemoveTokenFiles();
  }

  // Removes the token files this bus wrote that are still its own.
  void RemoveTokenFiles() {
    for (const SocketFile &t : tokenFiles_) RemoveTokenFile(t.path, t.id);
    tokenFiles_.clear();
  }

  // Removes the socket files this bus made, and only those: a file put in
  // their place since is left alone.
  void RemoveSocketFiles() {
    for (const SocketFile &s : sockets_) {
      FileId now;
      std::string error;
      if (KindOfPath(s.path, now) == PathKind::kSocket && now == s.id) RemovePath(s.path, error);
    }
    sockets_.clear();
  }

  struct SocketFile {
    std::string path;
    FileId id;
  };

  BusOptions o_;
  int status_ = kExitOk;
  std::vector<Sock> listeners_;
  std::vector<SocketFile> sockets_;
  // Connections by number and the emulated nodes by theirs, apart: nothing
  // a connection does reaches a node's entry.
  std::map<uint64_t, std::unique_ptr<Participant>> conns_;
  std::unique_ptr<Participant> nodes_[8];
  uint64_t connections_ = 0;  // the last connection's number
  uint64_t refusedConnections_ = 0;
  std::string bomless_;                 // a first line without its byte-order mark
  std::vector<ListenInfo> listenInfo_;  // one for each of listeners_
  std::string token_;                   // the token participants must send
  std::string tokenFolder_;             // where the made token's files go
  std::vector<SocketFile> tokenFiles_;  // the per-user files written
  int64_t acceptPausedUntil_ = 0;       // no accepting before (out of descriptors)
  bool acceptPaused_ = false;
  std::vector<Delayed> delayed_;  // a heap, the earliest first
  uint64_t delayOrder_ = 0;
  std::deque<std::pair<uint64_t, BusCopy>> nodeWork_;  // a node's number, a copy for it
  std::string line_;              // the line being queued, kept to spare an allocation per delivery
  std::set<std::string> warned_;  // the pairs warned of answering as one node
  uint64_t carried_ = 0;          // telegrams taken
  // Participants gone, for the summary at the stop: label and counts.
  struct Gone {
    std::string label;
    uint64_t sent, refused, dropped;
  };
  std::vector<Gone> gone_;
  std::FILE *log_ = nullptr;
  bool logFailed_ = false, pcapFailed_ = false;
  PcapOut pcap_;
};

bool ParseNodeSpec(const char *text, std::unique_ptr<EmulatedNode> &out, std::string &error) {
  std::string arg = text;
  const size_t comma = arg.find(',');
  const std::string head = arg.substr(0, comma);
  const size_t colon = head.find(':');
  const std::string number = head.substr(0, colon);
  out = std::make_unique<EmulatedNode>();
  if (colon != std::string::npos) {
    out->tablesPath = head.substr(colon + 1);
    if (out->tablesPath.empty()) {
      error = "bad --node '" + Shown(arg) + "': N:TABLES names no description";
      return false;
    }
  }
  if (!ParseNumber(number.c_str(), 0, 7, out->number)) {
    error = "bad node number '" + Shown(number) + "' in --node: 0..7";
    return false;
  }
  if (comma == std::string::npos) return true;
  // After the first comma: state=FILE, sim=VAL:KIND[:...] and
  // broadcast=VAL:MS, comma separated (the value numbers are checked
  // against the node's tables when it starts).
  const std::string usage = "bad --node '" + Shown(arg) +
                            "': N[:TABLES][,state=FILE][,sim=VAL:KIND[:OPTIONS]]"
                            "[,broadcast=VAL:MS]";
  auto refuse = [&](const std::string &why) {
    error = "--node " + number + ": " + why;
    return false;
  };
  for (size_t from = comma + 1;;) {
    const size_t next = arg.find(',', from);
    const std::string item = arg.substr(from, next == std::string::npos ? next : next - from);
    std::string why;
    if (item.compare(0, 6, "state=") == 0 && item.size() > 6 && out->statePath.empty()) {
      out->statePath = item.substr(6);
    } else if (item.compare(0, 4, "sim=") == 0) {
      SimSetup setup;
      if (!ParseSimSetup(item.substr(4), 255, setup, why) || !out->sims.AddSim(setup, why))
        return refuse(why);
    } else if (item.compare(0, 10, "broadcast=") == 0) {
      unsigned val = 0;
      long ms = 0;
      if (!ParseBroadcastSetup(item.substr(10), 255, val, ms, why) ||
          !out->sims.AddBroadcast(val, ms, why))
        return refuse(why);
    } else {
      error = usage;
      return false;
    }
    if (next == std::string::npos) return true;
    from = next + 1;
  }
}

// What the options fill.
struct BusArgs {
  BusOptions o;
  std::vector<std::unique_ptr<EmulatedNode>> nodes;
  std::string who;  // whose faults the options set now; "" for everyone
  FaultSettings &Faults() { return o.faults[who]; }
};

// One option of prh bus: its long and short name (0: none), its argument as
// the help shows it (nullptr: it takes none), what it sets from the
// argument, and its entry in the help (nullptr: not listed). `set` returns
// false for an argument it refuses, with the message in `error`, or with
// `error` empty for "bad value 'ARG' for --NAME: WHAT". A row without a name
// is a paragraph of the help between the entries.
struct BusOption {
  const char *name;
  char shortName;
  const char *arg;
  const char *what;
  bool (*set)(BusArgs &s, const char *arg, std::string &error);
  const char *help;
};

bool SetListener(BusArgs &s, const std::string &text, bool tcpOnly, const char *arg,
                 std::string &error) {
  BusAddress a;
  if (!ParseBusAddress(text, true, a, error) || (tcpOnly && !a.tcp)) {
    if (error.empty()) error = "'" + Shown(arg) + "' is no [HOST:]PORT";
    return false;
  }
  s.o.listen.push_back(a);
  return true;
}

bool SetAllowed(bool user, const char *arg, std::vector<std::pair<long, std::string>> &to,
                std::string &error) {
  long id = 0;
  std::string shown;
  if (!(user ? LookUpUser(arg, id, shown, error) : LookUpGroup(arg, id, shown, error))) {
    error = (user ? "--allow-user: " : "--allow-group: ") + error;
    return false;
  }
  to.emplace_back(id, shown);
  return true;
}

bool SetCount(const char *arg, long hi, size_t &out) {
  long number = 0;
  if (!ParseNumber(arg, 1, hi, number)) return false;
  out = static_cast<size_t>(number);
  return true;
}

// In the order of the help.
const BusOption kBusOptions[] = {
    {"socket", 'S', "PATH", nullptr,
     [](BusArgs &s, const char *arg, std::string &error) {
       return SetListener(s, std::string("unix:") + arg, false, arg, error);
     },
     "listen on a UNIX-domain stream socket; a file left\n"
     "                      at PATH is replaced only when it is a socket nobody\n"
     "                      listens on; PATH is removed at exit"},
    {"tcp", 'T', "[HOST:]PORT", nullptr,
     [](BusArgs &s, const char *arg, std::string &error) {
       return SetListener(s, arg, true, arg, error);
     },
     "listen on TCP (HOST: 127.0.0.1 unless given;\n"
     "                      PORT 0 picks one)"},
    {"node", 'n', "N[:TABLES][,ITEM]...", nullptr,
     [](BusArgs &s, const char *arg, std::string &error) {
       std::unique_ptr<EmulatedNode> n;
       if (!ParseNodeSpec(arg, n, error)) return false;
       for (const auto &m : s.nodes)
         if (m->number == n->number) {
           error = "node " + std::to_string(n->number) + " is given twice";
           return false;
         }
       s.nodes.push_back(std::move(n));
       return true;
     },
     "run node N (0..7, each once) inside\n"
     "                      the bus: it answers what is addressed to it as 'prh\n"
     "                      node [--tables TABLES] --state FILE' does, saving each\n"
     "                      change before the reply that announces it leaves;\n"
     "                      after a failed save it sends no reply at all (each\n"
     "                      named on stderr) until a save, retried at every wait\n"
     "                      and at least once a second, succeeds; TABLES is a\n"
     "                      JSON node description (prh tables --json). ITEM:\n"
     "                      state=FILE; sim=VAL:KIND[:period=P][:min=A][:max=B]\n"
     "                      and broadcast=VAL:MS (repeatable, a value once) make its\n"
     "                      values live as 'prh node --sim SIM --broadcast\n"
     "                      VAL:MS' does, its broadcasts going on the bus as its\n"
     "                      own telegrams; a walk draws from --seed"},
    {"queue", 0, "N", "1..1000000",
     [](BusArgs &s, const char *arg, std::string &) { return SetCount(arg, 1000000, s.o.queue); },
     "lines waiting for one participant at most (default\n"
     "                      1024); beyond them its deliveries are dropped,\n"
     "                      counted, reported to it, and summed up in the log\n"
     "                      once a second"},
    {"max-connections", 0, "N", "1..65536",
     [](BusArgs &s, const char *arg, std::string &) {
       return SetCount(arg, 65536, s.o.maxConnections);
     },
     "connections at most (1..65536, default 256); a\n"
     "                      further one is refused with a line saying so"},
    {nullptr, 0, nullptr, nullptr, nullptr,
     "Who may join: the UNIX-domain socket is made mode 0600 whatever the\n"
     "umask, and each peer's user and groups are checked (the bus's own user\n"
     "and root are always let in); a TCP participant (on Windows every\n"
     "participant) must send '@token TOKEN' as its first line, or it is\n"
     "refused and disconnected:"},
    {"socket-mode", 0, "MODE", "an octal mode 0600..0777 (e.g. 0660)",
     [](BusArgs &s, const char *arg, std::string &) {
       char *end = nullptr;
       const unsigned long mode = std::strtoul(arg, &end, 8);
       if (!*arg || *end || mode > 0777 || (mode & 0600) != 0600) return false;
       s.o.socketMode = static_cast<unsigned>(mode);
       return true;
     },
     "the socket file's mode instead (octal, e.g. 0660)"},
    {"allow-user", 0, "USER|UID", nullptr,
     [](BusArgs &s, const char *arg, std::string &error) {
       return SetAllowed(true, arg, s.o.users, error);
     },
     // Two blanks more: the text lines up with --allow-group's.
     "  let this user join over the socket too\n"
     "                      (repeatable)"},
    {"allow-group", 0, "GROUP|GID", nullptr,
     [](BusArgs &s, const char *arg, std::string &error) {
       return SetAllowed(false, arg, s.o.groups, error);
     },
     "let the members of this group join\n"
     "                      (repeatable)"},
    {"token-file", 0, "FILE", nullptr,
     [](BusArgs &s, const char *arg, std::string &) {
       s.o.tokenFile = arg;
       return true;
     },
     "the token, read from FILE (which group and others\n"
     "                      must not be able to read); without it a random one is\n"
     "                      written to the per-user token file of each TCP\n"
     "                      listener ($XDG_RUNTIME_DIR/prh/tcp-PORT.token, else\n"
     "                      /tmp/prh-UID/tcp-PORT.token), where clients find it"},
    {nullptr, 0, nullptr, nullptr, nullptr,
     "Faults, on the copies delivered (to everyone, or after --for WHO to WHO\n"
     "only: a participant's name as its hello gave it, a connection's number,\n"
     "1 for the first, or nodeN, an emulated node or the participant that\n"
     "declared it):"},
    {"drop", 0, "P", "a probability 0..1",
     [](BusArgs &s, const char *arg, std::string &) {
       return ParseProbability(arg, s.Faults().drop);
     },
     "lose a copy with probability P (0..1)"},
    {"duplicate", 0, "P", "a probability 0..1",
     [](BusArgs &s, const char *arg, std::string &) {
       return ParseProbability(arg, s.Faults().duplicate);
     },
     "deliver a copy twice"},
    {"corrupt", 0, "P", "a probability 0..1",
     [](BusArgs &s, const char *arg, std::string &) {
       return ParseProbability(arg, s.Faults().corrupt);
     },
     "flip one bit of a copy"},
    {"delay", 0, "MS[:JITTER]", "MS[:JITTER], milliseconds 0..60000",
     [](BusArgs &s, const char *arg, std::string &) {
       FaultSettings &f = s.Faults();
       return ParseDelay(arg, f.delayMs, f.jitterMs);
     },
     "deliver MS (plus 0..JITTER) milliseconds later"},
    {"reorder", 0, "P", "a probability 0..1",
     [](BusArgs &s, const char *arg, std::string &) {
       return ParseProbability(arg, s.Faults().reorder);
     },
     "hold a copy back behind the next one to the same\n"
     "                      participant (at most 100 ms)"},
    {"for", 0, "WHO", "a participant's name, a connection's number (1, 2, ...), nodeN or all",
     [](BusArgs &s, const char *arg, std::string &) {
       const std::string w = arg;
       long k = 0;
       const bool isNode =
           w.size() == 5 && w.compare(0, 4, "node") == 0 && w[4] >= '0' && w[4] <= '7';
       const bool isNumber = ParseNumber(arg, 1, 0x7FFFFFFF, k);
       if (w != "all" && !isNode && !isNumber && !ValidName(w)) return false;
       s.who = w == "all" ? "" : isNumber ? std::to_string(k) : w;
       // Faults for one start from those for everyone set so far.
       if (!s.who.empty() && !s.o.faults.count(s.who)) s.o.faults[s.who] = s.o.faults[""];
       return true;
     },
     nullptr},
    {"seed", 0, "N", "0..2147483647",
     [](BusArgs &s, const char *arg, std::string &) {
       long number = 0;
       if (!ParseNumber(arg, 0, 0x7FFFFFFF, number)) return false;
       s.o.seed = static_cast<uint64_t>(number);
       return true;
     },
     "the faults' seed (default 1): the same seed and the\n"
     "                      same traffic give the same faults; the seed of the\n"
     "                      nodes' walk simulators too"},
    {"log", 'l', "FILE", nullptr,
     [](BusArgs &s, const char *arg, std::string &) {
       s.o.logPath = arg;
       return true;
     },
     "every telegram the bus takes, '(time) BYTES  # from\n"
     "                      WHO', and every fault as a comment line"},
    {"pcap", 0, "FILE", nullptr,
     [](BusArgs &s, const char *arg, std::string &) {
       s.o.pcapPath = arg;
       return true;
     },
     "the telegrams taken, as 'prh pcap' writes them\n"
     "                      (link type DLT_USER0)"},
    {"help", 'h', nullptr, nullptr, nullptr, "this text"},
};

// A row's code for getopt: a short name is its own code,
// an option without one is 256 and its row's index.
int OptionCode(size_t row) {
  const char shortName = kBusOptions[row].shortName;
  return shortName != 0 ? shortName : 256 + static_cast<int>(row);
}

void PrintBusUsage() {
  std::fputs(kUsageHead, stdout);
  for (const BusOption &b : kBusOptions) {
    if (!b.help) continue;
    if (!b.name) {
      std::printf("%s\n", b.help);
      continue;
    }
    std::string entry = b.shortName != 0 ? std::string("  -") + b.shortName + ", --" : "      --";
    entry += b.name;
    if (b.arg) entry += std::string(" ") + b.arg;
    // The text starts at column 23, or two blanks after a longer entry.
    entry.resize(std::max(entry.size() + 2, size_t{22}), ' ');
    std::printf("%s%s\n", entry.c_str(), b.help);
  }
  std::fputs(kUsageTail, stdout);
}

}  // namespace

int RunBus(int argc, char **argv) {
  std::vector<option> options;
  std::string shortOptions;
  for (size_t i = 0; i < sizeof kBusOptions / sizeof kBusOptions[0]; ++i) {
    const BusOption &b = kBusOptions[i];
    if (!b.name) continue;
    options.push_back({b.name, b.arg ? required_argument : no_argument, nullptr, OptionCode(i)});
    if (b.shortName != 0) shortOptions += std::string(1, b.shortName) + (b.arg ? ":" : "");
  }
  options.push_back({});
  BusArgs s;
  int c;
  while ((c = GetOption(argc, argv, shortOptions.c_str(), options.data())) != -1) {
    const BusOption *row = nullptr;
    for (size_t i = 0; i < sizeof kBusOptions / sizeof kBusOptions[0]; ++i)
      if (kBusOptions[i].name && OptionCode(i) == c) row = &kBusOptions[i];
    if (!row) {
      ReportBadOption(argv, shortOptions.c_str());
      std::fputs("(see prh bus --help)\n", stderr);
      return kExitUsage;
    }
    if (!row->set) {  // --help
      PrintBusUsage();
      return kExitOk;
    }
    std::string error;
    if (row->set(s, optarg, error)) continue;
    if (error.empty())
      std::fprintf(stderr, "prh bus: bad value '%s' for --%s: %s\n", Shown(optarg).c_str(),
                   row->name, row->what);
    else
      std::fprintf(stderr, "prh bus: %s\n", error.c_str());
    return kExitUsage;
  }
  BusOptions &o = s.o;
  if (optind < argc) {
    std::fprintf(stderr, "prh bus: unexpected argument '%s' (see prh bus --help)\n",
                 Shown(argv[optind]).c_str());
    return kExitUsage;
  }
  if (o.listen.empty()) {
    std::fputs("prh bus: give --socket PATH or --tcp [HOST:]PORT (see prh bus --help)\n", stderr);
    return kExitUsage;
  }
  // The bus's own user is always let in (it could open the socket to
  // itself anyway), and named first.
  std::string me;
  const long myId = OwnUser(me);
  bool listed = false;
  for (const auto &u : o.users) listed = listed || u.first == myId;
  if (!listed) o.users.insert(o.users.begin(), {myId, me});
  Bus bus(o);
  if (!bus.Start(s.nodes)) return kExitUsage;
  return bus.Run();
}

}  // namespace prh_tool
