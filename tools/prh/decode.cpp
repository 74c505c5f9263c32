#include "decode.h"

#include <cstdio>

#include "line.h"
#include "prh_node.h"
#include "text1252.h"

namespace prh_tool {

namespace {

constexpr unsigned kMaxPayload = 46;  // bytes 4..49

// A 16-bit field, high byte first as on the wire.
uint16_t Get16(const Telegram &t, unsigned pos) {
  return static_cast<uint16_t>(t.bytes[pos] << 8 | t.bytes[pos + 1]);
}

// Appends fields read from fixed payload positions.
class FieldReader {
 public:
  FieldReader(const Telegram &t, Decoded &d) : t_(t), d_(d) {}

  void Number(const char *name, unsigned pos) { Add(name, Field::kNumber, t_.bytes[pos]); }
  void Word(const char *name, unsigned pos) { Add(name, Field::kWord, Get16(t_, pos)); }
  void Signed(const char *name, unsigned pos) {
    Add(name, Field::kSigned, static_cast<int16_t>(Get16(t_, pos)));
  }
  void Byte(const char *name, unsigned pos) { Add(name, Field::kByte, t_.bytes[pos]); }
  void Selector(const char *name, unsigned pos) { Add(name, Field::kSelector, t_.bytes[pos]); }
  void Text(const char *name, unsigned pos, unsigned len) {
    Field f = Make(name, Field::kText);
    f.text.assign(reinterpret_cast<const char *>(t_.bytes + pos), len);
    d_.fields.push_back(f);
  }
  void Bytes(const char *name, unsigned pos, unsigned len) {
    Field f = Make(name, Field::kBytes);
    f.bytes.assign(t_.bytes + pos, t_.bytes + pos + len);
    d_.fields.push_back(f);
  }
  void Flag(const char *name, bool on) { Add(name, Field::kFlag, on ? 1 : 0); }
  void Add(const char *name, Field::Kind kind, long value) {
    Field f = Make(name, kind);
    f.value = value;
    d_.fields.push_back(f);
  }

  // Text behind a fixed part: as many bytes as PayloadLen announces beyond
  // it, and as the line gave.
  unsigned TailLen(unsigned fixedPayload, unsigned length) const {
    const unsigned start = 4 + fixedPayload;
    const unsigned byLen = d_.payloadLen > fixedPayload ? d_.payloadLen - fixedPayload : 0;
    const unsigned byLine = length > start ? length - start : 0;
    return byLen < byLine ? byLen : byLine;
  }

 private:
  static Field Make(const char *name, Field::Kind kind) {
    Field f;
    f.name = name;
    f.kind = kind;
    return f;
  }

