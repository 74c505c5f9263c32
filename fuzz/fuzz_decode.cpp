// Decoder fuzz target: any bytes as a received telegram of any length
// through prh_decode, its texts through prh_text_utf8, and pairs through
// prh_reply_matches. Input: byte 0 the length (0..50, from its value
// modulo 51), byte 1 the size of a text buffer, then the record's bytes.
// The received bytes are held in a heap block of exactly `length` bytes, so
// that a read beyond them is a heap overflow the sanitizers report.
// Invariants: nothing beyond `length` is read (the same telegram with other
// bytes behind it decodes to the same result), every field has a name and
// lies within the received bytes, the typed view agrees with the field
// list, and every text converts to UTF-8 that reads back to its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "prh_decode.h"
#include "telegram/layout.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads back UTF-8 written by prh_text_utf8 into Windows-1252 bytes; false
// when it is not what the converter writes.
bool BackTo1252(const char *s, unsigned n, uint8_t *out, unsigned &len) {
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  const auto *u = reinterpret_cast<const uint8_t *>(s);
  len = 0;
  for (unsigned i = 0; i < n;) {
    uint32_t cp;
    if (u[i] < 0x80) {
      cp = u[i++];
    } else if ((u[i] & 0xE0) == 0xC0 && i + 1 < n && (u[i + 1] & 0xC0) == 0x80) {
      cp = ((u[i] & 0x1Fu) << 6) | (u[i + 1] & 0x3Fu);
      i += 2;
    } else if ((u[i] & 0xF0) == 0xE0 && i + 2 < n && (u[i + 1] & 0xC0) == 0x80 &&
               (u[i + 2] & 0xC0) == 0x80) {
      cp = ((u[i] & 0x0Fu) << 12) | ((u[i + 1] & 0x3Fu) << 6) | (u[i + 2] & 0x3Fu);
      i += 3;
    } else {
      return false;
    }
    int b = -1;
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) b = static_cast<int>(cp);
    for (unsigned k = 0; k < 32 && b < 0; ++k)
      if (kHigh[k] == cp) b = static_cast<int>(0x80 + k);
    if (b < 0) return false;
    out[len++] = static_cast<uint8_t>(b);
  }
  return true;
}

void CheckText(const uint8_t *text, unsigned len, size_t size) {
  char out[PRH_TEXT_UTF8_SIZE(50)];
  std::memset(out, 0x5A, sizeof out);
  if (size > sizeof out) size = sizeof out;
  const int n = prh_text_utf8(text, len, out, size);
  if (n == PRH_ENOSPC) {
    for (char c : out) Check(c == 0x5A);  // nothing written
    Check(prh_text_utf8(text, len, out, PRH_TEXT_UTF8_SIZE(len)) >= 0);
    return;
  }
  Check(n >= 0 && static_cast<size_t>(n) < size && out[n] == '\0');
  uint8_t back[50];
  unsigned backLen;
  Check(BackTo1252(out, static_cast<unsigned>(n), back, backLen));
  Check(backLen == len && std::memcmp(back, text, len) == 0);
}

void CheckDecoded(const Telegram &t, unsigned length, int rc, const prh_decoded &d,
                  size_t textSize) {
  Check(rc == PRH_OK || rc == PRH_ESHORT || rc == PRH_ELEN || rc == PRH_ETRUNC ||
        rc == PRH_EFIELDS);
  Check((rc == PRH_ESHORT) == (length < 4));
  prh_command_info info;
  const bool assigned = length >= 4 && prh_command_describe(d.code, &info) == PRH_OK;
  Check(assigned == (d.command != nullptr));
  Check(!assigned || std::strcmp(d.command, info.name) == 0);
  Check(d.field_count <= PRH_MAX_FIELDS && (assigned || d.field_count == 0));
  const prh::CmdLayout *c = nullptr;
  for (const prh::CmdLayout &l : prh::kLayouts)
    if (assigned && l.code == d.code) c = &l;
  Check(!assigned || (c && c->count == d.field_count));
  for (unsigned i = 0; i < d.field_count; ++i) {
    const prh_field &f = d.fields[i];
    Check(f.name != nullptr && f.kind <= PRH_FIELD_BYTES);
    Check(f.offset + f.len <= length);
    if (!f.present) {
      Check(f.value == 0 && f.len == 0 && f.offset == 0 && rc != PRH_OK);
      continue;
    }
    Check(f.offset >= 4);
    const prh::FieldDesc &fd = c->fields[i];
    const auto *view = reinterpret_cast<const unsigned char *>(&d.as) + fd.viewOff;
    if (f.kind == PRH_FIELD_TEXT || f.kind == PRH_FIELD_BYTES) {
      prh_span s;
      std::memcpy(&s, view, sizeof s);
      Check(s.offset == f.offset && s.len == f.len);
      if (f.kind == PRH_FIELD_TEXT) CheckText(t.bytes + f.offset, f.len, textSize);
    } else if (fd.viewSize == 2) {
      uint16_t w;
      std::memcpy(&w, view, sizeof w);
      Check(w == static_cast<uint16_t>(f.value));
    } else {
      Check(*view == f.value);
    }
  }
  Check(prh_reply_matches(&t, &t) == 0);  // no telegram answers itself
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const unsigned length = data[0] % 51u;
  const size_t textSize = data[1];
  const size_t n = size - 2 < 50 ? size - 2 : 50;
  // The same first `length` bytes with two different fillings behind them.
  Telegram a, b;
  std::memset(a.bytes, 0x00, sizeof a.bytes);
  std::memset(b.bytes, 0xFF, sizeof b.bytes);
  // Received bytes the input lacks are 0 in both.
  std::memset(b.bytes, 0x00, length);
  std::memcpy(a.bytes, data + 2, n < length ? n : length);
  std::memcpy(b.bytes, data + 2, n < length ? n : length);
  // The same bytes with nothing behind them: the decoder is handed the
  // block itself (a pointer to a record it may read `length` bytes of).
  const std::unique_ptr<uint8_t[]> exact(new uint8_t[length > 0 ? length : 1]);
  std::memcpy(exact.get(), a.bytes, length);
  prh_decoded da, db, dx;
  std::memset(&da, 0x11, sizeof da);
  std::memset(&db, 0x11, sizeof db);
  std::memset(&dx, 0x11, sizeof dx);
  const int rc = prh_decode(reinterpret_cast<const Telegram *>(exact.get()), length, &dx);
  Check(prh_decode(&a, length, &da) == rc);
  Check(prh_decode(&b, length, &db) == rc);
  Check(std::memcmp(&da, &db, sizeof da) == 0 && std::memcmp(&da, &dx, sizeof da) == 0);
  CheckDecoded(a, length, rc, da, textSize);
  // Any bytes of the input as text, into any buffer size.
  CheckText(data + 2, static_cast<unsigned>(n), textSize);
  // The input's record against the one decoded, both ways.
  Telegram whole;
  std::memset(whole.bytes, 0, sizeof whole.bytes);
  std::memcpy(whole.bytes, data + 2, n);
  const int m = prh_reply_matches(&whole, &a);
  Check(m == 0 || m == 1);
  Check(prh_decode(&a, 51, &da) == PRH_ERANGE && std::memcmp(&da, &db, sizeof da) == 0);
  return 0;
}
