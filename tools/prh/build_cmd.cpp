// prh build: request telegrams composed by the library's builders.
#include <getopt.h>

#include <algorithm>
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
  kStatus,
  kBoundsOrder,
  kMask
};

struct Args {
  uint8_t toMask = 0x80;
  unsigned toCount = 1;  // nodes named by --to
  int toFirst = 7;       // the lowest of them
  long from = 7, prm = -1, val = -1, value = 0, lang = 0, group = -1, dataSet = 0, word = 0,
       fmt = 0, min = 0, max = 0, status = 0;
  bool isLong = false, andBelow = false, hasValue = false;
  unsigned boundsOrder = PRH_BOUNDS_LOW_FIRST;
  std::string unit = "     ", name, hdr, data;
};

// The destinations as a mask, with how many nodes it names and the lowest.
void SetMask(uint8_t mask, Args &a) {
  a.toMask = mask;
  a.toCount = 0;
  a.toFirst = -1;
  for (int n = 7; n >= 0; --n)
    if (mask & (1u << n)) {
      ++a.toCount;
      a.toFirst = n;
    }
}

// --to: one node, a list (2,3,7), a range (2-7) or a mix, every number
// decimal or 0x hex like any other. A raw mask is --mask.
bool ParseNodes(const char *text, Args &a) {
  const std::string s = text;
  unsigned m = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = s.find(',', start);
    const std::string part = s.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t dash = part.find('-', 1);
    long lo, hi;
    if (dash == std::string::npos) {
      if (!ParseNumber(part.c_str(), 0, 7, lo)) return false;
      hi = lo;
    } else if (!ParseNumber(part.substr(0, dash).c_str(), 0, 7, lo) ||
               !ParseNumber(part.substr(dash + 1).c_str(), 0, 7, hi) || hi < lo) {
      return false;
    }
    for (long n = lo; n <= hi; ++n) m |= 1u << n;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  SetMask(static_cast<uint8_t>(m), a);
  return true;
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

// --lang: a code, or a language's name as the Python package spells it.
bool ParseLanguage(const char *text, long &out) {
  static const struct {
    const char *name;
    long code;
  } kNames[] = {{"en", 0}, {"english", 0}, {"de", 1}, {"german", 1}, {"deutsch", 1}};
  std::string lower;
  for (const char *p = text; *p; ++p)
    lower += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
  for (const auto &n : kNames)
    if (lower == n.name) {
      out = n.code;
      return true;
    }
  return ParseNumber(text, 0, 127, out);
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

// What a request's builder hands back: the telegram and how many bytes it
// has (0: as many as its PayloadLen says), or why it cannot be built.
struct Built {
  Telegram tg{};
  unsigned length = 0;
  std::string refusal;
};

// What a request cannot go without; the refusal names the option.
enum Needs : unsigned { kNeedsPrm = 1, kNeedsVal = 2, kNeedsValue = 4, kNeedsGroup = 8 };

// One request: its name, the options it takes beside --from and --help, what
// it needs, its builder and its entry in the help (the options and what it
// does; further lines carry their own indent).
struct Request {
  const char *name;
  std::vector<int> takes;
  unsigned needs;
  void (*build)(prh_node &node, const Args &a, Built &out);
  const char *usage;
};

uint8_t Prm(const Args &a) { return static_cast<uint8_t>(a.prm); }
uint8_t Val(const Args &a) { return static_cast<uint8_t>(a.val); }
uint16_t Value(const Args &a) { return static_cast<uint16_t>(a.value); }
// The selector byte of the profile requests: bit 7 the long form, the language below.
uint8_t Sel(const Args &a) { return static_cast<uint8_t>((a.isLong ? 0x80 : 0) | a.lang); }

void BuildSetValPfl(prh_node &node, const Args &a, Built &out) {
  std::string unit, name;
  if (!ToWireText(a.unit, unit) || unit.size() > 5 || unit.find('\0') != std::string::npos) {
    out.refusal = "--unit needs at most 5 characters of Windows-1252";
    return;
  }
  if (!ToWireText(a.name, name) || name.size() > 34 || name.find('\0') != std::string::npos) {
    out.refusal = "--name needs at most 34 characters of Windows-1252";
    return;
  }
  prh_node_build_set_val_pfl_ordered(&node, a.toMask, Val(a), Sel(a), static_cast<uint8_t>(a.fmt),
                                     static_cast<int16_t>(a.min), static_cast<int16_t>(a.max),
                                     unit.c_str(), name.c_str(), a.boundsOrder, &out.tg);
}

void BuildTxDatSet(prh_node &node, const Args &a, Built &out) {
  std::vector<uint8_t> hdr, data;
  if (a.toCount != 1) {
    out.refusal = "tx-dat-set goes to exactly one node (--to N)";
  } else if (!ParseHexBytes(a.hdr, hdr) || hdr.size() != 4) {
    out.refusal = "--hdr needs 4 hex bytes";
  } else if (!ParseHexBytes(a.data, data) || data.size() > 37) {
    out.refusal = "--data needs at most 37 hex bytes";
  } else {
    DatSetDescr ds{
        data.data(), static_cast<uint16_t>(data.size()), {}, static_cast<uint8_t>(a.toFirst)};
    std::memcpy(ds.hdr, hdr.data(), 4);
    prh_node_build_tx_dat_set(&node, static_cast<uint8_t>(a.dataSet), &ds, &out.tg);
  }
}

// The requests in the order the help lists them; adding one is one row.
const Request kRequests[] = {
    {"req-prm",
     {kTo, kPrm, kLong, kLang},
     kNeedsPrm,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_req_prm(&n, a.toMask, Prm(a), Sel(a), &o.tg);
     },
     "--prm N [--long] [--lang N]      read a parameter"},
    {"req-prm-pfl",
     {kTo, kPrm, kLong, kLang},
     kNeedsPrm,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_req_prm_pfl(&n, a.toMask, Prm(a), Sel(a), &o.tg);
     },
     "--prm N [--long] [--lang N]      read a parameter's profile"},
    {"edt-prm",
     {kTo, kPrm, kValue},
     kNeedsPrm | kNeedsValue,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_edt_prm(&n, a.toMask, Prm(a), Value(a), &o.tg);
     },
     "--prm N --value V                edit a parameter"},
    {"edt-dflt",
     {kTo, kPrm},
     kNeedsPrm,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_edt_dflt(&n, a.toMask, Prm(a), &o.tg);
     },
     "--prm N                          edit starting at the default"},
    {"set-prm",
     {kTo, kPrm, kValue},
     kNeedsPrm | kNeedsValue,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_set_prm(&n, a.toMask, Prm(a), Value(a), &o.tg);
     },
     "--prm N --value V                store a value"},
    {"req-rst-dflt",
     {kTo, kPrm},
     kNeedsPrm,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_req_rst_dflt(&n, a.toMask, Prm(a), &o.tg);
     },
     "--prm N                          reset a parameter to its default"},
    {"set-dflt",
     {kTo, kGroup, kAndBelow},
     kNeedsGroup,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_set_dflt(&n, a.toMask,
                               static_cast<uint8_t>(a.group | (a.andBelow ? 0x10 : 0)), &o.tg);
     },
     "--group G [--and-below]          reset a parameter group (G: 0, 2,\n"
     "                                                 4 ... 14, bits 1..3 of the group byte)"},
    {"req-val",
     {kTo, kVal},
     kNeedsVal,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_req_val(&n, a.toMask, Val(a), &o.tg);
     },
     "--val N                          read a value"},
    {"req-val-pfl",
     {kTo, kVal, kLong, kLang},
     kNeedsVal,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_req_val_pfl(&n, a.toMask, Val(a), Sel(a), &o.tg);
     },
     "--val N [--long] [--lang N]      read a value's profile"},
    {"set-val-pfl",
     {kTo, kVal, kLong, kLang, kFmt, kMin, kMax, kUnit, kName, kBoundsOrder},
     kNeedsVal,
     BuildSetValPfl,
     "--val N [--long] [--lang N] --fmt F --min A --max B\n"
     "                --unit TEXT --name TEXT          set a value's unit and name\n"
     "                [--bounds-order low-first|high-first]"},
    {"dat-set-req",
     {kTo, kDataSet, kWord},
     0,
     [](prh_node &n, const Args &a, Built &o) {
       prh_node_build_dat_set_req(&n, a.toMask, static_cast<uint8_t>(a.dataSet),
                                  static_cast<uint16_t>(a.word), &o.tg);
     },
     "--data-set N --word W            data-set request"},
    {"tx-dat-set",
     {kTo, kDataSet, kHdr, kData},
     0,
     BuildTxDatSet,
     "--data-set N --hdr HEX --data HEX  data-set telegram (--to one node)"},
    {"broadcast-val",
     {kVal, kValue, kStatus},
     kNeedsVal,
     [](prh_node &n, const Args &a, Built &o) {
       if (a.val > 3) {
         o.refusal = "broadcast-val: this node has values 0..3";
         return;
       }
       prh_node_value_write(&n, Val(a), Value(a), static_cast<uint8_t>(a.status));
       prh_node_value_broadcast(&n, Val(a), &o.tg);
     },
     "--val N [--value V] [--status S] this node's value broadcast\n"
     "                                                 (always to nodes 2..7; no --to)"},
    {"init-database",
     {},
     0,
     [](prh_node &, const Args &, Built &o) { o.length = InitDatabase(&o.tg); },
     "                                 the interface test telegram"},
};

