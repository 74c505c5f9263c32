#include "bus_faults.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace prh_tool {

namespace {

uint64_t Mix(uint64_t x) {
  // splitmix64's finaliser: every input bit reaches every output bit.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A stream of draws for one copy.
class Draws {
 public:
  explicit Draws(uint64_t key) : state_(key) {}
  uint64_t Next() { return Mix(state_ += 0xD1B54A32D192ED03ull); }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t state_;
};

}  // namespace

FaultDraw DrawFaults(const FaultSettings &f, uint64_t seed, uint64_t sender, uint64_t count,
                     uint64_t receiver, unsigned length) {
  Draws d(Mix(Mix(Mix(seed) ^ sender) ^ count) ^ Mix(receiver + 0x51));
  // A fixed number of draws, taken whatever is enabled, so that turning one
  // fault on does not move the others.
  const double drop = d.Unit(), dup = d.Unit(), corrupt = d.Unit(), reorder = d.Unit();
  const uint64_t bit = d.Next(), jitter = d.Next();
  FaultDraw out;
  out.drop = drop < f.drop;
  out.duplicate = dup < f.duplicate;
  if (corrupt < f.corrupt && length > 0)
    out.corruptBit = static_cast<int>(bit % (uint64_t{8} * length));
  out.reorder = reorder < f.reorder;
  out.delayMs = f.delayMs;
  if (f.jitterMs > 0)
    out.delayMs += static_cast<long>(jitter % static_cast<uint64_t>(f.jitterMs + 1));
  return out;
}

bool ParseProbability(const char *text, double &out) {
  if (!text || !*text) return false;
  for (const char *p = text; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || *p == '.')) return false;
  errno = 0;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno || *end || !std::isfinite(v) || v < 0 || v > 1) return false;
  out = v;
  return true;
}

bool ParseDelay(const char *text, long &ms, long &jitter) {
  const char *colon = std::strchr(text, ':');
  const std::string first = colon ? std::string(text, colon) : std::string(text);
  jitter = 0;
  if (!ParseNumber(first.c_str(), 0, 60000, ms)) return false;
  return colon == nullptr || ParseNumber(colon + 1, 0, 60000, jitter);
}

}  // namespace prh_tool
