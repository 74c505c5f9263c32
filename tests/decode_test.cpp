// prh_decode, prh_text_utf8 and prh_reply_matches through the exported C
// functions: hand-written telegrams and their fields, what is wrong with a
// short or odd telegram, and round trips (every builder of both interfaces,
// every reply of the bundled session, decoded back to what was built).
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "prh_decode.h"
#include "prh_node.h"
#include "support.h"

#if defined(__GLIBC__)
#include <iconv.h>
#endif

namespace {

using prh_test::Filled;

// A record with the given bytes from byte 0 and the sentinel behind them;
// the decoder is told only their number.
struct Rx {
  Telegram t;
  unsigned length;
};
Rx Received(std::initializer_list<uint8_t> bytes) {
  Rx r{Filled(), 0};
  for (uint8_t b : bytes) r.t.bytes[r.length++] = b;
  return r;
}

// One expected field: its number, or for texts and bytes their content.
struct Want {
  const char *name;
  int32_t value;
  std::string bytes;  // TEXT, BYTES: the field's bytes
};

std::string FieldBytes(const Telegram &t, const prh_field &f) {
  return std::string(reinterpret_cast<const char *>(t.bytes) + f.offset, f.len);
}

::testing::AssertionResult FieldsAre(const Telegram &t, const prh_decoded &d,
                                     const std::vector<Want> &want) {
  if (d.field_count != want.size())
    return ::testing::AssertionFailure() << d.field_count << " fields, want " << want.size();
  for (size_t i = 0; i < want.size(); ++i) {
    const prh_field &f = d.fields[i];
    const bool isBytes = f.kind == PRH_FIELD_TEXT || f.kind == PRH_FIELD_BYTES;
    if (std::string(f.name) != want[i].name || !f.present ||
        (isBytes ? FieldBytes(t, f) != want[i].bytes : f.value != want[i].value))
      return ::testing::AssertionFailure()
             << "field " << i << ": " << f.name << "=" << f.value << " \"" << FieldBytes(t, f)
             << "\" present " << int(f.present) << ", want " << want[i].name << "=" << want[i].value
             << " \"" << want[i].bytes << "\"";
  }
  return ::testing::AssertionSuccess();
}

std::string Bytes(std::initializer_list<uint8_t> b) {
  return std::string(reinterpret_cast<const char *>(b.begin()), b.size());
}

struct DecodeCase {
  const char *name;
  Rx rx;
  const char *command;
  std::vector<Want> fields;
};

TEST(Decode, TakesEachCommandApartByName) {
  const DecodeCase cases[] = {
      {"ReqPrm",
       Received({0x00, 0x80, 2, 0x93, 0x0A, 0x81}),
       "ReqPrm",
       {{"prm", 10, ""}, {"sel", 0x81, ""}}},
      {"PrmRpl with a short text",
       Received({0x11, 0x08, 17,  0x17, 0x0C, 0x00, 0x07, 0x00, 0xC8, 0x80, 11,
                 ' ',  ' ',  ' ', ' ',  ' ',  '2',  '0',  '0',  'm',  's'}),
       "PrmRpl",
       {{"prm", 12, ""},
        {"value", 7, ""},
        {"number", 200, ""},
        {"edit", 1, ""},
        {"size", 11, ""},
        {"text", 0, "     200ms"}}},
      {"PrmRpl without a text",
       Received({0x00, 0x08, 7, 0x17, 0x01, 0xFF, 0xFE, 0x12, 0x34, 0x7F, 0}),
       "PrmRpl",
       {{"prm", 1, ""},
        {"value", 0xFFFE, ""},
        {"number", 0x1234, ""},
        {"edit", 0, ""},
        {"size", 0, ""},
        {"text", 0, ""}}},
      {"SetValPfl: both readings of the bounds",
       Received({0x00, 0x80, 22,  0x4C, 0x02, 0x01, 0x02, 0x70, 0xFE, 0x80, 0x0C, ' ', ' ',
                 ' ',  'm',  'A', 'S',  'i',  'g',  'n',  'a',  'l',  't',  'e',  's', 't'}),
       "SetValPfl",
       {{"val", 2, ""},
        {"sel", 1, ""},
        {"unitFmt", 2, ""},
        {"unitMin", 28926, ""},
        {"unitMinLowFirst", -400, ""},
        {"unitMax", -32756, ""},
        {"unitMaxLowFirst", 3200, ""},
        {"unit", 0, "   mA"},
        {"name", 0, "Signaltest"}}},
      {"SetDflt: the group and its 'and below' bit",
       Received({0x00, 0x80, 1, 0x79, 0x17}),
       "SetDflt",
       {{"groupByte", 0x17, ""}, {"group", 6, ""}, {"andBelow", 1, ""}}},
      {"TxDatSet: data as long as its length word",
       Received({0x00, 0x20, 14, 0x2F, 0x33, 0x00, 0x00, 0x00, 0x03, 1, 2, 3, 4, 'x', 'y', 'z', 'p',
                 'q'}),
       "TxDatSet",
       {{"dataSet", 0x33, ""},
        {"reserved", 0, ""},
        {"length", 3, ""},
        {"hdr", 0, Bytes({1, 2, 3, 4})},
        {"data", 0, "xyz"}}},
      {"ValPflRpl with a name to the end of the payload",
       Received({0x00, 0x04, 21,  0x0F, 3,   0x08, 0x03, 0x07, 0x01, 0x02, 0xFE, 0x70, 0x0C,
                 0x80, ' ',  ' ', ' ',  'm', 'A',  0xCB, 0x84, 11,   'V',  'a',  'l'}),
       "ValPflRpl",
       {{"val", 3, ""},
        {"attrA", 8, ""},
        {"attrB", 3, ""},
        {"srcNode", 7, ""},
        {"srcVal", 1, ""},
        {"unitFmt", 2, ""},
        {"unitMin", -400, ""},
        {"unitMax", 3200, ""},
        {"unit", 0, "   mA"},
        {"ident", 52100, ""},
        {"size", 11, ""},
        {"name", 0, "Val"}}},
      {"BroadcastVal",
       Received({0x00, 0xFC, 4, 0x07, 1, 0xAB, 0xCD, 0x01}),
       "BroadcastVal",
       {{"val", 1, ""}, {"value", 0xABCD, ""}, {"status", 1, ""}}},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.name);
    prh_decoded d;
    std::memset(&d, 0x5A, sizeof d);
    ASSERT_EQ(prh_decode(&c.rx.t, c.rx.length, &d), PRH_OK);
    EXPECT_STREQ(d.command, c.command);
    EXPECT_EQ(d.byte0, c.rx.t.bytes[0]);
    EXPECT_EQ(d.dest_mask, c.rx.t.bytes[1]);
    EXPECT_EQ(d.payload_len, c.rx.t.bytes[2]);
    EXPECT_EQ(d.code, c.rx.t.bytes[3] & 0xF8);
    EXPECT_EQ(d.sender, c.rx.t.bytes[3] & 0x07);
    EXPECT_TRUE(FieldsAre(c.rx.t, d, c.fields));
  }
}

