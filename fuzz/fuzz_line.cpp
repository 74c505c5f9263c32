// Line fuzz target: any text through the tool's telegram line parser and
// decoder. A line that parses must print back to the same bytes, and its
// decoded forms must be built without reading outside the record.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decode.h"
#include "line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const prh_tool::ParsedLine p = prh_tool::ParseTelegramLine(text);
  if (p.kind == prh_tool::ParsedLine::kError && p.column == 0) std::abort();
  if (p.kind != prh_tool::ParsedLine::kTelegram) return 0;
  if (p.length < 4 || p.length > 50) std::abort();
  const std::string printed = prh_tool::FormatBytes(p.tg, p.length);
  const prh_tool::ParsedLine again = prh_tool::ParseTelegramLine(printed);
  if (again.kind != prh_tool::ParsedLine::kTelegram || again.length != p.length) std::abort();
  for (unsigned i = 0; i < 50; ++i)
    if (again.tg.bytes[i] != p.tg.bytes[i]) std::abort();
  const prh_tool::Decoded d = prh_tool::Decode(p.tg, p.length);
  const std::string a = prh_tool::RenderText(d), b = prh_tool::RenderJson(d);
  if (a.empty() || b.empty() || b.front() != '{' || b.back() != '}') std::abort();
  return 0;
}
