// What prh node prints and captures, and when it lets it out: output waits
// until the node is about to wait for input; from the first change of the
// parameter array on it waits for the save that keeps it, and when that
// save fails the replies it held are withheld (each named on stderr).
#ifndef PRH_TOOL_NODE_OUTPUT_H
#define PRH_TOOL_NODE_OUTPUT_H

#include <cstddef>
#include <string>
#include <vector>

#include "line.h"
#include "pcap_out.h"

namespace prh_tool {

class NodeOutput {
 public:
  // `decode`: telegrams get their decoded text; `all`: a withheld reply
  // leaves a note in its place.
  NodeOutput(bool decode, bool all) : decode_(decode), all_(all) {}

  // The capture (--pcap) that requests and replies also go to.
  PcapOut &Pcap() { return pcap_; }

  // From now on output waits for a save.
  void Hold() { holding_ = true; }
  bool Holding() const { return holding_; }

  // A line of output.
  void Out(const std::string &s);
  // A telegram the node sends that answers no request (a broadcast).
  void Broadcast(const Telegram &t);
  // The reply to line `line` of `source`, which read `input`.
  void Reply(const Telegram &t, const std::string &comment, const std::string &timestamp,
             const std::string &source, const std::string &input, unsigned line);
  // A request the node took or a reply it sent, for the capture; written
  // with the output, so a withheld reply stays out of it too.
  void Capture(const Telegram &t, const std::string &timestamp, unsigned char direction);

  // Lets out what waited for a save (`saved`), or, when the save failed,
  // withholds its replies: each is reported with its input line, and with
  // --all a note takes its place, so a co-process still gets one line.
  // `retry`: the save is to be made again, and output waits for it still.
  void Release(bool saved, bool retry);

  // Writes what is let out to the capture and standard output, and flushes
  // standard output; false when that fails.
  bool Send();
  // Takes out what is let out but not yet written, for a caller that
  // writes it elsewhere (a bus running a directive on its node).
  std::string TakeText();

 private:
  std::string &Sink() { return holding_ ? heldText_ : pending_; }
  // `input` null: the telegram answers no request.
  void Print(const Telegram &t, const std::string &comment, const std::string &timestamp,
             const std::string *input, unsigned line);

  // A reply in heldText_, and its input line in heldInputs_.
  struct HeldReply {
    size_t begin, end;
    size_t inputBegin, inputEnd;
    unsigned line;
  };
  struct Packet {
    Telegram t;
    std::string timestamp;
    unsigned char direction;
    bool held;
  };

  bool decode_;
  bool all_;
  bool holding_ = false;    // output waits for a save
  std::string pending_;     // output not yet written
  std::string heldText_;    // output waiting for a save
  std::string heldInputs_;  // the input lines of the replies in it
  std::string heldSource_;  // the input they come from (a block is one input)
  std::vector<HeldReply> heldReplies_;
  std::vector<Packet> packets_;
  PcapOut pcap_;
};

}  // namespace prh_tool

#endif
