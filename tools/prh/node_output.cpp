#include "node_output.h"

#include <cstdio>

#include "cli.h"
#include "decode.h"

namespace prh_tool {

void NodeOutput::Out(const std::string &s) {
  std::string &out = Sink();
  out += s;
  out += '\n';
}

std::string NodeOutput::TakeText() {
  std::string text;
  text.swap(pending_);
  return text;
}

void NodeOutput::Broadcast(const Telegram &t) { Print(t, "", "", nullptr, 0); }

void NodeOutput::Reply(const Telegram &t, const std::string &comment, const std::string &timestamp,
                       const std::string &source, const std::string &input, unsigned line) {
  if (holding_ && heldSource_ != source) heldSource_ = source;
  Print(t, comment, timestamp, &input, line);
}

void NodeOutput::Capture(const Telegram &t, const std::string &timestamp, unsigned char direction) {
  if (pcap_.IsOpen()) packets_.push_back({t, timestamp, direction, holding_});
}

void NodeOutput::Print(const Telegram &t, const std::string &comment, const std::string &timestamp,
                       const std::string *input, unsigned line) {
  std::string &out = Sink();
  const size_t begin = out.size();
  if (!timestamp.empty()) {
    out += '(';
    out += timestamp;
    out += ") ";
  }
  if (!decode_) {
    // The common case without a string per line.
    char buf[kLineBufSize];
    out.append(buf, FormatBytesTo(buf, t, RecordLength(t)));
  } else {
    out += FormatTelegram(t) + "  # " + RenderText(Decode(t, RecordLength(t)));
  }
  out += comment;
  out += '\n';
  if (holding_ && input) {
    heldReplies_.push_back(
        {begin, out.size(), heldInputs_.size(), heldInputs_.size() + input->size(), line});
    heldInputs_ += *input;
  }
}

void NodeOutput::Release(bool saved, bool retry) {
  if (saved) {
    pending_ += heldText_;
  } else {
    size_t from = 0;
    for (const HeldReply &r : heldReplies_) {
      pending_.append(heldText_, from, r.begin - from);
      const std::string input = heldInputs_.substr(r.inputBegin, r.inputEnd - r.inputBegin);
      std::fprintf(stderr, "prh: %s:%u: reply withheld, the store %s: %s\n",
                   Shown(heldSource_).c_str(), r.line, retry ? "is not yet saved" : "was not saved",
                   Shown(input).c_str());
      if (all_) pending_ += "#    (withheld: the store was not saved)\n";
      from = r.end;
    }
    pending_.append(heldText_, from, std::string::npos);
    std::vector<Packet> kept;
    for (Packet &k : packets_)
      if (!k.held || k.direction != kFromNode) kept.push_back(k);
    packets_.swap(kept);
  }
  heldText_.clear();
  heldReplies_.clear();
  heldInputs_.clear();
  holding_ = retry;
}

bool NodeOutput::Send() {
  for (Packet &k : packets_) pcap_.Write(k.t, RecordLength(k.t), k.timestamp, k.direction);
  packets_.clear();
  if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), stdout) == 0) {
    pending_.clear();
    return false;
  }
  pending_.clear();
  return FlushOutput();
}

}  // namespace prh_tool
