/*
 * prh_line.h - telegrams as lines of text: the grammar of `prh`'s input
 * files, capture logs and the virtual bus.
 *
 * One line holds one of:
 *
 *   - a telegram: its bytes in hex from byte 0, two digits a byte, blanks
 *     (space, tab, CR) optional between bytes, 4 to 50 bytes; optionally
 *     after a timestamp "(seconds.micros)" as capture logs write it, e.g.
 *     "(1700000000.250000) 00 80 02 93 0A 00";
 *   - a directive: '@' first after blanks, then a name and arguments as
 *     words separated by blanks ("@write 0 1234"); the node emulator runs
 *     them, everything else skips or refuses them;
 *   - nothing: blanks, or a timestamp alone.
 *
 * '#' starts a comment on any line; it runs to the end of the line.
 *
 * prh_line_parse reads a line into a caller's prh_line; prh_line_format
 * writes a telegram's bytes as the grammar writes them. Both work on
 * strings in memory: no I/O, no allocation, no locale, no state; either may
 * be called from any thread at any time. The text of a line need not be
 * NUL-terminated, and it may hold any bytes (a NUL is no hex digit).
 * Columns count bytes of the line from 1, so a line in UTF-8 is reported
 * by the byte an editor's byte column shows.
 *
 * A host that reads a capture log:
 *
 *     prh_line l;
 *     char why[PRH_LINE_MESSAGE_SIZE];
 *     if (prh_line_parse(text, len, &l, why, sizeof why) == PRH_LINE_TELEGRAM)
 *       handle(&l.tg, l.length, l.ts_seconds, l.ts_micros);
 *     else if (l.kind == PRH_LINE_ERROR)
 *       fprintf(stderr, "%s:%u:%u: %s\n", file, number, (unsigned)l.column, why);
 */
#ifndef PRH_LINE_H
#define PRH_LINE_H

#include <stddef.h>
#include <stdint.h>

#include "prh_node.h" /* Telegram, PRH_API, PRH_CALL, error codes */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- What a line holds ----------------------------------------------------- */

#define PRH_LINE_BLANK 0     /**< no telegram and no directive: blanks, a comment, a timestamp */
#define PRH_LINE_TELEGRAM 1  /**< a telegram of 4 to 50 bytes */
#define PRH_LINE_DIRECTIVE 2 /**< '@' first after blanks */
#define PRH_LINE_ERROR 3     /**< the grammar refuses the line: error, column and message say why */

/* ---- Why the grammar refuses a line (prh_line.error) ----------------------- */

#define PRH_LINE_OK 0          /**< no error */
#define PRH_LINE_EOPEN 1       /**< a leading '(' without its ')' */
#define PRH_LINE_ETIMESTAMP 2  /**< "(...)" that is no "(seconds.micros)" */
#define PRH_LINE_ENOT_HEX 3    /**< a character that is neither hex digit nor blank */
#define PRH_LINE_ESPLIT_BYTE 4 /**< a blank between the two digits of a byte */
#define PRH_LINE_EODD 5        /**< an odd number of hex digits */
#define PRH_LINE_ETOO_LONG 6   /**< more than 50 bytes */
#define PRH_LINE_ETOO_SHORT 7  /**< 1 to 3 bytes */

/** The most directive arguments whose spans prh_line holds; arg_count
 *  counts them all. */
#define PRH_LINE_MAX_ARGS 8

/** A message buffer of this size holds the message of any line of up to 32
 *  bytes, and every message but that of a malformed timestamp (which quotes
 *  it, each byte as up to four characters) of a line of any length. */
#define PRH_LINE_MESSAGE_SIZE 192

/** The message buffer that holds any message for a line of len bytes. */
#define PRH_LINE_MESSAGE_SIZE_FOR(len) (4 * (size_t)(len) + PRH_LINE_MESSAGE_SIZE)

/** Where a part of the line lies: bytes [offset, offset + len) of the text
 *  given to prh_line_parse. {0, 0} when absent. */
