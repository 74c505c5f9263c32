#include "tables_json.h"

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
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

// The most a description may hold, in bytes: far beyond any node's tables
// (the built-in node's takes 10 KiB), and a bound on what reading one costs
// whatever the file or pipe holds.
constexpr size_t kMostBytes = size_t{16} << 20;
// Arrays and objects inside each other: a description nests four deep.
constexpr size_t kMostNesting = 64;

std::string TooLarge() {
  return "the description is larger than 16 MiB (" + std::to_string(kMostBytes) + " bytes)";
}

// Line and column (from 1, columns in characters) of byte offsets of a
// text, asked for mostly in increasing order: each is counted on from the
// last one, so the positions of a whole parse cost one pass over the text.
class Cursor {
 public:
  Cursor(const char *text, size_t size) : text_(text), size_(size) {}
  std::string At(size_t offset) {
    if (offset > size_) offset = size_;
    if (offset < at_) at_ = 0, line_ = 1, column_ = 1;
    for (; at_ < offset; ++at_) {
      const auto b = static_cast<unsigned char>(text_[at_]);
      if (b == '\n') {
        ++line_;
        column_ = 1;
      } else if ((b & 0xC0u) != 0x80u) {
        ++column_;
      }
    }
    return "line " + std::to_string(line_) + ", column " + std::to_string(column_);
  }

 private:
  const char *text_;
  size_t size_, at_ = 0, line_ = 1, column_ = 1;
};

// The text as the JSON parser reads it, one byte at a time, leaving in
// *seen how far it has read: SAX events carry no position, and at each
// the parser has read exactly up to the end of the token it reports (an
// opening bracket, a key's closing quote).
struct Tracked {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;
  const char *p;
  const char **seen;
  reference operator*() const { return *p; }
  Tracked &operator++() {
    *seen = ++p;
    return *this;
  }
  Tracked operator++(int) {
    Tracked before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Tracked &o) const { return p == o.p; }
  bool operator!=(const Tracked &o) const { return p != o.p; }
};

// Builds the document from the parser's events, refusing what the parser
// takes but a description must not hold: a key twice in one object
// (reported with both positions, and the parse goes on to find the rest),
// nesting deeper than kMostNesting, and numbers beyond a double's range
// (which the parser reports as an error of its own kind). Every problem
// names its line and column, and its JSON path where it has one.
class Builder : public nlohmann::json_sax<Json> {
 public:
  Builder(const char *text, size_t size, const char *const &seen,
          std::vector<std::string> &problems)
      : text_(text), size_(size), seen_(seen), cursor_(text, size), problems_(problems) {}
  Builder(const Builder &) = delete;
  Builder &operator=(const Builder &) = delete;

  Json &Document() { return root_; }
  bool Refused() const { return refused_; }

