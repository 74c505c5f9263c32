// The Wireshark dissector (tools/wireshark/prh.lua) against the library's
// layout of every command: each command by name and least payload, and each
// field of each command declared under "prh." with a type that holds the
// field's kind. The tshark comparison checks the values on real captures;
// this check needs no tshark and covers every field, also those no capture
// holds.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "telegram/layout.h"
#include "telegram/telegram.h"

namespace {

std::string Dissector() {
  std::ifstream f(PRH_DISSECTOR_FILE);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// "prh." fields the dissector declares, by name: the helper that declares
// each (u8, u16, i16, str, flag, raw).
std::map<std::string, std::string> DeclaredFields(const std::string &lua) {
  std::map<std::string, std::string> out;
  const std::regex decl(R"(\b(u8|u16|i16|str|flag|raw)\("([A-Za-z.]+)\")");
  for (auto it = std::sregex_iterator(lua.begin(), lua.end(), decl); it != std::sregex_iterator();
       ++it)
    out[(*it)[2]] = (*it)[1];
  return out;
}

// The declaration that holds a field of each kind.
const char *LuaTypeOf(uint8_t kind) {
  switch (kind) {
    case PRH_FIELD_WORD:
      return "u16";
    case PRH_FIELD_SIGNED:
      return "i16";
    case PRH_FIELD_FLAG:
      return "flag";
    case PRH_FIELD_TEXT:
      return "str";
    case PRH_FIELD_BYTES:
      return "raw";
    default:  // number, byte, selector: one byte
      return "u8";
  }
}

TEST(Dissector, DeclaresEveryFieldOfEveryCommand) {
  const std::string lua = Dissector();
  ASSERT_FALSE(lua.empty()) << "cannot read " << PRH_DISSECTOR_FILE;
  const std::map<std::string, std::string> declared = DeclaredFields(lua);
  unsigned checked = 0;
  for (unsigned i = 0; i < prh::kCommandCount; ++i) {
    const prh::CmdLayout &c = prh::kLayouts[i];
    for (unsigned k = 0; k < c.count; ++k) {
      const prh::FieldDesc &f = c.fields[k];
      SCOPED_TRACE(std::string(prh::kCommands[i].name) + "." + f.name);
      const auto it = declared.find(f.name);
      if (it == declared.end()) {
        ADD_FAILURE() << "prh." << f.name << " is not declared";
        continue;
      }
      EXPECT_EQ(it->second, LuaTypeOf(f.kind));
      if (f.kind == PRH_FIELD_SELECTOR) {
        // A selector is shown with its parts, as prh decode --json has them.
        EXPECT_EQ(declared.count("sel.long") ? declared.at("sel.long") : "", "flag");
        EXPECT_EQ(declared.count("sel.lang") ? declared.at("sel.lang") : "", "u8");
        EXPECT_EQ(declared.count("sel.language") ? declared.at("sel.language") : "", "str");
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 60u);
}

TEST(Dissector, KnowsEveryCommandByNameAndLeastPayload) {
  const std::string lua = Dissector();
  for (const prh::CmdInfo &c : prh::kCommands) {
    SCOPED_TRACE(c.name);
    char entry[64];
    std::snprintf(entry, sizeof entry, "[0x%02X] = {\"%s\", %u}", c.code, c.name,
                  unsigned{c.minPayload});
    EXPECT_NE(lua.find(entry), std::string::npos) << "no " << entry;
  }
}

}  // namespace