TEST(Decode, TypedViewsHoldTheSameFields) {
  prh_decoded d;
  Rx r = Received({0x00, 0x08, 17,  0x17, 0x0C, 0x00, 0x09, 0x03, 0xE8, 0x80, 11,
                   ' ',  ' ',  ' ', ' ',  ' ',  ' ',  ' ',  ' ',  '1',  's'});
  ASSERT_EQ(prh_decode(&r.t, r.length, &d), PRH_OK);
  EXPECT_EQ(d.as.PrmRpl.prm, 12);
  EXPECT_EQ(d.as.PrmRpl.value, 9);
  EXPECT_EQ(d.as.PrmRpl.number, 1000);
  EXPECT_EQ(d.as.PrmRpl.edit, 1);
  EXPECT_EQ(d.as.PrmRpl.size, 11);
  EXPECT_EQ(d.as.PrmRpl.text.offset, 11);
  EXPECT_EQ(d.as.PrmRpl.text.len, 10);

  r = Received(
      {0x00, 0x80, 12, 0x4C, 0x02, 0x81, 0x41, 0x0C, 0xFE, 0xD0, 0x07, ' ', ' ', ' ', ' ', '%'});
  ASSERT_EQ(prh_decode(&r.t, r.length, &d), PRH_OK);
  EXPECT_EQ(d.as.SetValPfl.sel, 0x81);
  EXPECT_EQ(d.as.SetValPfl.unitFmt, 0x41);
  EXPECT_EQ(d.as.SetValPfl.unitMinLowFirst, -500);
  EXPECT_EQ(d.as.SetValPfl.unitMaxLowFirst, 2000);
  EXPECT_EQ(d.as.SetValPfl.unitMin, 0x0CFE);
  EXPECT_EQ(d.as.SetValPfl.unitMax, static_cast<int16_t>(0xD007));
  EXPECT_EQ(d.as.SetValPfl.unit.offset, 11);
  EXPECT_EQ(d.as.SetValPfl.unit.len, 5);
  EXPECT_EQ(d.as.SetValPfl.name.len, 0);

  r = Received({0x00, 0x20, 12, 0x2F, 0x33, 0x00, 0x00, 0xFF, 0xFF, 1, 2, 3, 4, 'a', 'b', 'c'});
  ASSERT_EQ(prh_decode(&r.t, r.length, &d), PRH_OK);
  EXPECT_EQ(d.as.TxDatSet.length, 0xFFFF);
  EXPECT_EQ(d.as.TxDatSet.hdr.offset, 9);
  EXPECT_EQ(d.as.TxDatSet.data.offset, 13);
  EXPECT_EQ(d.as.TxDatSet.data.len, 3);  // PayloadLen and the bytes received bound it

  r = Received({0x00, 0x80, 1, 0x7B, 0x1E});
  ASSERT_EQ(prh_decode(&r.t, r.length, &d), PRH_OK);
  EXPECT_EQ(d.as.SetDflt.groupByte, 0x1E);
  EXPECT_EQ(d.as.SetDflt.group, 0x0E);
  EXPECT_EQ(d.as.SetDflt.andBelow, 1);
}

