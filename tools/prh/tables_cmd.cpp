// prh tables: this node's parameters, values, texts and units, for people.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "params/params.h"
#include "text1252.h"
#include "texts/catalogue.h"
#include "texts/texts.h"
#include "values/val_table.h"

namespace prh_tool {

namespace {

std::string Slot(const char *slot, unsigned len) {
  return ShowWireText(reinterpret_cast<const unsigned char *>(slot), len);
}

std::string Short(uint16_t txt) { return Slot(prh::kShippedTxt.slots[txt].shortTxt, 10); }

std::string PrmOrNone(uint8_t n) { return n == prh::kNoPrm ? "-" : std::to_string(n); }

std::string UnitText(const prh::UnitDescr &u) { return Slot(u.unitTxt, 5); }

void Parameters() {
  std::printf("Parameters\n");
  std::printf("%3s %6s %4s  %-12s %6s %6s %6s %5s %5s %5s %4s\n", "nr", "ident", "text", "name",
              "min", "max", "dflt", "attrA", "attrB", "flags", "unit");
  for (uint8_t n = 0; n < prh::kPrmCount; ++n) {
    const prh::PrmDescr &d = prh::PrmDescrTbl[n];
    const std::string name = d.txtNr == prh::kBlankTxtNr ? "(hidden)" : '"' + Short(d.txtNr) + '"';
    std::printf("%3u %6u %4u  %-12s %6u %6u %6u  0x%02X  0x%02X  0x%02X %4s\n", n, d.ident, d.txtNr,
                name.c_str(), d.min, d.max, d.dflt, d.attrA, d.attrB, d.flags,
                PrmOrNone(d.unitPrmNr).c_str());
  }
}

void Values() {
  std::printf("\nValues\n");
  std::printf("%3s %6s %4s  %-12s %5s %5s %7s %6s %4s %4s\n", "nr", "ident", "text", "name",
              "attrA", "attrB", "srcNode", "srcVal", "slot", "unit");
  for (uint8_t v = 0; v < prh::kValCount; ++v) {
    const prh::ValDescr &d = prh::ValDescrTbl[v];
    const std::string name = '"' + Short(d.txtNr) + '"';
    std::printf("%3u %6u %4u  %-12s  0x%02X  0x%02X %7s %6s %4u %4s\n", v, d.ident, d.txtNr,
                name.c_str(), d.attrA, d.attrB, PrmOrNone(d.srcNodePrmNr).c_str(),
                PrmOrNone(d.srcValPrmNr).c_str(), d.slot, PrmOrNone(d.unitPrmNr).c_str());
  }
  std::printf("(srcNode, srcVal, unit: the parameter that holds it)\n");
}

void Texts() {
  std::printf("\nTexts (short English | short German | long English | long German)\n");
  for (uint16_t t = 0; t < prh::kTxtCount; ++t) {
    const prh::TxtSlots &s = prh::kShippedTxt.slots[t];
    std::printf("%2u \"%s\" \"%s\" \"%s\" \"%s\" meaning=%d unit=%u\n", t,
                Slot(s.shortTxt, 10).c_str(), Slot(s.shortTxt + 11, 10).c_str(),
                Slot(s.longTxt, 24).c_str(), Slot(s.longTxt + 25, 24).c_str(),
                static_cast<int>(prh::TxtTbl[t].numMeaning), prh::TxtTbl[t].unit);
  }
}

void Units() {
  std::printf("\nUnit descriptors\n");
  std::printf("%2s %5s %6s %6s  %s\n", "nr", "fmt", "min", "max", "unit");
  for (uint8_t u = 0; u < prh::kUnitCount; ++u) {
    const prh::UnitDescr &d = prh::kShippedTxt.units[u];
    std::printf("%2u  0x%02X %6d %6d  \"%s\"\n", u, d.fmt, d.min, d.max, UnitText(d).c_str());
  }
}

}  // namespace

int RunTables(int argc, char **argv) {
  const int status = NoArgumentsCommand(
      argc, argv,
      "usage: prh tables\n\nPrints this node's parameters, values, texts and unit\n"
      "descriptors as they are when the library loads.\n");
  if (status >= 0) return status;
  Parameters();
  Values();
  Texts();
  Units();
  return kExitOk;
}

}  // namespace prh_tool
