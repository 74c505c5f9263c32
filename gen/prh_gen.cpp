// prh_gen: writes every copy of the protocol's facts that lives outside the
// library from the library's own tables: the command table (kCommands), the
// field layouts (kLayouts), the error codes (kErrors) and the one list of
// exports (gen/exports.txt).
//
//   prh_gen SOURCE_DIR OUT_DIR
//
// reads the templates and the export list under SOURCE_DIR and writes the
// generated files under OUT_DIR at their places in the source tree, one
// path a line on stdout. OUT_DIR = SOURCE_DIR rewrites them in place.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "node/errors.h"
#include "telegram/layout.h"
#include "telegram/telegram.h"

namespace {

const char *const kRegenerate = "cmake --build <build> --target regenerate";

// ---- What the library's tables do not hold: words for people ------------

// The label each field has in Wireshark and in the protocol reference, by
// the field's name; hex: shown in hex there.
struct FieldLabel {
  const char *name;
  const char *label;
  bool hex;
};
const FieldLabel kFieldLabels[] = {
    {"val", "Value number", false},
    {"value", "Value", false},
    {"status", "Status", true},
    {"attrA", "Attribute A", true},
    {"attrB", "Attribute B", true},
    {"srcNode", "Source node", false},
    {"srcVal", "Source value", false},
    {"unitFmt", "Unit format", true},
    {"unitMin", "Unit minimum", false},
    {"unitMax", "Unit maximum", false},
    {"unit", "Unit text", false},
    {"unitMinLowFirst", "Unit minimum, low byte first", false},
    {"unitMaxLowFirst", "Unit maximum, low byte first", false},
    {"ident", "Identification number", false},
    {"size", "Text size byte", true},
    {"name", "Name", false},
    {"prm", "Parameter number", false},
    {"number", "Numeric meaning or pending value", false},
    {"edit", "Under edit", false},
    {"text", "Option text", false},
    {"flags", "Flags", true},
    {"min", "Minimum", false},
    {"max", "Maximum", false},
    {"dataSet", "Data set", false},
    {"reserved", "Reserved", false},
    {"length", "Data length", false},
    {"hdr", "Header", false},
    {"data", "Data", false},
    {"sel", "Text selector", true},
    {"groupByte", "Group byte", true},
    {"group", "Group", false},
    {"andBelow", "And every lower group", false},
    {"word", "Word", false},
};

// What each command is for and what this node does on receipt, in words,
// by the command's name. The reply and whether there is one come from the
// command table. action: kStored "<action>; no reply"; kAnswered
// "<action>, answers <reply>"; kByHost: the exported handler the host calls.
struct CommandWords {
  const char *name;
  const char *direction;  // a reply: what it is besides a reply, or ""
  const char *action;
};
const CommandWords kCommandWords[] = {
    {"BroadcastVal", "value telegram", "stores a value it subscribes to"},
    {"ValPflRpl", "", ""},
    {"PrmRpl", "", ""},
    {"PrmPflRpl", "", ""},
    {"TxDatSet", "data-set telegram", ""},
    {"SetValPfl", "set a value's unit and name", "stores them"},
    {"SetPrm", "store a parameter value", "PrHandlerSetParam"},
    {"SetDflt", "reset parameter groups", "resets them, ends any edit"},
    {"ReqVal", "read a value", ""},
    {"ReqValPfl", "read a value's profile", ""},
    {"ReqPrm", "read a parameter", ""},
    {"ReqPrmPfl", "read a parameter's profile", ""},
    {"DatSetReq", "data-set request", ""},
    {"ReqRstDflt", "reset a parameter to the host's default", "PrHandlerReqRstDflt"},
    {"EdtPrm", "edit a parameter (pending value)", ""},
    {"EdtDflt", "edit a parameter starting at its default", ""},
};

[[noreturn]] void Fail(const std::string &what) { throw std::runtime_error(what); }

const FieldLabel &LabelOf(const char *field) {
  for (const FieldLabel &l : kFieldLabels)
    if (std::strcmp(l.name, field) == 0) return l;
  Fail(std::string("field ") + field + " has no label in gen/prh_gen.cpp (kFieldLabels)");
}

const CommandWords &WordsOf(const char *command) {
  for (const CommandWords &w : kCommandWords)
    if (std::strcmp(w.name, command) == 0) return w;
  Fail(std::string("command ") + command + " has no words in gen/prh_gen.cpp (kCommandWords)");
}

// ---- Helpers --------------------------------------------------------------

std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
  return b;
}

