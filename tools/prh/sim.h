// Value simulators: a node's value that moves by itself, sample after
// sample, and its BroadcastVal sent at an interval. A simulator is
// "VAL:KIND[:period=2s][:min=A][:max=B]" on the command line, or the words
// "VAL KIND [period=2s] [min=A] [max=B]" of the @sim directive.
//
// The k-th sample is a function of k alone (for a walk also of the seed
// and VAL), never of the clock: the clock only says when sample k is due,
// at the start plus k sample intervals. The interval is the value's
// broadcast interval when it has one, else kDefaultSampleMs.
#ifndef PRH_TOOL_SIM_H
#define PRH_TOOL_SIM_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prh_node.h"

namespace prh_tool {

// Defaults and bounds. Values are 16-bit words: a bound below 0 is written
// as its two's complement, as @write does.
constexpr long kSimLowest = -32768, kSimHighest = 65535;
constexpr long kDefaultSimMin = 0, kDefaultSimMax = 1000;
constexpr long kDefaultSimPeriodMs = 2000;
constexpr long kMaxSimPeriodMs = 86400000;  // a day
constexpr long kDefaultSampleMs = 100;
constexpr long kMinBroadcastMs = 10, kMaxBroadcastMs = 3600000;

enum class SimKind { kConstant, kRamp, kSine, kSquare, kWalk };

// constant: the middle of min..max; ramp: from min up towards max over each
// period, then min again; sine: around the middle, from min to max, once a
// period, starting at the middle and rising; square: max for the first half
// of each period, min for the second; walk: from the middle, each sample a
// random step of at most (max - min) * interval / period (at least 1),
// drawn from the seed, VAL and k, kept within min..max.
struct SimSetup {
  unsigned val = 0;
  SimKind kind = SimKind::kConstant;
  long periodMs = kDefaultSimPeriodMs;
  long min = kDefaultSimMin, max = kDefaultSimMax;
};

// "VAL:KIND[:period=P][:min=A][:max=B]", the options in any order, each
// once. P is milliseconds, "Nms", "Ns" or "N.Ds" (1 ms .. a day). VAL is
// checked against 0..lastVal. False with `error` saying what is wrong.
bool ParseSimSetup(const std::string &text, long lastVal, SimSetup &out, std::string &error);
// The @sim directive's words: VAL KIND [OPTIONS...], or VAL off (`off`
// set, only out.val filled).
bool ParseSimWords(const std::vector<std::string> &words, long lastVal, SimSetup &out, bool &off,
                   std::string &error);
// "VAL:MS": broadcast value VAL every MS milliseconds (kMinBroadcastMs ..
// kMaxBroadcastMs).
bool ParseBroadcastSetup(const std::string &text, long lastVal, unsigned &val, long &ms,
                         std::string &error);

// The kind's name ("sine"), and the simulator as the directive writes it.
const char *SimKindName(SimKind kind);
std::string SimText(const SimSetup &s);

// Sample k of `s` taken every `sampleMs`; always within s.min..s.max. A
// walk is computed from sample 0 on (k steps); SimRun::Tick takes its steps
// one at a time.
long SimSample(const SimSetup &s, long sampleMs, uint64_t seed, uint64_t k);
// The walk's sample after `prev`, sample k - 1 (k >= 1).
long WalkStep(const SimSetup &s, long sampleMs, uint64_t seed, uint64_t k, long prev);

// The simulators and broadcasts of one node, and when each is due. Times
// are microseconds of a monotonic clock, given by the caller.
class SimRun {
 public:
  // A simulator or a broadcast given at start; false when its value has one
  // already (`error` says so).
  bool AddSim(const SimSetup &s, std::string &error);
  bool AddBroadcast(unsigned val, long ms, std::string &error);
  // Every value named is below `valueCount`, or `error` names the first
  // that is not.
  bool Check(unsigned valueCount, std::string &error) const;
  // The seed of the walks (default 1).
  void SetSeed(uint64_t seed) { seed_ = seed; }
  bool Empty() const { return values_.empty(); }

  // Starts every schedule at `now`: sample 0 is due at once.
  void Start(int64_t now);
  // At run time: replaces value `s.val`'s simulator, starting at `now` (its
  // schedule, broadcast included, starts again there); or stops it, the
  // broadcast going on. False when `off` finds no simulator on VAL.
  void Set(const SimSetup &s, int64_t now);
  bool Off(unsigned val);

  // Takes every sample and broadcast due at `now`: writes each sample to
  // `node` (status 0) and hands each broadcast to `send`. A schedule more
  // than a second behind skips to its latest due sample.
  void RunDue(prh_node &node, int64_t now, const std::function<void(const Telegram &)> &send);
  // Microseconds from `now` to the next due sample or broadcast (0: one is
  // due), -1 when there is none.
  int64_t NextDue(int64_t now) const;

 private:
  struct Live {
    unsigned val = 0;
    bool sim = false;
    SimSetup setup;
    long broadcastMs = 0;  // 0: none
    int64_t start = 0;     // when sample 0 was due
    uint64_t next = 0;     // the next sample's number
    long last = 0;         // the walk's sample next - 1
    long StepMs() const { return broadcastMs > 0 ? broadcastMs : kDefaultSampleMs; }
    int64_t Due(uint64_t k) const { return start + static_cast<int64_t>(k) * StepMs() * 1000; }
  };
  Live &Entry(unsigned val);
  void Take(Live &l, prh_node &node, const std::function<void(const Telegram &)> &send);

  std::vector<Live> values_;
  uint64_t seed_ = 1;
  bool started_ = false;
};

}  // namespace prh_tool

#endif
