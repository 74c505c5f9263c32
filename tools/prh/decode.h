// Telegrams taken apart field by field, for people and for scripts.
#ifndef PRH_TOOL_DECODE_H
#define PRH_TOOL_DECODE_H

#include <string>
#include <vector>

#include "prh.h"

namespace prh_tool {

struct Field {
  enum Kind {
    kNumber,    // plain number
    kWord,      // 16-bit word: decimal and hex
    kSigned,    // signed 16-bit word: decimal and hex
    kByte,      // a byte best read in hex (attributes, flags, format)
    kFlag,      // yes / no
    kSelector,  // text selector
    kText,      // wire text
    kBytes,     // raw bytes
  };
  std::string name;
  Kind kind = kNumber;
  long value = 0;
  std::string text;  // kText: the raw wire bytes
  std::vector<uint8_t> bytes;
};

struct Decoded {
  std::string command;  // the command's name, or "unassigned"
  uint8_t code = 0;
  uint8_t from = 0;
  uint8_t destMask = 0;
  uint8_t payloadLen = 0;
  std::vector<Field> fields;
  std::string problem;  // why the fields could not be read, if so
  // Where the telegram came from, for the JSON form: its bytes as given,
  // and the input line's number (0: not from a file), comment and timestamp.
  std::string raw;
  uint8_t byte0 = 0;
  unsigned line = 0;
  std::string comment, timestamp;
};

// `length` is how many bytes the line gave; bytes beyond it are not read.
Decoded Decode(const Telegram &t, unsigned length);

std::string RenderText(const Decoded &d);
std::string RenderJson(const Decoded &d);

// "2,3,4" for a mask, "none" for 0.
std::string NodeList(uint8_t mask);

}  // namespace prh_tool

#endif