  bool null() override { return Put(Json(nullptr)); }
  bool boolean(bool b) override { return Put(Json(b)); }
  bool number_integer(number_integer_t n) override { return Put(Json(n)); }
  bool number_unsigned(number_unsigned_t n) override { return Put(Json(n)); }
  bool number_float(number_float_t x, const string_t & /*text*/) override { return Put(Json(x)); }
  bool string(string_t &s) override { return Put(Json(std::move(s))); }
  bool binary(binary_t &b) override { return Put(Json::binary(std::move(b))); }
  bool start_object(std::size_t /*elements*/) override { return Open(Json::object()); }
  bool start_array(std::size_t /*elements*/) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t &k) override {
    Frame &f = frames_.back();
    f.key = k;
    const size_t start = TokenStart(static_cast<size_t>(seen_ - text_));
    const std::string at = cursor_.At(start);
    const auto first = f.keys.find(k);
    if (first == f.keys.end()) {
      f.keys.emplace(k, at);
    } else {
      problems_.push_back(Path() + ": duplicate key at " + at + " (first at " + first->second +
                          ")");
      refused_ = true;
    }
    return true;
  }

  bool parse_error(std::size_t position, const std::string &token,
                   const Json::exception &ex) override {
    refused_ = true;
    if (ex.id == 406) {
      // A number the parser read whole, just before the position.
      const size_t start = position >= token.size() ? position - token.size() : 0;
      const std::string path = Path();
      problems_.push_back((path.empty() ? "" : path + ": ") + "the number " + token +
                          " is out of range (" + cursor_.At(start) + ")");
      return false;
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 2:
    // syntax error ...": the parser's own words after its position, which
    // counts bytes; ours counts characters, as an editor does.
    std::string why = ex.what();
    const size_t tag = why.find("] ");
    if (tag != std::string::npos) why.erase(0, tag + 2);
    if (why.compare(0, 11, "parse error") == 0) {
      const size_t colon = why.find(": ");
      if (colon != std::string::npos) why.erase(0, colon + 2);
    }
    // A problem the lexer found ("; last read: '...'") is at the byte it
    // read last; a token out of place ("unexpected ...") at its start.
    // What the lexer last read can run back a long way: its end will do.
    const std::string lastRead = "; last read: '" + token + "'";
    const size_t read = why.find(lastRead);
    size_t start = position >= 1 ? position - 1 : 0;
    if (read != std::string::npos) {
      if (token.size() > kShownRead) {
        size_t cut = token.size() - kShownRead;
        while (cut < token.size() && (static_cast<unsigned char>(token[cut]) & 0xC0u) == 0x80u)
          ++cut;
        why.replace(read, lastRead.size(), "; last read: '..." + token.substr(cut) + "'");
      }
    } else if (position <= size_) {
      start = TokenStart(position);
    }
    problems_.push_back("malformed JSON at " + cursor_.At(start) + ": " + why);
    return false;
  }

 private:
  struct Frame {
    Json *value;
    std::string step;                         // from the container around it: ".name" or "[n]"
    std::string key;                          // an object's latest key
    std::map<std::string, std::string> keys;  // and where each first stood
  };

  // The step to the value the parser reads next, within the innermost
  // container ("" at the top).
  std::string NextStep() const {
    if (frames_.empty()) return "";
    const Frame &f = frames_.back();
    return f.value->is_array() ? "[" + std::to_string(f.value->size()) + "]" : "." + f.key;
  }
  // The JSON path of that value, as the description's problems name paths
  // ("params[3].min").
  std::string Path() const {
    std::string p;
    for (const Frame &f : frames_) p += f.step;
    p += NextStep();
    return p.empty() || p[0] != '.' ? p : p.substr(1);
  }

  // The value into its place: the document, the end of the array, or the
  // object's latest key (a key's second copy takes the place of the first,
  // the document being refused anyway).
  Json *Place(Json &&v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json &c = *frames_.back().value;
    if (c.is_array()) {
      c.push_back(std::move(v));
      return &c.back();
    }
    Json &slot = c[frames_.back().key];
    slot = std::move(v);
    return &slot;
  }
  bool Put(Json &&v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Json &&v) {
    if (frames_.size() >= kMostNesting) {
      problems_.push_back("malformed JSON at " +
                          cursor_.At(static_cast<size_t>(seen_ - text_) - 1) +
                          ": nested deeper than " + std::to_string(kMostNesting) + " levels");
      refused_ = true;
      return false;
    }
    std::string step = NextStep();
    frames_.push_back(Frame{Place(std::move(v)), std::move(step), {}, {}});
    return true;
  }
  bool Close() {
    frames_.pop_back();
    return true;
  }

  // The start of the token that ends just before byte `end`: a string
  // back to its opening quote (the nearest quote that no odd run of
  // backslashes escapes), a number or literal back over its letters.
  size_t TokenStart(size_t end) const {
    if (end == 0) return 0;
    size_t start = end - 1;
    auto word = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
             c == '+' || c == '-' || c == '.';
    };
    if (text_[start] == '"') {
      while (start > 0) {
        --start;
        if (text_[start] != '"') continue;
        size_t slashes = 0;
        while (slashes < start && text_[start - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) break;
      }
    } else if (word(text_[start])) {
      while (start > 0 && word(text_[start - 1])) --start;
    }
    return start;
  }

  // What the lexer last read, in a message: its last characters.
  static constexpr size_t kShownRead = 24;

  const char *text_;
  size_t size_;
  const char *const &seen_;
  Cursor cursor_;
  std::vector<std::string> &problems_;
  Json root_;
  std::vector<Frame> frames_;
  bool refused_ = false;
};

// Parses the JSON text [begin, end) into top; false with its problems
// when it is not one JSON value or holds what Builder refuses.
bool ParseJson(const char *begin, const char *end, Json &top, std::vector<std::string> &problems) {
  const char *seen = begin;
  Builder b(begin, static_cast<size_t>(end - begin), seen, problems);
  const bool parsed = Json::sax_parse(Tracked{begin, &seen}, Tracked{end, &seen}, &b);
  if (!parsed || b.Refused()) return false;
  top = std::move(b.Document());
  return true;
}

}  // namespace

bool ParseDescription(const std::string &json, Description &d, std::vector<std::string> &problems) {
  const size_t before = problems.size();
  if (json.size() > kMostBytes) {
    problems.push_back(TooLarge());
    return false;
  }
  // A byte-order mark is skipped, as the line readers skip one; positions
  // count from after it.
  const char *begin = json.data(), *end = begin + json.size();
  if (json.compare(0, 3, "\xEF\xBB\xBF") == 0) begin += 3;
  // The parser takes a NUL for the end of the text; no JSON text holds one
  // (a string writes it \u0000), so anything after it would go unread.
  if (const void *nul = std::memchr(begin, 0, static_cast<size_t>(end - begin))) {
    const auto at = static_cast<size_t>(static_cast<const char *>(nul) - begin);
    problems.push_back("malformed JSON at " + Cursor(begin, at).At(at) + ": a NUL character");
    return false;
  }
  Json top;
  if (!ParseJson(begin, end, top, problems)) return false;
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
  // Opened through the platform layer, so a UTF-8 name works on Windows.
  const bool in = path == "-";
  const int fd = in ? 0 : OpenRead(path);
  std::string text;
  bool large = false;
  long n = 0;
  if (fd >= 0) {
    // A file's size says at once whether it is too large; whatever it is,
    // no more than one byte beyond the limit is read, so a pipe or a file
    // that grows cannot make the tool hold more.
    struct stat st {};
    large = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<unsigned long long>(st.st_size) > kMostBytes;
    char buf[16 * 1024];
    while (!large && text.size() <= kMostBytes) {
      // At most sizeof buf: the count fits the read of every system (an
      // unsigned int on Windows).
      const auto want = static_cast<unsigned>(std::min(sizeof buf, kMostBytes + 1 - text.size()));
      n = static_cast<long>(read(fd, buf, want));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
  }
  const int err = errno;
  if (fd >= 0 && !in) close(fd);
  if (fd < 0 || n < 0) {
    // The caller puts the file's name before each problem.
    problems.push_back(std::string("cannot read: ") + std::strerror(err));
    return false;
  }
  if (large || text.size() > kMostBytes) {
    problems.push_back(TooLarge());
    return false;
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
