#include "line/line.h"

#include <cstdint>
#include <cstring>

#include "prh_node.h"

namespace prh {

namespace {

constexpr unsigned kMaxBytes = sizeof(Telegram::bytes);  // 50
constexpr unsigned kMinBytes = 4;                        // byte 0 and the header

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr int HexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

constexpr bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A message built into the caller's buffer: what does not fit is counted,
// not written, so the caller learns the whole length.
class Message {
 public:
  Message(char *out, size_t size) : out_(out), size_(size) {}
  Message &Put(char c) {
    if (n_ + 1 < size_) out_[n_] = c;
    ++n_;
    return *this;
  }
  Message &Put(const char *s) {
    while (*s) Put(*s++);
    return *this;
  }
  Message &Number(size_t v) {
    char digits[24];
    unsigned k = 0;
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k) Put(digits[--k]);
    return *this;
  }
  Message &Hex2(unsigned char c) { return Put(kHexDigits[c >> 4]).Put(kHexDigits[c & 0x0F]); }
  // Text of the line as a message quotes it: bytes outside printable ASCII
  // as \xNN.
  Message &Quoted(const char *s, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (Printable(c))
        Put(static_cast<char>(c));
      else
        Put('\\').Put('x').Hex2(c);
    }
    return *this;
  }
  size_t Finish() {
    if (size_) out_[n_ < size_ ? n_ : size_ - 1] = '\0';
    return n_;
  }

 private:
  char *out_;
  size_t size_;
  size_t n_ = 0;
};

int Refuse(prh_line *out, uint8_t error, size_t column, Message &m) {
  out->kind = PRH_LINE_ERROR;
  out->error = error;
  out->column = column;
  out->message_len = m.Finish();
  out->length = 0;
  std::memset(out->tg.bytes, 0, sizeof out->tg.bytes);
  return PRH_LINE_ERROR;
}

// A leading "(seconds[.fraction])" at i: its length, 0 when the line does
// not start with '(' there; kBadTimestamp when it does but is no timestamp.
constexpr size_t kBadTimestamp = static_cast<size_t>(-1);
size_t TimestampLength(const char *text, size_t i, size_t end) {
  if (i >= end || text[i] != '(') return 0;
  size_t j = i + 1, before = 0, after = 0, dots = 0;
  for (; j < end && text[j] != ')'; ++j) {
    if (text[j] == '.')
      ++dots;
    else if (text[j] >= '0' && text[j] <= '9')
      ++(dots ? after : before);
    else
      return kBadTimestamp;
  }
  if (j >= end || before == 0 || dots > 1 || (dots == 1 && after == 0)) return kBadTimestamp;
  return j + 1 - i;
}

// Seconds and microseconds of a well-formed timestamp's text, digits read
// by hand (no locale): seconds stop at UINT64_MAX, decimals past the sixth
// are dropped.
void ReadTimestamp(const char *s, size_t len, prh_line *out) {
  uint64_t seconds = 0;
  size_t i = 0;
  for (; i < len && s[i] != '.'; ++i) {
    const auto d = static_cast<uint64_t>(s[i] - '0');
    seconds = seconds > (UINT64_MAX - d) / 10 ? UINT64_MAX : seconds * 10 + d;
  }
  uint32_t micros = 0;
  unsigned decimals = 0;
  for (++i; i < len && decimals < 6; ++i, ++decimals)
    micros = micros * 10 + static_cast<uint32_t>(s[i] - '0');
  for (; decimals < 6; ++decimals) micros *= 10;
  out->ts_seconds = seconds;
  out->ts_micros = micros;
}

// The words of a directive in [i, end): the first is its name.
void ReadDirective(const char *text, size_t i, size_t end, prh_line *out) {
  bool named = false;
  while (i < end) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < end && !IsBlank(text[j])) ++j;
    const prh_line_span word = {i, j - i};
    if (!named)
      out->name = word;
    else if (out->arg_count++ < PRH_LINE_MAX_ARGS)
      out->args[out->arg_count - 1] = word;
    named = true;
    i = j;
  }
}

}  // namespace

