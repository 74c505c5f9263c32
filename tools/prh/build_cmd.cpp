// prh build: request telegrams composed by the library's builders.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "line.h"
#include "prh_node.h"
#include "text1252.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh build REQUEST [options]\n"
    "\n"
    "Composes one telegram with the library's builders and prints it as a\n"
    "telegram line. The sender is --from (default 7, this node's default).\n"
    "\n"
    "requests and their options:\n"
    "  req-prm       --prm N [--long] [--lang N]      read a parameter\n"
    "  req-prm-pfl   --prm N [--long] [--lang N]      read a parameter's profile\n"
    "  edt-prm       --prm N --value V                edit a parameter\n"
    "  edt-dflt      --prm N                          edit starting at the default\n"
    "  set-prm       --prm N --value V                store a value\n"
    "  req-rst-dflt  --prm N                          reset a parameter to its default\n"
    "  set-dflt      --group G [--and-below]          reset a parameter group\n"
    "  req-val       --val N                          read a value\n"
    "  req-val-pfl   --val N [--long] [--lang N]      read a value's profile\n"
    "  set-val-pfl   --val N [--long] [--lang N] --fmt F --min A --max B\n"
    "                --unit TEXT --name TEXT          set a value's unit and name\n"
    "  dat-set-req   --data-set N --word W            data-set request\n"
    "  tx-dat-set    --data-set N --hdr HEX --data HEX  data-set telegram (--to one node)\n"
    "  broadcast-val --val N [--value V] [--status S] this node's value broadcast\n"
    "  init-database                                  the interface test telegram\n"
    "\n"
    "common options:\n"
    "  -t, --to NODES   destination nodes, e.g. 3 or 2,3,7 (default 7)\n"
    "  -f, --from NODE  sender node (default 7)\n"
    "  -h, --help       this text\n"
    "Numbers are decimal or 0x hex; TEXT is UTF-8 and sent as Windows-1252.\n"
    "\n"
    "examples:\n"
    "  prh build req-prm --to 3 --prm 10 --long --lang 1 | prh node --decode\n"
    "  prh build set-val-pfl --val 2 --fmt 0x41 --min -500 --max 2000 --unit '    %' \\\n"
    "      --name 'Value Sim '\n";

enum Opt {
  kTo = 't',
  kFrom = 'f',
  kHelp = 'h',
  kPrm = 256,
  kVal,
  kValue,
  kLong,
  kLang,
  kGroup,
  kAndBelow,
  kDataSet,
  kWord,
  kFmt,
  kMin,
  kMax,
  kUnit,
  kName,
  kHdr,
  kData,
  kStatus
};

struct Args {
  std::vector<int> to = {7};
  long from = 7, prm = -1, val = -1, value = 0, lang = 0, group = -1, dataSet = 0, word = 0,
       fmt = 0, min = 0, max = 0, status = 0;
  bool isLong = false, andBelow = false, hasValue = false;
  std::string unit = "     ", name, hdr, data;
};

bool ParseNodes(const char *text, std::vector<int> &nodes) {
  nodes.clear();
  std::string s = text;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t comma = s.find(',', start);
    const std::string part =
        s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long n;
    if (!ParseNumber(part.c_str(), 0, 7, n)) return false;
    nodes.push_back(static_cast<int>(n));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !nodes.empty();
}

bool ParseHexBytes(const std::string &text, std::vector<uint8_t> &out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ',') continue;
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return high < 0;
}

int Usage(const std::string &why) {
  std::fprintf(stderr, "prh build: %s\n(see prh build --help)\n", why.c_str());
  return kExitUsage;
}

std::string OptionName(const option *opts, int val) {
  for (; opts->name; ++opts)
    if (opts->val == val) return std::string("--") + opts->name;
  return "an option";
}

uint8_t Mask(const std::vector<int> &nodes) {
  unsigned m = 0;
  for (int n : nodes) m |= 1u << n;
  return static_cast<uint8_t>(m);
}

}  // namespace