struct ProblemCase {
  const char *name;
  Rx rx;
  int rc;
  const char *command;
  unsigned presentFields;  // of the command's fields, how many were received
  unsigned tailLen;        // the last field's len, where it is present
};

TEST(Decode, SaysWhatIsWrongAndDecodesWhatWasReceived) {
  const ProblemCase cases[] = {
      {"three bytes", Received({0x00, 0x80, 2}), PRH_ESHORT, nullptr, 0, 0},
      {"PayloadLen 47", Received({0x00, 0x80, 47, 0x93, 0x0A, 0x00}), PRH_ELEN, "ReqPrm", 2, 0},
      {"PayloadLen 47 on an unassigned code", Received({0x00, 0x80, 47, 0x20}), PRH_ELEN, nullptr,
       0, 0},
      {"ReqPrm without its selector", Received({0x00, 0x80, 2, 0x93, 0x0A}), PRH_ETRUNC, "ReqPrm",
       1, 0},
      {"ReqPrm without a payload, PayloadLen 0", Received({0x00, 0x80, 0, 0x93}), PRH_ETRUNC,
       "ReqPrm", 0, 0},
      {"ReqPrm with PayloadLen 0 but both bytes", Received({0x00, 0x80, 0, 0x93, 0x0A, 0x00}),
       PRH_EFIELDS, "ReqPrm", 2, 0},
      {"PrmRpl cut inside its text",
       Received({0x00, 0x08, 17, 0x17, 0x0A, 0, 0, 0, 0, 0, 11, 'E', 'n', 'g'}), PRH_ETRUNC,
       "PrmRpl", 6, 3},
      {"PrmRpl cut inside its value word", Received({0x00, 0x08, 17, 0x17, 0x0A, 0x00}), PRH_ETRUNC,
       "PrmRpl", 1, 0},
      {"unassigned code, sound header", Received({0x00, 0x80, 0, 0x20}), PRH_OK, nullptr, 0, 0},
      {"unassigned code, cut payload", Received({0x00, 0x80, 3, 0xF0, 1}), PRH_ETRUNC, nullptr, 0,
       0},
      {"bytes behind PayloadLen are not text",
       Received({0x00, 0x08, 9, 0x17, 0x0A, 0, 0, 0, 0, 0, 11, 'E', 'n', 'g', 'l', 'i', 's', 'h'}),
       PRH_OK, "PrmRpl", 6, 2},
  };
  for (const ProblemCase &c : cases) {
    SCOPED_TRACE(c.name);
    prh_decoded d;
    std::memset(&d, 0x5A, sizeof d);
    EXPECT_EQ(prh_decode(&c.rx.t, c.rx.length, &d), c.rc);
    if (c.command)
      EXPECT_STREQ(d.command, c.command);
    else
      EXPECT_EQ(d.command, nullptr);
    unsigned present = 0;
    for (unsigned i = 0; i < d.field_count; ++i) {
      const prh_field &f = d.fields[i];
      ASSERT_NE(f.name, nullptr);
      EXPECT_LE(f.offset + f.len, c.rx.length) << f.name;
      if (f.present)
        ++present;
      else
        EXPECT_EQ(f.value | f.len | f.offset, 0) << f.name;
      // Received fields come first: nothing is present after an absent one.
      if (i > 0 && !d.fields[i - 1].present) {
        EXPECT_FALSE(f.present) << f.name;
      }
    }
    EXPECT_EQ(present, c.presentFields);
    if (c.tailLen) {
      EXPECT_EQ(d.fields[d.field_count - 1].len, c.tailLen);
    }
    EXPECT_STRNE(prh_strerror(c.rc), "unknown error");
  }
}

