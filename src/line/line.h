// The line grammar of telegrams: one line of text into a prh_line, a
// telegram's bytes into text (prh_line.h).
#ifndef PRH_LINE_LINE_H
#define PRH_LINE_LINE_H

#include <cstddef>

#include "prh_line.h"

namespace prh {

int ParseLine(const char *text, size_t len, prh_line *out, char *message, size_t size);
int FormatLine(const Telegram *t, unsigned length, char *out, size_t size);

}  // namespace prh

#endif