  const Telegram &t_;
  Decoded &d_;
};

// The unit descriptor as replies lay it out: format, bounds high byte
// first, five characters.
void UnitFields(FieldReader &r, unsigned pos) {
  r.Byte("unitFmt", pos);
  r.Signed("unitMin", pos + 1);
  r.Signed("unitMax", pos + 3);
  r.Text("unit", pos + 5, 5);
}

void DecodePayload(const Telegram &t, unsigned length, Decoded &d) {
  FieldReader r(t, d);
  switch (d.code) {
    case PRH_CMD_BROADCAST_VAL:
      r.Number("val", 4);
      r.Word("value", 5);
      r.Byte("status", 7);
      break;
    case PRH_CMD_VAL_PFL_RPL: {
      r.Number("val", 4);
      r.Byte("attrA", 5);
      r.Byte("attrB", 6);
      r.Number("srcNode", 7);
      r.Number("srcVal", 8);
      UnitFields(r, 9);
      r.Word("ident", 19);
      r.Number("size", 21);
      r.Text("name", 22, r.TailLen(18, length));
      break;
    }
    case PRH_CMD_PRM_RPL:
      r.Number("prm", 4);
      r.Word("value", 5);
      r.Word("number", 7);  // numeric meaning, pending or plain value
      r.Flag("edit", (t.bytes[9] & 0x80) != 0);
      r.Number("size", 10);
      r.Text("text", 11, r.TailLen(7, length));
      break;
    case PRH_CMD_PRM_PFL_RPL:
      r.Number("prm", 4);
      r.Byte("attrA", 5);
      r.Byte("attrB", 6);
      r.Byte("flags", 7);
      r.Word("min", 8);
      r.Word("max", 10);
      UnitFields(r, 12);
      r.Word("ident", 22);
      r.Number("size", 24);
      r.Text("name", 25, r.TailLen(21, length));
      break;
    case PRH_CMD_TX_DAT_SET: {
      r.Number("dataSet", 4);
      r.Word("reserved", 5);
      r.Word("length", 7);
      r.Bytes("hdr", 9, 4);
      const unsigned len = Get16(t, 7);
      const unsigned tail = r.TailLen(9, length);
      r.Bytes("data", 13, len < tail ? len : tail);
      break;
    }
    case PRH_CMD_SET_VAL_PFL:
      r.Number("val", 4);
      r.Selector("sel", 5);
      r.Byte("unitFmt", 6);
      // The host's builder lays the bounds low byte first, this node reads
      // them high byte first: show both readings.
      r.Signed("unitMin", 7);
      r.Add("unitMinLowFirst", Field::kSigned,
            static_cast<int16_t>(t.bytes[7] | (t.bytes[8] << 8)));
      r.Signed("unitMax", 9);
      r.Add("unitMaxLowFirst", Field::kSigned,
            static_cast<int16_t>(t.bytes[9] | (t.bytes[10] << 8)));
      r.Text("unit", 11, 5);
      r.Text("name", 16, r.TailLen(12, length));
      break;
    case PRH_CMD_SET_PRM:
    case PRH_CMD_EDT_PRM:
      r.Number("prm", 4);
      r.Word("value", 5);
      break;
    case PRH_CMD_SET_DFLT:
      r.Byte("groupByte", 4);
      r.Add("group", Field::kByte, t.bytes[4] & 0x0E);
      r.Flag("andBelow", (t.bytes[4] & 0x10) != 0);
      break;
    case PRH_CMD_REQ_VAL:
      r.Number("val", 4);
      break;
    case PRH_CMD_REQ_VAL_PFL:
      r.Number("val", 4);
      r.Selector("sel", 5);
      break;
    case PRH_CMD_REQ_PRM:
    case PRH_CMD_REQ_PRM_PFL:
      r.Number("prm", 4);
      r.Selector("sel", 5);
      break;
    case PRH_CMD_DAT_SET_REQ:
      r.Number("dataSet", 4);
      r.Word("word", 5);
      break;
    case PRH_CMD_REQ_RST_DFLT:
    case PRH_CMD_EDT_DFLT:
      r.Number("prm", 4);
      break;
    default:
      break;
  }
}

std::string Hex(long v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*lX", digits, v & (digits == 2 ? 0xFF : 0xFFFF));
  return buf;
}

// The language a selector's code reads: LangMap's column 1 is German.
const char *LanguageOf(uint8_t sel) {
  return prh_text_language(sel) == PRH_LANG_GERMAN ? "German" : "English";
}

std::string SelectorWords(uint8_t sel) {
  const uint8_t code = sel & 0x7F;
  std::string s = (sel & 0x80) ? "long," : "short,";
  s += LanguageOf(sel);
  if (code > 1) s += ",code " + std::to_string(code);
  return s;
}

}  // namespace

std::string NodeList(uint8_t mask) {
  std::string s;
  for (int n = 0; n < 8; ++n) {
    if (!(mask & (1 << n))) continue;
    if (!s.empty()) s += ',';
    s += std::to_string(n);
  }
  return s.empty() ? "none" : s;
}

Decoded Decode(const Telegram &t, unsigned length) {
  Decoded d;
  d.raw = FormatBytes(t, length);
  d.byte0 = t.bytes[0];
  d.code = t.bytes[3] & 0xF8;
  d.from = t.bytes[3] & 0x07;
  d.destMask = t.bytes[1];
  d.payloadLen = t.bytes[2];
  prh_command_info info;
  const prh_command_info *cmd = prh_command_describe(d.code, &info) == PRH_OK ? &info : nullptr;
  if (!cmd) {
    d.command = "unassigned";
    d.problem = "no command has this code";
    return d;
  }
  d.command = cmd->name;
  const unsigned onLine = length > 4 ? length - 4 : 0;
  if (d.payloadLen < cmd->min_payload || onLine < cmd->min_payload) {
    d.problem = "short: " + d.command + " needs " + std::to_string(cmd->min_payload) +
                " payload bytes, PayloadLen is " + std::to_string(d.payloadLen) +
                " and the line has " + std::to_string(onLine);
    return d;
  }
  if (d.payloadLen > kMaxPayload)
    d.problem = "PayloadLen above 46";
  else if (onLine < d.payloadLen)
    d.problem = "truncated: PayloadLen is " + std::to_string(d.payloadLen) + ", the line has " +
                std::to_string(onLine) + " payload bytes";
  DecodePayload(t, length, d);
  return d;
}

std::string RenderText(const Decoded &d) {
  std::string s = d.command + " from=" + std::to_string(d.from) + " to=" + NodeList(d.destMask);
  if (d.command == "unassigned") s += " code=" + Hex(d.code, 2);
  for (const Field &f : d.fields) {
    s += ' ' + f.name + '=';
    switch (f.kind) {
      case Field::kNumber:
        s += std::to_string(f.value);
        break;
      case Field::kWord:
      case Field::kSigned:
        s += std::to_string(f.value) + '(' + Hex(f.value, 4) + ')';
        break;
      case Field::kByte:
        s += Hex(f.value, 2);
        break;
      case Field::kFlag:
        s += f.value ? "yes" : "no";
        break;
      case Field::kSelector:
        s += Hex(f.value, 2) + '(' + SelectorWords(static_cast<uint8_t>(f.value)) + ')';
        break;
      case Field::kText:
        s += '"' +
             ShowWireText(reinterpret_cast<const unsigned char *>(f.text.data()), f.text.size()) +
             '"';
        break;
      case Field::kBytes: {
        std::string b;
        for (uint8_t x : f.bytes) b += (b.empty() ? "" : ",") + Hex(x, 2);
        s += '[' + b + ']';
        break;
      }
    }
  }
  if (!d.problem.empty()) s += " (" + d.problem + ")";
  return s;
}

std::string RenderJson(const Decoded &d) {
  std::string s = "{\"command\":" + JsonString(d.command) + ",\"code\":" + std::to_string(d.code) +
                  ",\"raw\":" + JsonString(d.raw) + ",\"byte0\":" + std::to_string(d.byte0);
  if (d.line) s += ",\"line\":" + std::to_string(d.line);
  if (!d.timestamp.empty()) s += ",\"timestamp\":" + JsonString(d.timestamp);
  if (!d.comment.empty()) s += ",\"comment\":" + JsonString(d.comment);
  s += ",\"from\":" + std::to_string(d.from) + ",\"to\":[";
  bool first = true;
  for (int n = 0; n < 8; ++n) {
    if (!(d.destMask & (1 << n))) continue;
    s += (first ? "" : ",") + std::to_string(n);
    first = false;
  }
  s += "],\"payloadLen\":" + std::to_string(d.payloadLen);
  for (const Field &f : d.fields) {
    s += ",\"" + f.name + "\":";
    switch (f.kind) {
      case Field::kFlag:
        s += f.value ? "true" : "false";
        break;
      case Field::kSelector: {
        const uint8_t sel = static_cast<uint8_t>(f.value);
        s += "{\"byte\":" + std::to_string(sel) + ",\"long\":" + ((sel & 0x80) ? "true" : "false") +
             ",\"lang\":" + std::to_string(sel & 0x7F) +
             ",\"language\":" + JsonString(LanguageOf(sel)) + "}";
        break;
      }
      case Field::kText:
        s += JsonWireText(reinterpret_cast<const unsigned char *>(f.text.data()), f.text.size());
        break;
      case Field::kBytes: {
        s += '[';
        for (size_t i = 0; i < f.bytes.size(); ++i)
          s += (i ? "," : "") + std::to_string(f.bytes[i]);
        s += ']';
        break;
      }
      default:
        s += std::to_string(f.value);
    }
  }
  if (!d.problem.empty()) s += ",\"problem\":" + JsonString(d.problem);
  return s + "}";
}

}  // namespace prh_tool