TEST(Decode, HeaderOfAShortRecordAsFarAsItGoes) {
  const Telegram t = prh_test::Tg({0x80, 0x02, 0x93});
  prh_decoded d;
  EXPECT_EQ(prh_decode(&t, 2, &d), PRH_ESHORT);
  EXPECT_EQ(d.byte0, prh_test::kSentinel);
  EXPECT_EQ(d.dest_mask, 0x80);
  EXPECT_EQ(d.payload_len, 0);  // not received
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.field_count, 0u);
  EXPECT_EQ(prh_decode(&t, 0, &d), PRH_ESHORT);
}

TEST(Decode, RefusesBadArgumentsAndWritesNothing) {
  const Telegram t = prh_test::Tg({0x80, 0x02, 0x93, 0x0A, 0x00});
  prh_decoded d;
  std::memset(&d, 0x5A, sizeof d);
  const prh_decoded before = d;
  EXPECT_EQ(prh_decode(nullptr, 6, &d), PRH_EINVAL);
  EXPECT_EQ(prh_decode(&t, 6, nullptr), PRH_EINVAL);
  EXPECT_EQ(prh_decode(&t, 51, &d), PRH_ERANGE);
  EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
}

// Every code, a few senders and every length, each telegram in a heap block
// of exactly `length` bytes: a read past them is a heap overflow the
// sanitizer build reports. The result is the one a whole record with the
// same first bytes and anything behind them gets. PayloadLen is 46 (texts
// and data run as far as the bytes go) or what the bytes received carry.
TEST(Decode, ReadsNothingPastLengthForAnyCommandAndLength) {
  const uint8_t senders[] = {0, 3, 7};
  for (unsigned code = 0; code < 32; ++code) {
    for (uint8_t sender : senders) {
      for (unsigned length = 0; length <= 50; ++length) {
        const unsigned fill = length > 4 ? length - 4 : 0;
        for (unsigned payloadLen : {46u, fill}) {
          SCOPED_TRACE(::testing::Message()
                       << "CmdNode 0x" << std::hex << ((code << 3) | sender) << std::dec
                       << ", length " << length << ", PayloadLen " << payloadLen);
          Telegram whole = Filled();
          whole.bytes[0] = 0x00;
          whole.bytes[1] = 0x80;
          whole.bytes[2] = static_cast<uint8_t>(payloadLen);
          whole.bytes[3] = static_cast<uint8_t>((code << 3) | sender);
          for (unsigned i = 4; i < 50; ++i) whole.bytes[i] = static_cast<uint8_t>(0x30 + i);
          const std::unique_ptr<uint8_t[]> block(new uint8_t[length > 0 ? length : 1]);
          std::memcpy(block.get(), whole.bytes, length);
          const auto *exact = reinterpret_cast<const Telegram *>(block.get());
          prh_decoded fromBlock, fromWhole;
          std::memset(&fromBlock, 0x5A, sizeof fromBlock);
          std::memset(&fromWhole, 0x5A, sizeof fromWhole);
          const int rc = prh_decode(exact, length, &fromBlock);
          ASSERT_EQ(prh_decode(&whole, length, &fromWhole), rc);
          ASSERT_EQ(std::memcmp(&fromBlock, &fromWhole, sizeof fromBlock), 0);
          for (unsigned i = 0; i < fromBlock.field_count; ++i)
            ASSERT_LE(fromBlock.fields[i].offset + fromBlock.fields[i].len, length)
                << fromBlock.fields[i].name;
        }
      }
    }
  }
}

// ---- prh_text_utf8 ---------------------------------------------------------

std::string Utf8(const std::string &wire) {
  char out[PRH_TEXT_UTF8_SIZE(64)];
  const int n = prh_text_utf8(reinterpret_cast<const uint8_t *>(wire.data()),
                              static_cast<unsigned>(wire.size()), out, sizeof out);
  return n < 0 ? "error " + std::to_string(n) : std::string(out, static_cast<size_t>(n));
}

