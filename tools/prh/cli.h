// The prh tool's subcommands and what they share.
#ifndef PRH_TOOL_CLI_H
#define PRH_TOOL_CLI_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace prh_tool {

constexpr int kExitOk = 0;       // every line was taken
constexpr int kExitRefused = 1;  // some input line was refused
constexpr int kExitUsage = 2;    // bad options, or a file that cannot be used

int RunDecode(int argc, char **argv);
int RunNode(int argc, char **argv);
int RunBuild(int argc, char **argv);
int RunTables(int argc, char **argv);
int RunDemo(int argc, char **argv);
int RunPcap(int argc, char **argv);
int RunBus(int argc, char **argv);
int RunSend(int argc, char **argv);
int RunDump(int argc, char **argv);
int RunReplay(int argc, char **argv);
int RunRequest(int argc, char **argv);

// The bundled session, built into the tool.
extern const char kBundledSession[];

// Runs the node emulator over text, as `prh node` does over a file.
int RunNodeOnText(const std::string &text, bool decode);

// The longest input line the tool takes; the rest of a longer line is
// skipped without being held in memory.
constexpr size_t kMaxLineBytes = size_t{64} * 1024;
// The diagnostic for such a line.
std::string TooLongReason();

// One input line: its number, its text (without the line end), and whether
// it was longer than kMaxLineBytes (then `text` holds only its start).
struct InputLine {
  unsigned number;
  const std::string &text;
  bool tooLong;
};

// The byte-order-mark rule of every input of telegram lines: a UTF-8 BOM
// (EF BB BF) that leads the first line is skipped, however the input's
// bytes arrive (a first read may end inside it). Feed it the input's blocks
// in order and call End at the end of the input; `take(p, n)` gets the
// bytes that are the input's text.
class LeadingBom {
 public:
  template <class Take>
  void Feed(const char *p, size_t n, Take take) {
    if (!decided_) {
      size_t i = 0;
      while (i < n && held_ < sizeof kBom && p[i] == kBom[held_]) {
        ++held_;
        ++i;
      }
      if (held_ < sizeof kBom && i == n) return;  // all so far may begin one
      decided_ = true;
      if (held_ < sizeof kBom && held_ > 0) take(kBom, held_);  // it began like one: text
      p += i;
      n -= i;
    }
    if (n > 0) take(p, n);
  }
  // Bytes held that turned out to be no mark are text.
  template <class Take>
  void End(Take take) {
    if (!decided_ && held_ > 0) take(kBom, held_);
    decided_ = true;
  }

 private:
  static constexpr char kBom[3] = {'\xEF', '\xBB', '\xBF'};
  size_t held_ = 0;  // bytes of a mark seen so far
  bool decided_ = false;
};

// Calls `each` with every line of a file ("-" for stdin). LF, CR and CRLF
// end a line; a UTF-8 byte-order mark at the start of the input is skipped
// (LeadingBom).
// `beforeWait` runs whenever the reader has handed out every line it holds
// and is about to wait for more input, and once at the end: the moment to
// flush replies and save state; when it returns false nothing more is read.
// While `pending` (when given) says beforeWait has work left, such as a
// save to make again, beforeWait runs again at least once a second until
// input comes. `wake` (when given) says in how many milliseconds
// beforeWait has timed work (-1: none): it runs again then if no input
// came. False when the file cannot be read (errno says why).
bool ForEachLine(const std::string &path, const std::function<void(const InputLine &)> &each,
                 const std::function<bool()> &beforeWait = {},
                 const std::function<bool()> &pending = {}, const std::function<int()> &wake = {});

// The same over text held in memory, as if it were a file's bytes.
void ForEachLineOfText(const std::string &text, const std::function<void(const InputLine &)> &each);

// Flushes standard output. On a write error reports it once on stderr
// ("prh: write error: ...") and returns false.
bool FlushOutput();

// An input comment as it may be echoed: control bytes and DEL as \xNN.
std::string EscapeComment(const std::string &comment);

// Reports a refused input line on stderr.
void ReportLine(const std::string &source, unsigned line, unsigned column,
                const std::string &reason);

// A name (a file, an option's value) as a message shows it: control bytes,
// DEL and bytes that are not UTF-8 as \xNN, so a name cannot drive the
// terminal.
std::string Shown(const std::string &name);

// "seconds.micros" of the real-time clock: a timestamp of the line grammar.
std::string WallNow();

// " - did you mean 'X'?" for the closest of `candidates`, or empty.
std::string Suggestion(const std::string &name, const std::vector<std::string> &candidates);

// Each spelling prh prints of a command whose name in the library's table
// is `name` ("ReqPrm"): that name, the tool's request name ("req-prm") and
// the bindings' constant ("REQ_PRM"). prh_command_by_name takes every one;
// a refusal offers the nearest of them, in the spelling the user chose.
std::vector<std::string> CommandSpellings(const std::string &name);

// Opens every input file ("-" is standard input) once before any is read,
// so that a missing file stops the command before it writes anything, and
// reports the first that cannot be read ("prh: NAME: cannot read: ...").
// `ids` gets the device and inode of each.
struct FileId;
bool CheckInputs(const std::vector<std::string> &inputs, std::vector<FileId> &ids);

// Runs getopt_long with its own messages off (opterr 0); on '?' the caller
// reports the refused option with ReportBadOption, in getopt's words with
// the argument escaped.
int GetOption(int argc, char **argv, const char *shortopts, const struct option *longopts);
void ReportBadOption(char **argv, const char *shortopts);

// Parses a whole number (decimal, 0x hex, or negative) within [lo, hi].
bool ParseNumber(const char *text, long lo, long hi, long &out);

const char *ProgramVersion();

// For commands that take no arguments: handles --help (prints `help`) and
// refuses anything else. Returns -1 when the command should run, else the
// exit status.
int NoArgumentsCommand(int argc, char **argv, const char *help);

}  // namespace prh_tool

#endif
