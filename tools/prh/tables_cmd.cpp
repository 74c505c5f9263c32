// prh tables: this node's parameters, values, texts and units, for people.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "prh_node.h"
#include "text1252.h"

namespace prh_tool {

namespace {

constexpr unsigned kBlankTxtNr = 2;  // the nameless text of hidden parameters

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
  for (unsigned n = 0; n < PRH_PARAM_COUNT; ++n) {
    prh_param_info d;
    if (prh_node_param_describe(&node, n, &d) != PRH_OK) continue;
    const std::string name =
        d.txt_nr == kBlankTxtNr ? "(hidden)" : '"' + Text(node, d.txt_nr, PRH_LANG_ENGLISH) + '"';
    std::printf("%3u %6u %4u  %-12s %6u %6u %6u  0x%02X  0x%02X  0x%02X %4s\n", n, d.ident,
                d.txt_nr, name.c_str(), d.min, d.max, d.dflt, d.attr_a, d.attr_b, d.flags,
                PrmOrNone(d.unit_prm).c_str());
  }
}

void Values(const prh_node &node) {
  std::printf("\nValues\n");
  std::printf("%3s %6s %4s  %-12s %5s %5s %7s %6s %4s %4s\n", "nr", "ident", "text", "name",
              "attrA", "attrB", "srcNode", "srcVal", "slot", "unit");
  for (unsigned v = 0; v < PRH_VALUE_COUNT; ++v) {
    prh_value_info d;
    if (prh_value_describe(v, &d) != PRH_OK) continue;
    const std::string name = '"' + Text(node, d.txt_nr, PRH_LANG_ENGLISH) + '"';
    std::printf("%3u %6u %4u  %-12s  0x%02X  0x%02X %7s %6s %4u %4s\n", v, d.ident, d.txt_nr,
                name.c_str(), d.attr_a, d.attr_b, PrmOrNone(d.src_node_prm).c_str(),
                PrmOrNone(d.src_val_prm).c_str(), d.slot, PrmOrNone(d.unit_prm).c_str());
  }
  std::printf("(srcNode, srcVal, unit: the parameter that holds it)\n");
}

void Texts(const prh_node &node) {
  std::printf("\nTexts (short English | short German | long English | long German)\n");
  for (unsigned t = 0; t < PRH_TEXT_COUNT; ++t) {
    prh_text_info info;
    if (prh_text_describe(t, &info) != PRH_OK) continue;
    std::printf("%2u \"%s\" \"%s\" \"%s\" \"%s\" meaning=%d unit=%u\n", t,
                Text(node, t, PRH_LANG_ENGLISH).c_str(), Text(node, t, PRH_LANG_GERMAN).c_str(),
                Text(node, t, PRH_SEL_LONG | PRH_LANG_ENGLISH).c_str(),
                Text(node, t, PRH_SEL_LONG | PRH_LANG_GERMAN).c_str(),
                static_cast<int>(info.num_meaning), info.unit);
  }
}

void Units(const prh_node &node) {
  std::printf("\nUnit descriptors\n");
  std::printf("%2s %5s %6s %6s  %s\n", "nr", "fmt", "min", "max", "unit");
  for (unsigned u = 0; u < PRH_UNIT_COUNT; ++u) {
    prh_unit_info d;
    if (prh_node_unit(&node, u, &d) != PRH_OK) continue;
    std::printf("%2u  0x%02X %6d %6d  \"%s\"\n", u, d.fmt, d.min, d.max,
                ShowWireText(reinterpret_cast<const unsigned char *>(d.text), 5).c_str());
  }
}

}  // namespace

int RunTables(int argc, char **argv) {
  const int status = NoArgumentsCommand(
      argc, argv,
      "usage: prh tables\n\nPrints this node's parameters, values, texts and unit\n"
      "descriptors as they are when the library loads.\n");
  if (status >= 0) return status;
  // A fresh node shows the tables as the library ships them.
  prh_node node;
  prh_node_init(&node, nullptr);
  Parameters(node);
  Values(node);
  Texts(node);
  Units(node);
  return kExitOk;
}

}  // namespace prh_tool