const char *CommandName(uint8_t code) {
  const prh::CmdInfo *c = prh::FindCmd(code);
  if (!c) Fail("no command has code " + Hex2(code));
  return c->name;
}

// "ReqRstDflt" -> "REQ_RST_DFLT", the PRH_CMD_ macros' spelling.
std::string Upper(const char *camel) {
  std::string out;
  for (const char *p = camel; *p; ++p) {
    if (p != camel && *p >= 'A' && *p <= 'Z') out += '_';
    out += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  }
  return out;
}

std::string ReadFile(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) Fail("cannot read " + p.string());
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The template with each line "@KEY@" replaced by its text; every key must
// be there once and no other "@...@" line is left.
std::string Fill(const std::string &tmpl, const std::string &file,
                 const std::map<std::string, std::string> &parts) {
  std::string out;
  std::set<std::string> used;
  std::istringstream in(tmpl);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 2 && line.front() == '@' && line.back() == '@') {
      const std::string key = line.substr(1, line.size() - 2);
      const auto it = parts.find(key);
      if (it == parts.end() || !used.insert(key).second)
        Fail(file + ": unknown or repeated " + std::string(line));
      out += it->second;
      continue;
    }
    out += line;
    out += '\n';
  }
  for (const auto &p : parts)
    if (!used.count(p.first)) Fail(file + ": no line @" + p.first + "@");
  return out;
}

bool IsReply(const prh::CmdInfo &c) { return prh::IsReply(c.code); }

const prh::CmdLayout &LayoutOf(unsigned i) { return prh::kLayouts[i]; }

// ---- The Wireshark dissector -----------------------------------------------

const char *LuaHelper(uint8_t kind) {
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
    default:
      return "u8";
  }
}

const char *KindName(uint8_t kind) {
  switch (kind) {
    case PRH_FIELD_NUMBER:
      return "number";
    case PRH_FIELD_WORD:
      return "word";
    case PRH_FIELD_SIGNED:
      return "signed";
    case PRH_FIELD_BYTE:
      return "byte";
    case PRH_FIELD_SELECTOR:
      return "selector";
    case PRH_FIELD_FLAG:
      return "flag";
    case PRH_FIELD_TEXT:
      return "text";
    case PRH_FIELD_BYTES:
      return "bytes";
    default:
      Fail("unknown field kind " + std::to_string(kind));
  }
}

std::string LuaCommands() {
  std::string s = "local COMMANDS = {\n";
  for (const prh::CmdInfo &c : prh::kCommands)
    s += "  [" + Hex2(c.code) + "] = {\"" + c.name + "\", " + std::to_string(c.minPayload) + "},\n";
  return s + "}\n";
}

std::string LuaKinds() {
  std::string s;
  for (uint8_t k = PRH_FIELD_NUMBER; k <= PRH_FIELD_BYTES; ++k)
    s += "local " + Upper(KindName(k)) + " = " + std::to_string(k) + "\n";
  return s;
}

// One declaration per field name, in the order the layouts first name
// them; a name must mean one kind throughout.
std::string LuaFields() {
  std::map<std::string, uint8_t> kinds;
  std::string s;
  for (unsigned i = 0; i < prh::kCommandCount; ++i) {
    const prh::CmdLayout &c = LayoutOf(i);
    for (unsigned k = 0; k < c.count; ++k) {
      const prh::FieldDesc &f = c.fields[k];
      const auto it = kinds.find(f.name);
      if (it != kinds.end()) {
        if (std::strcmp(LuaHelper(it->second), LuaHelper(f.kind)) != 0)
          Fail(std::string("field ") + f.name + " has two kinds");
        continue;
      }
      kinds[f.name] = f.kind;
      const FieldLabel &l = LabelOf(f.name);
      s += std::string(LuaHelper(f.kind)) + "(\"" + f.name + "\", \"" + l.label + "\"" +
           (l.hex && std::strcmp(LuaHelper(f.kind), "u8") == 0 ? ", base.HEX" : "") + ")\n";
    }
  }
  return s;
}

