#include "text1252.h"

#include <cstdint>
#include <cstdio>

#include "prh_decode.h"

namespace prh_tool {

namespace {

// The code point of the UTF-8 character at p[0..len), len from Utf8Length.
uint32_t CodePoint(const unsigned char *p, size_t len) {
  if (len == 1) return p[0];
  uint32_t cp = p[0] & (0xFFu >> (len + 1));
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
  return cp;
}

// The Windows-1252 byte of a code point, taken from the library's own
// converter so both directions agree; false for a code point the code page
// lacks (the five bytes without a character included).
bool Byte1252(uint32_t cp, unsigned char &out) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    out = static_cast<unsigned char>(cp);
    return true;
  }
  for (unsigned b = 0x80; b < 0xA0; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    char buf[PRH_TEXT_UTF8_SIZE(1)];
    const int len = prh_text_utf8(&byte, 1, buf, sizeof buf);
    const auto *u = reinterpret_cast<const unsigned char *>(buf);
    if (len < 2 || u[0] == 0xC2) continue;  // no character: 0xC2 and the byte itself
    if (CodePoint(u, static_cast<size_t>(len)) == cp) {
      out = byte;
      return true;
    }
  }
  return false;
}

std::string HexEscape(unsigned char b) {
  char buf[5];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  return buf;
}

// Wire text in UTF-8 through the library's converter. The code points
// U+0080..U+009F come only from the five bytes without a character, each
// as 0xC2 and the byte itself.
std::string Utf8(const unsigned char *bytes, size_t n) {
  char buf[PRH_TEXT_UTF8_SIZE(64)];
  std::string out;
  // Wire texts fit one buffer; a longer run converts piece by piece.
  for (size_t done = 0; done < n;) {
    const size_t part = n - done < 64 ? n - done : 64;
    const int len = prh_text_utf8(bytes + done, static_cast<unsigned>(part), buf, sizeof buf);
    if (len > 0) out.append(buf, static_cast<size_t>(len));
    done += part;
  }
  return out;
}

bool WithoutCharacter(const std::string &u, size_t i) {
  return static_cast<unsigned char>(u[i]) == 0xC2 && i + 1 < u.size() &&
         static_cast<unsigned char>(u[i + 1]) < 0xA0;
}

}  // namespace

std::string ShowWireText(const unsigned char *bytes, size_t n) {
  const std::string u = Utf8(bytes, n);
  std::string out;
  out.reserve(u.size() + 8);
  for (size_t i = 0; i < u.size(); ++i) {
    const auto b = static_cast<unsigned char>(u[i]);
    if (b == 0) {
      out += "\\0";
    } else if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (WithoutCharacter(u, i)) {
      out += HexEscape(static_cast<unsigned char>(u[++i]));
    } else if (b >= 0x20 && b != 0x7F) {
      out += static_cast<char>(b);  // printable ASCII, or part of a character
    } else {
      out += HexEscape(b);
    }
  }
  return out;
}

std::string WireTextUtf8(const unsigned char *bytes, size_t n) {
  const std::string u = Utf8(bytes, n);
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    if (WithoutCharacter(u, i)) {
      out += "\xEF\xBF\xBD";  // U+FFFD: the byte has no character
      ++i;
    } else {
      out += u[i];
    }
  }
  return out;
}

bool ToWireText(const std::string &utf8, std::string &wire) {
  wire.clear();
  const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    const size_t len = Utf8Length(p + i, utf8.size() - i);
    unsigned char b;
    if (len == 0 || !Byte1252(CodePoint(p + i, len), b)) return false;
    wire += static_cast<char>(b);
    i += len;
  }
  return true;
}

size_t Utf8Length(const unsigned char *p, size_t n) {
  if (n == 0) return 0;
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

std::string JsonString(const std::string &utf8) {
  std::string out = "\"";
  const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      const size_t n = Utf8Length(bytes + i, utf8.size() - i);
      if (n == 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", c);
        out += buf;
      } else {
        out.append(utf8, i, n);
        i += n - 1;
      }
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonWireText(const unsigned char *bytes, size_t n) {
  const std::string u = Utf8(bytes, n);
  std::string out = "\"";
  out.reserve(u.size() + 8);
  for (size_t i = 0; i < u.size(); ++i) {
    const auto c = static_cast<unsigned char>(u[i]);
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else if (WithoutCharacter(u, i)) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(u[++i]));
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace prh_tool