typedef struct prh_line_span {
  size_t offset;
  size_t len;
} prh_line_span;

/** A line taken apart. Spans are offsets into the caller's text, so the
 *  struct holds no pointer and may be copied or kept apart from the text.
 *  The caller allocates it; prh_line_parse keeps, forever, the layout it
 *  has in this version (a later layout comes with a function that takes
 *  the struct's size, by the growth rule of prh_node.h). */
typedef struct prh_line {
  uint64_t ts_seconds;     /**< the timestamp's seconds (UINT64_MAX when above); 0 without */
  uint32_t ts_micros;      /**< its first six decimals, 0..999999; later ones are dropped */
  uint8_t has_timestamp;   /**< 1 when the line starts with a well-formed "(seconds.micros)" */
  uint8_t has_comment;     /**< 1 when the line has a '#' (the comment may be empty) */
  uint8_t kind;            /**< PRH_LINE_BLANK, _TELEGRAM, _DIRECTIVE or _ERROR */
  uint8_t error;           /**< PRH_LINE_OK or, for PRH_LINE_ERROR, PRH_LINE_E... */
  size_t column;           /**< the error's column, from 1 (bytes); 0 without error */
  size_t message_len;      /**< the error message's length without NUL (also when cut short) */
  prh_line_span timestamp; /**< the timestamp's text inside the parentheses ("12.500") */
  prh_line_span comment;   /**< the text after '#', without it, to the end of the line */
  prh_line_span name;      /**< a directive's name, the word after '@' (len 0: none) */
  unsigned arg_count;      /**< a directive's arguments, the words after its name */
  prh_line_span args[PRH_LINE_MAX_ARGS]; /**< the first PRH_LINE_MAX_ARGS of them */
  unsigned length;                       /**< bytes of the telegram on the line (0..50) */
  Telegram tg; /**< those bytes from byte 0; the rest of the record is 0 */
} prh_line;

/* ---- Functions ------------------------------------------------------------ */

/** Reads the len bytes at text as one line (without its line end) and
 *  writes what it holds into *out: kind, the telegram, the timestamp, the
 *  comment and a directive's words; members a kind does not use are 0.
 *  The comment is read on every kind of line; the timestamp on telegram,
 *  blank and error lines alike (as far as it was read).
 *  A line the grammar refuses is PRH_LINE_ERROR with error, column and, in
 *  message (size bytes, may be NULL with size 0), the reason as the tool
 *  prints it after "file:line:column: ", NUL-terminated and cut to fit the
 *  buffer (message_len tells the whole length; PRH_LINE_MESSAGE_SIZE_FOR(len)
 *  always fits). For other kinds message is set to "" (when size is above 0).
 *  Returns out->kind; PRH_EINVAL for out NULL or text NULL with len above 0,
 *  and then nothing is written. Reads text[0 .. len) and nothing else. */
PRH_API int PRH_CALL prh_line_parse(const char *text, size_t len, prh_line *out, char *message,
                                    size_t size);

/** The bytes prh_line_format needs for n telegram bytes, with the NUL. */
#define PRH_LINE_FORMAT_SIZE(n) (3 * (size_t)(n) + 1)

/** Writes bytes 0 .. length-1 of *t as the grammar writes them, upper-case
 *  hex pairs separated by single spaces ("00 80 02 93"), NUL-terminated.
 *  length 0 writes the bytes the record's header announces, 4 + PayloadLen,
 *  at most 50. Returns the characters written before the NUL; PRH_ENOSPC
 *  when size is below PRH_LINE_FORMAT_SIZE of the bytes to write
 *  (PRH_LINE_FORMAT_SIZE(50) always fits), PRH_EINVAL for t or out
 *  NULL, PRH_ERANGE for length above 50; on failure nothing is written. */
PRH_API int PRH_CALL prh_line_format(const Telegram *t, unsigned length, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* PRH_LINE_H */
