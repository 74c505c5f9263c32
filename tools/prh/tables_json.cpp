#include "tables_json.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

#include "platform.h"
#include "text1252.h"

namespace prh_tool {

namespace {

using Json = nlohmann::json;

// Windows-1252 bytes 0x80..0x9F and their characters; the five without one
// stand for themselves (U+0081 ...), as the description writes them.
constexpr unsigned kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The Windows-1252 byte of code point c, or -1.
int ByteOf(unsigned c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (unsigned i = 0; i < 32; ++i)
    if (kHigh1252[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

// UTF-8 (as nlohmann hands strings over) into wire bytes; false for a
// character without a byte.
bool ToWire(const std::string &u, std::string &out) {
  out.clear();
  for (size_t i = 0; i < u.size();) {
    const auto b = static_cast<unsigned char>(u[i]);
    unsigned c = b, n = 0;
    if (b >= 0xF0) {
      c = b & 0x07u;
      n = 3;
    } else if (b >= 0xE0) {
      c = b & 0x0Fu;
      n = 2;
    } else if (b >= 0xC0) {
      c = b & 0x1Fu;
      n = 1;
    }
    if (n && i + n >= u.size()) return false;
    for (unsigned k = 1; k <= n; ++k) c = c << 6 | (static_cast<unsigned char>(u[i + k]) & 0x3Fu);
    const int w = ByteOf(c);
    if (w < 0) return false;
    out += static_cast<char>(w);
    i += n + 1;
  }
  return true;
}

// Reads the fields of one JSON object by name, collecting problems with
// their paths.
class Reader {
 public:
  // An entry at path; the top level (path "") leaves its arrays to Entries
  // and its unknown fields to ParseDescription.
  Reader(const Json &obj, std::string path, std::vector<std::string> &problems)
      : obj_(obj), path_(std::move(path)), problems_(problems) {
    if (!obj_.is_object()) Problem(path_ + ": not an object");
  }
  // Reports the fields of the entry that no read asked for.
  void Finish() {
    if (!obj_.is_object() || path_.empty()) return;
    for (auto it = obj_.begin(); it != obj_.end(); ++it)
      if (known_.find("," + it.key() + ",") == std::string::npos)
        Problem(path_ + "." + it.key() + ": no such field");
  }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  template <class T>
  void Number(const char *name, T &out) {
    const Json *v = Field(name);
    if (!v) return;
    const long long lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    if (!v->is_number_integer() || v->get<long long>() < lo || v->get<long long>() > hi) {
      Problem(At(name) + ": a whole number " + std::to_string(lo) + ".." + std::to_string(hi) +
              " is needed");
      return;
    }
    out = static_cast<T>(v->get<long long>());
  }
  // A text of exactly len wire bytes into out[0..len) and a final NUL when
  // withNul.
  void Text(const Json &v, const std::string &at, char *out, size_t len, bool withNul) {
    std::string wire;
    if (!v.is_string()) {
      Problem(at + ": not a string");
    } else if (!ToWire(v.get<std::string>(), wire)) {
      Problem(at + ": a character without a Windows-1252 byte");
    } else if (wire.size() != len) {
      Problem(at + ": " + std::to_string(wire.size()) + " characters, " + std::to_string(len) +
              " are needed");
    } else {
      std::memcpy(out, wire.data(), len);
      if (withNul) out[len] = '\0';
    }
  }
  template <size_t kSlot>
  void Pair(const char *name, char (&cols)[2][kSlot]) {
    const Json *v = Field(name);
    if (!v) return;
    if (!v->is_array() || v->size() != 2) {
      Problem(At(name) + ": an array of two texts (English, German) is needed");
      return;
    }
    for (size_t c = 0; c < 2; ++c)
      Text((*v)[c], At(name) + "[" + std::to_string(c) + "]", cols[c], kSlot - 1, true);
  }
  void Text5(const char *name, char (&out)[5]) {
    if (const Json *v = Field(name)) Text(*v, At(name), out, 5, false);
  }

 private:
  const Json *Field(const char *name) {
    known_ += std::string(",") + name + ",";
    if (!obj_.is_object()) return nullptr;
    auto it = obj_.find(name);
    if (it == obj_.end()) {
      Problem(At(name) + ": missing");
      return nullptr;
    }
    return &*it;
  }
  std::string At(const char *name) const { return path_.empty() ? name : path_ + "." + name; }
  void Problem(const std::string &p) { problems_.push_back(p); }

  const Json &obj_;
  std::string path_;
  std::vector<std::string> &problems_;
  std::string known_ = ",";
};

// The entries of one top-level array.
template <class T, class Fn>
void Entries(const Json &top, const char *name, size_t most, std::vector<T> &out,
             std::vector<std::string> &problems, Fn &&each) {
  auto it = top.find(name);
  if (it == top.end()) {
    problems.push_back(std::string(name) + ": missing");
    return;
  }
  if (!it->is_array()) {
    problems.push_back(std::string(name) + ": not an array");
    return;
  }
  if (it->size() > most) {
    problems.push_back(std::string(name) + ": " + std::to_string(it->size()) +
                       " entries, at most " + std::to_string(most));
    return;
  }
  out.assign(it->size(), T{});
  for (size_t i = 0; i < it->size(); ++i) {
    Reader r((*it)[i], std::string(name) + "[" + std::to_string(i) + "]", problems);
    each(r, out[i]);
    r.Finish();
  }
}

void PRH_CALL Collect(void *user, const char *msg) {
  static_cast<std::vector<std::string> *>(user)->push_back(msg);
}

}  // namespace

bool ParseDescription(const std::string &json, Description &d, std::vector<std::string> &problems) {
  const size_t before = problems.size();
  Json top;
  try {
    top = Json::parse(json);
  } catch (const Json::parse_error &e) {
    problems.push_back(std::string("malformed JSON: ") + e.what());
    return false;
  }
  if (!top.is_object()) {
    problems.push_back("the description is not a JSON object");
    return false;
  }
  {
    Reader roles(top, "", problems);
    roles.Number("nodeNumberPrm", d.tables.nodeNumberPrm);
    roles.Number("broadcastMaskPrm", d.tables.broadcastMaskPrm);
    roles.Number("blankTxtNr", d.tables.blankTxtNr);
    roles.Number("firstPasswordPrm", d.tables.firstPasswordPrm);
  }
  Entries(top, "params", PRH_MAX_PARAMS, d.params, problems, [](Reader &r, prh_param_descr &p) {
    r.Number("ident", p.ident);
    r.Number("txtNr", p.txtNr);
    r.Number("min", p.min);
    r.Number("max", p.max);
    r.Number("dflt", p.dflt);
    r.Number("attrA", p.attrA);
    r.Number("attrB", p.attrB);
    r.Number("flags", p.flags);
    r.Number("unitPrmNr", p.unitPrmNr);
  });
  Entries(top, "values", PRH_MAX_VALUES, d.values, problems, [](Reader &r, prh_value_descr &v) {
    r.Number("ident", v.ident);
    r.Number("txtNr", v.txtNr);
    r.Number("attrA", v.attrA);
    r.Number("attrB", v.attrB);
    r.Number("srcNodePrmNr", v.srcNodePrmNr);
    r.Number("srcValPrmNr", v.srcValPrmNr);
    r.Number("slot", v.slot);
    r.Number("unitPrmNr", v.unitPrmNr);
  });
  Entries(top, "texts", PRH_MAX_TEXTS, d.texts, problems, [](Reader &r, prh_text_rec &t) {
    r.Pair("shortTxt", t.shortTxt);
    r.Pair("longTxt", t.longTxt);
    r.Number("numMeaning", t.numMeaning);
    r.Number("unit", t.unit);
  });
  Entries(top, "units", PRH_MAX_UNITS, d.units, problems, [](Reader &r, prh_unit_descr &u) {
    r.Number("fmt", u.fmt);
    r.Number("min", u.min);
    r.Number("max", u.max);
    r.Text5("unitTxt", u.unitTxt);
  });
  for (auto it = top.begin(); it != top.end(); ++it) {
    static const char *const kKnown[] = {
        "nodeNumberPrm", "broadcastMaskPrm", "blankTxtNr", "firstPasswordPrm",
        "params",        "values",           "texts",      "units"};
    bool known = false;
    for (const char *k : kKnown) known = known || it.key() == k;
    if (!known) problems.push_back(it.key() + ": no such field");
  }
  if (problems.size() != before) return false;
  prh_tables &t = d.tables;
  t.params = d.params.empty() ? nullptr : d.params.data();
  t.paramCount = static_cast<uint16_t>(d.params.size());
  t.values = d.values.empty() ? nullptr : d.values.data();
  t.valueCount = static_cast<uint16_t>(d.values.size());
  t.texts = d.texts.empty() ? nullptr : d.texts.data();
  t.textCount = static_cast<uint16_t>(d.texts.size());
  t.units = d.units.empty() ? nullptr : d.units.data();
  t.unitCount = static_cast<uint16_t>(d.units.size());
  return prh_tables_check_all(&t, Collect, &problems) == 0;
}

bool ReadDescription(const std::string &path, Description &d, std::vector<std::string> &problems) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    // Opened through the platform layer, so a UTF-8 name works on Windows.
    const int fd = OpenRead(path);
    char buf[16 * 1024];
    long n = 0;
    while (fd >= 0 && (n = static_cast<long>(read(fd, buf, sizeof buf))) > 0)
      text.append(buf, static_cast<size_t>(n));
    const int err = errno;
    if (fd >= 0) close(fd);
    if (fd < 0 || n < 0) {
      // The caller puts the file's name before each problem.
      problems.push_back(std::string("cannot read: ") + std::strerror(err));
      return false;
    }
  }
  return ParseDescription(text, d, problems);
}

namespace {

std::string Wire(const char *bytes, size_t n) {
  return JsonWireText(reinterpret_cast<const unsigned char *>(bytes), n);
}

template <class T, class Fn>
void Array(std::ostringstream &o, const char *name, const T *items, unsigned n, bool last,
           Fn &&entry) {
  o << "  \"" << name << "\": [";
  for (unsigned i = 0; i < n; ++i) {
    o << (i ? ",\n    " : "\n    ");
    entry(items[i]);
  }
  o << (n ? "\n  ]" : "]") << (last ? "\n" : ",\n");
}

}  // namespace

std::string WriteDescription(const prh_tables &t) {
  std::ostringstream o;
  o << "{\n";
  o << "  \"nodeNumberPrm\": " << unsigned{t.nodeNumberPrm} << ",\n";
  o << "  \"broadcastMaskPrm\": " << unsigned{t.broadcastMaskPrm} << ",\n";
  o << "  \"blankTxtNr\": " << t.blankTxtNr << ",\n";
  o << "  \"firstPasswordPrm\": " << unsigned{t.firstPasswordPrm} << ",\n";
  Array(o, "params", t.params, t.paramCount, false, [&](const prh_param_descr &p) {
    o << "{\"ident\": " << p.ident << ", \"txtNr\": " << p.txtNr << ", \"min\": " << p.min
      << ", \"max\": " << p.max << ", \"dflt\": " << p.dflt << ", \"attrA\": " << unsigned{p.attrA}
      << ", \"attrB\": " << unsigned{p.attrB} << ", \"flags\": " << unsigned{p.flags}
      << ", \"unitPrmNr\": " << unsigned{p.unitPrmNr} << "}";
  });
  Array(o, "values", t.values, t.valueCount, false, [&](const prh_value_descr &v) {
    o << "{\"ident\": " << v.ident << ", \"txtNr\": " << v.txtNr
      << ", \"attrA\": " << unsigned{v.attrA} << ", \"attrB\": " << unsigned{v.attrB}
      << ", \"srcNodePrmNr\": " << unsigned{v.srcNodePrmNr}
      << ", \"srcValPrmNr\": " << unsigned{v.srcValPrmNr} << ", \"slot\": " << unsigned{v.slot}
      << ", \"unitPrmNr\": " << unsigned{v.unitPrmNr} << "}";
  });
  Array(o, "texts", t.texts, t.textCount, false, [&](const prh_text_rec &r) {
    o << "{\"shortTxt\": [" << Wire(r.shortTxt[0], 10) << ", " << Wire(r.shortTxt[1], 10)
      << "], \"longTxt\": [" << Wire(r.longTxt[0], 24) << ", " << Wire(r.longTxt[1], 24)
      << "], \"numMeaning\": " << r.numMeaning << ", \"unit\": " << unsigned{r.unit} << "}";
  });
  Array(o, "units", t.units, t.unitCount, true, [&](const prh_unit_descr &u) {
    o << "{\"fmt\": " << unsigned{u.fmt} << ", \"min\": " << u.min << ", \"max\": " << u.max
      << ", \"unitTxt\": " << Wire(u.unitTxt, 5) << "}";
  });
  o << "}\n";
  return o.str();
}

namespace {

// A C string literal of exactly these bytes: printable ASCII as it is,
// every other byte as a hex escape in a literal of its own, so that no
// following character joins the escape.
std::string CText(const char *bytes, size_t n) {
  std::string out = "\"";
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      out += static_cast<char>(b);
    } else {
      char esc[16];
      std::snprintf(esc, sizeof esc, "\" \"\\x%02X\" \"", b);
      out += esc;
    }
  }
  return out + "\"";
}

}  // namespace