TEST(TextUtf8, ConvertsEveryByteAndKeepsThoseWithoutACharacter) {
  EXPECT_EQ(Utf8("Sprache"), "Sprache");
  EXPECT_EQ(Utf8("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(Utf8("Gr\xF6\xDF"
                 "e"),
            "Gr\xC3\xB6\xC3\x9F"
            "e");  // o umlaut, sharp s
  EXPECT_EQ(Utf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(Utf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(Utf8("\x9F\xFF"), "\xC5\xB8\xC3\xBF");
}

TEST(TextUtf8, BufferTooSmallOrNoBufferWritesNothing) {
  char out[4] = {'x', 'x', 'x', 'x'};
  const uint8_t euro[] = {0x80};
  EXPECT_EQ(prh_text_utf8(euro, 1, out, 3), PRH_ENOSPC);  // 3 bytes and the NUL
  EXPECT_EQ(std::string(out, 4), "xxxx");
  EXPECT_EQ(prh_text_utf8(euro, 1, out, 4), 3);
  EXPECT_EQ(prh_text_utf8(nullptr, 1, out, 4), PRH_EINVAL);
  EXPECT_EQ(prh_text_utf8(euro, 1, nullptr, 4), PRH_EINVAL);
  EXPECT_EQ(prh_text_utf8(nullptr, 0, out, 1), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(prh_text_utf8(euro, 70000, out, 4), PRH_ERANGE);
}

#if defined(__GLIBC__)
// The same characters as the C library's own Windows-1252 converter, which
// the tool used before; a byte it has no character for keeps its number.
TEST(TextUtf8, AgreesWithTheSystemConverterOnAllBytes) {
  iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));  // NOLINT(performance-no-int-to-ptr)
  for (unsigned b = 1; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)}, out[8] = {};
    char *src = in, *dst = out;
    size_t srcLeft = 1, dstLeft = sizeof out;
    std::string want;
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
      want = std::string{static_cast<char>(0xC2), static_cast<char>(b)};
    else
      want.assign(out, sizeof out - dstLeft);
    EXPECT_EQ(Utf8(std::string(1, static_cast<char>(b))), want) << "byte " << b;
  }
  iconv_close(cd);
}
#endif

// ---- prh_reply_matches -----------------------------------------------------

TEST(ReplyMatches, ReplyCodeSenderRequesterAndNumberMustAgree) {
  const Telegram req = prh_test::Tg({0x80, 2, 0x93, 0x0C, 0x00});  // node 3 asks node 7
  struct Case {
    const char *name;
    Telegram request, reply;
    int want;
  } cases[] = {
      {"the PrmRpl of node 7 to node 3", req, prh_test::Tg({0x08, 7, 0x17, 0x0C}), 1},
      {"another parameter", req, prh_test::Tg({0x08, 7, 0x17, 0x0D}), 0},
      {"from a node not asked", req, prh_test::Tg({0x08, 7, 0x16, 0x0C}), 0},
      {"to another node", req, prh_test::Tg({0x10, 7, 0x17, 0x0C}), 0},
      {"to the requester and others", req, prh_test::Tg({0x18, 7, 0x17, 0x0C}), 0},
      {"a profile reply", req, prh_test::Tg({0x08, 21, 0x1F, 0x0C}), 0},
      {"ReqVal answered by BroadcastVal", prh_test::Tg({0x30, 1, 0x82, 3}),
       prh_test::Tg({0x04, 4, 0x05, 3, 0, 0, 0}), 1},
      {"SetPrm answered by PrmRpl", prh_test::Tg({0x80, 3, 0x55, 0x0C, 0, 8}),
       prh_test::Tg({0x20, 7, 0x17, 0x0C}), 1},
      {"ReqRstDflt answered by PrmRpl", prh_test::Tg({0x80, 1, 0xBB, 0x0A}),
       prh_test::Tg({0x08, 7, 0x17, 0x0A}), 1},
      {"SetValPfl answered by ValPflRpl", prh_test::Tg({0x80, 22, 0x4C, 2}),
       prh_test::Tg({0x10, 28, 0x0F, 2}), 1},
      {"SetDflt gets no reply", prh_test::Tg({0x80, 1, 0x79, 0x16}),
       prh_test::Tg({0x02, 7, 0x17, 0x16}), 0},
      {"a reply is not a request", prh_test::Tg({0x08, 7, 0x17, 0x0C}),
       prh_test::Tg({0x80, 7, 0x13, 0x0C}), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prh_reply_matches(&c.request, &c.reply), c.want);
  }
  EXPECT_EQ(prh_reply_matches(nullptr, &req), PRH_EINVAL);
  EXPECT_EQ(prh_reply_matches(&req, nullptr), PRH_EINVAL);
}

