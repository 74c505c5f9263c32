#include "sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace prh_tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A word of a setting as a message quotes it: bytes outside printable ASCII
// as \xNN.
std::string Quoted(const std::string &s) {
  std::string out = "'";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "'";
}

// A whole decimal number, optionally negative, within [lo, hi].
bool Whole(const std::string &s, long lo, long hi, long &out) {
  if (s.empty() || s.size() > 12) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// A period: "N" or "Nms" (milliseconds), "Ns" or "N.Ds" (seconds, to the
// millisecond).
bool Period(const std::string &s, long &ms) {
  auto ends = [&](const char *suffix, size_t n) {
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
  };
  long v = 0;
  if (ends("ms", 2)) return Whole(s.substr(0, s.size() - 2), 1, kMaxSimPeriodMs, ms);
  if (!ends("s", 1)) return Whole(s, 1, kMaxSimPeriodMs, ms);
  const std::string number = s.substr(0, s.size() - 1);
  const size_t dot = number.find('.');
  const std::string whole = number.substr(0, dot);
  if (!Whole(whole, 0, kMaxSimPeriodMs / 1000, v)) return false;
  long total = v * 1000;
  if (dot != std::string::npos) {
    std::string frac = number.substr(dot + 1);
    if (frac.empty() || frac.size() > 3 || frac[0] == '-') return false;
    long f = 0;
    frac.resize(3, '0');
    if (!Whole(frac, 0, 999, f)) return false;
    total += f;
  }
  if (total < 1 || total > kMaxSimPeriodMs) return false;
  ms = total;
  return true;
}

bool KindOf(const std::string &s, SimKind &kind) {
  static const SimKind kKinds[] = {SimKind::kConstant, SimKind::kRamp, SimKind::kSine,
                                   SimKind::kSquare, SimKind::kWalk};
  for (SimKind k : kKinds)
    if (s == SimKindName(k)) {
      kind = k;
      return true;
    }
  return false;
}

const char kKindsWords[] = "constant, ramp, sine, square or walk";

bool Value(const std::string &s, long lastVal, unsigned &val, std::string &error) {
  long v = 0;
  if (lastVal < 0) {
    error = "this node has no values";
    return false;
  }
  if (!Whole(s, 0, lastVal, v)) {
    error = "bad value number " + Quoted(s) + ": VAL 0.." + std::to_string(lastVal);
    return false;
  }
  val = static_cast<unsigned>(v);
  return true;
}

// VAL, KIND and the options, as words.
bool FromWords(const std::vector<std::string> &w, long lastVal, SimSetup &out, std::string &error) {
  SimSetup s;
  if (w.size() < 2) {
    error = "a simulator is VAL:KIND[:period=2s][:min=A][:max=B]";
    return false;
  }
  if (!Value(w[0], lastVal, s.val, error)) return false;
  if (!KindOf(w[1], s.kind)) {
    error = "unknown simulator " + Quoted(w[1]) + ": " + kKindsWords;
    return false;
  }
  bool period = false, min = false, max = false;
  for (size_t i = 2; i < w.size(); ++i) {
    const std::string &o = w[i];
    const size_t eq = o.find('=');
    const std::string name = o.substr(0, eq), arg = eq == std::string::npos ? "" : o.substr(eq + 1);
    bool *seen = name == "period" ? &period : name == "min" ? &min : name == "max" ? &max : nullptr;
    if (!seen || eq == std::string::npos) {
      error = "unknown simulator option " + Quoted(o) + ": period=P, min=A or max=B";
      return false;
    }
    if (*seen) {
      error = name + "= is given twice";
      return false;
    }
    *seen = true;
    const bool ok = name == "period" ? Period(arg, s.periodMs)
                    : name == "min"  ? Whole(arg, kSimLowest, kSimHighest, s.min)
                                     : Whole(arg, kSimLowest, kSimHighest, s.max);
    if (!ok) {
      error = "bad " + name + "=" + Quoted(arg);
      error += name == "period" ? ": milliseconds, Nms, Ns or N.Ds (1 ms to a day)"
                                : ": a whole number -32768..65535";
      return false;
    }
  }
  if (s.min > s.max) {
    error = "min=" + std::to_string(s.min) + " is above max=" + std::to_string(s.max) +
            " (the defaults are min=" + std::to_string(kDefaultSimMin) +
            ", max=" + std::to_string(kDefaultSimMax) + ")";
    return false;
  }
  if (s.max - s.min > 65535) {
    error = "min..max spans more than a 16-bit word";
    return false;
  }
  out = s;
  return true;
}

std::vector<std::string> Split(const std::string &text, char by) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(by, from);
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// splitmix64's finaliser: a well mixed 64-bit number of its input.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

long Middle(const SimSetup &s) { return s.min + (s.max - s.min) / 2; }

}  // namespace

