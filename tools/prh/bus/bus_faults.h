// Faults the bus injects into the copies it delivers, drawn so that the
// same seed and the same traffic give the same faults: every draw is a hash
// of the seed, the sender, the sender's own telegram count and the
// receiver, so it does not depend on who else is connected or on timing.
#ifndef PRH_TOOL_BUS_FAULTS_H
#define PRH_TOOL_BUS_FAULTS_H

#include <cstdint>
#include <string>

namespace prh_tool {

struct FaultSettings {
  double drop = 0, duplicate = 0, corrupt = 0, reorder = 0;  // probabilities 0..1
  long delayMs = 0, jitterMs = 0;
  bool Any() const {
    return drop > 0 || duplicate > 0 || corrupt > 0 || reorder > 0 || delayMs > 0 || jitterMs > 0;
  }
};

// What happens to one copy.
struct FaultDraw {
  bool drop = false;
  bool duplicate = false;
  int corruptBit = -1;  // the bit flipped (0 .. 8*length-1), -1: none
  bool reorder = false;
  long delayMs = 0;
};

// `length`: the bytes of the record the copy carries.
FaultDraw DrawFaults(const FaultSettings &f, uint64_t seed, uint64_t sender, uint64_t count,
                     uint64_t receiver, unsigned length);

// Parses a probability (0..1, a decimal fraction) and "MS[:JITTER]".
bool ParseProbability(const char *text, double &out);
bool ParseDelay(const char *text, long &ms, long &jitter);

}  // namespace prh_tool

#endif
