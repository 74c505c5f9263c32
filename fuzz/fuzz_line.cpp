// Line fuzz target: any text through the library's line parser
// (prh_line_parse), the tool's layer over it and the decoder. Every span
// lies within the text, a refused line has a column on it and a message
// of the length it says, a line that parses prints back (prh_line_format)
// to the same bytes, and its decoded forms are built without reading
// outside the record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode.h"
#include "line.h"
#include "prh_line.h"

namespace {

void Within(prh_line_span s, size_t size) {
  if (s.offset > size || s.len > size - s.offset) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly the input's size, so that reading past it is caught.
  const std::vector<char> text(data, data + size);
  const char *chars = text.empty() ? nullptr : text.data();
  prh_line l;
  std::vector<char> why(PRH_LINE_MESSAGE_SIZE_FOR(size));
  const int kind = prh_line_parse(chars, size, &l, why.data(), why.size());
  if (kind != l.kind || kind < PRH_LINE_BLANK || kind > PRH_LINE_ERROR) std::abort();
  for (const prh_line_span s : {l.timestamp, l.comment, l.name}) Within(s, size);
  for (unsigned i = 0; i < l.arg_count && i < PRH_LINE_MAX_ARGS; ++i) Within(l.args[i], size);
  if (kind == PRH_LINE_ERROR) {
    if (l.error == PRH_LINE_OK || l.column == 0 || l.column > size) std::abort();
    if (l.message_len == 0 || std::strlen(why.data()) != l.message_len) std::abort();
  } else if (l.error != PRH_LINE_OK || l.column != 0 || why[0] != '\0') {
    std::abort();
  }

  // The tool's face of the same line agrees with it.
  const prh_tool::ParsedLine p = prh_tool::ParseTelegramLine(std::string(text.begin(), text.end()));
  if (p.kind == prh_tool::ParsedLine::kError && p.column == 0) std::abort();
  if ((p.kind == prh_tool::ParsedLine::kTelegram) != (kind == PRH_LINE_TELEGRAM)) std::abort();
  if (kind == PRH_LINE_ERROR && p.reason != std::string(why.data(), l.message_len)) std::abort();
  if (kind != PRH_LINE_TELEGRAM) return 0;

  if (l.length < 4 || l.length > 50 || p.length != l.length) std::abort();
  char printed[PRH_LINE_FORMAT_SIZE(50)];
  const int n = prh_line_format(&l.tg, l.length, printed, sizeof printed);
  if (n != static_cast<int>(3 * l.length - 1)) std::abort();
  prh_line again;
  if (prh_line_parse(printed, static_cast<size_t>(n), &again, nullptr, 0) != PRH_LINE_TELEGRAM ||
      again.length != l.length || std::memcmp(again.tg.bytes, l.tg.bytes, 50) != 0)
    std::abort();
  const prh_tool::Decoded d = prh_tool::Decode(l.tg, l.length);
  const std::string a = prh_tool::RenderText(d), b = prh_tool::RenderJson(d);
  if (a.empty() || b.empty() || b.front() != '{' || b.back() != '}') std::abort();
  return 0;
}
