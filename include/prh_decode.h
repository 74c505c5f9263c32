/*
 * prh_decode.h - reading any telegram of the bus: the requests other nodes
 * send, the replies they give, their broadcasts and data sets.
 *
 * One decoder for every host: prh_decode takes a received record apart into
 * its header and its command's fields, by name (the names `prh decode
 * --json` prints) and as a typed view per command; prh_text_utf8 turns wire
 * text (Windows-1252) into UTF-8; prh_reply_matches tells whether a
 * telegram answers a request the host sent. The library's own builders and
 * replies use the same layouts, so every telegram prh builds decodes back to
 * what was built.
 *
 * No I/O, no allocation, no state: every function here may be called from
 * any thread at any time. Nothing is read beyond the bytes the caller says
 * it received, and every offset a result holds lies within them.
 *
 * The caller allocates prh_decoded. It follows the growth rule of the
 * caller-allocated structs stated in prh_node.h: prh_decode keeps, forever,
 * the layout prh_decoded has in this version (PRH_MAX_FIELDS fields, the
 * views below). A later layout comes with prh_decode_sized(t, length, out,
 * size), and this header will then route prh_decode to it with
 * sizeof(prh_decoded); hosts built against this header keep working.
 *
 * A host that waits for a reply:
 *
 *     prh_node_build_req_prm(&node, 1u << 5, 10, PRH_LANG_GERMAN, &req);
 *     send(&req);
 *     while (receive(&rx, &length))
 *       if (prh_reply_matches(&req, &rx) == 1 &&
 *           prh_decode(&rx, length, &d) == 0) {
 *         char text[PRH_TEXT_UTF8_SIZE(24)];
 *         prh_text_utf8(rx.bytes + d.as.PrmRpl.text.offset, d.as.PrmRpl.text.len,
 *                       text, sizeof text);
 *         ...  d.as.PrmRpl.value, d.as.PrmRpl.number, text
 *       }
 */
#ifndef PRH_DECODE_H
#define PRH_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include "prh_node.h" /* Telegram, PRH_API, PRH_CALL, error codes, command codes */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Fields --------------------------------------------------------------- */

/* What a field is and how a host shows it. */
#define PRH_FIELD_NUMBER 0   /**< a byte read as a plain number (parameter, value, node) */
#define PRH_FIELD_WORD 1     /**< an unsigned 16-bit word, high byte first */
#define PRH_FIELD_SIGNED 2   /**< a signed 16-bit word (bounds of a unit) */
#define PRH_FIELD_BYTE 3     /**< a byte best read in hex (attributes, flags, format) */
#define PRH_FIELD_SELECTOR 4 /**< a text selector: PRH_SEL_LONG and a language code */
#define PRH_FIELD_FLAG 5     /**< yes (1) or no (0), one bit of a byte */
#define PRH_FIELD_TEXT 6     /**< Windows-1252 characters (see prh_text_utf8) */
#define PRH_FIELD_BYTES 7    /**< raw bytes */

/** The most fields a command has in this layout (PrmPflRpl has 13). */
#define PRH_MAX_FIELDS 16

/** One field of a decoded telegram. */
typedef struct prh_field {
  const char *name; /**< e.g. "prm", "unitMin"; static, never NULL */
  int32_t value;    /**< the number (FLAG: 0 or 1); 0 for TEXT, BYTES and absent fields */
  uint8_t kind;     /**< PRH_FIELD_... */
  uint8_t present;  /**< 1 when every byte of the field was received, else 0 */
  uint8_t offset;   /**< its first byte in the telegram */
  uint8_t len;      /**< its bytes in the telegram (a text's or data's length) */
} prh_field;

/** Where a text or a run of bytes lies in the telegram: bytes
 *  [offset, offset + len) of the record, all received; {0, 0} when absent. */
typedef struct prh_span {
  uint8_t offset;
  uint8_t len;
} prh_span;

/* ---- The typed views, one per command --------------------------------------
 * Members carry the field names of the field list, in wire order; numbers
 * as the field list has them, texts and bytes as spans. A member whose bytes
 * were not received is 0. Texts behind a reply's size byte run to the end of
 * the payload as PayloadLen and the received bytes allow. */

