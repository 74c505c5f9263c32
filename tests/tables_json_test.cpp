// The description of the built-in node in the tree (tables/builtin.json)
// and the tables compiled into the library: equal field for field, so that
// neither can drift from the other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "prh_config.h"
#include "prh_tables.h"

namespace {

using Json = nlohmann::json;

Json Load() {
  std::ifstream in(PRH_BUILTIN_DESCRIPTION);
  return Json::parse(in);
}

// A description's text (UTF-8) as Windows-1252 bytes. The descriptions
// hold ASCII, Latin-1 letters and NUL fill; a character beyond Latin-1
// comes back as '?', which no shipped text holds.
std::string Wire(const std::string &u) {
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    const auto b = static_cast<unsigned char>(u[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if ((b & 0xE0) == 0xC0 && i + 1 < u.size()) {
      const unsigned c = (b & 0x1Fu) << 6 | (static_cast<unsigned char>(u[++i]) & 0x3Fu);
      out += c <= 0xFF ? static_cast<char>(c) : '?';
    } else {
      out += '?';
    }
  }
  return out;
}

TEST(BuiltinDescription, EqualsTheCompiledTablesFieldForField) {
  const Json j = Load();
  const prh_tables &t = *prh_tables_builtin();
  EXPECT_EQ(j.at("nodeNumberPrm").get<unsigned>(), t.nodeNumberPrm);
  EXPECT_EQ(j.at("broadcastMaskPrm").get<unsigned>(), t.broadcastMaskPrm);
  EXPECT_EQ(j.at("blankTxtNr").get<unsigned>(), t.blankTxtNr);
  EXPECT_EQ(j.at("firstPasswordPrm").get<unsigned>(), t.firstPasswordPrm);
  EXPECT_EQ(j.size(), 8u);

  ASSERT_EQ(j.at("params").size(), t.paramCount);
  for (unsigned n = 0; n < t.paramCount; ++n) {
    SCOPED_TRACE("params[" + std::to_string(n) + "]");
    const Json &e = j["params"][n];
    const prh_param_descr &p = t.params[n];
    EXPECT_EQ(e.size(), 9u);
    EXPECT_EQ(e.at("ident").get<unsigned>(), p.ident);
    EXPECT_EQ(e.at("txtNr").get<unsigned>(), p.txtNr);
    EXPECT_EQ(e.at("min").get<unsigned>(), p.min);
    EXPECT_EQ(e.at("max").get<unsigned>(), p.max);
    // The four passwords' defaults are build settings; the description
    // holds those of a build without settings (1111, 2222, 3333, 4444).
    const bool password = n >= t.firstPasswordPrm && n < t.firstPasswordPrm + 4u;
    if (!password) {
      EXPECT_EQ(e.at("dflt").get<unsigned>(), p.dflt);
    }
    EXPECT_EQ(e.at("attrA").get<unsigned>(), p.attrA);
    EXPECT_EQ(e.at("attrB").get<unsigned>(), p.attrB);
    EXPECT_EQ(e.at("flags").get<unsigned>(), p.flags);
    EXPECT_EQ(e.at("unitPrmNr").get<unsigned>(), p.unitPrmNr);
  }
  const unsigned builtPasswords[] = {PRH_PW_ADJUST_DEFAULT, PRH_PW_SETUP_DEFAULT,
                                     PRH_PW_CALIBR_DEFAULT, PRH_PW_SYSTEM_DEFAULT};
  for (unsigned k = 0; k < 4; ++k)
    EXPECT_EQ(t.params[t.firstPasswordPrm + k].dflt, builtPasswords[k]);

  ASSERT_EQ(j.at("values").size(), t.valueCount);
  for (unsigned v = 0; v < t.valueCount; ++v) {
    SCOPED_TRACE("values[" + std::to_string(v) + "]");
    const Json &e = j["values"][v];
    const prh_value_descr &d = t.values[v];
    EXPECT_EQ(e.size(), 8u);
    EXPECT_EQ(e.at("ident").get<unsigned>(), d.ident);
    EXPECT_EQ(e.at("txtNr").get<unsigned>(), d.txtNr);
    EXPECT_EQ(e.at("attrA").get<unsigned>(), d.attrA);
    EXPECT_EQ(e.at("attrB").get<unsigned>(), d.attrB);
    EXPECT_EQ(e.at("srcNodePrmNr").get<unsigned>(), d.srcNodePrmNr);
    EXPECT_EQ(e.at("srcValPrmNr").get<unsigned>(), d.srcValPrmNr);
    EXPECT_EQ(e.at("slot").get<unsigned>(), d.slot);
    EXPECT_EQ(e.at("unitPrmNr").get<unsigned>(), d.unitPrmNr);
  }

  ASSERT_EQ(j.at("texts").size(), t.textCount);
  for (unsigned n = 0; n < t.textCount; ++n) {
    SCOPED_TRACE("texts[" + std::to_string(n) + "]");
    const Json &e = j["texts"][n];
    const prh_text_rec &r = t.texts[n];
    EXPECT_EQ(e.size(), 4u);
    for (unsigned c = 0; c < 2; ++c) {
      // Every byte, NUL fill included; the slot's final NUL is implied.
      EXPECT_EQ(Wire(e.at("shortTxt").at(c).get<std::string>()), std::string(r.shortTxt[c], 10));
      EXPECT_EQ(Wire(e.at("longTxt").at(c).get<std::string>()), std::string(r.longTxt[c], 24));
    }
    EXPECT_EQ(e.at("numMeaning").get<int>(), r.numMeaning);
    EXPECT_EQ(e.at("unit").get<unsigned>(), r.unit);
  }

  ASSERT_EQ(j.at("units").size(), t.unitCount);
  for (unsigned u = 0; u < t.unitCount; ++u) {
    SCOPED_TRACE("units[" + std::to_string(u) + "]");
    const Json &e = j["units"][u];
    const prh_unit_descr &d = t.units[u];
    EXPECT_EQ(e.size(), 4u);
    EXPECT_EQ(e.at("fmt").get<unsigned>(), d.fmt);
    EXPECT_EQ(e.at("min").get<int>(), d.min);
    EXPECT_EQ(e.at("max").get<int>(), d.max);
    EXPECT_EQ(Wire(e.at("unitTxt").get<std::string>()), std::string(d.unitTxt, 5));
  }
}

// The shipped catalogue's special bytes come through: a German letter and
// the NUL fill of text 40.
TEST(BuiltinDescription, KeepsWindows1252LettersAndNulFill) {
  const Json j = Load();
  EXPECT_EQ(Wire(j["texts"][14]["longTxt"][1].get<std::string>()), std::string("Benutzeroberfl\xE4"
                                                                               "che     \0",
                                                                               24));
  EXPECT_EQ(Wire(j["texts"][40]["shortTxt"][0].get<std::string>()),
            std::string("V01.004\0\0\0", 10));
}

}  // namespace
