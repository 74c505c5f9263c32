// prh pcap: telegram lines into a pcap file, for Wireshark and tshark.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "line.h"
#include "pcap_out.h"
#include "safe_file.h"

namespace prh_tool {

namespace {

const char kUsage[] =
    "usage: prh pcap [-o FILE] [--record] [--link N] [INPUT...]\n"
    "\n"
    "Writes the telegrams of the inputs (files, '-' or standard input) into a\n"
    "pcap file (the classic format), one packet each: link type DLT_USER0 (147),\n"
    "each packet the 4 + PayloadLen bytes the telegram uses (at most 50, and no\n"
    "more than the line gives), stamped with the line's (seconds.micros) or the\n"
    "time it is read. The inputs are checked first; a file named by -o is\n"
    "replaced when the run ends (written beside it until then), so a refused or\n"
    "killed run leaves it as it was. A timestamp a pcap record cannot hold\n"
    "(seconds above 4294967295, more than six decimals) is refused.\n"
    "\n"
    "  -o, --output FILE  the pcap file (default: standard output, not a terminal)\n"
    "      --record       every packet the whole 50-byte record\n"
    "      --link N       another link type (e.g. 148..162, DLT_USER1..15)\n"
    "  -h, --help         this text\n";

}  // namespace

int RunPcap(int argc, char **argv) {
  enum { kRecord = 256, kLink };
  static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                    {"record", no_argument, nullptr, kRecord},
                                    {"link", required_argument, nullptr, kLink},
                                    {"help", no_argument, nullptr, 'h'},
                                    {}};
  std::string output = "-";
  bool record = false;
  long link = kLinkPlain;
  std::vector<std::string> inputs;
  int c;
  while ((c = GetOption(argc, argv, "-o:h", kOptions)) != -1) {
    switch (c) {
      case 1:
        inputs.emplace_back(optarg);
        break;
      case 'o':
        output = optarg;
        break;
      case kRecord:
        record = true;
        break;
      case kLink:
        if (!ParseNumber(optarg, 0, 65535, link)) {
          std::fprintf(stderr, "prh pcap: bad value '%s' for --link\n", Shown(optarg).c_str());
          return kExitUsage;
        }
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return kExitOk;
      default:
        ReportBadOption(argv, "-o:h");
        std::fputs("(see prh pcap --help)\n", stderr);
        return kExitUsage;
    }
  }
  for (; optind < argc; ++optind) inputs.emplace_back(argv[optind]);  // after "--"
  if (output == "-" && isatty(STDOUT_FILENO)) {
    std::fputs("prh pcap: standard output is a terminal; name a file with -o or redirect it\n",
               stderr);
    return kExitUsage;
  }
  if (inputs.empty()) inputs.push_back("-");
  // Every input is checked before the capture is started, and none may be
  // the file the capture replaces.
  std::vector<FileId> ids;
  if (!CheckInputs(inputs, ids)) return kExitUsage;
  if (output != "-") {
    const FileId out = IdOf(output);
    for (size_t i = 0; i < inputs.size(); ++i)
      if (ids[i] == out) {
        std::fprintf(stderr, "prh: %s: is also an input; the capture would replace it\n",
                     Shown(output).c_str());
        return kExitUsage;
      }
  }
  if (!PcapLinkWritable(static_cast<int>(link))) {
    std::fprintf(stderr, "prh pcap: link type %ld cannot be written to a pcap file\n", link);
    return kExitUsage;
  }
  PcapOut out;
  std::string error;
  if (!out.Open(output, static_cast<int>(link), error)) {
    std::fprintf(stderr, "prh: %s\n", error.c_str());
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string &path : inputs) {
    const std::string source = path == "-" ? "stdin" : path;
    const bool ok = ForEachLine(
        path,
        [&](const InputLine &l) {
          if (l.tooLong) {
            ReportLine(source, l.number, static_cast<unsigned>(kMaxLineBytes + 1), TooLongReason());
            status = kExitRefused;
            return;
          }
          const ParsedLine p = ParseTelegramLine(l.text);
          if (p.kind == ParsedLine::kError) {
            if (IsDirective(l.text)) return;
            ReportLine(source, l.number, p.column, p.reason);
            status = kExitRefused;
            return;
          }
          if (p.kind != ParsedLine::kTelegram) return;
          const std::string late = PcapTimestampProblem(p.timestamp);
          if (!late.empty()) {
            ReportLine(source, l.number, 1, late);
            status = kExitRefused;
            return;
          }
          // The bytes the telegram uses, as far as the line has them: a
          // telegram shorter than its PayloadLen stays short in the capture.
          out.Write(p.tg, record ? 50 : std::min(RecordLength(p.tg), p.length), p.timestamp,
                    kToNode);
        },
        [&] { return out.Flush(); });
    if (!ok) {
      std::fprintf(stderr, "prh: %s: cannot read: %s\n", Shown(source).c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
  }
  if (!out.Finish(error)) {
    std::fprintf(stderr, "prh: %s\n", error.c_str());
    return kExitRefused;
  }
  return status;
}

}  // namespace prh_tool
