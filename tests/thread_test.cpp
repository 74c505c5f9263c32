// Nodes on different threads at once: each thread's replies are exactly
// those of its session run alone. Run under ThreadSanitizer in CI, where a
// shared byte written by two nodes would be reported.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "prh_node.h"

namespace {

constexpr int kThreads = 8;
constexpr int kTelegrams = 4000;

uint16_t PRH_CALL Counted(void *user, unsigned node, unsigned n) {
  return static_cast<uint16_t>(++*static_cast<unsigned *>(user) + node * 100 + n);
}

// One thread's session: its own node (its own number and passwords) and its
// own pseudo-random telegrams, with host calls in between.
struct Session {
  int id;
  unsigned calls = 0;
  std::vector<Telegram> replies;

  explicit Session(int i) : id(i) {}

  void Run() {
    replies.clear();
    calls = 0;
    prh_node node;
    prh_node_config cfg;
    prh_node_config_default(&cfg);
    for (int k = 0; k < 4; ++k) cfg.passwords[k] = static_cast<uint16_t>(1000 * k + id);
    cfg.on_reset_default = Counted;
    cfg.user = &calls;
    cfg.accept_all = 1;  // random masks: every telegram reaches the node
    if (prh_node_init(&node, &cfg) != PRH_OK) return;
    uint16_t words[25];
    prh_node_save(&node, words);
    words[0] = static_cast<uint16_t>(id % 8);
    prh_node_load(&node, words);
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(id + 1);
    auto rnd = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    for (int i = 0; i < kTelegrams; ++i) {
      Telegram rx, tx;
      for (uint8_t &b : rx.bytes) b = static_cast<uint8_t>(rnd());
      std::memset(tx.bytes, 0xA5, sizeof tx.bytes);
      rx.bytes[4] = static_cast<uint8_t>(rnd() % 30);
      if (i % 97 == 0) prh_node_value_write(&node, rnd() % 4, static_cast<uint16_t>(rnd()), 1);
      if (prh_node_receive(&node, &rx, &tx) == 1) replies.push_back(tx);
      if (i % 50 == 0 && prh_node_value_broadcast(&node, rnd() % 4, &tx) == PRH_OK)
        replies.push_back(tx);
    }
  }
};

TEST(NodeThreads, EightNodesOnEightThreadsAnswerAsAlone) {
  std::vector<Session> alone, together;
  for (int i = 0; i < kThreads; ++i) {
    alone.emplace_back(i);
    together.emplace_back(i);
  }
  for (Session &s : alone) s.Run();
  std::vector<std::thread> threads;
  for (Session &s : together) threads.emplace_back([&s] { s.Run(); });
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_GT(alone[i].replies.size(), 1000u);
    ASSERT_EQ(alone[i].replies.size(), together[i].replies.size()) << "thread " << i;
    EXPECT_EQ(alone[i].calls, together[i].calls) << "thread " << i;
    for (size_t k = 0; k < alone[i].replies.size(); ++k)
      ASSERT_EQ(0, std::memcmp(alone[i].replies[k].bytes, together[i].replies[k].bytes, 50))
          << "thread " << i << ", reply " << k;
  }
  // The sessions differ, so equal replies across threads prove nothing shared.
  EXPECT_NE(0, std::memcmp(alone[0].replies[0].bytes, alone[1].replies[0].bytes, 50));
}

}  // namespace