std::string LuaLayouts() {
  std::string s = "local LAYOUTS = {\n";
  for (unsigned i = 0; i < prh::kCommandCount; ++i) {
    const prh::CmdLayout &c = LayoutOf(i);
    s += "  [" + Hex2(c.code) + "] = {  -- " + prh::kCommands[i].name + "\n";
    for (unsigned k = 0; k < c.count; ++k) {
      const prh::FieldDesc &f = c.fields[k];
      s += "    {name = \"" + std::string(f.name) + "\", kind = " + Upper(KindName(f.kind)) +
           ", pos = " + std::to_string(f.pos) + ", size = " + std::to_string(f.size);
      if (f.mask != 0xFF) s += ", mask = " + Hex2(f.mask);
      if (f.lowFirst) s += ", low_first = true";
      if (f.limit != prh::kNoLimit) s += ", limit = " + std::to_string(f.limit + 1);
      s += "},\n";
    }
    s += "  },\n";
  }
  return s + "}\n";
}

std::string Lua(const std::string &src) {
  const std::string head =
      "-- Generated by prh_gen (gen/) from gen/prh.lua.in and the library's command\n"
      "-- and layout tables (src/telegram/telegram.h, src/telegram/layout.h).\n"
      "-- Not edited by hand: change those and run\n"
      "-- `" +
      std::string(kRegenerate) + "`.\n\n";
  return head + Fill(ReadFile(src + "/gen/prh.lua.in"), "gen/prh.lua.in",
                     {{"COMMANDS", LuaCommands()},
                      {"KINDS", LuaKinds()},
                      {"FIELDS", LuaFields()},
                      {"LAYOUTS", LuaLayouts()}});
}

// ---- Python and C# ------------------------------------------------------------

std::string Python() {
  std::string s =
      "\"\"\"The command codes and the error codes of the library (internal).\n\n"
      "Generated by prh_gen (gen/) from src/telegram/telegram.h and\n"
      "src/node/errors.h. Not edited by hand: change those and run\n"
      "`" +
      std::string(kRegenerate) +
      "`.\n\"\"\"\n"
      "from __future__ import annotations\n\nimport enum\n\n"
      "__all__ = [";
  for (const prh::ErrorInfo &e : prh::kErrors) s += std::string("\n    \"") + e.name + "\",";
  s += "\n]\n\n";
  for (const prh::ErrorInfo &e : prh::kErrors)
    s += std::string(e.name) + " = " + std::to_string(e.code) + "  # " + e.message + "\n";
  s += "\n\nclass Command(enum.IntEnum):\n"
       "    \"\"\"The " +
       std::to_string(prh::kCommandCount) +
       " command codes: CmdNode with the sender bits 0.\"\"\"\n\n";
  for (const prh::CmdInfo &c : prh::kCommands)
    s += "    " + Upper(c.name) + " = " + Hex2(c.code) + "\n";
  s += "\n    @property\n    def wire_name(self) -> str:\n"
       "        \"\"\"The name the decoder and the tool use, e.g. \"ReqPrm\".\"\"\"\n"
       "        return _WIRE_NAMES[self.value]\n\n"
       "    @classmethod\n    def named(cls, name: str) -> \"Command\":\n"
       "        \"\"\"The command of a name in any spelling prh prints: \"ReqPrm\",\n"
       "        \"req-prm\" and \"REQ_PRM\" are one (case, \"-\" and \"_\" do not\n"
       "        count, as in the library's prh_command_by_name). ValueError, with\n"
       "        the nearest name, for a name no command has.\"\"\"\n"
       "        from .telegram import command_code\n\n"
       "        return cls(command_code(name))\n\n\n"
       "_WIRE_NAMES = {\n";
  for (const prh::CmdInfo &c : prh::kCommands)
    s += "    " + Hex2(c.code) + ": \"" + c.name + "\",\n";
  return s + "}\n";
}

