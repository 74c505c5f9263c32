#include <string>

#include "support.h"
#include "texts/catalogue.h"
#include "texts/texts.h"

namespace {

using prh_test::Filled;
using prh_test::RecordIs;
using Bytes = std::vector<uint8_t>;

struct PutCase {
  const char *name;
  uint16_t txt;
  uint8_t sel;
  uint8_t size;
  std::string chars;
};

void PrintTo(const PutCase &c, std::ostream *os) { *os << c.name; }

// Size byte at 10, text from 11, as the parameter reply lays them out.
class PutTxtTest : public ::testing::TestWithParam<PutCase> {};

TEST_P(PutTxtTest, CopiesSizeByteAndCharacters) {
  const PutCase &c = GetParam();
  const prh::NodeState s;
  Telegram tx = Filled();
  const uint8_t len = prh::PrHPutTxt(s.txt, c.txt, c.sel, tx, 10, 11);
  EXPECT_EQ(len, c.chars.size());
  Bytes expected(9, prh_test::kSentinel);  // bytes 1..9 untouched
  expected.push_back(c.size);
  EXPECT_TRUE(RecordIs(tx, prh_test::operator+(expected, c.chars)));
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, PutTxtTest,
    ::testing::Values(PutCase{"ShortEnglish", 17, 0x00, 11, "Language  "},
                      PutCase{"LongGerman", 17, 0x81, 25, "Sprache                 "},
                      PutCase{"LongGermanUmlautAndNulFill", 14, 0x81, 25,
                              std::string("Benutzeroberfl\xE4"
                                          "che     \0",
                                          24)},
                      PutCase{"LongGermanTwoNuls", 18, 0x81, 25,
                              std::string("\xC4nderungen best\xE4tigen?\0\0", 24)},
                      PutCase{"ShortNulFill", 40, 0x00, 11, std::string("V01.004\0\0\0", 10)},
                      PutCase{"LeadingSpacesKept", 6, 0x00, 11, "      50ms"},
                      PutCase{"ShortGerman", 11, 0x01, 11, "       roh"},
                      PutCase{"LangCode2IsEnglish", 3, 0x02, 11, "no        "},
                      // Code 17: the size comes from bits 0..3 (German entry), the text
                      // from all seven bits (English).
                      PutCase{"LangCode17", 3, 0x11, 11, "no        "},
                      PutCase{"LangCode32To127AreEnglish", 3, 0x7F, 11, "no        "},
                      PutCase{"LongLangCode33", 3, 0xA1, 25, "no                      "},
                      PutCase{"NoSuchText", 42, 0x00, 0, ""},
                      PutCase{"NoSuchTextHigh", 0xFFFF, 0x81, 0, ""}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(Catalogue, NulFillOnlyInTheSlotsThatHaveIt) {
  const prh::TxtState t = prh::kShippedTxt;
  // Count the characters before the first NUL of every slot.
  auto chars = [](const char *slot) { return std::string(slot).size(); };
  for (uint16_t nr = 0; nr < prh::kTxtCount; ++nr) {
    const prh::TxtSlots &s = t.slots[nr];
    const size_t shortWant = nr == 40 ? 7 : 10;
    size_t longDeWant = 24;
    if (nr == 14 || nr == 28 || nr == 30) longDeWant = 23;
    if (nr == 18) longDeWant = 22;
    if (nr == 40) longDeWant = 21;
    EXPECT_EQ(chars(s.shortTxt), shortWant) << nr;
    EXPECT_EQ(chars(s.shortTxt + 11), shortWant) << nr;
    EXPECT_EQ(chars(s.longTxt), nr == 40 ? 21u : 24u) << nr;
    EXPECT_EQ(chars(s.longTxt + 25), longDeWant) << nr;
  }
}

TEST(Catalogue, NumericMeaningsAndUnits) {
  EXPECT_EQ(prh::NumMeaning(6), 50);
  EXPECT_EQ(prh::NumMeaning(10), 2000);
  EXPECT_EQ(prh::NumMeaning(36), 1);
  EXPECT_EQ(prh::NumMeaning(39), 107);
  EXPECT_EQ(prh::NumMeaning(42), 0);
  int perUnit[prh::kUnitCount] = {};
  for (const prh::TxtRec &r : prh::TxtTbl) ++perUnit[r.unit];
  EXPECT_EQ(perUnit[0], 36);
  EXPECT_EQ(perUnit[1], 2);  // texts 12 and 15
  EXPECT_EQ(perUnit[3], 2);  // texts 32 and 33
  const prh::NodeState s;
  const prh::UnitDescr &u4 = prh::TxtUnit(s.txt, 14);
  EXPECT_EQ(u4.fmt, 0x80);
  EXPECT_EQ(static_cast<uint16_t>(u4.min), 0xCB20);
  EXPECT_EQ(&prh::TxtUnit(s.txt, 12), &prh::TxtUnit(s.txt, 15));  // shared, not copied
  EXPECT_EQ(&prh::TxtUnit(s.txt, 42), &prh::kBlankUnit);
  EXPECT_EQ(prh::TxtUnitMut(const_cast<prh::TxtState &>(s.txt), 42), nullptr);
}

}  // namespace
