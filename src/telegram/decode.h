// The decoder of every telegram of the bus, Windows-1252 text in UTF-8 and
// the match of a reply to its request: behind prh_decode.h.
#ifndef PRH_TELEGRAM_DECODE_H
#define PRH_TELEGRAM_DECODE_H

#include <cstddef>
#include <cstdint>

#include "prh_decode.h"

namespace prh {

int Decode(const Telegram *t, unsigned length, prh_decoded *out);
int TextUtf8(const uint8_t *text, unsigned len, char *out, size_t size);
int ReplyMatches(const Telegram *request, const Telegram *reply);

}  // namespace prh

#endif