std::string CSharp() {
  std::string s =
      "// PrhProtocol.cs - the command codes and the error codes of the library, the\n"
      "// part of the binding compiled together with Prh.cs.\n//\n"
      "// Generated by prh_gen (gen/) from src/telegram/telegram.h and\n"
      "// src/node/errors.h. Not edited by hand: change those and run\n"
      "// `" +
      std::string(kRegenerate) +
      "`.\n"
      "namespace Prh\n{\n"
      "    public partial class PrhException\n    {\n";
  for (const prh::ErrorInfo &e : prh::kErrors) {
    if (e.code == PRH_OK) continue;
    s += "        /// <summary>" + std::string(e.message) + "</summary>\n";
    s += "        public const int " + std::string(e.name) + " = " + std::to_string(e.code) + ";\n";
  }
  s += "    }\n\n"
       "    /// <summary>The " +
       std::to_string(prh::kCommandCount) +
       " command codes: CmdNode with the sender bits 0.</summary>\n"
       "    public enum Command : byte\n    {\n";
  for (const prh::CmdInfo &c : prh::kCommands)
    s += "        " + std::string(c.name) + " = " + Hex2(c.code) + ",\n";
  return s + "    }\n}\n";
}

// ---- The protocol reference --------------------------------------------------

std::string Join(const std::vector<std::string> &v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i)
    s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + v[i];
  return s;
}

std::string MdCommands() {
  std::string s =
      "| Code | Command | Direction | `PayloadLen` at least | This node on receipt |\n"
      "|---|---|---|---|---|\n";
  for (const prh::CmdInfo &c : prh::kCommands) {
    const CommandWords &w = WordsOf(c.name);
    std::string direction = w.direction;
    if (IsReply(c)) {
      std::vector<std::string> to;
      for (const prh::CmdInfo &r : prh::kCommands)
        if (prh::GetsReply(r) && r.replyCode == c.code) to.push_back(r.name);
      direction += std::string(direction.empty() ? "" : ", and the ") + "reply to " + Join(to);
    }
    std::string receipt;
    const std::string action = w.action;
    switch (c.onReceipt) {
      case prh::OnReceipt::kIgnored:
        receipt = "ignores";
        break;
      case prh::OnReceipt::kStored:
        receipt = action + "; no reply";
        break;
      case prh::OnReceipt::kAnswered:
        receipt = (action.empty() ? "" : action + ", ") + "answers " + CommandName(c.replyCode);
        break;
      case prh::OnReceipt::kByHost:
        receipt = "the host calls `" + action + "`: " + CommandName(c.replyCode);
        break;
    }
    s += "| " + Hex2(c.code) + " | " + c.name + " | " + direction + " | ";
    s += std::to_string(c.minPayload) + " | " + receipt + " |\n";
  }
  return s;
}

