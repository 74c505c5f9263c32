#include <functional>

#include "node/node_state.h"
#include "support.h"

namespace {

using prh_test::Filled;
using prh_test::RecordIs;
using prh_test::SameRecord;
using Bytes = std::vector<uint8_t>;
using prh_test::operator+;

using prh_test::Str;

struct BuilderCase {
  const char *name;
  uint8_t channel;
  std::function<void(Telegram *)> build;
  Bytes record;  // bytes 1.. of the channel's record
};

class Builders : public prh_test::ExportedApi {
 protected:
  void SetUp() override {
    ExportedApi::SetUp();
    InitPrmAry();  // node 7
  }
};

TEST_F(Builders, EachWritesItsHeaderAndPayloadOnly) {
  const DatSetDescr ds5 = {reinterpret_cast<const uint8_t *>("xyz"), 3, {1, 2, 3, 4}, 5};
  const BuilderCase cases[] = {
      {"SetPrm",
       2,
       [](Telegram *b) { PrHApplnTrnsSetPrm(2, 0x20, 13, 2000, b); },
       {0x20, 3, 0x57, 0x0D, 0x07, 0xD0}},
      {"SetDflt",
       1,
       [](Telegram *b) { PrHApplnTrnsSetDflt(1, 0x04, 0x16, b); },
       {0x04, 1, 0x7F, 0x16}},
      {"ReqVal", 1, [](Telegram *b) { PrHApplnTrnsReqVal(1, 0x08, 3, b); }, {0x08, 1, 0x87, 3}},
      {"DatSetReq",
       1,
       [](Telegram *b) { PrHApplnTrnsDatSetReq(1, 0x02, 9, 0xABCD, b); },
       {0x02, 3, 0xAF, 9, 0xAB, 0xCD}},
      {"ReqValPfl",
       1,
       [](Telegram *b) { PrHApplnTrnsReqValPfl(1, 0x08, 77, 0x81, b); },
       {0x08, 2, 0x8F, 77, 0x81}},
      {"ReqPrm",
       0,
       [](Telegram *b) { PrHApplnTrnsReqPrm(0, 0x08, 10, 0x81, b); },
       {0x08, 2, 0x97, 0x0A, 0x81}},
      {"ReqPrmPfl",
       1,
       [](Telegram *b) { PrHApplnTrnsReqPrmPfl(1, 0xFF, 200, 0x00, b); },
       {0xFF, 2, 0x9F, 200, 0x00}},
      {"ReqRstDflt",
       1,
       [](Telegram *b) { PrHApplnTrnsReqRstDflt(1, 0x10, 12, b); },
       {0x10, 1, 0xBF, 12}},
      {"ReqRstPrm",
       1,
       [](Telegram *b) { PrHApplnTrnsReqRstPrm(1, 0x10, 12, b); },
       {0x10, 1, 0xBF, 12}},
      {"EdtPrm",
       1,
       [](Telegram *b) { PrHApplnTrnsEdtPrm(1, 0x04, 12, uint16_t(-1), b); },
       {0x04, 3, 0xD7, 12, 0xFF, 0xFF}},
      {"EdtDflt", 1, [](Telegram *b) { PrHApplnTrnsEdtDflt(1, 0x04, 11, b); }, {0x04, 1, 0xFF, 11}},
      {"SetValPfl", 1,
       [](Telegram *b) {
         PrHApplnTrnsSetValPfl(1, 0x04, 2, 0x01, 0x41, -500, 2000, "    %", "Signaltest", b);
       },
       Bytes{0x04, 22, 0x4F, 2, 0x01, 0x41, 0x0C, 0xFE, 0xD0, 0x07} + Str("    %Signaltest")},
      {"SetValPflEmptyName", 1,
       [](Telegram *b) { PrHApplnTrnsSetValPfl(1, 0x04, 2, 0x80, 0, 0, -1, "abcde", "", b); },
       Bytes{0x04, 12, 0x4F, 2, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF} + Str("abcde")},
      {"SetValPflLongName", 1,
       [](Telegram *b) {
         PrHApplnTrnsSetValPfl(1, 0x04, 2, 0x80, 0, 0, 0, "abcde", "Value Simulator Clocked ", b);
       },
       Bytes{0x04, 36, 0x4F, 2, 0x80, 0, 0, 0, 0, 0} + Str("abcdeValue Simulator Clocked ")},
      {"SetValPflNameCutAt34", 1,
       [](Telegram *b) {
         PrHApplnTrnsSetValPfl(1, 0x04, 2, 0x80, 0, 0, 0, "abcde",
                               "0123456789012345678901234567890123456789", b);
       },
       Bytes{0x04, 46, 0x4F, 2, 0x80, 0, 0, 0, 0, 0} +
           Str("abcde0123456789012345678901234567890123")},
      {"TxDatSet", 1, [&](Telegram *b) { PrHApplnTxDatSet(1, 0x33, &ds5, b); },
       Bytes{0x20, 12, 0x2F, 0x33, 0, 0, 0, 3, 1, 2, 3, 4} + Str("xyz")},
  };
  for (const BuilderCase &c : cases) {
    Telegram buf[3] = {Filled(), Filled(), Filled()};
    c.build(buf);
    for (uint8_t r = 0; r < 3; ++r) {
      if (r == c.channel)
        EXPECT_TRUE(RecordIs(buf[r], c.record)) << c.name;
      else
        EXPECT_TRUE(SameRecord(buf[r], Filled())) << c.name << " touched record " << int(r);
    }
    EXPECT_EQ(buf[c.channel].bytes[2] + 3u, c.record.size()) << c.name;
  }
}

TEST_F(Builders, TxDatSetKeepsInsideTheRecord) {
  uint8_t data[60];
  for (uint8_t i = 0; i < 60; ++i) data[i] = i;
  DatSetDescr ds = {data, 37, {9, 9, 9, 9}, 2};
  Telegram buf[1] = {Filled()};
  PrHApplnTxDatSet(0, 1, &ds, buf);
  EXPECT_TRUE(
      RecordIs(buf[0], Bytes{0x04, 46, 0x2F, 1, 0, 0, 0, 37, 9, 9, 9, 9} + Bytes(data, data + 37)));
  ds.length = 60;
  ds.destNode = 8;  // no such node: addressed to nobody
  buf[0] = Filled();
  PrHApplnTxDatSet(0, 1, &ds, buf);
  EXPECT_TRUE(
      RecordIs(buf[0], Bytes{0x00, 46, 0x2F, 1, 0, 0, 0, 37, 9, 9, 9, 9} + Bytes(data, data + 37)));
  ds.length = 0;
  ds.destNode = 0;
  buf[0] = Filled();
  PrHApplnTxDatSet(0, 1, &ds, buf);
  EXPECT_TRUE(RecordIs(buf[0], {0x01, 9, 0x2F, 1, 0, 0, 0, 0, 9, 9, 9, 9}));
}

TEST_F(Builders, SenderIsParameterZeroAtTheCall) {
  Telegram buf[1] = {Filled()};
  Telegram rx = Filled(), tx = Filled();
  rx.bytes[3] = 0x20;  // an ignored code: latches 7
  PrHandler(&rx, &tx);
  const uint16_t five[25] = {5};
  PrHApplnInitPrmAry(five);
  PrHApplnTrnsReqVal(0, 0x01, 0, buf);
  EXPECT_EQ(buf[0].bytes[3], 0x85);
  uint16_t big[25] = {0x00FE};  // above 7: only the low three bits are sent
  PrHApplnInitPrmAry(big);
  PrHApplnTrnsEdtDflt(0, 0x01, 0, buf);
  EXPECT_EQ(buf[0].bytes[3], 0xFE);
  PrHApplnTrnsReqPrm(0, 0x01, 0, 0, buf);
  EXPECT_EQ(buf[0].bytes[3], 0x96);
}

TEST_F(Builders, ChannelsFrom8WriteNothing) {
  Telegram buf[1] = {Filled()};
  const DatSetDescr ds = {nullptr, 0, {0, 0, 0, 0}, 0};
  for (int ch = 8; ch < 256; ++ch) {
    const uint8_t c = uint8_t(ch);
    PrHApplnTrnsSetPrm(c, 1, 1, 1, buf);
    PrHApplnTrnsSetDflt(c, 1, 1, buf);
    PrHApplnTrnsReqVal(c, 1, 1, buf);
    PrHApplnTrnsDatSetReq(c, 1, 1, 1, buf);
    PrHApplnTrnsReqValPfl(c, 1, 1, 1, buf);
    PrHApplnTrnsReqPrm(c, 1, 1, 1, buf);
    PrHApplnTrnsReqPrmPfl(c, 1, 1, 1, buf);
    PrHApplnTrnsReqRstDflt(c, 1, 1, buf);
    PrHApplnTrnsReqRstPrm(c, 1, 1, buf);
    PrHApplnTrnsEdtPrm(c, 1, 1, 1, buf);
    PrHApplnTrnsEdtDflt(c, 1, 1, buf);
    PrHApplnTrnsSetValPfl(c, 1, 1, 1, 1, 1, 1, "abcde", "name", buf);
    PrHApplnTxDatSet(c, 1, &ds, buf);
  }
  EXPECT_TRUE(SameRecord(buf[0], Filled()));
}

TEST_F(Builders, InitDatabaseWritesTheTestPattern) {
  Telegram buf[2] = {Filled(0xFF), Filled(0xFF)};
  EXPECT_EQ(InitDatabase(buf), 29);
  Bytes want = {0x02, 0x01, 0x03};
  for (uint8_t i = 0; i < 25; ++i) want.push_back(i);
  EXPECT_EQ(buf[0].bytes[0], 0x00);
  for (int i = 29; i < 50; ++i) EXPECT_EQ(buf[0].bytes[i], 0xFF);
  for (int i = 1; i < 29; ++i) EXPECT_EQ(buf[0].bytes[i], want[i - 1]);
  EXPECT_TRUE(SameRecord(buf[1], Filled(0xFF)));
}

TEST_F(Builders, SetValPflRoundTripExchangesTheBoundsBytes) {
  InitPrmEditBuf();
  Telegram buf[1] = {Filled()};
  PrHApplnTrnsSetValPfl(0, 0x80, 2, 0x00, 0x41, -500, 2000, "    %", "Exchanged ", buf);
  Telegram tx = Filled();
  PrHandler(&buf[0], &tx);
  // -500 (0xFE0C) goes out as 0C FE and is read back as 0x0CFE; 2000
  // (0x07D0) as D0 07, read back as 0xD007.
  EXPECT_TRUE(
      RecordIs(tx, Bytes{0x80, 28, 0x0F, 2, 0x08, 0x23, 0xFF, 0xFF, 0x41, 0x0C, 0xFE, 0xD0, 0x07} +
                       Str("    %") + Bytes{0, 0, 11} + Str("Exchanged ")));
  EXPECT_EQ(prh::g_node.txt.units[1].min, 0x0CFE);
  EXPECT_EQ(static_cast<uint16_t>(prh::g_node.txt.units[1].max), 0xD007);
}

TEST_F(Builders, AnyNameAndDataLengthStaysInsideTheRecord) {
  std::string name;
  uint8_t data[61] = {};
  for (int len = 0; len <= 60; ++len) {
    Telegram buf[2] = {Filled(), Filled()};
    PrHApplnTrnsSetValPfl(0, 1, uint8_t(len), 0, 0, 0, 0, "abcde", name.c_str(), buf);
    EXPECT_EQ(buf[0].bytes[2], 12 + std::min(len, 34));
    const DatSetDescr ds = {data, uint16_t(len), {0, 0, 0, 0}, uint8_t(len)};
    PrHApplnTxDatSet(0, 0, &ds, buf);
    EXPECT_EQ(buf[0].bytes[2], 9 + std::min(len, 37));
    EXPECT_TRUE(SameRecord(buf[1], Filled()));
    name += char('a' + len % 26);
  }
}

}  // namespace

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Names of every length 0..40 at every alignment, placed so that the byte
// after the last one the builder may read (the terminator, or the 34th
// character) is the end of a readable page: a read beyond it faults, under
// any build, sanitizer or not.
TEST(SetValPflBuilder, ReadsNoNameByteItMayNotTake) {
  const long page = sysconf(_SC_PAGESIZE);
  auto *mem = static_cast<char *>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mem, MAP_FAILED);
  ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);  // the guard page
  prh::NodeState s = prh_test::LoadedNode();
  prh::g_node = s;
  for (unsigned len = 0; len <= 40; ++len) {
    for (unsigned gap = 0; gap < 16; ++gap) {
      const unsigned taken = len < 34 ? len : 34;
      const unsigned stored = len < 34 ? len + 1 : 34;  // the terminator, if read
      char *end = mem + page - gap;
      std::memset(mem, 'x', page);
      char *name = end - stored;
      for (unsigned i = 0; i < taken; ++i) name[i] = static_cast<char>('a' + i % 26);
      if (len < 34) name[len] = '\0';
      Telegram buf = Filled();
      PrHApplnTrnsSetValPfl(0, 0x80, 1, 0, 2, -1, 1, "   mA", name, &buf);
      ASSERT_EQ(buf.bytes[2], 12 + taken) << "length " << len << ", gap " << gap;
      ASSERT_EQ(0, std::memcmp(buf.bytes + 16, name, taken)) << "length " << len;
    }
  }
  munmap(mem, 2 * page);
  prh::g_node = prh::NodeState{};
}

}  // namespace
#endif