int ParseLine(const char *text, size_t len, prh_line *out, char *message, size_t size) {
  if (!out || (!text && len > 0)) return PRH_EINVAL;
  std::memset(out, 0, sizeof *out);
  Message m(message, size);
  if (len == 0) {
    m.Finish();
    return PRH_LINE_BLANK;
  }
  const void *found = std::memchr(text, '#', len);
  const size_t end = found ? static_cast<size_t>(static_cast<const char *>(found) - text) : len;
  if (found) {
    out->has_comment = 1;
    out->comment = {end + 1, len - end - 1};
  }
  size_t from = 0;
  while (from < len && (text[from] == ' ' || text[from] == '\t')) ++from;
  if (from < end && text[from] == '@') {
    out->kind = PRH_LINE_DIRECTIVE;
    ReadDirective(text, from + 1, end, out);
    m.Finish();
    return PRH_LINE_DIRECTIVE;
  }
  const size_t ts = TimestampLength(text, from, end);
  if (ts == kBadTimestamp) {
    const void *close = std::memchr(text + from, ')', end - from);
    if (!close)
      return Refuse(out, PRH_LINE_EOPEN, from + 1,
                    m.Put("malformed timestamp: '(' without its ')'"));
    const size_t to = static_cast<size_t>(static_cast<const char *>(close) - text) + 1;
    return Refuse(out, PRH_LINE_ETIMESTAMP, from + 1,
                  m.Put("malformed timestamp '")
                      .Quoted(text + from, to - from)
                      .Put("': (seconds.micros) expected"));
  }
  if (ts) {
    out->has_timestamp = 1;
    out->timestamp = {from + 1, ts - 2};
    ReadTimestamp(text + from + 1, ts - 2, out);
    from += ts;
  } else {
    from = 0;
  }
  int high = -1;  // first digit of a pair still waiting for its second
  size_t highColumn = 0;
  unsigned length = 0;
  for (size_t i = from; i < end; ++i) {
    const char c = text[i];
    if (IsBlank(c)) {
      // A byte's two digits stand together; blanks go between bytes.
      if (high >= 0)
        return Refuse(out, PRH_LINE_ESPLIT_BYTE, highColumn, m.Put("a byte needs two hex digits"));
      continue;
    }
    const int v = HexValue(c);
    if (v < 0) {
      const auto u = static_cast<unsigned char>(c);
      if (Printable(u))
        m.Put('\'').Put(c).Put("' is not a hex digit");
      else
        m.Put("byte 0x").Hex2(u).Put(" is not a hex digit");
      return Refuse(out, PRH_LINE_ENOT_HEX, i + 1, m);
    }
    if (high < 0) {
      high = v;
      highColumn = i + 1;
      continue;
    }
    if (length == kMaxBytes)
      return Refuse(out, PRH_LINE_ETOO_LONG, highColumn,
                    m.Put("more than 50 bytes: a telegram is at most 50 bytes"));
    out->tg.bytes[length++] = static_cast<uint8_t>(high * 16 + v);
    high = -1;
  }
  if (high >= 0)
    return Refuse(out, PRH_LINE_EODD, highColumn,
                  m.Put("odd number of hex digits: a byte needs two"));
  if (length > 0 && length < kMinBytes)
    return Refuse(out, PRH_LINE_ETOO_SHORT, 1,
                  m.Put("only ")
                      .Number(length)
                      .Put(length == 1 ? " byte" : " bytes")
                      .Put(": a telegram needs at least 4 (byte 0 and the header)"));
  m.Finish();
  out->length = length;
  out->kind = length ? PRH_LINE_TELEGRAM : PRH_LINE_BLANK;
  return out->kind;
}

namespace {

// "00 " to "FF ", one 4-byte cell per byte value, so a byte is one move.
struct HexCells {
  char cell[256][4];
};
constexpr HexCells MakeHexCells() {
  HexCells h{};
  for (unsigned b = 0; b < 256; ++b) {
    h.cell[b][0] = kHexDigits[b >> 4];
    h.cell[b][1] = kHexDigits[b & 0x0F];
    h.cell[b][2] = ' ';
  }
  return h;
}
constexpr HexCells kHexCells = MakeHexCells();

}  // namespace

int FormatLine(const Telegram *t, unsigned length, char *out, size_t size) {
  if (!t || !out) return PRH_EINVAL;
  if (length > kMaxBytes) return PRH_ERANGE;
  if (length == 0) {
    length = kMinBytes + t->bytes[2];
    if (length > kMaxBytes) length = kMaxBytes;
  }
  if (size < PRH_LINE_FORMAT_SIZE(length)) return PRH_ENOSPC;
  // Each cell writes one byte past its three characters, which the next
  // cell covers; the last byte's digits go in alone, then the NUL.
  for (size_t i = 0; i + 1 < length; ++i) std::memcpy(out + i * 3, kHexCells.cell[t->bytes[i]], 4);
  char *last = out + static_cast<size_t>(length - 1) * 3;
  last[0] = kHexCells.cell[t->bytes[length - 1]][0];
  last[1] = kHexCells.cell[t->bytes[length - 1]][1];
  last[2] = '\0';
  return static_cast<int>(length * 3 - 1);
}

}  // namespace prh