const char kUsageHead[] =
    "usage: prh build REQUEST [options]\n"
    "\n"
    "Composes one telegram with the library's builders and prints it as a\n"
    "telegram line. The sender is --from (default 7, this node's default).\n"
    "A REQUEST that is a command also goes by the command's other spellings:\n"
    "ReqPrm and REQ_PRM name req-prm (case, '-' and '_' do not count).\n"
    "\n"
    "requests and their options:\n";

const char kUsageTail[] =
    "\n"
    "common options:\n"
    "  -t, --to NODES   destination nodes: 3, a list 2,3,7, a range 2-7 or a mix\n"
    "                   1,3-4, each 0..7, decimal or 0x hex (default 7)\n"
    "      --mask M     the destinations as a raw DestMask instead, e.g. 0xFC\n"
    "  -f, --from NODE  sender node 0..7 (default 7)\n"
    "  -h, --help       this text\n"
    "Defaults: --value 0, --status 0, --lang 0, --data-set 0, --word 0, --fmt 0,\n"
    "--min 0, --max 0, --unit five spaces, --name empty. An option the request\n"
    "does not take is refused.\n"
    "--lang: a language code 0..127 or its name: en (english, 0), de (german, 1).\n"
    "set-val-pfl pads a shorter --unit to 5 characters and a shorter --name to\n"
    "the slot's width (10, or 24 with --long) with blanks: the receiver stores\n"
    "the whole slot. --bounds-order: low-first (default) lays --min and --max\n"
    "low byte first, as the described builder and peers do; a node built from\n"
    "this library (prh node) reads them high byte first and so stores each\n"
    "bound with its bytes exchanged (-500 as 3326). high-first makes such a\n"
    "node store them as given.\n"
    "Numbers are decimal (leading zeros allowed) or 0x hex; TEXT is UTF-8 and\n"
    "sent as Windows-1252.\n"
    "\n"
    "examples:\n"
    "  prh build req-prm --from 3 --to 7 --prm 10 --long --lang 1 | prh node --decode\n"
    "  prh build set-val-pfl --val 2 --fmt 0x41 --min -500 --max 2000 --unit '    %' \\\n"
    "      --name 'Value Sim '\n";

