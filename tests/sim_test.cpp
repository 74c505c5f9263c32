// The tool's value simulators (tools/prh/sim.cpp): the settings taken and
// refused, each kind's first samples written out by hand, the walk's
// repeatability and bounds, and the schedule of samples and broadcasts on
// a node under a clock the test sets.
#include <cstdint>
#include <string>
#include <vector>

#include "prh_node.h"
#include "sim.h"

#include <gtest/gtest.h>

namespace {

using prh_tool::SimKind;
using prh_tool::SimRun;
using prh_tool::SimSetup;

SimSetup Sim(SimKind kind, long periodMs, long min, long max, unsigned val = 1) {
  SimSetup s;
  s.val = val;
  s.kind = kind;
  s.periodMs = periodMs;
  s.min = min;
  s.max = max;
  return s;
}

std::vector<long> First(const SimSetup &s, long sampleMs, size_t n, uint64_t seed = 1) {
  std::vector<long> v;
  for (uint64_t k = 0; k < n; ++k) v.push_back(prh_tool::SimSample(s, sampleMs, seed, k));
  return v;
}

TEST(SimSpecs, Taken) {
  struct Case {
    const char *text;
    unsigned val;
    SimKind kind;
    long periodMs, min, max;
  } const cases[] = {
      {"1:sine", 1, SimKind::kSine, 2000, 0, 1000},
      {"0:constant", 0, SimKind::kConstant, 2000, 0, 1000},
      {"3:walk:max=50:period=1.5s:min=-20", 3, SimKind::kWalk, 1500, -20, 50},
      {"2:ramp:period=250ms", 2, SimKind::kRamp, 250, 0, 1000},
      {"2:ramp:period=250", 2, SimKind::kRamp, 250, 0, 1000},
      {"2:square:period=2s", 2, SimKind::kSquare, 2000, 0, 1000},
      {"2:square:period=0.05s", 2, SimKind::kSquare, 50, 0, 1000},
      {"1:sine:min=-32768:max=32767", 1, SimKind::kSine, 2000, -32768, 32767},
      {"1:sine:min=7:max=7", 1, SimKind::kSine, 2000, 7, 7},
  };
  for (const Case &c : cases) {
    SimSetup s;
    std::string error;
    ASSERT_TRUE(prh_tool::ParseSimSetup(c.text, 3, s, error)) << c.text << ": " << error;
    EXPECT_EQ(s.val, c.val) << c.text;
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.periodMs, c.periodMs) << c.text;
    EXPECT_EQ(s.min, c.min) << c.text;
    EXPECT_EQ(s.max, c.max) << c.text;
  }
}

