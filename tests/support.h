// Shared helpers of the unit tests: telegrams from byte lists, records
// pre-filled with a sentinel, and a fresh node state per test.
#ifndef PRH_TESTS_SUPPORT_H
#define PRH_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "node/node_state.h"
#include "prh.h"

namespace prh_test {

// Bytes that no call under test should write.
constexpr uint8_t kSentinel = 0xA5;

inline Telegram Filled(uint8_t b = kSentinel) {
  Telegram t;
  std::memset(t.bytes, b, sizeof t.bytes);
  return t;
}

// A record whose bytes 1.. are the given ones; byte 0 and the rest keep the
// sentinel, so a handler that reads past its fields sees garbage, not zeros.
inline Telegram Tg(std::initializer_list<uint8_t> fromByte1) {
  Telegram t = Filled();
  size_t i = 1;
  for (uint8_t b : fromByte1) t.bytes[i++] = b;
  return t;
}

// Appends text characters to a byte list.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::string &s) {
  for (char c : s) a.push_back(static_cast<uint8_t>(c));
  return a;
}
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes of a text, to build expected records with.
inline std::vector<uint8_t> Str(const std::string &s) { return std::vector<uint8_t>{} + s; }

// Checks that bytes 1..n of t are `expected` and that every other byte still
// holds `fill` (byte 0 included).
inline ::testing::AssertionResult RecordIs(const Telegram &t, const std::vector<uint8_t> &expected,
                                           uint8_t fill = kSentinel) {
  for (size_t i = 0; i < 50; ++i) {
    const bool inReply = i >= 1 && i <= expected.size();
    const uint8_t want = inReply ? expected[i - 1] : fill;
    if (t.bytes[i] != want)
      return ::testing::AssertionFailure()
             << "byte " << i << " is 0x" << std::hex << int(t.bytes[i]) << ", want 0x" << int(want)
             << (inReply ? "" : " (outside the reply)");
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult SameRecord(const Telegram &a, const Telegram &b) {
  for (size_t i = 0; i < 50; ++i)
    if (a.bytes[i] != b.bytes[i])
      return ::testing::AssertionFailure() << "byte " << i << " differs: 0x" << std::hex
                                           << int(a.bytes[i]) << " vs 0x" << int(b.bytes[i]);
  return ::testing::AssertionSuccess();
}

// A node as the host has it after start-up: defaults loaded, no edit.
inline prh::NodeState LoadedNode() {
  prh::NodeState s;
  prh::InitPrmAry(s.prm);
  prh::InitPrmEditBuf(s.prm);
  return s;
}

// Tests of the exported C functions start from the state at load.
class ExportedApi : public ::testing::Test {
 protected:
  void SetUp() override { prh::g_node = prh::NodeState{}; }
  void TearDown() override { prh::g_node = prh::NodeState{}; }
};

}  // namespace prh_test

#endif
