#include "node_directives.h"

#include <vector>

#include "cli.h"
#include "prh_tables.h"

namespace prh_tool {

namespace {

// The node's own values: 0..3 on the built-in tables; -1 when it has none.
long LastValue(const prh_node &node) {
  return static_cast<long>(prh_node_tables(&node)->valueCount) - 1;
}

std::string ValuesOf(long lastVal) { return "VAL (0.." + std::to_string(lastVal) + ")"; }

std::string Write(prh_node &node, NodeOutput &out, bool decode,
                  const std::vector<std::string> &args) {
  const long lastVal = LastValue(node);
  long v = 0, value = 0, st = 0;
  if (args.size() < 2 || args.size() > 3 || !ParseNumber(args[0].c_str(), 0, lastVal, v) ||
      !ParseNumber(args[1].c_str(), -32768, 65535, value) ||
      (args.size() == 3 && !ParseNumber(args[2].c_str(), 0, 255, st)))
    return "@write takes " + ValuesOf(lastVal) +
           ", VALUE (16 bits) and an optional STATUS (0..255)";
  prh_node_value_write(&node, static_cast<unsigned>(v), static_cast<uint16_t>(value),
                       static_cast<uint8_t>(st));
  if (decode) out.Out("# value " + args[0] + " written");
  return "";
}

std::string Broadcast(prh_node &node, NodeOutput &out, const std::vector<std::string> &args) {
  const long lastVal = LastValue(node);
  long v = 0;
  if (args.size() != 1 || !ParseNumber(args[0].c_str(), 0, lastVal, v))
    return "@broadcast takes " + ValuesOf(lastVal);
  Telegram buf{};
  prh_node_value_broadcast(&node, static_cast<unsigned>(v), &buf);
  out.Broadcast(buf);
  return "";
}

void ShowParams(const prh_node &node, NodeOutput &out) {
  uint16_t w[PRH_MAX_PARAMS] = {};
  prh_node_save(&node, w);
  std::string line = "# prm";
  for (unsigned i = 0; i < prh_node_tables(&node)->paramCount; ++i)
    line += ' ' + std::to_string(i) + '=' + std::to_string(w[i]);
  out.Out(line);
}

void ShowEdit(const prh_node &node, NodeOutput &out) {
  prh_edit_state e;
  prh_param_state p;
  prh_node_edit(&node, &e);
  if (e.prm_nr == PRH_NO_PARAM || prh_node_param(&node, e.prm_nr, &p) != PRH_OK)
    out.Out("# edit none");
  else
    out.Out("# edit prm=" + std::to_string(e.prm_nr) + " value=" + std::to_string(p.magnitude) +
            " (numeric meaning applied)");
}

void ShowValues(const prh_node &node, NodeOutput &out) {
  std::string line = "# values";
  for (unsigned i = 0; i < prh_node_tables(&node)->valueCount; ++i) {
    uint16_t word = 0;
    uint8_t status = 0;
    prh_node_value_read(&node, i, &word, &status);
    line +=
        ' ' + std::to_string(i) + '=' + std::to_string(word) + "/status " + std::to_string(status);
  }
  out.Out(line);
}

// @sim VAL KIND [period=P] [min=A] [max=B], or @sim VAL off.
std::string Sim(prh_node &node, NodeOutput &out, bool decode, const std::vector<std::string> &args,
                SimRun &sims, int64_t now) {
  SimSetup s;
  bool off = false;
  std::string error;
  if (!ParseSimWords(args, LastValue(node), s, off, error)) return "@sim: " + error;
  if (off) {
    if (!sims.Off(s.val)) return "@sim: value " + args[0] + " has no simulator";
    if (decode) out.Out("# sim " + args[0] + " off");
    return "";
  }
  sims.Set(s, now);
  if (decode) out.Out("# sim " + SimText(s));
  return "";
}

}  // namespace

std::string RunDirective(prh_node &node, NodeOutput &out, bool decode, const ParsedLine &parsed) {
  return RunDirective(node, out, decode, parsed, nullptr, 0);
}

// The directive's words are the grammar's: blanks between them, a '#'
// ends them.
std::string RunDirective(prh_node &node, NodeOutput &out, bool decode, const ParsedLine &parsed,
                         SimRun *sims, int64_t now) {
  const std::string &name = parsed.directive;
  const std::vector<std::string> &args = parsed.args;
  if ((name == "write" || name == "broadcast" || name == "sim") && LastValue(node) < 0)
    return "@" + name + ": this node has no values";
  if (name == "sim" && sims) return Sim(node, out, decode, args, *sims, now);
  if (name == "write") return Write(node, out, decode, args);
  if (name == "broadcast") return Broadcast(node, out, args);
  if (name == "prm" || name == "edit" || name == "values") {
    if (!args.empty()) return "@" + name + " takes no arguments";
    if (name == "prm") ShowParams(node, out);
    if (name == "edit") ShowEdit(node, out);
    if (name == "values") ShowValues(node, out);
    return "";
  }
  return "unknown directive '@" + name + "' (see prh node --help)";
}

}  // namespace prh_tool
