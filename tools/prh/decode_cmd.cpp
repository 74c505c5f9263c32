// prh decode: telegrams in, one decoded line each out.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "cli.h"
#include "decode.h"
#include "line.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh decode [--json] [TELEGRAM...]\n"
    "\n"
    "Decodes telegrams given as arguments, or read from standard input one per\n"
    "line, and prints each as a telegram line followed by '# ' and its fields by\n"
    "name; with --json one JSON object per telegram instead.\n"
    "\n"
    "  -j, --json   one JSON object per line\n"
    "  -h, --help   this text\n"
    "\n"
    "examples:\n"
    "  prh decode '00 80 02 93 0A 00'\n"
    "  prh build req-prm --to 7 --prm 10 | prh decode --json\n";

}  // namespace

int RunDecode(int argc, char **argv) {
  static const option kOptions[] = {
      {"json", no_argument, nullptr, 'j'}, {"help", no_argument, nullptr, 'h'}, {}};
  bool json = false;
  int c;
  while ((c = getopt_long(argc, argv, "jh", kOptions, nullptr)) != -1) {
    if (c == 'j') {
      json = true;
    } else if (c == 'h') {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else {
      std::fputs("(see prh decode --help)\n", stderr);
      return kExitUsage;
    }
  }
  int status = kExitOk;
  auto handle = [&](const std::string &source, unsigned n, const std::string &text) {
    const ParsedLine p = ParseTelegramLine(text);
    if (p.kind == ParsedLine::kBlank) return;
    if (p.kind == ParsedLine::kError) {
      ReportLine(source, n, p.column, p.reason);
      status = kExitRefused;
      return;
    }
    const Decoded d = Decode(p.tg, p.length);
    const std::string out =
        json ? RenderJson(d) : FormatBytes(p.tg, p.length) + "  # " + RenderText(d);
    std::printf("%s\n", out.c_str());
  };
  if (optind < argc) {
    for (int i = optind; i < argc; ++i)
      handle("argument", static_cast<unsigned>(i - optind + 1), argv[i]);
  } else if (!ForEachLine("-", [&](unsigned n, const std::string &l) { handle("stdin", n, l); })) {
    std::fprintf(stderr, "prh: cannot read standard input\n");
    return kExitUsage;
  }
  return status;
}

}  // namespace prh_tool