// The help: the requests' rows between the fixed text.
void PrintUsage() {
  std::fputs(kUsageHead, stdout);
  for (const Request &r : kRequests) std::printf("  %-13s %s\n", r.name, r.usage);
  std::fputs(kUsageTail, stdout);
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
                                    {"bounds-order", required_argument, nullptr, kBoundsOrder},
                                    {"mask", required_argument, nullptr, kMask},
                                    {}};
  Args a;
  std::vector<std::string> positional;
  std::vector<int> given;
  int c;
  // '-': the request name comes back as code 1 wherever it stands, whatever
  // POSIXLY_CORRECT says.
  while ((c = GetOption(argc, argv, "-t:f:h", kOptions)) != -1) {
    bool ok = true;
    if (c != 1 && c != kFrom && c != kHelp && c != '?' && c != ':') given.push_back(c);
    switch (c) {
      case 1:
        positional.emplace_back(optarg);
        break;
      case kTo:
        ok = ParseNodes(optarg, a);
        break;
      case kMask: {
        long m = 0;
        ok = ParseNumber(optarg, 0, 255, m);
        if (ok) SetMask(static_cast<uint8_t>(m), a);
        break;
      }
      case kFrom:
        ok = ParseNumber(optarg, 0, 7, a.from);
        break;
      case kHelp:
        PrintUsage();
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
        ok = ParseLanguage(optarg, a.lang);
        break;
      case kBoundsOrder:
        ok = std::strcmp(optarg, "low-first") == 0 || std::strcmp(optarg, "high-first") == 0;
        a.boundsOrder =
            std::strcmp(optarg, "high-first") == 0 ? PRH_BOUNDS_HIGH_FIRST : PRH_BOUNDS_LOW_FIRST;
        break;
      case kGroup:
        ok = ParseNumber(optarg, 0, 14, a.group) && a.group % 2 == 0;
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
        ReportBadOption(argv, "-t:f:h");
        std::fputs("(see prh build --help)\n", stderr);
        return kExitUsage;
    }
    if (!ok)
      return Usage("bad value '" + Shown(optarg) + "' for " + OptionName(kOptions, c) +
                   (c == kTo ? " (nodes 0..7: 3, 2,3,7, 2-7; a raw mask goes in --mask)" : ""));
  }
  for (; optind < argc; ++optind) positional.emplace_back(argv[optind]);  // after "--"
  if (positional.size() != 1) return Usage("name exactly one request");
  // A request that is a command goes by any spelling of the command's name
  // (req-prm, ReqPrm, REQ_PRM); init-database, which is none, by its own.
  const std::string asked = positional[0];
  const int code = prh_command_by_name(asked.data(), asked.size());
  const Request *known = nullptr;
  std::vector<std::string> names;
  for (const Request &r : kRequests) {
    const int rc = prh_command_by_name(r.name, std::strlen(r.name));
    if (code >= 0 ? rc == code : asked == r.name) known = &r;
    prh_command_info info{};
    if (rc >= 0 && prh_command_describe(static_cast<unsigned>(rc), &info) == PRH_OK) {
      for (const std::string &n : CommandSpellings(info.name)) names.push_back(n);
    } else {
      names.emplace_back(r.name);
    }
  }
  if (!known && code >= 0)
    return Usage("'" + Shown(asked) + "' is a reply; prh build composes the requests" +
                 " its --help lists");
  if (!known) return Usage("unknown request '" + Shown(asked) + "'" + Suggestion(asked, names));
  const std::string req = known->name;
  const auto gave = [&](int opt) { return std::count(given.begin(), given.end(), opt) != 0; };
  if (gave(kTo) && gave(kMask))
    return Usage("--to and --mask both name the destinations; give one");
  for (int opt : given) {
    bool takes = false;
    const int as = opt == kMask ? kTo : opt;  // --mask goes wherever --to does
    for (int t : known->takes) takes = takes || t == as;
    if (!takes) return Usage(req + " does not take " + OptionName(kOptions, opt));
  }
  if ((known->needs & kNeedsPrm) && a.prm < 0) return Usage(req + " needs --prm");
  if ((known->needs & kNeedsVal) && a.val < 0) return Usage(req + " needs --val");
  if ((known->needs & kNeedsValue) && !a.hasValue) return Usage(req + " needs --value");
  if ((known->needs & kNeedsGroup) && a.group < 0) return Usage(req + " needs --group");

  // The builders take the sender from the node's parameter 0 at the call.
  prh_node node;
  uint16_t words[PRH_PARAM_COUNT];
  prh_node_init(&node, nullptr);
  prh_node_save(&node, words);
  words[0] = static_cast<uint16_t>(a.from);
  prh_node_load(&node, words);

  Built built;
  known->build(node, a, built);
  if (!built.refusal.empty()) return Usage(built.refusal);
  const unsigned length = built.length != 0 ? built.length : RecordLength(built.tg);
  std::printf("%s\n", FormatBytes(built.tg, length).c_str());
  return kExitOk;
}

}  // namespace prh_tool
