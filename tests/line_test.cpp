// prh_line_parse and prh_line_format through the exported C functions: what
// each part of a line becomes (spans, timestamp numbers, directive words),
// that nothing past the given length is read, messages cut to the caller's
// buffer, and round trips of random telegrams. The messages of refused
// lines are checked against the tool, Python and C# by tests/lines.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "prh_line.h"
#include "prh_node.h"

#include <gtest/gtest.h>

namespace {

std::string Part(const std::string &text, prh_line_span s) { return text.substr(s.offset, s.len); }

TEST(LineParse, TelegramWithTimestampAndComment) {
  const std::string text = "  (1700000000.25) 00 80 02 930A00  # caf\xC3\xA9";
  prh_line l;
  char why[PRH_LINE_MESSAGE_SIZE] = "x";
  ASSERT_EQ(prh_line_parse(text.data(), text.size(), &l, why, sizeof why), PRH_LINE_TELEGRAM);
  EXPECT_EQ(std::string(why), "");
  EXPECT_EQ(l.error, PRH_LINE_OK);
  EXPECT_EQ(l.length, 6u);
  const uint8_t want[50] = {0x00, 0x80, 0x02, 0x93, 0x0A, 0x00};
  EXPECT_EQ(std::memcmp(l.tg.bytes, want, 50), 0);
  EXPECT_EQ(l.has_timestamp, 1);
  EXPECT_EQ(Part(text, l.timestamp), "1700000000.25");
  EXPECT_EQ(l.ts_seconds, 1700000000u);
  EXPECT_EQ(l.ts_micros, 250000u);
  EXPECT_EQ(l.has_comment, 1);
  EXPECT_EQ(Part(text, l.comment), " caf\xC3\xA9");
}

TEST(LineParse, TimestampNumbers) {
  struct Case {
    const char *text;
    uint64_t seconds;
    uint32_t micros;
  } cases[] = {
      {"(0)", 0, 0},
      {"(12.5)", 12, 500000},
      {"(007.000001)", 7, 1},
      {"(1.1234567)", 1, 123456},  // the seventh decimal dropped
      {"(18446744073709551615.999999)", UINT64_MAX, 999999},
      {"(18446744073709551616)", UINT64_MAX, 0},  // beyond 64 bits: the largest
      {"(99999999999999999999999)", UINT64_MAX, 0},
  };
  for (const Case &c : cases) {
    const std::string text = std::string(c.text) + " 00 80 02 93";
    prh_line l;
    ASSERT_EQ(prh_line_parse(text.data(), text.size(), &l, nullptr, 0), PRH_LINE_TELEGRAM)
        << c.text;
    EXPECT_EQ(l.ts_seconds, c.seconds) << c.text;
    EXPECT_EQ(l.ts_micros, c.micros) << c.text;
    // A timestamp alone carries no telegram.
    prh_line alone;
    EXPECT_EQ(prh_line_parse(c.text, std::strlen(c.text), &alone, nullptr, 0), PRH_LINE_BLANK);
    EXPECT_EQ(alone.has_timestamp, 1);
    EXPECT_EQ(alone.ts_seconds, c.seconds);
  }
}

TEST(LineParse, Directives) {
  struct Case {
    const char *text;
    const char *name;
    std::vector<std::string> args;
    const char *comment;  // nullptr: no '#'
  } cases[] = {
      {"@write 0 1234 5", "write", {"0", "1234", "5"}, nullptr},
      {" \t@prm  # all of them", "prm", {}, " all of them"},
      {"@ edit\t1\r", "edit", {"1"}, nullptr},
      {"@", "", {}, nullptr},
      {"@#", "", {}, ""},
      {"@x 1 2 3 4 5 6 7 8 9 10",
       "x",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       nullptr},
  };
  for (const Case &c : cases) {
    const std::string text = c.text;
    prh_line l;
    ASSERT_EQ(prh_line_parse(text.data(), text.size(), &l, nullptr, 0), PRH_LINE_DIRECTIVE) << text;
    EXPECT_EQ(Part(text, l.name), c.name) << text;
    ASSERT_EQ(l.arg_count, c.args.size()) << text;
    for (unsigned i = 0; i < l.arg_count && i < PRH_LINE_MAX_ARGS; ++i)
      EXPECT_EQ(Part(text, l.args[i]), c.args[i]) << text;
    EXPECT_EQ(l.has_comment, c.comment != nullptr) << text;
    if (c.comment) {
      EXPECT_EQ(Part(text, l.comment), c.comment) << text;
    }
    EXPECT_EQ(l.length, 0u);
  }
  // '@' behind a timestamp or a digit is no directive.
  for (const std::string text : {"(1) @write 0 1", "0@"}) {
    prh_line l;
    EXPECT_EQ(prh_line_parse(text.data(), text.size(), &l, nullptr, 0), PRH_LINE_ERROR) << text;
    EXPECT_EQ(l.error, PRH_LINE_ENOT_HEX) << text;
  }
}

// Each error code with its column; the exact messages are in the shared
// table of tests/lines.
TEST(LineParse, ErrorCodesAndColumns) {
  struct Case {
    const char *text;
    int error;
    size_t column;
  } cases[] = {
      {" (12", PRH_LINE_EOPEN, 2},
      {"(12 # )", PRH_LINE_EOPEN, 1},
      {"(.5) 00 80 02 93", PRH_LINE_ETIMESTAMP, 1},
      {"00 8x", PRH_LINE_ENOT_HEX, 5},
      {"00 8 0", PRH_LINE_ESPLIT_BYTE, 4},
      {"00 80 02 9", PRH_LINE_EODD, 10},
      {"00 80", PRH_LINE_ETOO_SHORT, 1},
  };
  for (const Case &c : cases) {
    prh_line l;
    ASSERT_EQ(prh_line_parse(c.text, std::strlen(c.text), &l, nullptr, 0), PRH_LINE_ERROR)
        << c.text;
    EXPECT_EQ(l.error, c.error) << c.text;
    EXPECT_EQ(l.column, c.column) << c.text;
    EXPECT_EQ(l.length, 0u) << c.text;
  }
  std::string longest;
  for (int i = 0; i < 51; ++i) longest += "AB";
  prh_line l;
  ASSERT_EQ(prh_line_parse(longest.data(), longest.size(), &l, nullptr, 0), PRH_LINE_ERROR);
  EXPECT_EQ(l.error, PRH_LINE_ETOO_LONG);
  EXPECT_EQ(l.column, 101u);  // the 51st byte
}

TEST(LineParse, ReadsOnlyTheGivenBytes) {
  // The line is the first 11 bytes; what follows would make it another
  // telegram, a comment, or a refused line if it were read.
  const char text[] = "00 80 02 93 0A 00#x";
  prh_line l;
  ASSERT_EQ(prh_line_parse(text, 11, &l, nullptr, 0), PRH_LINE_TELEGRAM);
  EXPECT_EQ(l.length, 4u);
  EXPECT_EQ(l.has_comment, 0);
  // An open timestamp whose ')' lies past the end.
  const char open[] = "(12) 00 80 02 93";
  ASSERT_EQ(prh_line_parse(open, 3, &l, nullptr, 0), PRH_LINE_ERROR);
  EXPECT_EQ(l.error, PRH_LINE_EOPEN);
  // A NUL inside the line is a byte like any other.
  const char nul[] = "00 80\0 02 93";
  char why[PRH_LINE_MESSAGE_SIZE];
  ASSERT_EQ(prh_line_parse(nul, sizeof nul - 1, &l, why, sizeof why), PRH_LINE_ERROR);
  EXPECT_EQ(l.column, 6u);
  EXPECT_STREQ(why, "byte 0x00 is not a hex digit");
  // Nothing at all.
  EXPECT_EQ(prh_line_parse(nullptr, 0, &l, nullptr, 0), PRH_LINE_BLANK);
}

TEST(LineParse, MessageCutToTheBuffer) {
  const std::string text = "(" + std::string(300, '\x80') + ") 00";
  prh_line l;
  std::vector<char> whole(PRH_LINE_MESSAGE_SIZE_FOR(text.size()), 'x');
  ASSERT_EQ(prh_line_parse(text.data(), text.size(), &l, whole.data(), whole.size()),
            PRH_LINE_ERROR);
  std::string quoted;
  for (int i = 0; i < 300; ++i) quoted += "\\x80";
  const std::string want = "malformed timestamp '(" + quoted + ")': (seconds.micros) expected";
  EXPECT_EQ(std::string(whole.data()), want);
  EXPECT_EQ(l.message_len, want.size());
  for (size_t size : {size_t{1}, size_t{10}, size_t{PRH_LINE_MESSAGE_SIZE}}) {
    std::vector<char> cut(size + 1, 'x');
    prh_line_parse(text.data(), text.size(), &l, cut.data(), size);
    EXPECT_EQ(std::string(cut.data()), want.substr(0, size - 1));
    EXPECT_EQ(cut[size], 'x');  // nothing past the buffer
    EXPECT_EQ(l.message_len, want.size());
  }
  // A zero-sized buffer (or none) is not written.
  char one = 'x';
  prh_line_parse(text.data(), text.size(), &l, &one, 0);
  EXPECT_EQ(one, 'x');
}

TEST(LineParse, RefusesNullPointers) {
  prh_line l;
  std::memset(&l, 0x5A, sizeof l);
  EXPECT_EQ(prh_line_parse(nullptr, 1, &l, nullptr, 0), PRH_EINVAL);
  EXPECT_EQ(l.kind, 0x5A);  // not written
  EXPECT_EQ(prh_line_parse("00", 2, nullptr, nullptr, 0), PRH_EINVAL);
}

TEST(LineFormat, LengthsAndBuffers) {
  Telegram t{};
  t.bytes[1] = 0x80;
  t.bytes[2] = 2;
  t.bytes[3] = 0x93;
  t.bytes[4] = 0xAB;
  t.bytes[5] = 0xCD;
  char out[PRH_LINE_FORMAT_SIZE(50)];
  EXPECT_EQ(prh_line_format(&t, 0, out, sizeof out), 17);  // 4 + PayloadLen bytes
  EXPECT_STREQ(out, "00 80 02 93 AB CD");
  EXPECT_EQ(prh_line_format(&t, 4, out, PRH_LINE_FORMAT_SIZE(4)), 11);
  EXPECT_STREQ(out, "00 80 02 93");
  t.bytes[2] = 200;  // announces more than a record holds: all 50
  EXPECT_EQ(prh_line_format(&t, 0, out, sizeof out), 149);

  char small[PRH_LINE_FORMAT_SIZE(4)];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(prh_line_format(&t, 5, small, sizeof small), PRH_ENOSPC);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(prh_line_format(&t, 4, small, sizeof small - 1), PRH_ENOSPC);
  EXPECT_EQ(prh_line_format(&t, 51, out, sizeof out), PRH_ERANGE);
  EXPECT_EQ(prh_line_format(nullptr, 4, out, sizeof out), PRH_EINVAL);
  EXPECT_EQ(prh_line_format(&t, 4, nullptr, 100), PRH_EINVAL);
}

TEST(LineFormat, RoundTripsRandomTelegrams) {
  std::mt19937 rng(7);
  for (int n = 0; n < 2000; ++n) {
    Telegram t{};
    const unsigned length = 4 + rng() % 47;
    for (unsigned i = 0; i < length; ++i) t.bytes[i] = static_cast<uint8_t>(rng());
    char out[PRH_LINE_FORMAT_SIZE(50)];
    const int written = prh_line_format(&t, length, out, sizeof out);
    ASSERT_EQ(written, static_cast<int>(3 * length - 1));
    ASSERT_EQ(std::strlen(out), static_cast<size_t>(written));
    prh_line l;
    ASSERT_EQ(prh_line_parse(out, static_cast<size_t>(written), &l, nullptr, 0), PRH_LINE_TELEGRAM);
    ASSERT_EQ(l.length, length);
    ASSERT_EQ(std::memcmp(l.tg.bytes, t.bytes, sizeof t.bytes), 0);
  }
}

}  // namespace