std::string Lower(const char *label) {
  std::string s = label;
  if (s.size() > 1 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// A layout's fields as one cell: "[5..6] `value` value (word); ...".
std::string MdFields(const prh::CmdLayout &c) {
  std::string s;
  for (unsigned k = 0; k < c.count; ++k) {
    const prh::FieldDesc &f = c.fields[k];
    std::string where = "[" + std::to_string(f.pos);
    if (f.size == 0)
      where += "..]";
    else if (f.size > 1)
      where += ".." + std::to_string(f.pos + f.size - 1) + "]";
    else
      where += "]";
    std::string kind = KindName(f.kind);
    if (f.lowFirst) kind += ", low byte first";
    if (f.mask != 0xFF) kind += " " + Hex2(f.mask);
    if (f.size == 0) kind += ", the rest of the payload";
    if (f.limit != prh::kNoLimit) kind += std::string(", at most `") + c.fields[f.limit].name + "`";
    s += (k ? "; " : "") + where + " `" + f.name + "` " + Lower(LabelOf(f.name).label);
    s += " (" + kind + ")";
  }
  return s;
}

std::string MdLayouts(bool replies) {
  std::string s = replies ? "| Reply" : "| Request";
  s += " | Code | `PayloadLen` | Fields: [bytes] name (kind) |\n|---|---|---|---|\n";
  for (unsigned i = 0; i < prh::kCommandCount; ++i) {
    const prh::CmdInfo &c = prh::kCommands[i];
    if (IsReply(c) != replies) continue;
    const prh::CmdLayout &l = LayoutOf(i);
    std::string len = std::to_string(c.minPayload);
    if (l.fields[l.count - 1].size == 0)
      len += ", or " + len + " + the `" + l.fields[l.count - 1].name + "` bytes";
    s += std::string("| ") + c.name + " | " + Hex2(c.code) + " | " + len + " | " + MdFields(l) +
         " |\n";
  }
  return s;
}

std::string MdErrors() {
  std::string s = "| Code | Name | `prh_strerror` |\n|---|---|---|\n";
  for (const prh::ErrorInfo &e : prh::kErrors)
    s += "| " + std::to_string(e.code) + " | `PRH_" + e.name + "` | " + e.message + " |\n";
  return s;
}

std::string Markdown(const std::string &src) {
  const std::string head =
      "<!-- Generated by prh_gen (gen/) from docs/protocol.md.in and the library's\n"
      "     command, layout and error tables (src/telegram/telegram.h,\n"
      "     src/telegram/layout.h, src/node/errors.h). Not edited by hand: change\n"
      "     those and run `" +
      std::string(kRegenerate) + "`. -->\n";
  return head + Fill(ReadFile(src + "/docs/protocol.md.in"), "docs/protocol.md.in",
                     {{"COMMANDS", MdCommands()},
                      {"REQUESTS", MdLayouts(false)},
                      {"REPLIES", MdLayouts(true)},
                      {"ERRORS", MdErrors()}});
}

// ---- The export lists ------------------------------------------------------------

struct Export {
  std::string name, version, kind, sameAs;
  unsigned bytes = 0;
};

std::vector<Export> ReadExports(const std::string &src) {
  std::vector<Export> out;
  std::set<std::string> names;
  std::istringstream in(ReadFile(src + "/gen/exports.txt"));
  unsigned n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    Export e;
    std::string bytes, extra;
    row >> e.name >> e.version >> bytes >> e.kind >> e.sameAs >> extra;
    const std::string where = "gen/exports.txt:" + std::to_string(n) + ": ";
    if (bytes.empty() || !extra.empty() ||
        bytes.find_first_not_of("0123456789") != std::string::npos)
      Fail(where + "want: name version bytes kind [same-as]");
    e.bytes = static_cast<unsigned>(std::stoul(bytes));
    if (e.bytes % 4 != 0) Fail(where + "argument bytes are a multiple of 4 on 32-bit Windows");
    if (e.kind != "described" && e.kind != "api") Fail(where + "kind is described or api");
    if (e.version.find_first_not_of("0123456789.") != std::string::npos)
      Fail(where + "version is like 1.0");
    if (!names.insert(e.name).second) Fail(where + e.name + " is listed twice");
    out.push_back(e);
  }
  for (const Export &e : out)
    if (!e.sameAs.empty() && !names.count(e.sameAs)) Fail("gen/exports.txt: no export " + e.sameAs);
  return out;
}

const Export &Find(const std::vector<Export> &list, const std::string &name) {
  for (const Export &e : list)
    if (e.name == name) return e;
  Fail("no export " + name);
}

const char *const kExportsFrom =
    "Generated by prh_gen (gen/) from gen/exports.txt. Not edited by hand:\n";

std::string VersionScript(const std::vector<Export> &list) {
  std::string s =
      "/* Symbol versions of libprh.so.1: one node per release of the interface,\n"
      " * each inheriting the one before. A name here is exported; everything else\n"
      " * stays local.\n *\n * " +
      std::string(kExportsFrom) + " * change that list and run\n * `" + kRegenerate + "`. */\n";
  std::vector<std::string> versions;
  for (const Export &e : list) {
    bool seen = false;
    for (const std::string &v : versions) seen = seen || v == e.version;
    if (!seen) versions.push_back(e.version);
  }
  for (size_t i = 0; i < versions.size(); ++i) {
    s += std::string(i ? "\n" : "") + "PRH_" + versions[i] + " {\n  global:\n";
    for (const Export &e : list)
      if (e.version == versions[i]) s += "    " + e.name + ";\n";
    s += i == 0 ? "  local:\n    *;\n};\n" : "} PRH_" + versions[i - 1] + ";\n";
  }
  return s;
}

std::string Def32(const std::vector<Export> &list) {
  std::string s =
      "; Export table of the 32-bit prh.dll. Every function is __stdcall. The\n"
      "; described functions go out under their MSVC-style names only (_Name@bytes\n"
      "; of arguments), the node instance API under its plain names, as the\n"
      "; system's own DLLs name theirs. \"A == B\" exports the function the compiler\n"
      "; calls A under the name B; the argument bytes in A are checked at link time.\n"
      "; \"C = A == B\" exports function A, which C names too, under B.\n;\n; " +
      std::string(kExportsFrom) + "; change that list and run `" + kRegenerate + "`.\n" +
      "LIBRARY prh\nEXPORTS\n";
  for (const Export &e : list) {
    const std::string at = "@" + std::to_string(e.bytes);
    s += "  " + e.name + at;
    if (!e.sameAs.empty()) {
      const Export &same = Find(list, e.sameAs);
      if (same.bytes != e.bytes) Fail(e.name + " and " + same.name + " take different bytes");
      s += " = " + same.name + at;
    }
    s += " == " + (e.kind == "described" ? "_" + e.name + at : e.name) + "\n";
  }
  return s;
}

std::string Def64(const std::vector<Export> &list) {
  std::string s =
      "; Export table of the 64-bit prh.dll: every function under its plain name\n"
      "; (x86-64 Windows has one calling convention and no name decoration).\n;\n; " +
      std::string(kExportsFrom) + "; change that list and run `" + kRegenerate +
      "`.\nLIBRARY prh\nEXPORTS\n";
  for (const Export &e : list) s += "  " + e.name + "\n";
  return s;
}

std::string NameList(const std::vector<Export> &list, bool win32) {
  std::string s = std::string("# ") +
                  (win32 ? "The export table of the 32-bit prh.dll"
                         : "The exports of libprh.so and the 64-bit prh.dll") +
                  ", one a line.\n# " + kExportsFrom + "# change that list and run `" +
                  kRegenerate + "`.\n";
  for (const Export &e : list)
    s += (win32 && e.kind == "described" ? "_" + e.name + "@" + std::to_string(e.bytes) : e.name) +
         "\n";
  return s;
}

// ---- Main ------------------------------------------------------------------------

void Write(const std::string &out, const std::string &rel, const std::string &text) {
  const std::filesystem::path p = std::filesystem::path(out) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) Fail("cannot write " + p.string());
  std::printf("%s\n", rel.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: prh_gen SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  const std::string src = argv[1], out = argv[2];
  try {
    // Words for a command that is gone would go unnoticed otherwise.
    for (const CommandWords &w : kCommandWords) {
      bool known = false;
      for (const prh::CmdInfo &c : prh::kCommands)
        known = known || std::strcmp(c.name, w.name) == 0;
      if (!known) Fail(std::string("kCommandWords names ") + w.name + ", which is no command");
    }
    // Render everything before writing anything.
    const std::vector<Export> exports = ReadExports(src);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"tools/wireshark/prh.lua", Lua(src)},
        {"python/prh/_protocol.py", Python()},
        {"bindings/dotnet/PrhProtocol.cs", CSharp()},
        {"docs/protocol.md", Markdown(src)},
        {"src/prh.map", VersionScript(exports)},
        {"src/prh-win32.def", Def32(exports)},
        {"src/prh-win64.def", Def64(exports)},
        {"tests/exports.txt", NameList(exports, false)},
        {"tests/exports-win32.txt", NameList(exports, true)},
    };
    for (const auto &f : files) Write(out, f.first, f.second);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "prh_gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