typedef struct prh_BroadcastVal {
  uint8_t val;
  uint16_t value;
  uint8_t status;
} prh_BroadcastVal;

typedef struct prh_ValPflRpl {
  uint8_t val;
  uint8_t attrA;
  uint8_t attrB;
  uint8_t srcNode; /**< 0xFF: the value takes no broadcasts */
  uint8_t srcVal;
  uint8_t unitFmt;
  int16_t unitMin;
  int16_t unitMax;
  prh_span unit; /**< 5 characters */
  uint16_t ident;
  uint8_t size; /**< the size byte ahead of the name (11 short, 25 long, 0 none) */
  prh_span name;
} prh_ValPflRpl;

typedef struct prh_PrmRpl {
  uint8_t prm;
  uint16_t value;  /**< the effective value */
  uint16_t number; /**< numeric meaning of its option text, the pending or the plain value */
  uint8_t edit;    /**< 1 while the parameter is under edit */
  uint8_t size;
  prh_span text; /**< the option text the value selects */
} prh_PrmRpl;

typedef struct prh_PrmPflRpl {
  uint8_t prm;
  uint8_t attrA;
  uint8_t attrB;
  uint8_t flags;
  uint16_t min;
  uint16_t max;
  uint8_t unitFmt;
  int16_t unitMin;
  int16_t unitMax;
  prh_span unit;
  uint16_t ident;
  uint8_t size;
  prh_span name;
} prh_PrmPflRpl;

typedef struct prh_TxDatSet {
  uint8_t dataSet;
  uint16_t reserved;
  uint16_t length; /**< data bytes announced; data holds those received */
  prh_span hdr;    /**< 4 bytes */
  prh_span data;
} prh_TxDatSet;

typedef struct prh_SetValPfl {
  uint8_t val;
  uint8_t sel;
  uint8_t unitFmt;
  int16_t unitMin;         /**< high byte first: as a receiving node stores it */
  int16_t unitMinLowFirst; /**< low byte first: as the SetValPfl builders lay it */
  int16_t unitMax;
  int16_t unitMaxLowFirst;
  prh_span unit;
  prh_span name;
} prh_SetValPfl;

typedef struct prh_SetPrm {
  uint8_t prm;
  uint16_t value;
} prh_SetPrm;

typedef struct prh_SetDflt {
  uint8_t groupByte;
  uint8_t group;    /**< groupByte AND PRH_GROUP_MASK */
  uint8_t andBelow; /**< 1 when PRH_GROUP_AND_BELOW is set */
} prh_SetDflt;

typedef struct prh_ReqVal {
  uint8_t val;
} prh_ReqVal;

typedef struct prh_ReqValPfl {
  uint8_t val;
  uint8_t sel;
} prh_ReqValPfl;

typedef struct prh_ReqPrm {
  uint8_t prm;
  uint8_t sel;
} prh_ReqPrm;

typedef struct prh_ReqPrmPfl {
  uint8_t prm;
  uint8_t sel;
} prh_ReqPrmPfl;

typedef struct prh_DatSetReq {
  uint8_t dataSet;
  uint16_t word;
} prh_DatSetReq;

typedef struct prh_ReqRstDflt {
  uint8_t prm;
} prh_ReqRstDflt;

typedef struct prh_EdtPrm {
  uint8_t prm;
  uint16_t value;
} prh_EdtPrm;

typedef struct prh_EdtDflt {
  uint8_t prm;
} prh_EdtDflt;

/** The views of all commands; the one named after prh_decoded.command is
 *  filled, the others are not meaningful. */
typedef union prh_views {
  prh_BroadcastVal BroadcastVal;
  prh_ValPflRpl ValPflRpl;
  prh_PrmRpl PrmRpl;
  prh_PrmPflRpl PrmPflRpl;
  prh_TxDatSet TxDatSet;
  prh_SetValPfl SetValPfl;
  prh_SetPrm SetPrm;
  prh_SetDflt SetDflt;
  prh_ReqVal ReqVal;
  prh_ReqValPfl ReqValPfl;
  prh_ReqPrm ReqPrm;
  prh_ReqPrmPfl ReqPrmPfl;
  prh_DatSetReq DatSetReq;
  prh_ReqRstDflt ReqRstDflt;
  prh_EdtPrm EdtPrm;
  prh_EdtDflt EdtDflt;
} prh_views;

