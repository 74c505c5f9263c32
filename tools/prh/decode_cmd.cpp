// prh decode: telegrams in, one decoded line each out.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "decode.h"
#include "line.h"
#include "tables_json.h"
#include "text1252.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh decode [--json] [--tables FILE] [TELEGRAM|FILE|-]...\n"
    "\n"
    "Decodes telegrams and prints each as a telegram line followed by '# ' and\n"
    "its fields by name; with --json one JSON object per telegram instead. An\n"
    "argument that is '-' or names a file is read line by line (as prh node\n"
    "reads it; '@' directive lines are skipped with a note); any other argument\n"
    "is one telegram. Without arguments standard input is read.\n"
    "\n"
    "  -j, --json   one JSON object per line\n"
    "      --tables FILE  name parameters and values from the JSON description\n"
    "                     in FILE (prmName, valName)\n"
    "  -h, --help   this text\n"
    "\n"
    "examples:\n"
    "  prh decode '00 80 02 93 0A 00'\n"
    "  prh build req-prm --to 7 --prm 10 | prh decode --json\n";

// An argument that reads as a telegram line: hex digits and blanks, with
// an optional leading timestamp and a comment, or a directive. Anything
// else names a file.
bool LooksLikeTelegram(const std::string &arg) {
  if (IsDirective(arg)) return true;
  const std::string body = arg.substr(0, arg.find('#'));
  size_t i = body.find_first_not_of(" \t");
  if (i == std::string::npos) return true;
  if (body[i] == '(') {
    const size_t close = body.find(')', i);
    if (close == std::string::npos) return false;
    i = close + 1;
  }
  return body.find_first_not_of("0123456789abcdefABCDEF \t", i) == std::string::npos;
}

}  // namespace

// The English short name of a parameter or value of the tables, without
// its padding; empty for a number they lack and for a nameless entry.
std::string EntryName(const prh_tables &t, uint16_t txtNr) {
  if (txtNr >= t.textCount || txtNr == t.blankTxtNr) return {};
  const char *c = t.texts[txtNr].shortTxt[0];
  size_t n = std::strlen(c);
  while (n > 0 && c[n - 1] == ' ') --n;
  return WireTextUtf8(reinterpret_cast<const unsigned char *>(c), n);
}

// Names the parameter and the value a telegram carries from a description:
// prm=10 "Language" in the text form, "prmName":"Language" in JSON.
void AppendNames(std::string &out, const Decoded &d, const prh_tables &t, bool json) {
  for (unsigned i = 0; i < d.fields.field_count; ++i) {
    const prh_field &f = d.fields.fields[i];
    if (!f.present) continue;
    const bool prm = std::strcmp(f.name, "prm") == 0, val = std::strcmp(f.name, "val") == 0;
    std::string name;
    if (prm && f.value >= 0 && f.value < t.paramCount) name = EntryName(t, t.params[f.value].txtNr);
    if (val && f.value >= 0 && f.value < t.valueCount) name = EntryName(t, t.values[f.value].txtNr);
    if (name.empty()) continue;
    if (json)
      out.insert(out.size() - 1, std::string(",\"") + f.name + "Name\":" + JsonString(name));
    else
      out += std::string(" ") + f.name + "Name=\"" + name + "\"";
  }
}

int RunDecode(int argc, char **argv) {
  static const option kOptions[] = {{"json", no_argument, nullptr, 'j'},
                                    {"tables", required_argument, nullptr, 't'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  bool json = false;
  Description tables;
  bool named = false;
  std::vector<std::string> args;
  int c;
  // '-': arguments come back in order as code 1, whatever POSIXLY_CORRECT says.
  while ((c = GetOption(argc, argv, "-jh", kOptions)) != -1) {
    if (c == 1) {
      args.emplace_back(optarg);
    } else if (c == 'j') {
      json = true;
    } else if (c == 't') {
      std::vector<std::string> problems;
      if (!ReadDescription(optarg, tables, problems)) {
        for (const std::string &p : problems)
          std::fprintf(stderr, "prh: %s: %s\n", optarg, p.c_str());
        return kExitUsage;
      }
      named = true;
    } else if (c == 'h') {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else {
      ReportBadOption(argv, "-jh");
      std::fputs("(see prh decode --help)\n", stderr);
      return kExitUsage;
    }
  }
  for (; optind < argc; ++optind) args.emplace_back(argv[optind]);  // after "--"
  int status = kExitOk;
  auto handle = [&](const std::string &source, unsigned n, const std::string &text) {
    const ParsedLine p = ParseTelegramLine(text);
    if (p.kind == ParsedLine::kBlank) return;
    if (p.kind == ParsedLine::kError) {
      if (IsDirective(text)) {
        ReportLine(source, n, static_cast<unsigned>(text.find('@') + 1), "directive skipped");
        return;
      }
      ReportLine(source, n, p.column, p.reason);
      status = kExitRefused;
      return;
    }
    const std::string shortBy = ShortTelegramReason(p);
    if (!shortBy.empty()) ReportLine(source, n, 1, shortBy);
    Decoded d = Decode(p.tg, p.length);
    d.line = n;
    d.comment = p.comment;
    d.timestamp = p.timestamp;
    std::string out = json ? RenderJson(d) : FormatBytes(p.tg, p.length) + "  # " + RenderText(d);
    if (named) AppendNames(out, d, tables.tables, json);
    std::printf("%s\n", out.c_str());
  };
  auto readFile = [&](const std::string &path) {
    const std::string source = path == "-" ? "stdin" : path;
    const bool ok = ForEachLine(
        path,
        [&](const InputLine &l) {
          if (l.tooLong) {
            ReportLine(source, l.number, static_cast<unsigned>(kMaxLineBytes + 1), TooLongReason());
            status = kExitRefused;
            return;
          }
          handle(source, l.number, l.text);
        },
        [] { return FlushOutput(); });
    if (!ok) {
      std::fprintf(stderr, "prh: %s: cannot read: %s\n", Shown(source).c_str(),
                   std::strerror(errno));
      status = kExitUsage;
    }
  };
  if (args.empty()) readFile("-");
  unsigned n = 0;
  for (const std::string &a : args) {
    struct stat st;
    ++n;
    if (a == "-" || stat(a.c_str(), &st) == 0 || !LooksLikeTelegram(a))
      readFile(a);  // a name that leads nowhere is reported as a missing file
    else
      handle("argument", n, a);
  }
  return status;
}

}  // namespace prh_tool
