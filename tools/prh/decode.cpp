#include "decode.h"

#include "line.h"
#include "prh_node.h"
#include "text1252.h"

namespace prh_tool {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string &s, unsigned v, int digits) {
  s += "0x";
  for (int i = digits - 1; i >= 0; --i) s += kHexDigits[(v >> (4 * i)) & 0xF];
}

void AppendNumber(std::string &s, long v) { s += std::to_string(v); }

// A timestamp's text ("12.500", "-0.250000" for a --time delta) as a JSON
// number: the same digits, leading zeros of the seconds dropped, since JSON
// has none; "null" for a text that holds no number.
std::string TimestampNumber(const std::string &text) {
  size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t dot = i;
  if (dot == digits) return "null";
  if (i < text.size() && text[i] == '.') {
    ++i;
    const size_t fraction = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == fraction) return "null";
  }
  if (i != text.size()) return "null";
  size_t lead = digits;
  while (lead + 1 < dot && text[lead] == '0') ++lead;
  return text.substr(0, digits) + text.substr(lead);
}

// The language a selector's code reads: LangMap's column 1 is German.
const char *LanguageOf(uint8_t sel) {
  return prh_text_language(sel) == PRH_LANG_GERMAN ? "German" : "English";
}

void AppendSelectorWords(std::string &s, uint8_t sel) {
  const unsigned code = sel & 0x7F;
  s += (sel & 0x80) ? "long," : "short,";
  s += LanguageOf(sel);
  if (code > 1) {
    s += ",code ";
    AppendNumber(s, code);
  }
}

// Why the fields are not shown, or what is wrong with them; empty when
// nothing is. The fields are not shown when the command's fixed part did
// not arrive or PayloadLen leaves no room for it.
std::string Problem(const Decoded &d, bool &fieldsShown) {
  const prh_decoded &x = d.fields;
  fieldsShown = false;
  prh_command_info info;
  if (!x.command || prh_command_describe(x.code, &info) != PRH_OK)
    return "no command has this code";
  const unsigned onLine = d.length > 4 ? d.length - 4 : 0;
  bool fixedReceived = true;
  for (unsigned i = 0; i < x.field_count; ++i)
    fixedReceived = fixedReceived && x.fields[i].present != 0;
  if (x.payload_len < info.min_payload || !fixedReceived)
    return "short: " + std::string(x.command) + " needs " + std::to_string(info.min_payload) +
           " payload bytes, PayloadLen is " + std::to_string(x.payload_len) + " and the line has " +
           std::to_string(onLine);
  fieldsShown = true;
  if (d.status == PRH_ELEN) return "PayloadLen above 46";
  if (d.status == PRH_ETRUNC)
    return "truncated: PayloadLen is " + std::to_string(x.payload_len) + ", the line has " +
           std::to_string(onLine) + " payload bytes";
  return "";
}

void AppendTextField(std::string &s, const Decoded &d, const prh_field &f) {
  const uint8_t *b = d.tg.bytes + f.offset;
  switch (f.kind) {
    case PRH_FIELD_NUMBER:
      AppendNumber(s, f.value);
      break;
    case PRH_FIELD_WORD:
    case PRH_FIELD_SIGNED:
      AppendNumber(s, f.value);
      s += '(';
      AppendHex(s, static_cast<unsigned>(f.value) & 0xFFFF, 4);
      s += ')';
      break;
    case PRH_FIELD_BYTE:
      AppendHex(s, static_cast<unsigned>(f.value) & 0xFF, 2);
      break;
    case PRH_FIELD_FLAG:
      s += f.value ? "yes" : "no";
      break;
    case PRH_FIELD_SELECTOR:
      AppendHex(s, static_cast<unsigned>(f.value) & 0xFF, 2);
      s += '(';
      AppendSelectorWords(s, static_cast<uint8_t>(f.value));
      s += ')';
      break;
    case PRH_FIELD_TEXT:
      s += '"';
      s += ShowWireText(b, f.len);
      s += '"';
      break;
    default:  // PRH_FIELD_BYTES
      s += '[';
      for (unsigned i = 0; i < f.len; ++i) {
        if (i) s += ',';
        AppendHex(s, b[i], 2);
      }
      s += ']';
  }
}