int RunBuild(int argc, char **argv) {
  static const option kOptions[] = {{"to", required_argument, nullptr, kTo},
                                    {"from", required_argument, nullptr, kFrom},
                                    {"help", no_argument, nullptr, kHelp},
                                    {"prm", required_argument, nullptr, kPrm},
                                    {"val", required_argument, nullptr, kVal},
                                    {"value", required_argument, nullptr, kValue},
                                    {"long", no_argument, nullptr, kLong},
                                    {"lang", required_argument, nullptr, kLang},
                                    {"group", required_argument, nullptr, kGroup},
                                    {"and-below", no_argument, nullptr, kAndBelow},
                                    {"data-set", required_argument, nullptr, kDataSet},
                                    {"word", required_argument, nullptr, kWord},
                                    {"fmt", required_argument, nullptr, kFmt},
                                    {"min", required_argument, nullptr, kMin},
                                    {"max", required_argument, nullptr, kMax},
                                    {"unit", required_argument, nullptr, kUnit},
                                    {"name", required_argument, nullptr, kName},
                                    {"hdr", required_argument, nullptr, kHdr},
                                    {"data", required_argument, nullptr, kData},
                                    {"status", required_argument, nullptr, kStatus},
                                    {}};
  Args a;
  int c;
  while ((c = getopt_long(argc, argv, "t:f:h", kOptions, nullptr)) != -1) {
    bool ok = true;
    switch (c) {
      case kTo:
        ok = ParseNodes(optarg, a.to);
        break;
      case kFrom:
        ok = ParseNumber(optarg, 0, 65535, a.from);
        break;
      case kHelp:
        std::fputs(kUsage, stdout);
        return kExitOk;
      case kPrm:
        ok = ParseNumber(optarg, 0, 255, a.prm);
        break;
      case kVal:
        ok = ParseNumber(optarg, 0, 255, a.val);
        break;
      case kValue:
        ok = ParseNumber(optarg, -32768, 65535, a.value);
        a.hasValue = true;
        break;
      case kLong:
        a.isLong = true;
        break;
      case kLang:
        ok = ParseNumber(optarg, 0, 127, a.lang);
        break;
      case kGroup:
        ok = ParseNumber(optarg, 0, 255, a.group);
        break;
      case kAndBelow:
        a.andBelow = true;
        break;
      case kDataSet:
        ok = ParseNumber(optarg, 0, 255, a.dataSet);
        break;
      case kWord:
        ok = ParseNumber(optarg, -32768, 65535, a.word);
        break;
      case kFmt:
        ok = ParseNumber(optarg, 0, 255, a.fmt);
        break;
      case kMin:
        ok = ParseNumber(optarg, -32768, 65535, a.min);
        break;
      case kMax:
        ok = ParseNumber(optarg, -32768, 65535, a.max);
        break;
      case kUnit:
        a.unit = optarg;
        break;
      case kName:
        a.name = optarg;
        break;
      case kHdr:
        a.hdr = optarg;
        break;
      case kData:
        a.data = optarg;
        break;
      case kStatus:
        ok = ParseNumber(optarg, 0, 255, a.status);
        break;
      default:
        std::fputs("(see prh build --help)\n", stderr);
        return kExitUsage;
    }
    if (!ok) return Usage(std::string("bad value '") + optarg + "' for " + OptionName(kOptions, c));
  }
  if (optind + 1 != argc) return Usage("name exactly one request");
  const std::string req = argv[optind];

  // The builders take the sender from the node's parameter 0 at the call.
  prh_node node;
  uint16_t words[PRH_PARAM_COUNT];
  prh_node_init(&node, nullptr);
  prh_node_save(&node, words);
  words[0] = static_cast<uint16_t>(a.from);
  prh_node_load(&node, words);

  Telegram buf{};
  const uint8_t mask = Mask(a.to);
  const auto prm = static_cast<uint8_t>(a.prm);
  const auto val = static_cast<uint8_t>(a.val);
  const auto value = static_cast<uint16_t>(a.value);
  const auto sel = static_cast<uint8_t>((a.isLong ? 0x80 : 0) | a.lang);
  const bool needsPrm = req == "req-prm" || req == "req-prm-pfl" || req == "edt-prm" ||
                        req == "edt-dflt" || req == "set-prm" || req == "req-rst-dflt";
  const bool needsVal =
      req == "req-val" || req == "req-val-pfl" || req == "set-val-pfl" || req == "broadcast-val";
  if (needsPrm && a.prm < 0) return Usage(req + " needs --prm");
  if (needsVal && a.val < 0) return Usage(req + " needs --val");
  if ((req == "edt-prm" || req == "set-prm") && !a.hasValue) return Usage(req + " needs --value");

  if (req == "req-prm") {
    prh_node_build_req_prm(&node, mask, prm, sel, &buf);
  } else if (req == "req-prm-pfl") {
    prh_node_build_req_prm_pfl(&node, mask, prm, sel, &buf);
  } else if (req == "edt-prm") {
    prh_node_build_edt_prm(&node, mask, prm, value, &buf);
  } else if (req == "edt-dflt") {
    prh_node_build_edt_dflt(&node, mask, prm, &buf);
  } else if (req == "set-prm") {
    prh_node_build_set_prm(&node, mask, prm, value, &buf);
  } else if (req == "req-rst-dflt") {
    prh_node_build_req_rst_dflt(&node, mask, prm, &buf);
  } else if (req == "set-dflt") {
    if (a.group < 0) return Usage("set-dflt needs --group");
    prh_node_build_set_dflt(&node, mask, static_cast<uint8_t>(a.group | (a.andBelow ? 0x10 : 0)),
                            &buf);
  } else if (req == "req-val") {
    prh_node_build_req_val(&node, mask, val, &buf);
  } else if (req == "req-val-pfl") {
    prh_node_build_req_val_pfl(&node, mask, val, sel, &buf);
  } else if (req == "set-val-pfl") {
    std::string unit, name;
    if (!ToWireText(a.unit, unit) || unit.size() != 5)
      return Usage("--unit needs exactly 5 characters of Windows-1252");
    if (!ToWireText(a.name, name) || name.size() > 34 || name.find('\0') != std::string::npos)
      return Usage("--name needs at most 34 characters of Windows-1252");
    prh_node_build_set_val_pfl(&node, mask, val, sel, static_cast<uint8_t>(a.fmt),
                               static_cast<int16_t>(a.min), static_cast<int16_t>(a.max),
                               unit.c_str(), name.c_str(), &buf);
  } else if (req == "dat-set-req") {
    prh_node_build_dat_set_req(&node, mask, static_cast<uint8_t>(a.dataSet),
                               static_cast<uint16_t>(a.word), &buf);
  } else if (req == "tx-dat-set") {
    std::vector<uint8_t> hdr, data;
    if (a.to.size() != 1) return Usage("tx-dat-set goes to exactly one node (--to N)");
    if (!ParseHexBytes(a.hdr, hdr) || hdr.size() != 4) return Usage("--hdr needs 4 hex bytes");
    if (!ParseHexBytes(a.data, data) || data.size() > 37)
      return Usage("--data needs at most 37 hex bytes");
    DatSetDescr ds{
        data.data(), static_cast<uint16_t>(data.size()), {}, static_cast<uint8_t>(a.to[0])};
    std::memcpy(ds.hdr, hdr.data(), 4);
    prh_node_build_tx_dat_set(&node, static_cast<uint8_t>(a.dataSet), &ds, &buf);
  } else if (req == "broadcast-val") {
    if (a.val > 3) return Usage("broadcast-val: this node has values 0..3");
    prh_node_value_write(&node, val, value, static_cast<uint8_t>(a.status));
    prh_node_value_broadcast(&node, val, &buf);
  } else if (req == "init-database") {
    const unsigned n = InitDatabase(&buf);
    std::printf("%s\n", FormatBytes(buf, n).c_str());
    return kExitOk;
  } else {
    return Usage("unknown request '" + req + "'");
  }
  std::printf("%s\n", FormatTelegram(buf).c_str());
  return kExitOk;
}

}  // namespace prh_tool
