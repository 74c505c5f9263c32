// The tool's line grammar for telegrams: one telegram per line, its bytes in
// hex (spaces optional), 4 to 50 bytes from byte 0, optionally after a
// timestamp "(seconds.micros)" as capture logs write it; '#' starts a
// comment; blank lines carry nothing; '@' first starts a directive. The
// grammar is the library's (prh_line.h); this is its C++ face.
#ifndef PRH_TOOL_LINE_H
#define PRH_TOOL_LINE_H

#include <cstdio>
#include <string>
#include <vector>

#include "prh.h"

namespace prh_tool {

// A directive line is kError too ('@' is no hex digit), with the column of
// its '@', so that a reader of telegrams refuses it unless it looks at
// IsDirective; its words are in directive and args.
struct ParsedLine {
  enum Kind { kBlank, kTelegram, kError } kind = kBlank;
  Telegram tg{};          // bytes not on the line are 0
  unsigned length = 0;    // bytes given on the line
  unsigned column = 0;    // of the error, from 1
  std::string reason;     // of the error
  std::string comment;    // text after '#', without the '#'
  std::string timestamp;  // a leading "(seconds.micros)", without the parentheses
  bool isDirective = false;
  std::string directive;          // a directive's name, the word after '@'
  std::vector<std::string> args;  // and the words after it, up to its comment
};

ParsedLine ParseTelegramLine(const std::string &line);

// Why a timestamp (as ParsedLine holds it) does not fit a classic pcap
// record (32-bit seconds, microseconds), or empty when it does.
std::string PcapTimestampProblem(const std::string &timestamp);

// True when the line is a directive ('@' first after blanks).
bool IsDirective(const std::string &line);

// Why a parsed telegram is shorter than its PayloadLen announces, or empty
// when the line gives every payload byte.
std::string ShortTelegramReason(const ParsedLine &p);

// Bytes 0 .. 3 + PayloadLen (at most the whole record) as the grammar writes
// them: upper-case hex pairs separated by single spaces.
std::string FormatTelegram(const Telegram &t);
std::string FormatBytes(const Telegram &t, unsigned length);

// The same into a buffer of kLineBufSize bytes, without terminator; returns
// the characters written.
constexpr size_t kLineBufSize = 3 * 50 + 2;
size_t FormatBytesTo(char *out, const Telegram &t, unsigned length);

// One telegram line (FormatTelegram and a newline) to a stream.
void WriteTelegramLine(std::FILE *out, const Telegram &t);

// The number of bytes a record carries by its own header: 4 + PayloadLen,
// kept to 50.
unsigned RecordLength(const Telegram &t);

}  // namespace prh_tool

#endif