void AppendJsonField(std::string &s, const Decoded &d, const prh_field &f) {
  const uint8_t *b = d.tg.bytes + f.offset;
  switch (f.kind) {
    case PRH_FIELD_FLAG:
      s += f.value ? "true" : "false";
      break;
    case PRH_FIELD_SELECTOR: {
      const auto sel = static_cast<uint8_t>(f.value);
      s += "{\"byte\":";
      AppendNumber(s, sel);
      s += ",\"long\":";
      s += (sel & 0x80) ? "true" : "false";
      s += ",\"lang\":";
      AppendNumber(s, sel & 0x7F);
      s += ",\"language\":\"";
      s += LanguageOf(sel);
      s += "\"}";
      break;
    }
    case PRH_FIELD_TEXT:
      s += JsonWireText(b, f.len);
      break;
    case PRH_FIELD_BYTES:
      s += '[';
      for (unsigned i = 0; i < f.len; ++i) {
        if (i) s += ',';
        AppendNumber(s, b[i]);
      }
      s += ']';
      break;
    default:
      AppendNumber(s, f.value);
  }
}

}  // namespace

std::string NodeList(uint8_t mask) {
  std::string s;
  for (int n = 0; n < 8; ++n) {
    if (!(mask & (1 << n))) continue;
    if (!s.empty()) s += ',';
    s += static_cast<char>('0' + n);
  }
  return s.empty() ? "none" : s;
}

Decoded Decode(const Telegram &t, unsigned length) {
  Decoded d;
  d.tg = t;
  d.length = length;
  d.status = prh_decode(&d.tg, length, &d.fields);
  return d;
}

std::string RenderText(const Decoded &d) {
  const prh_decoded &x = d.fields;
  std::string s;
  s.reserve(256);
  s += x.command ? x.command : "unassigned";
  s += " from=";
  AppendNumber(s, x.sender);
  s += " to=";
  s += NodeList(x.dest_mask);
  if (!x.command) {
    s += " code=";
    AppendHex(s, x.code, 2);
  }
  bool shown;
  const std::string problem = Problem(d, shown);
  for (unsigned i = 0; shown && i < x.field_count; ++i) {
    s += ' ';
    s += x.fields[i].name;
    s += '=';
    AppendTextField(s, d, x.fields[i]);
  }
  if (!problem.empty()) s += " (" + problem + ")";
  return s;
}

std::string RenderJson(const Decoded &d) {
  const prh_decoded &x = d.fields;
  std::string s;
  s.reserve(512);
  s += "{\"command\":\"";
  s += x.command ? x.command : "unassigned";
  s += "\",\"code\":";
  AppendNumber(s, x.code);
  s += ",\"raw\":\"";
  s += FormatBytes(d.tg, d.length);
  s += "\",\"byte0\":";
  AppendNumber(s, x.byte0);
  if (d.line) {
    s += ",\"line\":";
    AppendNumber(s, d.line);
  }
  if (!d.timestamp.empty()) {
    s += ",\"timestamp\":" + TimestampNumber(d.timestamp);
    s += ",\"timestampText\":" + JsonString(d.timestamp);
  }
  if (!d.comment.empty()) s += ",\"comment\":" + JsonString(d.comment);
  s += ",\"from\":";
  AppendNumber(s, x.sender);
  s += ",\"to\":[";
  bool first = true;
  for (int n = 0; n < 8; ++n) {
    if (!(x.dest_mask & (1 << n))) continue;
    if (!first) s += ',';
    s += static_cast<char>('0' + n);
    first = false;
  }
  s += "],\"payloadLen\":";
  AppendNumber(s, x.payload_len);
  bool shown;
  const std::string problem = Problem(d, shown);
  for (unsigned i = 0; shown && i < x.field_count; ++i) {
    s += ",\"";
    s += x.fields[i].name;
    s += "\":";
    AppendJsonField(s, d, x.fields[i]);
  }
  if (!problem.empty()) s += ",\"problem\":" + JsonString(problem);
  s += '}';
  return s;
}

}  // namespace prh_tool
