// Telegrams taken apart by the library's decoder (prh_decode.h) and printed
// for people and for scripts.
#ifndef PRH_TOOL_DECODE_H
#define PRH_TOOL_DECODE_H

#include <string>

#include "prh.h"
#include "prh_decode.h"
#include "prh_tables.h"

namespace prh_tool {

struct Decoded {
  Telegram tg{};         // the record; texts are read from it
  unsigned length = 0;   // bytes the line gave; bytes beyond them are not read
  prh_decoded fields{};  // what prh_decode found
  int status = 0;        // prh_decode's result
  // Where the telegram came from, for the JSON form: the input line's
  // number (0: not from a file), comment and timestamp.
  unsigned line = 0;
  std::string comment, timestamp;
};

Decoded Decode(const Telegram &t, unsigned length);

std::string RenderText(const Decoded &d);
std::string RenderJson(const Decoded &d);

// Names the parameter and the value a decoded telegram carries from the
// tables of a description: prm=10 "Language" after the text form of
// RenderText, "prmName":"Language" inside the object of RenderJson.
void AppendNames(std::string &out, const Decoded &d, const prh_tables &t, bool json);

// "2,3,4" for a mask, "none" for 0.
std::string NodeList(uint8_t mask);

}  // namespace prh_tool

#endif