bool ParseSimSetup(const std::string &text, long lastVal, SimSetup &out, std::string &error) {
  if (!FromWords(Split(text, ':'), lastVal, out, error)) {
    error = "bad simulator " + Quoted(text) + ": " + error;
    return false;
  }
  return true;
}

bool ParseSimWords(const std::vector<std::string> &words, long lastVal, SimSetup &out, bool &off,
                   std::string &error) {
  off = words.size() == 2 && words[1] == "off";
  if (off) return Value(words[0], lastVal, out.val, error);
  if (words.size() < 2) {
    error = "@sim takes VAL KIND [period=P] [min=A] [max=B], or VAL off";
    return false;
  }
  return FromWords(words, lastVal, out, error);
}

bool ParseBroadcastSetup(const std::string &text, long lastVal, unsigned &val, long &ms,
                         std::string &error) {
  const std::vector<std::string> parts = Split(text, ':');
  const std::string head = "bad broadcast " + Quoted(text) + ": ";
  if (parts.size() != 2) {
    error = head + "VAL:MS, the value and the interval in milliseconds";
    return false;
  }
  if (!Value(parts[0], lastVal, val, error)) {
    error = head + error;
    return false;
  }
  if (!Whole(parts[1], kMinBroadcastMs, kMaxBroadcastMs, ms)) {
    error = head + "the interval is " + std::to_string(kMinBroadcastMs) + ".." +
            std::to_string(kMaxBroadcastMs) + " milliseconds";
    return false;
  }
  return true;
}

const char *SimKindName(SimKind kind) {
  switch (kind) {
    case SimKind::kConstant:
      return "constant";
    case SimKind::kRamp:
      return "ramp";
    case SimKind::kSine:
      return "sine";
    case SimKind::kSquare:
      return "square";
    case SimKind::kWalk:
      return "walk";
  }
  return "?";
}

std::string SimText(const SimSetup &s) {
  return std::to_string(s.val) + ' ' + SimKindName(s.kind) +
         " period=" + std::to_string(s.periodMs) + "ms min=" + std::to_string(s.min) +
         " max=" + std::to_string(s.max);
}

long WalkStep(const SimSetup &s, long sampleMs, uint64_t seed, uint64_t k, long prev) {
  const int64_t span = s.max - s.min;
  const int64_t reach = std::max<int64_t>(1, span * sampleMs / std::max<int64_t>(1, s.periodMs));
  const uint64_t draw = Mix(Mix(Mix(seed) ^ s.val) ^ k);
  const int64_t step = static_cast<int64_t>(draw % static_cast<uint64_t>(2 * reach + 1)) - reach;
  return static_cast<long>(std::min<int64_t>(s.max, std::max<int64_t>(s.min, prev + step)));
}

long SimSample(const SimSetup &s, long sampleMs, uint64_t seed, uint64_t k) {
  const int64_t span = s.max - s.min;
  const int64_t period = s.periodMs;
  // Where in its period sample k falls, in milliseconds.
  const int64_t at =
      static_cast<int64_t>((k % static_cast<uint64_t>(period)) * static_cast<uint64_t>(sampleMs) %
                           static_cast<uint64_t>(period));
  switch (s.kind) {
    case SimKind::kConstant:
      return Middle(s);
    case SimKind::kRamp:
      return static_cast<long>(s.min + span * at / period);
    case SimKind::kSine: {
      const double x = std::sin(2.0 * kPi * static_cast<double>(at) / static_cast<double>(period));
      const double v = static_cast<double>(s.min) + static_cast<double>(span) * (1.0 + x) / 2.0;
      return std::min(s.max, std::max(s.min, static_cast<long>(std::lround(v))));
    }
    case SimKind::kSquare:
      return 2 * at < period ? s.max : s.min;
    case SimKind::kWalk: {
      long v = Middle(s);
      for (uint64_t i = 1; i <= k; ++i) v = WalkStep(s, sampleMs, seed, i, v);
      return v;
    }
  }
  return s.min;
}

