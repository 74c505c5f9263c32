#include "line.h"

#include <cstdio>
#include <cstring>

#include "prh_line.h"

namespace prh_tool {

namespace {

std::string Part(const std::string &line, prh_line_span s) { return line.substr(s.offset, s.len); }

// A directive's words after the name: the library holds the spans of the
// first PRH_LINE_MAX_ARGS; the rest are read from the text behind them, as
// the words of a directive of their own.
void DirectiveWords(const std::string &line, const prh_line &l, ParsedLine &p) {
  p.isDirective = true;
  p.directive = Part(line, l.name);
  size_t end = 0;
  for (unsigned i = 0; i < l.arg_count && i < PRH_LINE_MAX_ARGS; ++i) {
    p.args.push_back(Part(line, l.args[i]));
    end = l.args[i].offset + l.args[i].len;
  }
  const size_t stop = l.has_comment ? l.comment.offset - 1 : line.size();
  while (p.args.size() < l.arg_count) {
    const std::string rest = "@" + line.substr(end, stop - end);
    prh_line more;
    prh_line_parse(rest.data(), rest.size(), &more, nullptr, 0);
    p.args.push_back(Part(rest, more.name));
    end += more.name.offset - 1 + more.name.len;
  }
}

}  // namespace

ParsedLine ParseTelegramLine(const std::string &line) {
  ParsedLine p;
  prh_line l;
  // A message that does not fit comes again with room for any.
  char small[PRH_LINE_MESSAGE_SIZE];
  prh_line_parse(line.data(), line.size(), &l, small, sizeof small);
  if (l.has_comment) p.comment = Part(line, l.comment);
  if (l.has_timestamp) p.timestamp = Part(line, l.timestamp);
  switch (l.kind) {
    case PRH_LINE_TELEGRAM:
      p.kind = ParsedLine::kTelegram;
      p.tg = l.tg;
      p.length = l.length;
      break;
    case PRH_LINE_DIRECTIVE:
      p.kind = ParsedLine::kError;
      p.column = static_cast<unsigned>(line.find('@') + 1);
      p.reason = "'@' is not a hex digit";
      DirectiveWords(line, l, p);
      break;
    case PRH_LINE_ERROR:
      p.kind = ParsedLine::kError;
      p.column = static_cast<unsigned>(l.column);
      if (l.message_len < sizeof small) {
        p.reason.assign(small, l.message_len);
      } else {
        std::string whole(PRH_LINE_MESSAGE_SIZE_FOR(line.size()), '\0');
        prh_line_parse(line.data(), line.size(), &l, &whole[0], whole.size());
        p.reason.assign(whole.data(), l.message_len);
      }
      break;
    default:
      break;
  }
  return p;
}

std::string PcapTimestampProblem(const std::string &timestamp) {
  const size_t dot = timestamp.find('.');
  const std::string seconds = timestamp.substr(0, dot);
  const size_t digits = seconds.find_first_not_of('0');
  const std::string value = digits == std::string::npos ? "0" : seconds.substr(digits);
  if (value.size() > 10 || (value.size() == 10 && value > "4294967295"))
    return "timestamp (" + timestamp + ") is past what a pcap record holds (4294967295 seconds)";
  if (dot != std::string::npos && timestamp.size() - dot - 1 > 6)
    return "timestamp (" + timestamp +
           ") has more than 6 decimals; a pcap record holds microseconds";
  return "";
}

bool IsDirective(const std::string &line) {
  prh_line l;
  return prh_line_parse(line.data(), line.size(), &l, nullptr, 0) == PRH_LINE_DIRECTIVE;
}

std::string ShortTelegramReason(const ParsedLine &p) {
  const unsigned len = p.tg.bytes[2];
  if (p.length >= 4u + len) return "";
  return "PayloadLen " + std::to_string(len) + " needs " + std::to_string(len) +
         " payload bytes, got " + std::to_string(p.length - 4);
}

unsigned RecordLength(const Telegram &t) {
  const unsigned n = 4u + t.bytes[2];
  return n > sizeof t.bytes ? static_cast<unsigned>(sizeof t.bytes) : n;
}

size_t FormatBytesTo(char *out, const Telegram &t, unsigned length) {
  if (length > sizeof t.bytes) length = sizeof t.bytes;
  if (length == 0) return 0;
  return static_cast<size_t>(prh_line_format(&t, length, out, kLineBufSize));
}

std::string FormatBytes(const Telegram &t, unsigned length) {
  char buf[kLineBufSize];
  return std::string(buf, FormatBytesTo(buf, t, length));
}

void WriteTelegramLine(std::FILE *out, const Telegram &t) {
  // Built on the stack: a node under load prints one of these per telegram.
  char buf[kLineBufSize];
  const size_t n = FormatBytesTo(buf, t, RecordLength(t));
  buf[n] = '\n';
  std::fwrite(buf, 1, n + 1, out);
}

std::string FormatTelegram(const Telegram &t) { return FormatBytes(t, RecordLength(t)); }

}  // namespace prh_tool
