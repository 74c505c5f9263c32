// The Wireshark dissector (tools/wireshark/prh.lua) against the library's
// layout of every command: each command by name and least payload, and each
// field of each command declared under "prh." with a type that holds the
// field's kind. The tshark comparison checks the values on real captures;
// this check needs no tshark and covers every field, also those no capture
// holds.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.'; }

// "prh." fields the dissector declares, by name: the helper that declares
// each (u8, u16, i16, str, flag, raw), as in `u16("unitMin"`. A plain scan
// rather than <regex>, which GCC's sanitizer builds warn about.
std::map<std::string, std::string> DeclaredFields(const std::string &lua) {
  std::map<std::string, std::string> out;
  for (const char *helper : {"u8", "u16", "i16", "str", "flag", "raw"}) {
    const std::string open = std::string(helper) + "(\"";
    for (size_t at = lua.find(open); at != std::string::npos; at = lua.find(open, at + 1)) {
      const char before = at == 0 ? ' ' : lua[at - 1];
      if (IsNameChar(before) || (before >= '0' && before <= '9') || before == '_') continue;
      const size_t from = at + open.size();
      size_t end = from;
      while (end < lua.size() && IsNameChar(lua[end])) ++end;
      if (end > from && end < lua.size() && lua[end] == '"')
        out[lua.substr(from, end - from)] = helper;
    }
  }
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