SimRun::Live &SimRun::Entry(unsigned val) {
  for (Live &l : values_)
    if (l.val == val) return l;
  values_.emplace_back();
  values_.back().val = val;
  return values_.back();
}

bool SimRun::AddSim(const SimSetup &s, std::string &error) {
  Live &l = Entry(s.val);
  if (l.sim) {
    error = "value " + std::to_string(s.val) + " is given two simulators";
    return false;
  }
  l.sim = true;
  l.setup = s;
  return true;
}

bool SimRun::AddBroadcast(unsigned val, long ms, std::string &error) {
  Live &l = Entry(val);
  if (l.broadcastMs > 0) {
    error = "value " + std::to_string(val) + " is given two broadcasts";
    return false;
  }
  l.broadcastMs = ms;
  return true;
}

bool SimRun::Check(unsigned valueCount, std::string &error) const {
  for (const Live &l : values_)
    if (l.val >= valueCount) {
      error = "no value " + std::to_string(l.val) + " (the node's values are 0.." +
              std::to_string(static_cast<long>(valueCount) - 1) + ")";
      return false;
    }
  return true;
}

void SimRun::Start(int64_t now) {
  for (Live &l : values_) {
    l.start = now;
    l.next = 0;
  }
  started_ = true;
}

void SimRun::Set(const SimSetup &s, int64_t now) {
  Live &l = Entry(s.val);
  l.sim = true;
  l.setup = s;
  l.start = now;
  l.next = 0;
}

bool SimRun::Off(unsigned val) {
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (it->val != val || !it->sim) continue;
    it->sim = false;
    if (it->broadcastMs == 0) values_.erase(it);
    return true;
  }
  return false;
}

void SimRun::Take(Live &l, prh_node &node, const std::function<void(const Telegram &)> &send) {
  if (l.sim) {
    const long v =
        l.setup.kind == SimKind::kWalk
            ? (l.next == 0 ? Middle(l.setup) : WalkStep(l.setup, l.StepMs(), seed_, l.next, l.last))
            : SimSample(l.setup, l.StepMs(), seed_, l.next);
    l.last = v;
    prh_node_value_write(&node, l.val, static_cast<uint16_t>(v), 0);
  }
  if (l.broadcastMs > 0) {
    Telegram t{};
    prh_node_value_broadcast(&node, l.val, &t);
    send(t);
  }
  ++l.next;
}

void SimRun::RunDue(prh_node &node, int64_t now,
                    const std::function<void(const Telegram &)> &send) {
  if (!started_) return;
  // The values' samples in the order they fall due.
  for (;;) {
    Live *first = nullptr;
    for (Live &l : values_)
      if (l.Due(l.next) <= now && (!first || l.Due(l.next) < first->Due(first->next))) first = &l;
    if (!first) return;
    Live &l = *first;
    if (now - l.Due(l.next) > 1000000) {
      // Far behind (a stalled process): on to the latest due sample; a
      // walk still takes every step, so that its samples stay the same.
      const uint64_t latest = static_cast<uint64_t>((now - l.start) / (l.StepMs() * 1000));
      if (l.sim && l.setup.kind == SimKind::kWalk)
        for (; l.next < latest; ++l.next)
          l.last =
              l.next == 0 ? Middle(l.setup) : WalkStep(l.setup, l.StepMs(), seed_, l.next, l.last);
      l.next = latest;
    }
    Take(l, node, send);
  }
}

int64_t SimRun::NextDue(int64_t now) const {
  if (!started_ || values_.empty()) return -1;
  int64_t next = -1;
  for (const Live &l : values_) {
    const int64_t left = std::max<int64_t>(0, l.Due(l.next) - now);
    next = next < 0 ? left : std::min(next, left);
  }
  return next;
}

}  // namespace prh_tool
