#include "telegram/decode.h"

#include <cstring>

#include "telegram/layout.h"
#include "telegram/telegram.h"

namespace prh {

namespace {

// Code points of the Windows-1252 bytes 0x80..0x9F. The five bytes that
// name no character keep their own number, so that no byte is lost and the
// text converts back byte for byte.
constexpr uint16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr uint32_t CodePoint(uint8_t b) { return b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : b; }
constexpr unsigned Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

// Wire text is at most a payload long; a longer run is no telegram's.
constexpr unsigned kMaxTextLen = 65535;

char *PutUtf8(char *o, uint32_t cp) {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | (cp >> 6));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

// The number a fixed field holds; 0 for texts and bytes, whose bytes are
// not read here: a tail may start just past the bytes received.
int32_t FieldValue(const FieldDesc &f, const uint8_t *b) {
  if (f.kind == PRH_FIELD_TEXT || f.kind == PRH_FIELD_BYTES) return 0;
  const uint8_t hi = b[f.pos];
  switch (f.kind) {
    case PRH_FIELD_WORD:
    case PRH_FIELD_SIGNED: {
      const uint8_t lo = b[f.pos + 1];
      const auto w = static_cast<uint16_t>(f.lowFirst ? (lo << 8) | hi : (hi << 8) | lo);
      return f.kind == PRH_FIELD_SIGNED ? static_cast<int16_t>(w) : w;
    }
    case PRH_FIELD_FLAG:
      return (hi & f.mask) != 0 ? 1 : 0;
    default:
      return hi & f.mask;
  }
}

// The field's member of the command's view.
void PutView(prh_views &views, const FieldDesc &f, const prh_field &o) {
  unsigned char *v = reinterpret_cast<unsigned char *>(&views) + f.viewOff;
  if (f.kind == PRH_FIELD_TEXT || f.kind == PRH_FIELD_BYTES) {
    const prh_span s = {o.offset, o.len};
    std::memcpy(v, &s, sizeof s);
  } else if (f.viewSize == 2) {
    const auto w = static_cast<uint16_t>(o.value);
    std::memcpy(v, &w, sizeof w);
  } else {
    *v = static_cast<uint8_t>(o.value);
  }
}

// How many bytes a tail field has: what PayloadLen announces behind the
// fixed part, what was received, and for a data run its length word.
unsigned TailLength(const FieldDesc &f, unsigned payloadLen, unsigned length,
                    const prh_field *fields) {
  const unsigned fixed = f.pos - kHeaderSize;
  const unsigned byLen = payloadLen > fixed ? payloadLen - fixed : 0;
  const unsigned byReceived = length > f.pos ? length - f.pos : 0;
  unsigned n = byLen < byReceived ? byLen : byReceived;
  if (f.limit != kNoLimit) {
    const auto limit = static_cast<unsigned>(fields[f.limit].value);
    if (limit < n) n = limit;
  }
  return n;
}

// Fills out->fields and out->as from the command's layout; false when a
// field's bytes were not all received.
bool DecodeFields(const CmdLayout &c, const uint8_t *b, unsigned length, prh_decoded &out) {
  bool complete = true;
  for (unsigned k = 0; k < c.count; ++k) {
    const FieldDesc &f = c.fields[k];
    prh_field &o = out.fields[k];
    o.name = f.name;
    o.kind = f.kind;
    const bool tail = f.size == 0;
    if ((tail ? f.pos : f.pos + f.size) > length) {
      // Absent: nothing of it is read, and its place says nothing.
      o.value = 0;
      o.present = 0;
      o.offset = 0;
      o.len = 0;
      complete = false;
      continue;
    }
    o.present = 1;
    o.offset = f.pos;
    o.len = static_cast<uint8_t>(tail ? TailLength(f, b[kPayloadLen], length, out.fields) : f.size);
    o.value = FieldValue(f, b);
    PutView(out.as, f, o);
  }
  out.field_count = c.count;
  return complete;
}

}  // namespace

int Decode(const Telegram *t, unsigned length, prh_decoded *out) {
  if (!t || !out) return PRH_EINVAL;
  if (length > kTelegramSize) return PRH_ERANGE;
  const uint8_t *b = t->bytes;
  out->byte0 = length > 0 ? b[0] : 0;
  out->dest_mask = length > kDestMask ? b[kDestMask] : 0;
  out->payload_len = length > kPayloadLen ? b[kPayloadLen] : 0;
  out->code = length > kCmdNode ? CmdCode(*t) : 0;
  out->sender = length > kCmdNode ? SenderNode(*t) : 0;
  out->command = nullptr;
  out->field_count = 0;
  std::memset(&out->as, 0, sizeof out->as);
  if (length < kHeaderSize) return PRH_ESHORT;
  const unsigned payloadLen = b[kPayloadLen];
  int rc = payloadLen > kMaxPayload            ? PRH_ELEN
           : length - kHeaderSize < payloadLen ? PRH_ETRUNC
                                               : PRH_OK;
  const uint8_t i = kCmdIndex.byCode[out->code >> 3];
  if (i == 0xFF) return rc;  // an unassigned code: the header is all there is
  out->command = kCommands[i].name;
  const bool complete = DecodeFields(kLayouts[i], b, length, *out);
  if (rc == PRH_OK && !complete) rc = PRH_ETRUNC;
  if (rc == PRH_OK && payloadLen < kCommands[i].minPayload) rc = PRH_EFIELDS;
  return rc;
}

int TextUtf8(const uint8_t *text, unsigned len, char *out, size_t size) {
  if (!out || (!text && len > 0)) return PRH_EINVAL;
  if (len > kMaxTextLen) return PRH_ERANGE;
  size_t need = 0;
  for (unsigned i = 0; i < len; ++i) need += Utf8Length(CodePoint(text[i]));
  if (size <= need) return PRH_ENOSPC;
  char *o = out;
  for (unsigned i = 0; i < len; ++i) o = PutUtf8(o, CodePoint(text[i]));
  *o = '\0';
  return static_cast<int>(need);
}

int ReplyMatches(const Telegram *request, const Telegram *reply) {
  if (!request || !reply) return PRH_EINVAL;
  const CmdInfo *c = FindCmd(CmdCode(*request));
  if (!c || !GetsReply(*c)) return 0;
  const bool fromAddressed = (request->bytes[kDestMask] & NodeMask(SenderNode(*reply))) != 0;
  const bool toRequester = reply->bytes[kDestMask] == NodeMask(SenderNode(*request));
  const bool sameNumber = reply->bytes[kNumberPos] == request->bytes[kNumberPos];
  return CmdCode(*reply) == c->replyCode && fromAddressed && toRequester && sameNumber ? 1 : 0;
}

}  // namespace prh