TEST(SimSpecs, RefusedWithTheirReason) {
  struct Case {
    const char *text, *error;
  } const cases[] = {
      {"4:sine", "bad simulator '4:sine': bad value number '4': VAL 0..3"},
      {"-1:sine", "bad simulator '-1:sine': bad value number '-1': VAL 0..3"},
      {"1:cosine",
       "bad simulator '1:cosine': unknown simulator 'cosine': constant, ramp, sine, square or "
       "walk"},
      {"1:Sine",
       "bad simulator '1:Sine': unknown simulator 'Sine': constant, ramp, sine, square or walk"},
      {"1", "bad simulator '1': a simulator is VAL:KIND[:period=2s][:min=A][:max=B]"},
      {"1:sine:min=5:max=2",
       "bad simulator '1:sine:min=5:max=2': min=5 is above max=2 (the defaults are min=0, "
       "max=1000)"},
      {"1:sine:min=2000",
       "bad simulator '1:sine:min=2000': min=2000 is above max=1000 (the defaults are min=0, "
       "max=1000)"},
      {"1:sine:period=0",
       "bad simulator '1:sine:period=0': bad period='0': milliseconds, Nms, Ns or N.Ds (1 ms to "
       "a day)"},
      {"1:sine:period=1.2345s",
       "bad simulator '1:sine:period=1.2345s': bad period='1.2345s': milliseconds, Nms, Ns or "
       "N.Ds (1 ms to a day)"},
      {"1:sine:period=2m",
       "bad simulator '1:sine:period=2m': bad period='2m': milliseconds, Nms, Ns or N.Ds (1 ms "
       "to a day)"},
      {"1:sine:period=86401s",
       "bad simulator '1:sine:period=86401s': bad period='86401s': milliseconds, Nms, Ns or N.Ds "
       "(1 ms to a day)"},
      {"1:sine:max=70000",
       "bad simulator '1:sine:max=70000': bad max='70000': a whole number -32768..65535"},
      {"1:sine:min=0x10",
       "bad simulator '1:sine:min=0x10': bad min='0x10': a whole number -32768..65535"},
      {"1:sine:min=1:min=2", "bad simulator '1:sine:min=1:min=2': min= is given twice"},
      {"1:sine:min=-32768:max=65535",
       "bad simulator '1:sine:min=-32768:max=65535': min..max spans more than a 16-bit word"},
      {"1:sine:", "bad simulator '1:sine:': unknown simulator option '': period=P, min=A or max=B"},
      {"1:sine:amp=3",
       "bad simulator '1:sine:amp=3': unknown simulator option 'amp=3': period=P, min=A or max=B"},
      {"1:sine:min",
       "bad simulator '1:sine:min': unknown simulator option 'min': period=P, min=A "
       "or max=B"},
      {"1:\x1b[2J",
       "bad simulator '1:\\x1B[2J': unknown simulator '\\x1B[2J': constant, ramp, "
       "sine, square or walk"},
  };
  for (const Case &c : cases) {
    SimSetup s;
    std::string error;
    EXPECT_FALSE(prh_tool::ParseSimSetup(c.text, 3, s, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(SimSpecs, DirectiveWordsAndBroadcasts) {
  SimSetup s;
  bool off = false;
  std::string error;
  ASSERT_TRUE(prh_tool::ParseSimWords({"2", "off"}, 3, s, off, error));
  EXPECT_TRUE(off);
  EXPECT_EQ(s.val, 2u);
  ASSERT_TRUE(prh_tool::ParseSimWords({"1", "square", "max=9", "period=1s"}, 3, s, off, error));
  EXPECT_FALSE(off);
  EXPECT_EQ(s.kind, SimKind::kSquare);
  EXPECT_EQ(s.max, 9);
  EXPECT_EQ(s.periodMs, 1000);
  EXPECT_FALSE(prh_tool::ParseSimWords({"1"}, 3, s, off, error));
  EXPECT_EQ(error, "@sim takes VAL KIND [period=P] [min=A] [max=B], or VAL off");
  EXPECT_FALSE(prh_tool::ParseSimWords({"1", "off"}, -1, s, off, error));
  EXPECT_EQ(error, "this node has no values");

  struct Case {
    const char *text;
    bool ok;
    unsigned val;
    long ms;
    const char *error;
  } const broadcasts[] = {
      {"1:100", true, 1, 100, ""},
      {"3:10", true, 3, 10, ""},
      {"0:3600000", true, 0, 3600000, ""},
      {"1:9", false, 0, 0, "bad broadcast '1:9': the interval is 10..3600000 milliseconds"},
      {"1:3600001", false, 0, 0,
       "bad broadcast '1:3600001': the interval is 10..3600000 milliseconds"},
      {"1", false, 0, 0, "bad broadcast '1': VAL:MS, the value and the interval in milliseconds"},
      {"1:100:2", false, 0, 0,
       "bad broadcast '1:100:2': VAL:MS, the value and the interval in milliseconds"},
      {"x:100", false, 0, 0, "bad broadcast 'x:100': bad value number 'x': VAL 0..3"},
  };
  for (const Case &c : broadcasts) {
    unsigned val = 99;
    long ms = 0;
    error.clear();
    EXPECT_EQ(prh_tool::ParseBroadcastSetup(c.text, 3, val, ms, error), c.ok) << c.text;
    EXPECT_EQ(error, c.error);
    if (c.ok) {
      EXPECT_EQ(val, c.val);
      EXPECT_EQ(ms, c.ms);
    }
  }
}

// Each kind's first samples, worked out by hand from the kind's shape.
TEST(SimSamples, FirstSamplesOfEachKind) {
  struct Case {
    const char *what;
    SimSetup setup;
    long sampleMs;
    std::vector<long> want;
  } const cases[] = {
      // 200 + 100 sin(36° k)
      {"sine",
       Sim(SimKind::kSine, 1000, 100, 300),
       100,
       {200, 259, 295, 295, 259, 200, 141, 105, 105, 141, 200, 259}},
      // 500 + 500 sin(90° k)
      {"sine a quarter period a sample",
       Sim(SimKind::kSine, 2000, 0, 1000),
       500,
       {500, 1000, 500, 0, 500, 1000}},
      {"ramp",
       Sim(SimKind::kRamp, 1000, 0, 1000),
       100,
       {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 0, 100}},
      // 10 + 10 * (300 k mod 2000) / 2000, rounded down
      {"ramp, samples across periods",
       Sim(SimKind::kRamp, 2000, 10, 20),
       300,
       {10, 11, 13, 14, 16, 17, 19, 10, 12, 13}},
      {"square", Sim(SimKind::kSquare, 400, 10, 20), 100, {20, 20, 10, 10, 20, 20, 10, 10, 20}},
      {"square, odd period", Sim(SimKind::kSquare, 300, -5, 5), 100, {5, 5, -5, 5, 5, -5}},
      {"constant", Sim(SimKind::kConstant, 2000, 0, 1000), 100, {500, 500, 500}},
      {"constant, negative", Sim(SimKind::kConstant, 2000, -10, -3), 100, {-7, -7, -7}},
      {"constant, one value", Sim(SimKind::kConstant, 2000, 42, 42), 100, {42, 42}},
      {"sine, one value", Sim(SimKind::kSine, 2000, 42, 42), 100, {42, 42, 42}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(First(c.setup, c.sampleMs, c.want.size()), c.want) << c.what;
}

TEST(SimSamples, WalkRepeatsUnderItsSeedAndKeepsItsBounds) {
  const SimSetup s = Sim(SimKind::kWalk, 2000, 0, 1000);
  const std::vector<long> a = First(s, 100, 400, 7);
  EXPECT_EQ(a, First(s, 100, 400, 7));
  EXPECT_NE(a, First(s, 100, 400, 8));
  EXPECT_NE(a, First(Sim(SimKind::kWalk, 2000, 0, 1000, 2), 100, 400, 7));
  EXPECT_EQ(a[0], 500);
  // A step is at most (max - min) * interval / period = 50.
  long moved = 0;
  for (size_t k = 1; k < a.size(); ++k) {
    EXPECT_LE(std::labs(a[k] - a[k - 1]), 50) << k;
    moved += a[k] != a[k - 1];
  }
  EXPECT_GT(moved, 300);
  // The steps one at a time are the samples.
  long v = a[0];
  for (size_t k = 1; k < a.size(); ++k) {
    v = prh_tool::WalkStep(s, 100, 7, k, v);
    ASSERT_EQ(v, a[k]) << k;
  }
  // A narrow range is hit often; never left.
  const SimSetup narrow = Sim(SimKind::kWalk, 100, -2, 2);
  bool low = false, high = false;
  for (long x : First(narrow, 100, 300, 3)) {
    EXPECT_GE(x, -2);
    EXPECT_LE(x, 2);
    low = low || x == -2;
    high = high || x == 2;
  }
  EXPECT_TRUE(low && high);
}

// A node with simulators and broadcasts, under a clock the test sets.
class SimRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    cfg.node_number = 5;
    ASSERT_EQ(prh_node_init(&node_, &cfg), PRH_OK);
  }
  // The values of the broadcasts due at `now` ("VAL=WORD" each).
  std::vector<std::string> At(int64_t nowMs) {
    std::vector<std::string> sent;
    run_.RunDue(node_, nowMs * 1000, [&](const Telegram &t) {
      EXPECT_EQ(t.bytes[1], 0xFC);
      EXPECT_EQ(t.bytes[3] & 7, 5);
      sent.push_back(std::to_string(t.bytes[4]) + "=" +
                     std::to_string(t.bytes[5] << 8 | t.bytes[6]));
    });
    return sent;
  }
  uint16_t Value(unsigned val) {
    uint16_t w = 0;
    prh_node_value_read(&node_, val, &w, nullptr);
    return w;
  }
  prh_node node_;
  SimRun run_;
  std::string error_;
};

using Sent = std::vector<std::string>;

TEST_F(SimRunTest, SamplesAndBroadcastsFallDueOnTheirIntervals) {
  ASSERT_TRUE(run_.AddSim(Sim(SimKind::kSine, 1000, 100, 300, 2), error_));
  ASSERT_TRUE(run_.AddBroadcast(2, 100, error_));
  ASSERT_TRUE(run_.AddBroadcast(1, 250, error_));
  ASSERT_TRUE(run_.AddSim(Sim(SimKind::kRamp, 1000, 0, 1000, 3), error_));  // every 100 ms
  EXPECT_FALSE(run_.AddSim(Sim(SimKind::kRamp, 1000, 0, 1000, 3), error_));
  EXPECT_EQ(error_, "value 3 is given two simulators");
  EXPECT_FALSE(run_.AddBroadcast(1, 100, error_));
  EXPECT_EQ(error_, "value 1 is given two broadcasts");
  EXPECT_TRUE(run_.Check(4, error_));
  EXPECT_FALSE(run_.Check(3, error_));
  EXPECT_EQ(error_, "no value 3 (the node's values are 0..2)");
  prh_node_value_write(&node_, 1, 77, 0);

  EXPECT_EQ(run_.NextDue(0), -1);  // not started
  run_.Start(1000000);
  EXPECT_EQ(run_.NextDue(1000000), 0);
  EXPECT_EQ(At(1000), (Sent{"2=200", "1=77"}));
  EXPECT_EQ(Value(3), 0);
  EXPECT_EQ(run_.NextDue(1000000), 100000);
  EXPECT_EQ(At(1099), Sent{});
  EXPECT_EQ(At(1260), (Sent{"2=259", "2=295", "1=77"}));
  EXPECT_EQ(Value(2), 295);
  EXPECT_EQ(Value(3), 200);
  EXPECT_EQ(run_.NextDue(1260000), 40000);
  EXPECT_EQ(At(1500), (Sent{"2=295", "2=259", "2=200", "1=77"}));
  EXPECT_EQ(Value(3), 500);
  // Far behind: on to the latest due sample (sample 100 of value 2, at
  // 11 s), no burst of the ones missed.
  EXPECT_EQ(At(11000), (Sent{"2=200", "1=77"}));
  EXPECT_EQ(Value(3), 0);
}

TEST_F(SimRunTest, SetAndOffAtRunTime) {
  ASSERT_TRUE(run_.AddBroadcast(1, 100, error_));
  prh_node_value_write(&node_, 1, 5, 0);
  run_.Start(0);
  EXPECT_EQ(At(0), Sent{"1=5"});
  EXPECT_EQ(At(150), Sent{"1=5"});
  // A new simulator starts at once, its broadcast's interval with it.
  run_.Set(Sim(SimKind::kSquare, 400, 10, 20, 1), 170000);
  EXPECT_EQ(run_.NextDue(170000), 0);
  EXPECT_EQ(At(170), Sent{"1=20"});
  EXPECT_EQ(At(580), (Sent{"1=20", "1=10", "1=10", "1=20"}));
  EXPECT_TRUE(run_.Off(1));
  EXPECT_FALSE(run_.Off(1));
  EXPECT_EQ(At(800), (Sent{"1=20", "1=20"}));  // the broadcast goes on
  // A simulator without a broadcast samples every 100 ms; once off, it
  // leaves nothing due.
  run_.Set(Sim(SimKind::kConstant, 2000, -10, -3, 2), 900000);
  EXPECT_EQ(At(900), Sent{"1=20"});
  EXPECT_EQ(Value(2), 0xFFF9);  // -7
  EXPECT_TRUE(run_.Off(2));
  EXPECT_FALSE(run_.Empty());
  EXPECT_FALSE(run_.Off(1));
}

TEST_F(SimRunTest, WalkOnANodeIsTheWalkOfItsSamples) {
  const SimSetup s = Sim(SimKind::kWalk, 1000, 0, 100, 2);
  ASSERT_TRUE(run_.AddSim(s, error_));
  run_.SetSeed(42);
  run_.Start(0);
  for (int64_t k = 0; k < 30; ++k) {
    At(k * 100);
    ASSERT_EQ(Value(2), prh_tool::SimSample(s, 100, 42, static_cast<uint64_t>(k))) << k;
  }
  // A skip ahead still lands on the walk's own sample.
  At(10000);
  EXPECT_EQ(Value(2), prh_tool::SimSample(s, 100, 42, 100));
}

}  // namespace