// ---- Round trips -----------------------------------------------------------

struct BuildCase {
  const char *name;
  std::function<void(Telegram *)> described;  // through prh.h, channel 0
  std::function<int(const prh_node *, Telegram *)> instance;
  const char *command;
  std::vector<Want> fields;  // the builder's arguments
};

TEST(DecodeRoundTrip, EveryBuilderOfBothInterfacesDecodesToItsArguments) {
  const DatSetDescr ds = {reinterpret_cast<const uint8_t *>("xyz"), 3, {1, 2, 3, 4}, 5};
  const std::string name24 = "Value Simulator Clocked ";
  const BuildCase cases[] = {
      {"SetPrm",
       [](Telegram *b) { PrHApplnTrnsSetPrm(0, 0x20, 13, 2000, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_build_set_prm(n, 0x20, 13, 2000, o); },
       "SetPrm",
       {{"prm", 13, ""}, {"value", 2000, ""}}},
      {"SetDflt",
       [](Telegram *b) { PrHApplnTrnsSetDflt(0, 0x04, 0x16, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_build_set_dflt(n, 0x04, 0x16, o); },
       "SetDflt",
       {{"groupByte", 0x16, ""}, {"group", 6, ""}, {"andBelow", 1, ""}}},
      {"ReqVal",
       [](Telegram *b) { PrHApplnTrnsReqVal(0, 0x08, 3, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_build_req_val(n, 0x08, 3, o); },
       "ReqVal",
       {{"val", 3, ""}}},
      {"DatSetReq",
       [](Telegram *b) { PrHApplnTrnsDatSetReq(0, 0x02, 9, 0xABCD, b); },
       [](const prh_node *n, Telegram *o) {
         return prh_node_build_dat_set_req(n, 0x02, 9, 0xABCD, o);
       },
       "DatSetReq",
       {{"dataSet", 9, ""}, {"word", 0xABCD, ""}}},
      {"ReqValPfl",
       [](Telegram *b) { PrHApplnTrnsReqValPfl(0, 0x08, 77, 0x81, b); },
       [](const prh_node *n, Telegram *o) {
         return prh_node_build_req_val_pfl(n, 0x08, 77, 0x81, o);
       },
       "ReqValPfl",
       {{"val", 77, ""}, {"sel", 0x81, ""}}},
      {"ReqPrm",
       [](Telegram *b) { PrHApplnTrnsReqPrm(0, 0x08, 10, 0x81, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_build_req_prm(n, 0x08, 10, 0x81, o); },
       "ReqPrm",
       {{"prm", 10, ""}, {"sel", 0x81, ""}}},
      {"ReqPrmPfl",
       [](Telegram *b) { PrHApplnTrnsReqPrmPfl(0, 0xFF, 200, 0x00, b); },
       [](const prh_node *n, Telegram *o) {
         return prh_node_build_req_prm_pfl(n, 0xFF, 200, 0, o);
       },
       "ReqPrmPfl",
       {{"prm", 200, ""}, {"sel", 0, ""}}},
      {"ReqRstDflt",
       [](Telegram *b) { PrHApplnTrnsReqRstDflt(0, 0x08, 10, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_build_req_rst_dflt(n, 0x08, 10, o); },
       "ReqRstDflt",
       {{"prm", 10, ""}}},
      {"ReqRstPrm, the second name",
       [](Telegram *b) { PrHApplnTrnsReqRstPrm(0, 0x08, 11, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_build_req_rst_dflt(n, 0x08, 11, o); },
       "ReqRstDflt",
       {{"prm", 11, ""}}},
      {"EdtPrm",
       [](Telegram *b) { PrHApplnTrnsEdtPrm(0, 0x08, 12, 0xFFFF, b); },
       [](const prh_node *n, Telegram *o) {
         return prh_node_build_edt_prm(n, 0x08, 12, 0xFFFF, o);
       },
       "EdtPrm",
       {{"prm", 12, ""}, {"value", 0xFFFF, ""}}},
      {"EdtDflt",
       [](Telegram *b) { PrHApplnTrnsEdtDflt(0, 0x08, 11, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_build_edt_dflt(n, 0x08, 11, o); },
       "EdtDflt",
       {{"prm", 11, ""}}},
      {"SetValPfl, a long name",
       [&](Telegram *b) {
         PrHApplnTrnsSetValPfl(0, 0x08, 2, 0x80, 0x41, -500, 2000, "    %", name24.c_str(), b);
       },
       [&](const prh_node *n, Telegram *o) {
         return prh_node_build_set_val_pfl(n, 0x08, 2, 0x80, 0x41, -500, 2000, "    %",
                                           name24.c_str(), o);
       },
       "SetValPfl",
       {{"val", 2, ""},
        {"sel", 0x80, ""},
        {"unitFmt", 0x41, ""},
        {"unitMin", 0x0CFE, ""},
        {"unitMinLowFirst", -500, ""},
        {"unitMax", static_cast<int16_t>(0xD007), ""},
        {"unitMaxLowFirst", 2000, ""},
        {"unit", 0, "    %"},
        {"name", 0, name24}}},
      {"SetValPfl, 34 characters kept of 40",
       [](Telegram *b) {
         PrHApplnTrnsSetValPfl(0, 0x08, 1, 0x01, 0, 0, 0, "abcde", std::string(40, 'n').c_str(), b);
       },
       [](const prh_node *n, Telegram *o) {
         return prh_node_build_set_val_pfl(n, 0x08, 1, 0x01, 0, 0, 0, "abcde",
                                           std::string(40, 'n').c_str(), o);
       },
       "SetValPfl",
       {{"val", 1, ""},
        {"sel", 1, ""},
        {"unitFmt", 0, ""},
        {"unitMin", 0, ""},
        {"unitMinLowFirst", 0, ""},
        {"unitMax", 0, ""},
        {"unitMaxLowFirst", 0, ""},
        {"unit", 0, "abcde"},
        {"name", 0, std::string(34, 'n')}}},
      {"TxDatSet",
       [&](Telegram *b) { PrHApplnTxDatSet(0, 0x33, &ds, b); },
       [&](const prh_node *n, Telegram *o) { return prh_node_build_tx_dat_set(n, 0x33, &ds, o); },
       "TxDatSet",
       {{"dataSet", 0x33, ""},
        {"reserved", 0, ""},
        {"length", 3, ""},
        {"hdr", 0, Bytes({1, 2, 3, 4})},
        {"data", 0, "xyz"}}},
      {"BroadcastVal",
       [](Telegram *b) { PrHApplnBroadcastVal(0, 3, b); },
       [](const prh_node *n, Telegram *o) { return prh_node_value_broadcast(n, 3, o); },
       "BroadcastVal",
       {{"val", 3, ""}, {"value", 291, ""}, {"status", 5, ""}}},
  };
  prh::g_node = prh::NodeState{};
  InitPrmAry();
  PrHApplnWriteValue(0, 3, 291, 5);
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  ASSERT_EQ(prh_node_value_write(&node, 3, 291, 5), PRH_OK);
  for (const BuildCase &c : cases) {
    SCOPED_TRACE(c.name);
    Telegram described = Filled(), instance = Filled();
    c.described(&described);
    ASSERT_EQ(c.instance(&node, &instance), PRH_OK);
    for (const Telegram *t : {&described, &instance}) {
      prh_decoded d;
      // Exactly the record the builder wrote: 4 + PayloadLen bytes.
      ASSERT_EQ(prh_decode(t, 4u + t->bytes[2], &d), PRH_OK);
      EXPECT_STREQ(d.command, c.command);
      EXPECT_EQ(d.sender, 7);
      EXPECT_TRUE(FieldsAre(*t, d, c.fields));
    }
  }
  prh::g_node = prh::NodeState{};
}

// The bundled session, as `prh node` plays it, and then the decoder
// transcript's input: each reply decodes to what the node holds (the parameter's value, the texts
// it would give), matches its request, and is complete.
class SessionReplies : public ::testing::Test {
 protected:
  static std::vector<std::string> Lines(const char *path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
  static Telegram Parse(const std::string &line, unsigned &length) {
    Telegram t{};
    std::istringstream in(line.substr(0, line.find('#')));
    length = 0;
    for (unsigned b; length < 50 && in >> std::hex >> b;)
      t.bytes[length++] = static_cast<uint8_t>(b);
    return t;
  }
  static std::string NodeText(const prh_node &node, unsigned txtNr, uint8_t sel) {
    char buf[32];
    const int n = prh_node_text(&node, txtNr, sel, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
  }
};

TEST_F(SessionReplies, DecodeToWhatTheNodeHolds) {
  prh_node node;
  ASSERT_EQ(prh_node_init(&node, nullptr), PRH_OK);
  uint8_t lastSel = 0;
  unsigned replies = 0;
  std::vector<std::string> lines = Lines(PRH_SESSION_FILE);
  for (const std::string &l : Lines(PRH_DECODE_INPUT)) lines.push_back(l);
  for (const std::string &line : lines) {
    unsigned v, value, status;
    if (std::sscanf(line.c_str(), "@write %u %u %u", &v, &value, &status) == 3)
      prh_node_value_write(&node, v, static_cast<uint16_t>(value), static_cast<uint8_t>(status));
    unsigned length;
    const Telegram rx = Parse(line, length);
    if (length < 4) continue;
    Telegram tx = Filled();
    if ((rx.bytes[3] & 0xF8) == PRH_CMD_REQ_PRM) lastSel = rx.bytes[5];
    if (prh_node_receive(&node, &rx, &tx) != 1) continue;
    SCOPED_TRACE(line);
    ++replies;
    prh_decoded d;
    ASSERT_EQ(prh_decode(&tx, 4u + tx.bytes[2], &d), PRH_OK);
    // It answers the request when the request was for node 7 (this node
    // answers every request; a host filters by DestMask).
    EXPECT_EQ(prh_reply_matches(&rx, &tx), (rx.bytes[1] & 0x80) ? 1 : 0);
    EXPECT_EQ(d.sender, 7);
    const unsigned n = rx.bytes[4];
    const auto text = [&](prh_span s) {
      return std::string(reinterpret_cast<const char *>(tx.bytes) + s.offset, s.len);
    };
    switch (d.code) {
      case PRH_CMD_PRM_RPL: {
        EXPECT_EQ(d.as.PrmRpl.prm, n);
        prh_param_state p{};
        prh_param_info info{};
        if (prh_node_param(&node, n, &p) != PRH_OK) {
          EXPECT_EQ(d.as.PrmRpl.value, 0);  // the null reply
          break;
        }
        prh_node_param_describe(&node, n, &info);
        EXPECT_EQ(d.as.PrmRpl.value, p.effective);
        EXPECT_EQ(d.as.PrmRpl.edit, p.under_edit);
        // The option text in the selector of the last ReqPrm (this one's, for
        // a ReqPrm).
        if (info.flags & 0x08)
          EXPECT_EQ(text(d.as.PrmRpl.text), NodeText(node, p.effective, lastSel));
        else
          EXPECT_EQ(d.as.PrmRpl.text.len, 0);
        break;
      }
      case PRH_CMD_PRM_PFL_RPL: {
        EXPECT_EQ(d.as.PrmPflRpl.prm, n);
        prh_param_info info{};
        ASSERT_EQ(prh_node_param_describe(&node, n, &info), PRH_OK);
        EXPECT_EQ(d.as.PrmPflRpl.min, info.min);
        EXPECT_EQ(d.as.PrmPflRpl.max, info.max);
        EXPECT_EQ(d.as.PrmPflRpl.flags, info.flags);
        EXPECT_EQ(d.as.PrmPflRpl.ident, info.ident);
        EXPECT_EQ(text(d.as.PrmPflRpl.name),
                  info.txt_nr == 2 ? "" : NodeText(node, info.txt_nr, rx.bytes[5]));
        break;
      }
      case PRH_CMD_BROADCAST_VAL: {
        EXPECT_EQ(d.as.BroadcastVal.val, n);
        uint16_t val = 0;
        uint8_t st = 0;
        if (prh_node_value_read(&node, n, &val, &st) == PRH_OK) {
          EXPECT_EQ(d.as.BroadcastVal.value, val);
          EXPECT_EQ(d.as.BroadcastVal.status, st);
        }
        break;
      }
      case PRH_CMD_VAL_PFL_RPL: {
        EXPECT_EQ(d.as.ValPflRpl.val, n);
        prh_value_info info{};
        ASSERT_EQ(prh_value_describe(n, &info), PRH_OK);
        EXPECT_EQ(d.as.ValPflRpl.ident, info.ident);
        EXPECT_EQ(text(d.as.ValPflRpl.name), NodeText(node, info.txt_nr, rx.bytes[5]));
        break;
      }
      default:
        ADD_FAILURE() << "reply code " << int(d.code);
    }
  }
  EXPECT_GE(replies, 20u);
}

}  // namespace