std::string WriteTablesC(const prh_tables &t, const std::string &name) {
  std::ostringstream o;
  o << "/* The tables of a node, written by `prh tables --c " << name
    << "`: a prh_tables for a\n   build of the prh library's engine. */\n#include "
       "\"prh_tables.h\"\n\n";
  if (t.paramCount) {
    o << "static const prh_param_descr " << name << "_params[" << t.paramCount << "] = {\n";
    for (unsigned i = 0; i < t.paramCount; ++i) {
      const prh_param_descr &p = t.params[i];
      o << "    {" << p.ident << ", " << p.txtNr << ", " << p.min << ", " << p.max << ", " << p.dflt
        << ", " << unsigned{p.attrA} << ", " << unsigned{p.attrB} << ", " << unsigned{p.flags}
        << ", " << unsigned{p.unitPrmNr} << "}, /* " << i << " */\n";
    }
    o << "};\n";
  }
  if (t.valueCount) {
    o << "static const prh_value_descr " << name << "_values[" << t.valueCount << "] = {\n";
    for (unsigned i = 0; i < t.valueCount; ++i) {
      const prh_value_descr &v = t.values[i];
      o << "    {" << v.ident << ", " << v.txtNr << ", " << unsigned{v.attrA} << ", "
        << unsigned{v.attrB} << ", " << unsigned{v.srcNodePrmNr} << ", " << unsigned{v.srcValPrmNr}
        << ", " << unsigned{v.slot} << ", " << unsigned{v.unitPrmNr} << "}, /* " << i << " */\n";
    }
    o << "};\n";
  }
  if (t.textCount) {
    o << "static const prh_text_rec " << name << "_texts[" << t.textCount << "] = {\n";
    for (unsigned i = 0; i < t.textCount; ++i) {
      const prh_text_rec &r = t.texts[i];
      o << "    {{" << CText(r.shortTxt[0], 10) << ", " << CText(r.shortTxt[1], 10) << "},\n     {"
        << CText(r.longTxt[0], 24) << ", " << CText(r.longTxt[1], 24) << "},\n     " << r.numMeaning
        << ", " << unsigned{r.unit} << "}, /* " << i << " */\n";
    }
    o << "};\n";
  }
  if (t.unitCount) {
    o << "static const prh_unit_descr " << name << "_units[" << t.unitCount << "] = {\n";
    for (unsigned i = 0; i < t.unitCount; ++i) {
      const prh_unit_descr &u = t.units[i];
      o << "    {" << unsigned{u.fmt} << ", " << u.min << ", " << u.max << ", {";
      for (unsigned k = 0; k < 5; ++k)
        o << (k ? ", " : "") << static_cast<int>(static_cast<unsigned char>(u.unitTxt[k]));
      o << "}}, /* " << i << " */\n";
    }
    o << "};\n";
  }
  auto arr = [&](unsigned n, const char *suffix) {
    return n ? name + "_" + suffix : std::string("0");
  };
  o << "\nconst prh_tables " << name << " = {\n    " << arr(t.paramCount, "params") << ", "
    << t.paramCount << ", " << arr(t.valueCount, "values") << ", " << t.valueCount << ",\n    "
    << arr(t.textCount, "texts") << ", " << t.textCount << ", " << arr(t.unitCount, "units") << ", "
    << t.unitCount << ",\n    " << unsigned{t.nodeNumberPrm} << ", " << unsigned{t.broadcastMaskPrm}
    << ", " << t.blankTxtNr << ", " << unsigned{t.firstPasswordPrm} << "};\n";
  return o.str();
}

void UseDescription(const Description &d, bool numberChosen, std::vector<uint64_t> &buffer,
                    prh_node_config &cfg) {
  const prh_tables &t = d.tables;
  if (!numberChosen) cfg.node_number = static_cast<uint8_t>(t.params[t.nodeNumberPrm].dflt & 7);
  if (t.firstPasswordPrm != PRH_NO_PARAM)
    for (unsigned k = 0; k < 4; ++k) {
      const uint16_t pw = t.params[t.firstPasswordPrm + k].dflt;
      cfg.passwords[k] = pw <= PRH_PASSWORD_MAX ? pw : 0;
    }
  buffer.assign(prh_tables_buffer_size(&t) / 8, 0);
  cfg.tables = &t;
  cfg.buffer = buffer.data();
  cfg.buffer_size = buffer.size() * 8;
}

}  // namespace prh_tool