/** A telegram taken apart. */
typedef struct prh_decoded {
  uint8_t byte0;        /**< byte 0, the host's own */
  uint8_t dest_mask;    /**< DestMask: bit n = node n */
  uint8_t payload_len;  /**< PayloadLen as received (may be above 46) */
  uint8_t code;         /**< the command code: CmdNode AND 0xF8 */
  uint8_t sender;       /**< CmdNode AND 0x07 */
  const char *command;  /**< the command's name ("ReqPrm"); NULL for an unassigned code */
  unsigned field_count; /**< fields[0 .. field_count) are written; 0 for an unassigned code */
  prh_field fields[PRH_MAX_FIELDS]; /**< the command's fields in wire order */
  prh_views as;                     /**< the typed view of the command named by code */
} prh_decoded;

/* ---- Functions ------------------------------------------------------------ */

/** Takes apart the first `length` bytes of *t (the bytes received, 4..50);
 *  nothing beyond them is read. Writes the header, the command's name and
 *  every field of its command into *out: a field whose bytes were not all
 *  received is listed with present 0, value 0 and len 0. A text or data
 *  field behind the fixed part runs as far as PayloadLen says and the
 *  received bytes reach. Members of out->fields past field_count are not
 *  written.
 *  Returns 0 for a complete telegram; for an unassigned code (command NULL,
 *  no fields) too, when its header is sound. Otherwise, with *out written
 *  as far as the bytes go:
 *   PRH_ESHORT    length below 4: no header (out holds the bytes received
 *                 of it, command NULL, no fields);
 *   PRH_ELEN      PayloadLen above 46;
 *   PRH_ETRUNC    fewer payload bytes received than PayloadLen announces,
 *                 or than the command's fixed fields need;
 *   PRH_EFIELDS   PayloadLen shorter than the command's fixed fields
 *                 (they are decoded from the bytes received all the same,
 *                 as a node reads them);
 *  in this order of precedence. PRH_EINVAL for t or out NULL and PRH_ERANGE
 *  for length above 50, and then nothing is written. */
PRH_API int PRH_CALL prh_decode(const Telegram *t, unsigned length, prh_decoded *out);

/** The bytes prh_text_utf8 needs at most for n wire characters, with the
 *  terminating NUL. */
#define PRH_TEXT_UTF8_SIZE(n) (3 * (n) + 1)

/** Converts len Windows-1252 bytes into UTF-8 in out, NUL-terminated. Every
 *  byte is kept: the five bytes that name no character (0x81, 0x8D, 0x8F,
 *  0x90, 0x9D) become the code points of the same number (U+0081 ...), and
 *  a NUL byte becomes a NUL in out (count by the result, not by strlen).
 *  Returns the bytes written before the terminating NUL; PRH_ENOSPC when
 *  size is not above that number (PRH_TEXT_UTF8_SIZE(len) always is),
 *  PRH_EINVAL for out NULL or text NULL with len above 0, PRH_ERANGE for
 *  len above 65535; on failure nothing is written. */
PRH_API int PRH_CALL prh_text_utf8(const uint8_t *text, unsigned len, char *out, size_t size);

/** 1 when *reply answers *request: its code is the reply that request's
 *  command gets (PrmRpl for ReqPrm, EdtPrm, EdtDflt, SetPrm, ReqRstDflt;
 *  PrmPflRpl for ReqPrmPfl; BroadcastVal for ReqVal; ValPflRpl for
 *  ReqValPfl and SetValPfl), its sender is a node whose bit the request's
 *  DestMask has, its DestMask is the requester's alone, and it names the
 *  same parameter or value number (byte 4). 0 otherwise, also for a request
 *  whose command gets no reply. PRH_EINVAL for a NULL pointer. Reads the
 *  header and byte 4 of each record. */
PRH_API int PRH_CALL prh_reply_matches(const Telegram *request, const Telegram *reply);

#ifdef __cplusplus
}
#endif

#endif /* PRH_DECODE_H */
