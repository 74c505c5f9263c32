#include "line.h"

#include <cstdio>
#include <cstring>

namespace prh_tool {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

ParsedLine Error(ParsedLine p, unsigned column, std::string reason) {
  p.kind = ParsedLine::kError;
  p.column = column;
  p.reason = std::move(reason);
  return p;
}

// Text of the line as a message quotes it: bytes outside printable ASCII
// as \xNN.
std::string Quoted(const std::string &text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// A leading "(seconds[.fraction])" at i: its length, 0 when the line does
// not start with '(' there; kBadTimestamp when it does but is no timestamp.
constexpr size_t kBadTimestamp = static_cast<size_t>(-1);
size_t TimestampLength(const std::string &line, size_t i, size_t end) {
  if (i >= end || line[i] != '(') return 0;
  size_t j = i + 1, before = 0, after = 0, dots = 0;
  for (; j < end && line[j] != ')'; ++j) {
    if (line[j] == '.')
      ++dots;
    else if (line[j] >= '0' && line[j] <= '9')
      ++(dots ? after : before);
    else
      return kBadTimestamp;
  }
  if (j >= end || before == 0 || dots > 1 || (dots == 1 && after == 0)) return kBadTimestamp;
  return j + 1 - i;
}

}  // namespace

ParsedLine ParseTelegramLine(const std::string &line) {
  ParsedLine p;
  const size_t hash = line.find('#');
  const size_t end = hash == std::string::npos ? line.size() : hash;
  if (hash != std::string::npos) p.comment = line.substr(hash + 1);
  size_t from = line.find_first_not_of(" \t");
  if (from == std::string::npos) from = line.size();
  const size_t ts = TimestampLength(line, from, end);
  if (ts == kBadTimestamp) {
    const size_t close = line.find(')', from);
    const auto column = static_cast<unsigned>(from + 1);
    if (close >= end) return Error(p, column, "malformed timestamp: '(' without its ')'");
    return Error(p, column,
                 "malformed timestamp '" + Quoted(line.substr(from, close + 1 - from)) +
                     "': (seconds.micros) expected");
  }
  if (ts) {
    p.timestamp = line.substr(from + 1, ts - 2);
    from += ts;
  } else {
    from = 0;
  }
  int high = -1;  // first digit of a pair still waiting for its second
  unsigned highColumn = 0;
  for (size_t i = from; i < end; ++i) {
    const char c = line[i];
    const auto column = static_cast<unsigned>(i + 1);
    if (c == ' ' || c == '\t' || c == '\r') {
      // A byte's two digits stand together; spaces go between bytes.
      if (high >= 0) return Error(p, highColumn, "a byte needs two hex digits");
      continue;
    }
    const int v = HexValue(c);
    if (v < 0) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u < 0x7F)
        return Error(p, column, "'" + std::string(1, c) + "' is not a hex digit");
      char shown[8];
      std::snprintf(shown, sizeof shown, "0x%02X", u);
      return Error(p, column, std::string("byte ") + shown + " is not a hex digit");
    }
    if (high < 0) {
      high = v;
      highColumn = column;
      continue;
    }
    if (p.length == sizeof p.tg.bytes)
      return Error(p, highColumn, "more than 50 bytes: a telegram is at most 50 bytes");
    p.tg.bytes[p.length++] = static_cast<uint8_t>(high * 16 + v);
    high = -1;
  }
  if (high >= 0) return Error(p, highColumn, "odd number of hex digits: a byte needs two");
  if (p.length == 0) return p;
  if (p.length < 4)
    return Error(p, 1,
                 "only " + std::to_string(p.length) + (p.length == 1 ? " byte" : " bytes") +
                     ": a telegram needs at least 4 (byte 0 and the header)");
  p.kind = ParsedLine::kTelegram;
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
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '@';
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

namespace {

// "00 " to "FF ", one 4-byte cell per byte value, so a byte is one move.
struct HexCells {
  char cell[256][4];
};
constexpr HexCells MakeHexCells() {
  HexCells h{};
  const char digits[] = "0123456789ABCDEF";
  for (unsigned b = 0; b < 256; ++b) {
    h.cell[b][0] = digits[b >> 4];
    h.cell[b][1] = digits[b & 0x0F];
    h.cell[b][2] = ' ';
  }
  return h;
}
constexpr HexCells kHexCells = MakeHexCells();

}  // namespace

size_t FormatBytesTo(char *out, const Telegram &t, unsigned length) {
  if (length > sizeof t.bytes) length = sizeof t.bytes;
  // Each cell writes one byte past its three characters; the next cell or
  // the caller's terminator covers it (the buffer has room for the last).
  for (size_t i = 0; i < length; ++i) std::memcpy(out + i * 3, kHexCells.cell[t.bytes[i]], 4);
  return length == 0 ? 0 : static_cast<size_t>(length) * 3 - 1;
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
