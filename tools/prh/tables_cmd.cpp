// prh tables: this node's parameters, values, texts and units, for people;
// and the tables as a JSON description, checked, or as C source.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "prh_node.h"
#include "prh_tables.h"
#include "tables_json.h"
#include "text1252.h"

namespace prh_tool {

namespace {

// Text t of the node as selector sel picks it, shown as UTF-8.
std::string Text(const prh_node &node, unsigned t, uint8_t sel) {
  char buf[32];
  const int n = prh_node_text(&node, t, sel, buf, sizeof buf);
  return n < 0
             ? std::string()
             : ShowWireText(reinterpret_cast<const unsigned char *>(buf), static_cast<unsigned>(n));
}

std::string PrmOrNone(uint8_t n) { return n == PRH_NO_PARAM ? "-" : std::to_string(n); }

void Parameters(const prh_node &node) {
  std::printf("Parameters\n");
  std::printf("%3s %6s %4s  %-12s %6s %6s %6s %5s %5s %5s %4s\n", "nr", "ident", "text", "name",
              "min", "max", "dflt", "attrA", "attrB", "flags", "unit");
  const prh_tables &t = *prh_node_tables(&node);
  for (unsigned n = 0; n < t.paramCount; ++n) {
    prh_param_info d;
    if (prh_node_param_describe(&node, n, &d) != PRH_OK) continue;
    const std::string name =
        d.txt_nr == t.blankTxtNr ? "(hidden)" : '"' + Text(node, d.txt_nr, PRH_LANG_ENGLISH) + '"';
    std::printf("%3u %6u %4u  %-12s %6u %6u %6u  0x%02X  0x%02X  0x%02X %4s\n", n, d.ident,
                d.txt_nr, name.c_str(), d.min, d.max, d.dflt, d.attr_a, d.attr_b, d.flags,
                PrmOrNone(d.unit_prm).c_str());
  }
}

void Values(const prh_node &node) {
  std::printf("\nValues\n");
  std::printf("%3s %6s %4s  %-12s %5s %5s %7s %6s %4s %4s\n", "nr", "ident", "text", "name",
              "attrA", "attrB", "srcNode", "srcVal", "slot", "unit");
  const prh_tables &t = *prh_node_tables(&node);
  for (unsigned v = 0; v < t.valueCount; ++v) {
    const prh_value_descr &d = t.values[v];
    const std::string name = '"' + Text(node, d.txtNr, PRH_LANG_ENGLISH) + '"';
    std::printf("%3u %6u %4u  %-12s  0x%02X  0x%02X %7s %6s %4u %4s\n", v, d.ident, d.txtNr,
                name.c_str(), d.attrA, d.attrB, PrmOrNone(d.srcNodePrmNr).c_str(),
                PrmOrNone(d.srcValPrmNr).c_str(), d.slot, PrmOrNone(d.unitPrmNr).c_str());
  }
  std::printf("(srcNode, srcVal, unit: the parameter that holds it)\n");
}

void Texts(const prh_node &node) {
  std::printf("\nTexts (short English | short German | long English | long German)\n");
  const prh_tables &tables = *prh_node_tables(&node);
  for (unsigned t = 0; t < tables.textCount; ++t) {
    const prh_text_rec &info = tables.texts[t];
    std::printf("%2u \"%s\" \"%s\" \"%s\" \"%s\" meaning=%d unit=%u\n", t,
                Text(node, t, PRH_LANG_ENGLISH).c_str(), Text(node, t, PRH_LANG_GERMAN).c_str(),
                Text(node, t, PRH_SEL_LONG | PRH_LANG_ENGLISH).c_str(),
                Text(node, t, PRH_SEL_LONG | PRH_LANG_GERMAN).c_str(),
                static_cast<int>(info.numMeaning), info.unit);
  }
}

void Units(const prh_node &node) {
  std::printf("\nUnit descriptors\n");
  std::printf("%2s %5s %6s %6s  %s\n", "nr", "fmt", "min", "max", "unit");
  for (unsigned u = 0; u < prh_node_tables(&node)->unitCount; ++u) {
    prh_unit_info d;
    if (prh_node_unit(&node, u, &d) != PRH_OK) continue;
    std::printf("%2u  0x%02X %6d %6d  \"%s\"\n", u, d.fmt, d.min, d.max,
                ShowWireText(reinterpret_cast<const unsigned char *>(d.text), 5).c_str());
  }
}

const char kTablesHelp[] =
    "usage: prh tables [--tables FILE]\n"
    "       prh tables --json [--tables FILE]\n"
    "       prh tables --check FILE\n"
    "       prh tables --c NAME [FILE]\n\n"
    "Prints this node's parameters, values, texts and unit descriptors as they\n"
    "are when the library loads (or those of the description in FILE).\n"
    "  --json         write the tables as a JSON description\n"
    "  --tables FILE  the tables of the description in FILE, not the built-in ones\n"
    "  --check FILE   report every problem of the description in FILE with its\n"
    "                 JSON path, exit status 2 when there is one; else what the\n"
    "                 library's review finds in the tables a node would take\n"
    "                 (a default outside its range...), exit status 1 then\n"
    "  --c NAME       write C source defining const prh_tables NAME\n";

// Reads a description, reporting its problems on stderr.
bool LoadDescription(const std::string &path, Description &d) {
  std::vector<std::string> problems;
  if (ReadDescription(path, d, problems)) return true;
  for (const std::string &p : problems)
    std::fprintf(stderr, "prh: %s: %s\n", path.c_str(), p.c_str());
  return false;
}

void PRH_CALL CollectFinding(void *user, const char *message) {
  static_cast<std::vector<std::string> *>(user)->push_back(message);
}

int Usage(const char *msg) {
  std::fprintf(stderr, "prh tables: %s\n%s", msg, kTablesHelp);
  return kExitUsage;
}

}  // namespace

int RunTables(int argc, char **argv) {
  bool json = false;
  std::string file, check, cName;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kTablesHelp, stdout);
      return kExitOk;
    }
    if (a == "--json") {
      json = true;
    } else if (a == "--tables" && i + 1 < argc) {
      file = argv[++i];
    } else if (a == "--check" && i + 1 < argc) {
      check = argv[++i];
    } else if (a == "--c" && i + 1 < argc) {
      cName = argv[++i];
      if (i + 1 < argc && argv[i + 1][0] != '-') file = argv[++i];
    } else {
      return Usage(("unexpected argument: " + a).c_str());
    }
  }
  if (!check.empty()) {
    if (json || !cName.empty() || !file.empty()) return Usage("--check takes no other option");
    Description d;
    std::vector<std::string> problems;
    if (!ReadDescription(check, d, problems)) {
      for (const std::string &p : problems) std::printf("%s: %s\n", check.c_str(), p.c_str());
      FlushOutput();
      return kExitUsage;
    }
    // Tables a node takes: what the library's review finds in them.
    std::vector<std::string> findings;
    prh_tables_review(&d.tables, CollectFinding, &findings);
    for (const std::string &f : findings) std::printf("%s: %s\n", check.c_str(), f.c_str());
    if (findings.empty())
      std::printf("%s: the tables are sound (%u parameters, %u values, %u texts, %u units)\n",
                  check.c_str(), d.tables.paramCount, d.tables.valueCount, d.tables.textCount,
                  d.tables.unitCount);
    return FlushOutput() && findings.empty() ? kExitOk : kExitRefused;
  }
  if (!cName.empty()) {
    bool ident = !cName.empty() && !(cName[0] >= '0' && cName[0] <= '9');
    for (char c : cName)
      ident = ident && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_');
    if (!ident) return Usage("--c NAME: NAME must be a C identifier");
  }
  Description d;
  if (!file.empty() && !LoadDescription(file, d)) return kExitUsage;
  const prh_tables &t = file.empty() ? *prh_tables_builtin() : d.tables;
  if (!cName.empty()) {
    std::fputs(WriteTablesC(t, cName).c_str(), stdout);
    return FlushOutput() ? kExitOk : kExitRefused;
  }
  if (json) {
    std::fputs(WriteDescription(t).c_str(), stdout);
    return FlushOutput() ? kExitOk : kExitRefused;
  }
  // A fresh node shows the tables as it loads them.
  std::vector<uint64_t> buffer(prh_tables_buffer_size(&t) / 8);
  prh_node node;
  prh_node_config cfg;
  prh_node_config_default(&cfg);
  cfg.tables = &t;
  cfg.buffer = buffer.data();
  cfg.buffer_size = buffer.size() * 8;
  if (!file.empty()) {
    // A description's own defaults of the node number and the passwords.
    cfg.node_number = static_cast<uint8_t>(t.params[t.nodeNumberPrm].dflt & 7);
    if (t.firstPasswordPrm != PRH_NO_PARAM)
      for (unsigned k = 0; k < 4; ++k) {
        const uint16_t pw = t.params[t.firstPasswordPrm + k].dflt;
        cfg.passwords[k] = pw <= PRH_PASSWORD_MAX ? pw : 0;
      }
  }
  if (prh_node_init(&node, &cfg) != PRH_OK) return Usage("the tables cannot make a node");
  Parameters(node);
  Values(node);
  Texts(node);
  Units(node);
  return kExitOk;
}

}  // namespace prh_tool
